#pragma once

#include <QStringList>
#include <QTimer>

class QAbstractItemView;
class QModelIndex;

namespace dravik::test {

// Answers every message box that opens, with a click on its OK button (a
// question: on the button set by Answer, No unless told), and keeps the texts.
class MessageWatcher {
public:
  MessageWatcher();
  void Answer(int standardButton) { answer_ = standardButton; }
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
  int answer_ = 0x00010000;  // QMessageBox::No
};

// Answers the next file dialogs that open, in turn: the path is chosen, or
// with an empty path the dialog is cancelled. Keeps the folder each opened in.
class FileDialogDriver {
public:
  FileDialogDriver();
  void WillChoose(const QString& path) { answers_.append(path); }
  QStringList OpenedIn() const { return openedIn_; }
  bool Done() const { return answers_.isEmpty(); }

private:
  QTimer timer_;
  QStringList answers_;
  QStringList openedIn_;
};

// The commands that the input so far asked for run, as the event loop runs
// them once the input's events have returned.
void LetCommandsRun();

// The popup menu open now (a context menu), its item picked as a user does:
// from the keyboard with Down until the item is the active one, then Enter;
// or with a click of the mouse on it. Then the commands it asked for run.
void ChooseInPopup(const QString& item);
void ClickInPopup(const QString& item);

// The context menu asked for with the mouse: a right-click at `at` in the widget.
void RightClick(QWidget& widget, const QPoint& at);

// Mouse on the entry's place in a list's viewport; then the commands it asked for run.
void ClickEntry(QAbstractItemView& view, const QModelIndex& index);
void DoubleClickEntry(QAbstractItemView& view, const QModelIndex& index);

}  // namespace dravik::test
