#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/journal_store.h"
#include "catalogue/outcomes.h"
#include "formats/archive_file.h"

namespace dravik {

// An archive at a glance, for a host's checks: what the lists would show,
// what no list shows, and what the journal holds for it.
struct ArchiveStatus {
  std::size_t missions = 0;   // enabled + disabled + notListed
  std::size_t enabled = 0;    // as the Enabled list shows them, with no filter
  std::size_t disabled = 0;   // as the Disabled list shows them
  std::size_t notListed = 0;  // their type mask cannot be decoded, so no list shows them
  // An interrupted switch that the next opening puts back: its missions.
  std::optional<std::size_t> interrupted;
  // Another program's switch of the archive holds its lock now: running, not interrupted.
  bool switchInProgress = false;
  // Missions a switch refuses as half switched (their game types in the
  // other state's place), by name, in directory order.
  std::vector<std::string> halfSwitched;
  // How many missions undo would restore now; 0 when there is nothing to undo.
  std::size_t undoable = 0;
};

struct StatusResult {
  ArchiveStatus status;
  std::optional<ScanFailure> failure;  // not there, or not an archive
};

// Reads only and takes no lock: an interrupted switch is told of, not put
// back, so a monitoring job never writes and never waits for a switch.
StatusResult ReadArchiveStatus(const std::filesystem::path& path,
                               const FileOpener& opener = OpenSystemFile,
                               const std::shared_ptr<JournalStore>& journal = nullptr);

}  // namespace dravik
