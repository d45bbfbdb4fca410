#pragma once

#include <optional>
#include <span>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_window.h"
#include "catalogue/outcomes.h"
#include "catalogue/switch_guard.h"
#include "catalogue/switch_transaction.h"
#include "formats/archive_file.h"

// The main window's switching commands, on the workspace it holds.
namespace dravik {

// One batch as the window's commands run theirs: the window disabled while
// it runs, the lists rescanned after it (unless the archive could not even be
// opened) with the first line of selectAfter selected, and any problem
// reported. file is what the targets were read from.
// options.journal, when not given, is the workspace's.
SwitchReport RunBatch(MissionWorkspace& workspace, MissionWindow& window,
                      std::span<const SwitchTarget> targets, const FileIdentity& file,
                      std::optional<MissionList> selectAfter = std::nullopt,
                      SwitchOptions options = {});

// The four switching commands of the main window. Each acts on the list box's
// lines (the selected one, or all), patches the archive at the workspace's
// path, rescans, and reports any problem to the window.
void DisableSelected(MissionWorkspace& workspace, MissionWindow& window);
void EnableSelected(MissionWorkspace& workspace, MissionWindow& window);
void DisableAllOnList(MissionWorkspace& workspace, MissionWindow& window);
void EnableAllOnList(MissionWorkspace& workspace, MissionWindow& window);
// Takes back the newest switch of the workspace archive's history not yet
// undone (RedoLastSwitch: makes again the one undone last) and rescans,
// keeping each list's scroll place as after a switch.
void UndoLastSwitch(MissionWorkspace& workspace, MissionWindow& window);
void RedoLastSwitch(MissionWorkspace& workspace, MissionWindow& window);

}  // namespace dravik
