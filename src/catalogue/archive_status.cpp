/*
 * Counts an archive's missions by state from one census, then asks what a recovery and an undo
 * would find in the journal. A failed census returns before either question, so its failure comes
 * with zero counts.
 */
#include "catalogue/archive_status.h"

#include "catalogue/preset.h"
#include "catalogue/switch_recovery.h"
#include "catalogue/switch_undo.h"
#include "catalogue/type_filter.h"

namespace dravik {

StatusResult ReadArchiveStatus(const std::filesystem::path& path, const FileOpener& opener,
                               const std::shared_ptr<JournalStore>& journal) {
  StatusResult result;
  const CensusResult taken = ReadCensus(path, opener);
  if (taken.failure) {
    result.failure = taken.failure;
    return result;
  }
  ArchiveStatus& status = result.status;
  for (const CensusMission& m : taken.census.missions) {
    ++status.missions;
    // The mask is tested before the state, so an undecodable mission counts as neither enabled nor
    // disabled.
    if (NeverListed(m.entry.typeDigits))
      ++status.notListed;
    else
      ++(m.enabled ? status.enabled : status.disabled);
  }
  status.interrupted = InterruptedSwitchSize(path, opener, journal);
  // A dry run of undo opens for reading only and puts nothing back first.
  SwitchOptions dry;
  dry.dryRun = true;
  dry.journal = journal;
  const SwitchReport undo = UndoLastSwitch(path, opener, dry);
  // A dry run that fails leaves undoable at 0 and does not become the status's failure.
  if (!undo.failure && !undo.nothingToUndo) status.undoable = undo.switched.size();
  return result;
}

}  // namespace dravik
