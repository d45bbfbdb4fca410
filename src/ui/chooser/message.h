#pragma once

#include <QString>

class QWidget;

namespace dravik {

// A modal message with one OK button and no caption of its own.
void ShowMessage(QWidget* parent, const QString& text);

}  // namespace dravik
