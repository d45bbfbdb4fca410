/*
 * Keeps the start window and the recent archives in a settings store that is opened anew for each
 * call. SetProgramSettingsFile decides which store later calls get, so it has to run before the
 * first read or write that should go to the ini file.
 */
#include "ui/browser/browser_settings.h"

#include <QFileInfo>
#include <QSettings>

namespace dravik {

namespace {

QString& SettingsFile() {
  static QString file;
  return file;
}

const QString kWindowKey = QStringLiteral("Start/Window");
const QString kRecentKey = QStringLiteral("Browser/Recent");

}  // namespace

std::unique_ptr<QSettings> ProgramSettings() {
  if (!SettingsFile().isEmpty())
    return std::make_unique<QSettings>(SettingsFile(), QSettings::IniFormat);
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("Qel Talmo"), QStringLiteral("Dravik"));
}

void SetProgramSettingsFile(const QString& iniPath) { SettingsFile() = iniPath; }

StartWindow LastWindow() {
  // A missing key or an unknown word gives the classic window.
  return ProgramSettings()->value(kWindowKey).toString() == QLatin1String("browser")
             ? StartWindow::Browser
             : StartWindow::Classic;
}

void RememberWindow(StartWindow window) {
  ProgramSettings()->setValue(kWindowKey, window == StartWindow::Browser
                                              ? QStringLiteral("browser")
                                              : QStringLiteral("classic"));
}

QStringList RecentArchives() {
  QStringList existing;
  for (const QString& path : ProgramSettings()->value(kRecentKey).toStringList())
    if (QFileInfo(path).isFile()) existing.append(path);
  return existing;
}

void AddRecentArchive(const QString& path) {
  const std::unique_ptr<QSettings> store = ProgramSettings();
  QStringList recent = store->value(kRecentKey).toStringList();
  if (!recent.isEmpty() && recent.first() == path) return;  // nothing to write
  // Removed before it is put first, so a path is listed once: opening C with A, B, C stored gives
  // C, A, B.
  recent.removeAll(path);
  recent.prepend(path);
  while (recent.size() > kRecentArchives) recent.removeLast();
  store->setValue(kRecentKey, recent);
}

}  // namespace dravik
