/*
 * Carries the main window's switch, undo and redo commands from the list boxes to the archive and
 * back to rescanned lists. A switch command turns the selected line, or a whole list, into targets
 * built from workspace.catalogue, which RunSwitch passes to RunBatch with the identity of the file
 * that catalogue was read from. Undo and redo need no targets and go through StepOnce. Both paths
 * keep one order: window disabled, operation run, window enabled, recovery reported, lists
 * rescanned, problems reported last.
 */
#include "catalogue/window_commands.h"

#include <vector>

#include "catalogue/mission_switch.h"
#include "catalogue/switch_undo.h"

namespace dravik {

SwitchReport RunBatch(MissionWorkspace& workspace, MissionWindow& window,
                      std::span<const SwitchTarget> targets, const FileIdentity& file,
                      std::optional<MissionList> selectAfter, SwitchOptions options) {
  window.SetWindowEnabled(false);
  // A journal or waiting callback given by the caller wins; options is a by-value copy, so filling
  // the gaps leaves the caller's own unchanged.
  if (!options.journal) options.journal = workspace.journal;
  if (!options.whileWaiting) options.whileWaiting = workspace.whileWaiting;
  const SwitchReport report =
      SwitchMissions(workspace.archivePath, file, targets, workspace.opener, options);
  window.SetWindowEnabled(true);
  if (report.recovery) window.ReportRecovery(*report.recovery);
  // An archive that could not be opened is as the lists show it: keep them, and the user's place.
  if (!report.FailedToOpen()) {
    // The targets were made from the addresses of catalogue entries, so the batch must be finished
    // with them before this rescan gets the workspace.
    OpenPffAndGetFileDescription(workspace.archivePath, workspace, window);
    if (selectAfter && window.LineCount(*selectAfter) > 0) window.SelectLine(*selectAfter, 0);
  }
  if (report.HasProblems() || report.unusableRecord) window.ReportSwitchProblems(report);
  return report;
}

namespace {

MissionList ListOf(SwitchDirection direction) {
  return direction == SwitchDirection::Disable ? MissionList::Enabled : MissionList::Disabled;
}

MissionList OtherList(SwitchDirection direction) {
  return direction == SwitchDirection::Disable ? MissionList::Disabled : MissionList::Enabled;
}

// Returns the catalogue's own vector, not a copy, since targets are built from the addresses of
// its entries. Must pair with ListOf: a line's index in that list is used as the index here.
const std::vector<MissionEntry>& EntriesOf(const MissionWorkspace& workspace,
                                           SwitchDirection direction) {
  return direction == SwitchDirection::Disable ? workspace.catalogue.enabled
                                               : workspace.catalogue.disabled;
}

void RunSwitch(MissionWorkspace& workspace, MissionWindow& window,
               const std::vector<SwitchTarget>& targets, std::optional<MissionList> selectAfter) {
  // The classic window's own commands: the history says so.
  SwitchOptions options;
  options.origin.frontEnd = FrontEnd::ClassicWindow;
  // Its lists are read again after the batch: the report need only count.
  options.listSwitched = false;
  RunBatch(workspace, window, targets, workspace.catalogue.file, selectAfter, options);
}

void SwitchSelected(MissionWorkspace& workspace, MissionWindow& window, SwitchDirection direction) {
  const MissionList list = ListOf(direction);
  const int selected = window.SelectedIndex(list);
  if (window.LineCount(list) == 0 || selected < 0) return;
  const auto& entries = EntriesOf(workspace, direction);
  // The negative test above must come first, as -1 cast to size_t would be huge. With 3 entries, a
  // selected index of 3 stops here.
  if (static_cast<std::size_t>(selected) >= entries.size()) return;
  // Disabling a selected mission leaves the first line of the disabled list selected, and enabling
  // one the first line of the enabled list.
  RunSwitch(workspace, window, {{&entries[static_cast<std::size_t>(selected)], direction}},
            OtherList(direction));
}

void SwitchAll(MissionWorkspace& workspace, MissionWindow& window, SwitchDirection direction) {
  if (window.LineCount(ListOf(direction)) == 0) return;
  std::vector<SwitchTarget> targets;
  const auto& entries = EntriesOf(workspace, direction);
  targets.reserve(entries.size());
  // e has to be a reference: the address of a loop copy would dangle once the iteration ends.
  for (const MissionEntry& e : entries) targets.push_back({&e, direction});
  RunSwitch(workspace, window, targets, std::nullopt);
}

}  // namespace

void DisableSelected(MissionWorkspace& workspace, MissionWindow& window) {
  SwitchSelected(workspace, window, SwitchDirection::Disable);
}

void EnableSelected(MissionWorkspace& workspace, MissionWindow& window) {
  SwitchSelected(workspace, window, SwitchDirection::Enable);
}

void DisableAllOnList(MissionWorkspace& workspace, MissionWindow& window) {
  SwitchAll(workspace, window, SwitchDirection::Disable);
}

void EnableAllOnList(MissionWorkspace& workspace, MissionWindow& window) {
  SwitchAll(workspace, window, SwitchDirection::Enable);
}

namespace {

// An undo or a redo of one step as the window runs it: disabled meanwhile,
// the lists rescanned after, any problem (nothing to do included) reported.
void StepOnce(MissionWorkspace& workspace, MissionWindow& window, bool redo) {
  if (workspace.archivePath.empty()) return;
  window.SetWindowEnabled(false);
  SwitchOptions options;
  options.journal = workspace.journal;
  options.whileWaiting = workspace.whileWaiting;
  options.origin.frontEnd = FrontEnd::ClassicWindow;
  // The empty choice is a default StepChoice: steps is 1 and to is unset, so exactly one step is
  // asked for.
  const SwitchReport report =
      redo ? RedoSwitches(workspace.archivePath, {}, workspace.opener, options)
           : UndoSwitches(workspace.archivePath, {}, workspace.opener, options);
  window.SetWindowEnabled(true);
  if (report.recovery) window.ReportRecovery(*report.recovery);
  if (!report.FailedToOpen())
    OpenPffAndGetFileDescription(workspace.archivePath, workspace, window);
  // A redo with nothing to make again sets nothingToUndo too, so this one test covers both
  // directions.
  if (report.HasProblems() || report.nothingToUndo) window.ReportSwitchProblems(report);
}

}  // namespace

void UndoLastSwitch(MissionWorkspace& workspace, MissionWindow& window) {
  StepOnce(workspace, window, false);
}

void RedoLastSwitch(MissionWorkspace& workspace, MissionWindow& window) {
  StepOnce(workspace, window, true);
}

}  // namespace dravik
