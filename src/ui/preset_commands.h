#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_window.h"
#include "catalogue/preset.h"

class QSettings;
class QWidget;

namespace dravik {

// "Save Enabled Missions as Preset..." and "Apply Preset..." as every window
// runs them: the file dialog in the presets' last folder, the census, the
// preset read and planned, and the messages on the way. What a window does
// with a prepared preset, and what it says once it is applied, is its own.
//
// What a window lends the commands.
struct PresetHost {
  QWidget& parent;        // of the file dialog and the question
  MissionWindow& window;  // greyed out while the census runs; tells of a recovery or a failure
  MissionWorkspace& workspace;
  // How the window words the commands' own texts (the browser translates them).
  QString (*word)(const char* text);
  std::function<void(const std::string&)> showMessage;
  // After putting back an interrupted switch: the window shows the archive again.
  std::function<void()> rescan;
  // Where "Presets/Folder", the last folder, is kept.
  std::unique_ptr<QSettings> (*settings)();
  bool nativeDialogs = true;
  // The main window's look: its file dialog in its face.
  bool dialogInWindowsFace = false;
};

// Asks where, and saves every enabled mission of the archive, also those no
// list shows. The number of names saved; nothing when cancelled or when
// nothing was saved (the window has been told why).
std::optional<std::size_t> SaveEnabledAsPreset(const PresetHost& host);

struct ChosenPreset {
  QString path;
  std::vector<GivenName> names;
};

// Asks for a preset and reads it; nothing when cancelled or when the file is
// no preset (the window has been told why).
std::optional<ChosenPreset> ChoosePreset(const PresetHost& host);

// The census of the archive and the preset's plan for it, once the user has
// agreed to any names the archive lacks; nothing when there is nothing to
// apply (the window has been told why) or the user said No.
std::unique_ptr<const PresetPreparation> PrepareChosenPreset(const PresetHost& host,
                                                             const ChosenPreset& preset);

}  // namespace dravik
