#pragma once

#include <span>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_window.h"
#include "catalogue/outcomes.h"
#include "formats/archive_file.h"

namespace dravik {

// One mission of the last scan to move to the other list.
struct SwitchTarget {
  const MissionEntry* entry = nullptr;
  SwitchDirection direction = SwitchDirection::Disable;
};

struct SwitchOptions {
  // Opens the archive for reading only and makes every check, but writes nothing.
  bool dryRun = false;
};

// Patches the headers of the targets in one opening of the archive at path,
// in the order given. Before the first write it checks that the path still
// names the file that was scanned (scannedFile) and that every target's
// directory entry still holds its name and data offset; if not, it writes
// nothing and reports archiveChanged. A target whose magic no longer asks for
// the switch is left alone; one whose header would reach into other data is
// refused. Nothing else is ever written, and the file keeps its length.
SwitchReport SwitchMissions(const std::filesystem::path& path, const FileIdentity& scannedFile,
                            std::span<const SwitchTarget> targets,
                            const FileOpener& opener = OpenSystemFile, SwitchOptions options = {});

// The four switching commands of the main window. Each acts on the list box's
// lines (the selected one, or all), patches the archive at the workspace's
// path, rescans, and reports any problem to the window.
void DisableSelected(MissionWorkspace& workspace, MissionWindow& window);
void EnableSelected(MissionWorkspace& workspace, MissionWindow& window);
void DisableAllOnList(MissionWorkspace& workspace, MissionWindow& window);
void EnableAllOnList(MissionWorkspace& workspace, MissionWindow& window);

}  // namespace dravik
