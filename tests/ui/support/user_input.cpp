#include "user_input.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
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
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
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
