/*
 * Shows plain-text modal boxes that block the caller until they are answered, one for telling and
 * one for asking.
 */
#include "ui/message.h"

#include <QMessageBox>

#include "ui/form_font.h"

namespace dravik {

void ShowModalMessage(QWidget* parent, const QString& text) {
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(QMessageBox::NoIcon, QString(), shown, QMessageBox::Ok, parent);
  UseOpenersFont(box, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool AskYesNo(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::Yes | QMessageBox::No,
                  parent);
  UseOpenersFont(box, parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  // Escape and closing the box therefore count as No, and only a press of Yes returns true.
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace dravik
