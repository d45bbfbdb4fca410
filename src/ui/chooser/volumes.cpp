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
    if (!volume.isValid() || !IsUserVolume(root, volume.fileSystemType(), QFileInfo(root).isDir())) {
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

bool IsUserVolume(const QString& rootPath, const QByteArray& fileSystemType, bool isFolder) {
  static const QByteArrayList pseudo = {
      "autofs",  "binfmt_misc", "bpf",       "cgroup",   "cgroup2",    "configfs",
      "debugfs", "devpts",      "devtmpfs",  "efivarfs", "fusectl",    "hugetlbfs",
      "mqueue",  "nsfs",        "proc",      "pstore",   "rpc_pipefs", "securityfs",
      "selinuxfs", "sysfs",     "tracefs",
  };
  if (!isFolder || pseudo.contains(fileSystemType)) {
    return false;
  }
  static const QStringList systemAreas = {QStringLiteral("/proc"), QStringLiteral("/sys"),
                                          QStringLiteral("/dev"), QStringLiteral("/run")};
  const bool inMemory = fileSystemType == "tmpfs" || fileSystemType == "ramfs";
  const QString root = Normal(rootPath);
  for (const QString& area : systemAreas) {
    // Removable media mount under /run/media on some systems, so only the
    // memory file systems of these areas are left out.
    if (inMemory && LiesWithin(root, area)) {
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
  if (drive.size() == 1 || (drive.size() >= 2 && drive.at(1) == QLatin1Char(':'))) {
    for (const QString& root : roots) {
      if (root.size() >= 2 && root.at(1) == QLatin1Char(':') &&
          root.at(0).toUpper() == drive.at(0).toUpper()) {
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
