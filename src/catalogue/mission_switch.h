#pragma once

#include <filesystem>
#include <span>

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

}  // namespace dravik
