/*
 * Tests whether folders can be listed and finds a usable one by climbing from the given path, with
 * the home folder as the last resort.
 */
#include "ui/chooser/folder_access.h"

#include <QDir>
#include <QFileInfo>

namespace dravik {
namespace {

QString& OverriddenHome() {
  static QString home;
  return home;
}

}  // namespace

QString HomeFolder() {
  const QString& overridden = OverriddenHome();
  return overridden.isEmpty() ? QDir::homePath() : overridden;
}

void OverrideHomeFolder(const QString& folder) { OverriddenHome() = folder; }

bool CanReadFolder(const QString& folder) {
  const QFileInfo info(folder);
  if (!info.isDir() || !info.isReadable()) {
    return false;
  }
#ifdef Q_OS_WIN
  return true;
#else
  // Without search permission the names can be read but nothing under them.
  return info.isExecutable();
#endif
}

QString AvailableFolder(const QString& folder) {
  // cleanPath drops a trailing slash, so each path() below really climbs a level.
  QString path = QDir::cleanPath(QDir::fromNativeSeparators(folder));
  if (!path.isEmpty() && !QDir::isRelativePath(path)) {
    for (;;) {
      if (CanReadFolder(path)) {
        return QDir::toNativeSeparators(path);
      }
      const QString parent = QFileInfo(path).path();
      // The root is its own parent, which ends the climb. With /data/maps/old gone and /data/maps
      // readable, the second round returns /data/maps.
      if (parent == path) {
        break;
      }
      path = parent;
    }
  }
  const QString home = HomeFolder();
  return CanReadFolder(home) ? QDir::toNativeSeparators(QDir::cleanPath(home)) : QString();
}

}  // namespace dravik
