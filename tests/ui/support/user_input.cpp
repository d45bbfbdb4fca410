/*
 * Sends synthetic input to Qt widgets on behalf of tests. A modal dialog's loop blocks the test
 * code but still serves timers, so the two drivers poll for the active modal widget from a timer.
 * The popup and list helpers act directly on an open widget, then process pending events before
 * returning.
 */
#include "user_input.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace dravik::test {

MessageWatcher::MessageWatcher() {
  timer_.setInterval(5);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) {
      return;
    }
    // Text and title are read before the click, since the click closes the box.
    texts_.append(box->text());
    titles_.append(box->windowTitle());
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    // OK wins whenever the box has it; answer_ counts only for boxes without one.
    QAbstractButton* button =
        ok ? ok : box->button(static_cast<QMessageBox::StandardButton>(answer_));
    ASSERT_NE(button, nullptr) << "a message box without the button to press";
    QTest::mouseClick(button, Qt::LeftButton);
  });
  timer_.start();
}

FileDialogDriver::FileDialogDriver() {
  timer_.setInterval(5);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // With no answer queued, a dialog is neither recorded nor closed.
    if (!dialog || !dialog->isVisible() || answers_.isEmpty()) return;
    openedIn_.append(dialog->directory().absolutePath());
    const QString path = answers_.takeFirst();
    if (path.isEmpty()) {
      // Queued, so this timer handler returns before the dialog's loop is ended.
      QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
      return;
    }
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
  });
  timer_.start();
}

void LetCommandsRun() { QCoreApplication::processEvents(); }

namespace {

// EXPECT is used because ASSERT cannot return from a function with a result; callers must check
// for null.
QMenu* OpenPopup() {
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  EXPECT_NE(menu, nullptr) << "no popup menu is open";
  return menu;
}

// The match is exact, so a mnemonic's ampersand must be part of `item`.
QAction* ItemOf(QMenu& menu, const QString& item) {
  for (QAction* action : menu.actions())
    if (action->text() == item) return action;
  ADD_FAILURE() << "no " << item.toStdString() << " in the menu";
  return nullptr;
}

}  // namespace

void ChooseInPopup(const QString& item) {
  QMenu* menu = OpenPopup();
  if (!menu) return;
  const auto onItem = [&] { return menu->activeAction() && menu->activeAction()->text() == item; };
  // One Down per action is enough: the third of three items needs at most three presses, and
  // separators only make the limit larger.
  for (qsizetype i = 0; i < menu->actions().size() && !onItem(); ++i)
    QTest::keyClick(menu, Qt::Key_Down);
  ASSERT_TRUE(onItem()) << "Down never reached " << item.toStdString() << " (greyed out?)";
  // The menu closes on the press and is deleted later; the release still reaches it.
  QTest::keyClick(menu, Qt::Key_Return);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  LetCommandsRun();
}

void ClickInPopup(const QString& item) {
  QMenu* menu = OpenPopup();
  if (!menu) return;
  QAction* action = ItemOf(*menu, item);
  ASSERT_NE(action, nullptr);
  const QPoint at = menu->actionGeometry(action).center();
  // Moving first makes the item active, as hovering does, before the press.
  QTest::mouseMove(menu, at);
  QTest::mouseClick(menu, Qt::LeftButton, {}, at);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  LetCommandsRun();
}

void RightClick(QWidget& widget, const QPoint& at) {
  QTest::mouseClick(&widget, Qt::RightButton, {}, at);
  // QTest's right-click does not produce a context menu event by itself, so one is sent here, with
  // the global position a handler needs to place its menu.
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget.mapToGlobal(at));
  QApplication::sendEvent(&widget, &event);
}

void ClickEntry(QAbstractItemView& view, const QModelIndex& index) {
  ASSERT_TRUE(index.isValid());
  // Scrolling comes first because visualRect is in viewport coordinates, and an entry out of view
  // would be clicked outside the viewport.
  view.scrollTo(index);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(index).center());
  LetCommandsRun();
}

void DoubleClickEntry(QAbstractItemView& view, const QModelIndex& index) {
  ASSERT_TRUE(index.isValid());
  view.scrollTo(index);
  const QPoint at = view.visualRect(index).center();
  // What a real double-click delivers: press, release, double-click, release.
  QPointer<QWidget> viewport = view.viewport();
  QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
  QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
  // If handling the clicks deleted the view, the QPointer is null and the release is skipped.
  if (viewport) {
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
  }
  LetCommandsRun();
}

}  // namespace dravik::test
