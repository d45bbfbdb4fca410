#include "ui/chooser/volumes.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

#include "ui/chooser/folder_access.h"

namespace dravik {
namespace {

QStringList& OverriddenRoots() {
  static QStringList roots;
  return roots;
}

Qt::CaseSensitivity PathCase() {
#ifdef Q_OS_WIN
  return Qt::CaseInsensitive;
#else
  return Qt::CaseSensitive;
#endif
}

// Clean form with "/" separators, so "C:\", "C:/" and "/home/" compare well.
QString Normal(const QString& path) { return QDir::cleanPath(QDir::fromNativeSeparators(path)); }

bool LiesWithin(const QString& folder, const QString& root) {
  if (folder.compare(root, PathCase()) == 0) {
    return true;
  }
  if (!folder.startsWith(root, PathCase())) {
    return false;
  }
  return root.endsWith(QLatin1Char('/')) || folder.at(root.size()) == QLatin1Char('/');
}

}  // namespace

QStringList UserVolumeRoots() {
  if (!OverriddenRoots().isEmpty()) {
    return OverriddenRoots();
  }
  QStringList roots;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    const QString root = volume.rootPath();
    if (!volume.isValid() ||
        !IsUserVolume(root, volume.fileSystemType(), QFileInfo(root).isDir())) {
      continue;
    }
    const QString shown = QDir::toNativeSeparators(root);
    if (!roots.contains(shown)) {
      roots.append(shown);
    }
  }
  std::sort(roots.begin(), roots.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  return roots;
}

void OverrideVolumeRoots(const QStringList& roots) {
  QStringList& overridden = OverriddenRoots();
  overridden.clear();
  for (const QString& root : roots) {
    overridden.append(QDir::toNativeSeparators(Normal(root)));
  }
}

namespace {

// Mounts the drive list leaves out because they are not places where a user
// keeps files. A mount is left out when its file system type matches (""
// matches any type) and its mount point is the folder given or lies below it
// ("" matches any mount point). The root folder is always offered, whatever
// it is (an overlay in a container, a live system's image), and the folder
// list reaches every folder from it, these included.
struct HiddenMount {
  const char* fileSystemType;
  const char* mountedAt;
  const char* why;
};

const HiddenMount kHiddenMounts[] = {
    // The kernel's pseudo file systems.
    {"autofs", "", "automount trigger points"},
    {"binfmt_misc", "", "kernel"},
    {"bpf", "", "kernel"},
    {"cgroup", "", "kernel"},
    {"cgroup2", "", "kernel"},
    {"configfs", "", "kernel"},
    {"debugfs", "", "kernel"},
    {"devpts", "", "kernel"},
    {"devtmpfs", "", "kernel"},
    {"efivarfs", "", "firmware variables"},
    {"fusectl", "", "kernel"},
    {"hugetlbfs", "", "kernel"},
    {"mqueue", "", "kernel"},
    {"nsfs", "", "kernel"},
    {"proc", "", "kernel"},
    {"pstore", "", "kernel"},
    {"rpc_pipefs", "", "kernel"},
    {"securityfs", "", "kernel"},
    {"selinuxfs", "", "kernel"},
    {"sysfs", "", "kernel"},
    {"tracefs", "", "kernel"},
    // Read-only images of packages and the layers of containers.
    {"squashfs", "", "snap packages, live systems, AppImages"},
    {"erofs", "", "read-only system and package images"},
    {"fuse.snapfuse", "", "snap packages"},
    {"overlay", "", "container and live-system layers"},
    // The system's own folders, whatever is mounted or bound there.
    {"", "/proc", "the kernel's view of processes"},
    {"", "/sys", "the kernel's view of devices"},
    {"", "/dev", "device nodes"},
    {"", "/boot", "the boot loader and the kernels"},
    {"", "/etc", "system settings, and files a container binds in"},
    {"", "/usr", "installed programs"},
    {"", "/var/lib", "package and service data (container images among them)"},
    {"", "/snap", "snap packages"},
    {"", "/var/snap", "snap package data"},
    // Memory areas of the runtime; removable media can mount under /run/media,
    // so only the memory file systems are left out there.
    {"tmpfs", "/run", "runtime state"},
    {"ramfs", "/run", "runtime state"},
};

bool Matches(const HiddenMount& rule, const QString& root, const QByteArray& fileSystemType) {
  if (*rule.fileSystemType && fileSystemType != rule.fileSystemType) {
    return false;
  }
  return !*rule.mountedAt || LiesWithin(root, QString::fromLatin1(rule.mountedAt));
}

}  // namespace

bool IsUserVolume(const QString& rootPath, const QByteArray& fileSystemType, bool isFolder) {
  if (!isFolder) {
    return false;
  }
  const QString root = Normal(rootPath);
  if (root == QLatin1String("/")) {
    return true;
  }
  for (const HiddenMount& rule : kHiddenMounts) {
    if (Matches(rule, root, fileSystemType)) {
      return false;
    }
  }
  return true;
}

QString VolumeHolding(const QString& folder, const QStringList& roots) {
  const QString target = Normal(folder);
  QString best;
  qsizetype bestLength = -1;
  for (const QString& root : roots) {
    const QString candidate = Normal(root);
    if (LiesWithin(target, candidate) && candidate.size() > bestLength) {
      best = root;
      bestLength = candidate.size();
    }
  }
  return best;
}

QString RootForDriveText(const QString& drive, const QStringList& roots) {
#ifdef Q_OS_WIN
  // A letter names the drive of that letter, never a volume mounted in a
  // folder of it ("C:\\Mounts\\Disk" is not drive C).
  const auto isLetterDrive = [](const QString& text) {
    if (text.isEmpty() || !text.at(0).isLetter()) return false;
    if (text.size() == 1) return true;
    return text.size() <= 3 && text.at(1) == QLatin1Char(':') &&
           (text.size() == 2 || text.at(2) == QLatin1Char('\\') || text.at(2) == QLatin1Char('/'));
  };
  if (isLetterDrive(drive)) {
    for (const QString& root : roots) {
      if (isLetterDrive(root) && root.at(0).toUpper() == drive.at(0).toUpper()) {
        return root;
      }
    }
    return {};
  }
#endif
  if (drive.isEmpty()) {
    return {};
  }
  const QString wanted = Normal(drive);
  for (const QString& root : roots) {
    if (Normal(root).compare(wanted, PathCase()) == 0) {
      return root;
    }
  }
  return {};
}

bool IsVolumeReady(const QString& root) {
  const QStorageInfo volume(root);
  return volume.isValid() && volume.isReady() && CanReadFolder(root);
}

}  // namespace dravik
