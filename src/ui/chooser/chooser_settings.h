#pragma once

#include <QString>

// The chooser's two remembered values: application "QelOpen", section
// "Save", keys "Path" and "Drive".
namespace dravik {

QString ReadChooserSetting(const QString& key, const QString& absentValue);
void WriteChooserSetting(const QString& key, const QString& value);

// "" uses the per-user store; any other text is an ini file used instead.
void SetChooserSettingsFile(const QString& iniPath);

}  // namespace dravik
