/*
 * Reads and writes the values through a QSettings store opened afresh for each call, so a change
 * of file takes effect at the next one.
 */
#include "ui/chooser/chooser_settings.h"

#include <QSettings>

#include <memory>

namespace dravik {
namespace {

// Built on first use and returned by reference, so SetChooserSettingsFile can assign to it.
QString& SettingsFile() {
  static QString file;
  return file;
}

std::unique_ptr<QSettings> OpenStore() {
  std::unique_ptr<QSettings> store;
  if (SettingsFile().isEmpty()) {
#ifdef Q_OS_WIN
    // HKCU\Software\VB and VBA Program Settings\QelOpen\Save: where these
    // keys have always lived on Windows, so a remembered folder carries over.
    store = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                        QStringLiteral("VB and VBA Program Settings"),
                                        QStringLiteral("QelOpen"));
#else
    store = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                        QStringLiteral("QelOpen"));
#endif
  } else {
    store = std::make_unique<QSettings>(SettingsFile(), QSettings::IniFormat);
  }
  // Callers pass bare keys: "Path" is stored as Save/Path.
  store->beginGroup(QStringLiteral("Save"));
  return store;
}

}  // namespace

QString ReadChooserSetting(const QString& key, const QString& absentValue) {
  return OpenStore()->value(key, absentValue).toString();
}

void WriteChooserSetting(const QString& key, const QString& value) {
  // The temporary store is destroyed at the end of the statement, which writes the change out.
  OpenStore()->setValue(key, value);
}

void SetChooserSettingsFile(const QString& iniPath) { SettingsFile() = iniPath; }

}  // namespace dravik
