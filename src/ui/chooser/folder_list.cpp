#include "ui/chooser/folder_list.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>

#include "ui/chooser/folder_access.h"
#include "ui/chooser/volumes.h"
#include "ui/message.h"
#include "ui/queued_command.h"

namespace dravik {
namespace {

constexpr int kFolderRole = Qt::UserRole;

}  // namespace

FolderList::FolderList(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  setIndentation(10);
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { OpenEntrySoon(item); });
}

QString FolderList::Folder() const { return folder_; }

void FolderList::SetFolder(const QString& folder) {
  const QString target = AvailableFolder(folder);
  if (!target.isEmpty()) {
    MoveTo(target);
  }
}

void FolderList::SetDrive(const QString& root) {
  if (!folder_.isEmpty() && VolumeHolding(folder_, UserVolumeRoots()) == root) {
    return;
  }
  SetFolder(root);
}

void FolderList::keyPressEvent(QKeyEvent* event) {
  // Enter opens the folder instead of reaching the window's default button.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
    OpenEntrySoon(currentItem());
    event->accept();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void FolderList::drawBranches(QPainter*, const QRect&, const QModelIndex&) const {
  // Every level is always open, so collapse arrows would only mislead.
}

// Opening refills the list, deleting the entry whose event asked for it, and
// may show a message: it runs from the event loop.
void FolderList::OpenEntrySoon(const QTreeWidgetItem* item) {
  QueueCommand(*this,
               [this, folder = item->data(0, kFolderRole).toString()] { OpenEntry(folder); });
}

void FolderList::OpenEntry(const QString& folder) {
  if (!CanReadFolder(folder)) {
    ShowModalMessage(this, tr("Cannot read the folder %1").arg(folder));
    Fill();  // it may have gone; the list shows what is there now
    return;
  }
  MoveTo(folder);
}

void FolderList::MoveTo(const QString& folder) {
  if (folder == folder_) {
    return;
  }
  folder_ = folder;
  Fill();
  emit Changed();
}

void FolderList::Fill() {
  clear();
  QStringList chain;  // from the root down to the current folder
  QDir dir(QDir::fromNativeSeparators(folder_));
  chain.prepend(dir.absolutePath());
  while (!dir.isRoot() && dir.cdUp()) {
    chain.prepend(dir.absolutePath());
  }

  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  QTreeWidgetItem* parentItem = nullptr;
  for (const QString& path : chain) {
    const QString name = parentItem ? QDir(path).dirName() : QDir::toNativeSeparators(path);
    auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(this);
    item->setText(0, name);
    item->setIcon(0, open);
    item->setData(0, kFolderRole, QDir::toNativeSeparators(path));
    parentItem = item;
  }
  QTreeWidgetItem* current = parentItem;

  const QDir shown(chain.last());
  const QStringList subfolders =
      shown.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& name : subfolders) {
    auto* item = new QTreeWidgetItem(current);
    item->setText(0, name);
    item->setIcon(0, closed);
    item->setData(0, kFolderRole, QDir::toNativeSeparators(shown.filePath(name)));
  }

  expandAll();
  setCurrentItem(current);
  scrollToItem(current);
}

}  // namespace dravik
