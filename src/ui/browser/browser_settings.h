#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QSettings;

namespace dravik {

// The program's own per-user settings (organisation "Qel Talmo", application
// "Dravik"), apart from the chooser's "QelOpen": which window it starts with,
// the browser's layout and its recent archives.
std::unique_ptr<QSettings> ProgramSettings();
// Keeps them in this ini file instead (tests); "" for the per-user store again.
void SetProgramSettingsFile(const QString& iniPath);

enum class StartWindow { Classic, Browser };
StartWindow LastWindow();
void RememberWindow(StartWindow window);

inline constexpr int kRecentArchives = 8;
// The last archives opened, newest first, only those that still exist.
QStringList RecentArchives();
void AddRecentArchive(const QString& path);

}  // namespace dravik
