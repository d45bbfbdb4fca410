/*
 * Shows a text in a message box and waits until it is dismissed.
 */
#include "ui/chooser/message.h"

#include <QMessageBox>

namespace dravik {

void ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace dravik
