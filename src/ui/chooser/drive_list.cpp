/*
 * Fills a combo box with the volume roots once, at construction, and keeps the accepted drive in
 * current_, apart from the entry the box shows. SetDrive changes both from code; a user's choice
 * goes through Pick, which accepts it only when the volume is ready.
 */
#include "ui/chooser/drive_list.h"

#include <QStyle>

#include "ui/chooser/volumes.h"
#include "ui/message.h"
#include "ui/queued_command.h"

namespace dravik {

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {
  const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
  for (const QString& root : UserVolumeRoots()) {
    addItem(icon, root);
  }
  setCurrentIndex(-1);
  // Picking may show a message: not inside the list's own key or popup event.
  connect(this, &QComboBox::activated, this,
          [this](int index) { QueueCommand(*this, [this, index] { Pick(index); }); });
}

QString DriveList::Drive() const { return current_ < 0 ? QString() : itemText(current_); }

void DriveList::SetDrive(const QString& drive, const QString& nearFolder) {
  QStringList roots;
  for (int i = 0; i < count(); ++i) {
    roots.append(itemText(i));
  }
  QString root = RootForDriveText(drive, roots);
  if (root.isEmpty()) {
    root = VolumeHolding(nearFolder, roots);
  }
  const int index = static_cast<int>(roots.indexOf(root));
  if (index < 0 || index == current_) {
    return;
  }
  current_ = index;
  // A change from code does not emit activated, so Pick is not run for it.
  setCurrentIndex(index);
  emit Changed();
}

void DriveList::Pick(int index) {
  if (index == current_) {
    return;
  }
  const QString root = itemText(index);
  if (!IsVolumeReady(root)) {
    // The box already shows the new pick; it goes back before the message appears.
    setCurrentIndex(current_);
    ShowModalMessage(this, tr("The drive %1 is not ready").arg(root));
    return;
  }
  current_ = index;
  emit Changed();
}

}  // namespace dravik
