#pragma once

#include <filesystem>
#include <memory>

#include "catalogue/journal_store.h"
#include "catalogue/outcomes.h"
#include "catalogue/switch_transaction.h"
#include "formats/archive_file.h"

namespace dravik {

// Takes back the archive's last switch: every mission of it whose header
// still holds what the switch wrote gets its earlier bytes back, as one batch
// of its own that leaves nothing to undo. Reported like a switch: switched
// holds the missions restored, leftAlone those another program changed since;
// nothingToUndo when there is no switch to take back or none of its missions
// still holds what it wrote.
SwitchReport UndoLastSwitch(const std::filesystem::path& path,
                            const FileOpener& opener = OpenSystemFile, SwitchOptions options = {});

// True when the archive at path has a last switch to take back: its record
// names this very file, and a mission of it still holds what it wrote.
bool HasUndoRecord(const std::filesystem::path& path, const FileOpener& opener = OpenSystemFile,
                   std::shared_ptr<JournalStore> journal = nullptr);

}  // namespace dravik
