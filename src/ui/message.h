#pragma once

#include <QString>

class QWidget;

namespace dravik {

// A modal message with one OK button and no caption of its own (the toolkit
// shows the application's name). The text is plain: paths and names are never
// taken as markup. CR LF line breaks show as line breaks.
void ShowModalMessage(QWidget* parent, const QString& text);

// The same with Yes and No buttons; No is the default, so Enter changes nothing.
bool AskYesNo(QWidget* parent, const QString& text);

}  // namespace dravik
