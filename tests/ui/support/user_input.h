#pragma once

#include <QStringList>
#include <QTimer>

class QAbstractItemView;
class QModelIndex;

namespace dravik::test {

// Answers every message box that opens, with a click on its OK button, and
// keeps the texts.
class MessageWatcher {
public:
  MessageWatcher();
  QStringList Texts() const { return texts_; }
  QStringList Titles() const { return titles_; }
  void Clear() {
    texts_.clear();
    titles_.clear();
  }

private:
  QTimer timer_;
  QStringList texts_;
  QStringList titles_;
};

// Mouse on the entry's place in a list's viewport.
void ClickEntry(QAbstractItemView& view, const QModelIndex& index);
void DoubleClickEntry(QAbstractItemView& view, const QModelIndex& index);

}  // namespace dravik::test
