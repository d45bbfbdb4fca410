#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "catalogue/outcomes.h"
#include "catalogue/switch_guard.h"
#include "catalogue/switch_transaction.h"
#include "formats/archive_file.h"

namespace dravik {

// Patches the headers of the targets in one opening of the archive at path,
// in the order given, as one all-or-nothing batch: it takes the archive's
// lock, puts back any earlier switch of it that was cut short, writes the
// batch down in the journal, patches, and keeps the journal as the archive's
// undo record. A failure after the first write puts every mission back.
// Before the first write it checks that the path still names the file that
// was scanned (scannedFile) and that every target's directory entry still
// holds its name and data offset; if not, it writes nothing and reports
// archiveChanged. A target whose magic no longer asks for the switch is left
// alone; one whose header would reach into other data is refused. Nothing
// else is ever written, and the file keeps its length.
SwitchReport SwitchMissions(const std::filesystem::path& path, const FileIdentity& scannedFile,
                            std::span<const SwitchTarget> targets,
                            const FileOpener& opener = OpenSystemFile, SwitchOptions options = {});

// Names the targets of a batch from the archive as its opening for the batch
// finds it, once any interrupted switch of it was put back (recovery says
// how, if one was); nothing to write nothing at all. The chooser keeps the
// targets until the batch is over.
using TargetChooser = std::function<std::optional<std::span<const SwitchTarget>>(
    ArchiveFile& archive, const std::optional<RecoveryReport>& recovery)>;

struct OneOpeningSwitch {
  // The archive was opened for writing under its lock and any interrupted
  // switch put back: the chooser ran. When false, nothing was told or
  // written, and the caller goes the way of a scan and SwitchMissions, each
  // with its own opening, which meet the failure again and tell it.
  bool opened = false;
  // The chooser named targets (perhaps none), and report is the batch's.
  bool chosen = false;
  SwitchReport report;
  // Why the opening failed, when it did (InUse after the wait for the lock).
  std::optional<FileFailure> failure;
};

// A switch in one opening of the archive, for a front end that chooses its
// targets from a walk of its own: the archive opened for writing under its
// lock (waiting as options say), an interrupted switch put back, the targets
// chosen from the archive as it then is, and the batch made as
// SwitchMissions makes it, without opening the file again. Not for a dry run.
OneOpeningSwitch SwitchInOneOpening(const std::filesystem::path& path, const FileOpener& opener,
                                    const SwitchOptions& options, const TargetChooser& choose);

}  // namespace dravik
