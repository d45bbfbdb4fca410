#include "ui/chooser/file_list.h"

#include <QDir>
#include <QKeyEvent>

#include "ui/chooser/folder_access.h"
#include "ui/list_focus.h"

namespace dravik {

FileList::FileList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QListWidget::itemClicked, this, [this] { emit Clicked(); });
  connect(this, &QListWidget::itemDoubleClicked, this, [this] { emit DoubleClicked(); });
}

void FileList::SetFolder(const QString& folder) {
  folder_ = folder;
  Fill();
}

void FileList::SetPattern(const QString& pattern) {
  pattern_ = pattern;
  Fill();
}

QString FileList::Folder() const { return folder_; }

QString FileList::Pattern() const { return pattern_; }

QString FileList::SelectedName() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? QString() : selected.first()->text();
}

void FileList::keyPressEvent(QKeyEvent* event) {
  // Enter on an entry is its double-click; with no entry it is the window's.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
    SelectCurrent();
    event->accept();
    emit DoubleClicked();
    return;
  }
  // A mouse click reports itself through itemClicked; reaching an entry by
  // keyboard is a selection too, even when it was current already.
  const int before = currentRow();
  QListWidget::keyPressEvent(event);
  if (!currentItem()) return;
  if (currentRow() != before || IsSelectionKey(*event)) {
    SelectCurrent();
    emit Clicked();
  }
}

bool FileList::IsSelectionKey(const QKeyEvent& event) const {
  switch (event.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
    case Qt::Key_Select:
      return true;
    default:
      break;
  }
  // Type-ahead that lands on the entry already current.
  const QString typed = event.text();
  return !typed.isEmpty() && typed.at(0).isPrint() &&
         currentItem()->text().startsWith(typed, Qt::CaseInsensitive);
}

void FileList::SelectCurrent() {
  setCurrentItem(currentItem(), QItemSelectionModel::ClearAndSelect);
}

void FileList::paintEvent(QPaintEvent* event) {
  QListWidget::paintEvent(event);
  PaintFocusOfEmptyList(*this);  // a folder without matching files still shows the focus
}

void FileList::Fill() {
  clear();
  const QString path = QDir::fromNativeSeparators(folder_);
  if (path.isEmpty() || QDir::isRelativePath(path) || !CanReadFolder(path)) {
    return;
  }
  QStringList patterns;
  for (const QString& part : pattern_.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    patterns.append(part.trimmed());
  }
  // Without QDir::CaseSensitive the patterns match regardless of case.
  addItems(QDir(path).entryList(patterns, QDir::Files, QDir::Name | QDir::IgnoreCase));
}

}  // namespace dravik
