#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The volumes the drive list offers, named by their root folders with the
// platform's separators: "C:\" and "D:\" on Windows, "/" and "/media/usb" on
// POSIX systems.
namespace dravik {

QStringList UserVolumeRoots();

// Tests put folders of their own in place of the machine's volumes, so drive
// changes can be driven on any machine; an empty list brings back the real ones.
void OverrideVolumeRoots(const QStringList& roots);

// False for mounts that are not places a user keeps files (the table
// kHiddenMounts in volumes.cpp: the kernel's pseudo file systems, read-only
// package images, container layers, the system's own folders, the runtime's
// memory areas) and for mounts that are not folders (single files bound into
// a container). The root folder is always a volume.
bool IsUserVolume(const QString& rootPath, const QByteArray& fileSystemType, bool isFolder);

// The root of the volume that holds the folder: the longest root that is the
// folder or one of its ancestors; "" when none is.
QString VolumeHolding(const QString& folder, const QStringList& roots);

// The root that a stored drive text names, or "". Windows accepts the drive
// letter alone ("C"), with its colon ("C:") or as the root ("C:\").
QString RootForDriveText(const QString& drive, const QStringList& roots);

// Whether the volume has its medium and its root can be read.
bool IsVolumeReady(const QString& root);

}  // namespace dravik
