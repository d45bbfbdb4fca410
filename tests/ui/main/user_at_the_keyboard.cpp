/*
 * Answers the chooser from inside its own event loop: a 10 ms timer calls Look, which takes one
 * queued answer per visible window. A null answer clicks Command2; another string is typed into
 * Text1 and sent with Return.
 */
#include "user_at_the_keyboard.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include "ui/chooser/qel_cd.h"

namespace dravik::test {

UserAtTheKeyboard::UserAtTheKeyboard(QelCD& chooser) : chooser_(chooser) {
  timer_.setInterval(10);
  connect(&timer_, &QTimer::timeout, this, &UserAtTheKeyboard::Look);
  timer_.start();
}

void UserAtTheKeyboard::Look() {
  if (QApplication::activeModalWidget()) return;  // the watcher answers message boxes
  QWidget* window = chooser_.ActiveWindow();
  if (!window || !window->isVisible()) return;
  if (answers_.empty()) {
    // A chooser nobody told us how to answer: fail instead of hanging.
    if (++idleChooserTicks_ > 200) {
      // Reached on the 201st look without an answer, about two seconds at 10 ms each. The click
      // then closes the window so the blocked command can return.
      ADD_FAILURE() << "a chooser window opened that the test did not expect";
      QTest::mouseClick(window->findChild<QPushButton*>("Command2"), Qt::LeftButton);
      idleChooserTicks_ = 0;
    }
    return;
  }
  idleChooserTicks_ = 0;
  const QString answer = answers_.front();
  answers_.pop_front();
  if (answer.isNull()) {
    QTest::mouseClick(window->findChild<QPushButton*>("Command2"), Qt::LeftButton);
    return;
  }
  auto* text = window->findChild<QLineEdit*>("Text1");
  text->setFocus();
  QTest::keyClicks(text, answer);
  QTest::keyClick(text, Qt::Key_Return);
}

}  // namespace dravik::test
