#include "user_input.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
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
    texts_.append(box->text());
    titles_.append(box->windowTitle());
    QAbstractButton* ok = box->button(QMessageBox::Ok);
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
    if (!dialog || !dialog->isVisible() || answers_.isEmpty()) return;
    openedIn_.append(dialog->directory().absolutePath());
    const QString path = answers_.takeFirst();
    if (path.isEmpty()) {
      QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
      return;
    }
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
  });
  timer_.start();
}

void ClickEntry(QAbstractItemView& view, const QModelIndex& index) {
  ASSERT_TRUE(index.isValid());
  view.scrollTo(index);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(index).center());
}

void DoubleClickEntry(QAbstractItemView& view, const QModelIndex& index) {
  ASSERT_TRUE(index.isValid());
  view.scrollTo(index);
  const QPoint at = view.visualRect(index).center();
  // What a real double-click delivers: press, release, double-click, release.
  QPointer<QWidget> viewport = view.viewport();
  QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
  QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
  if (viewport) {
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
  }
}

}  // namespace dravik::test
