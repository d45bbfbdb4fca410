#include "catalogue/archive_status.h"

#include "catalogue/preset.h"
#include "catalogue/switch_recovery.h"
#include "catalogue/switch_undo.h"
#include "catalogue/type_filter.h"

namespace dravik {

StatusResult ReadArchiveStatus(const std::filesystem::path& path, const FileOpener& opener,
                               const std::shared_ptr<JournalStore>& journal) {
  StatusResult result;
  // Counted through the same view as a dry run: the archive as the next
  // opening will leave it, so the numbers are what a list then shows. Without
  // waiting for a switch running now, which is said as one.
  const RecoveryPreview preview = PreviewRecovery(path, opener, journal, std::chrono::milliseconds(0));
  const CensusResult taken = ReadCensus(path, preview.opener);
  if (taken.failure) {
    result.failure = taken.failure;
    return result;
  }
  ArchiveStatus& status = result.status;
  for (const CensusMission& m : taken.census.missions) {
    ++status.missions;
    if (m.refusal == RefusalReason::HalfSwitched) status.halfSwitched.push_back(m.entry.name);
    if (NeverListed(m.entry.typeDigits))
      ++status.notListed;
    else
      ++(m.enabled ? status.enabled : status.disabled);
  }
  if (preview.report && preview.report->inProgress)
    status.switchInProgress = true;
  else if (preview.report && !preview.report->restored.empty())
    status.interrupted = preview.report->restored.size();
  // A dry run of undo opens for reading only, puts nothing back first and never waits.
  SwitchOptions dry;
  dry.dryRun = true;
  dry.journal = journal;
  dry.lockPatience = std::chrono::milliseconds(0);
  const SwitchReport undo = UndoLastSwitch(path, opener, dry);
  if (!undo.failure && !undo.nothingToUndo) status.undoable = undo.switched.size();
  return result;
}

}  // namespace dravik
