#include "ui/chooser/file_list.h"

#include <QDir>
#include <QKeyEvent>

#include "ui/chooser/folder_access.h"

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
  // A mouse click reports itself through itemClicked; moving the selection by
  // keyboard is a selection too.
  const int before = currentRow();
  QListWidget::keyPressEvent(event);
  if (currentRow() != before && currentRow() >= 0) {
    emit Clicked();
  }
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
