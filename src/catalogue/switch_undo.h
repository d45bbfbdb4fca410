#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue/journal_store.h"
#include "catalogue/outcomes.h"
#include "catalogue/switch_history.h"
#include "catalogue/switch_transaction.h"
#include "formats/archive_file.h"

namespace dravik {

// Which steps of the history an undo takes back or a redo makes again: the
// newest `steps` not undone (undo), the `steps` undone last (redo), or, with
// to, every one from the newest down to step `to` (undo) or up to it (redo).
struct StepChoice {
  std::size_t steps = 1;
  std::optional<std::uint64_t> to;
};

// Takes back switches of the archive's history, newest first, as one batch
// of its own through the switch's write path: every mission whose header
// still holds what the switches wrote gets its earlier bytes back. Reported
// like a switch: switched holds the missions restored, leftAlone those
// another program changed since; nothingToUndo when there is no switch to
// take back or none of its missions still holds what it wrote. The steps it
// took back can then be redone, until a new switch.
SwitchReport UndoSwitches(const std::filesystem::path& path, StepChoice choice = {},
                          const FileOpener& opener = OpenSystemFile, SwitchOptions options = {});

// Makes again the switches undone last, oldest first, as UndoSwitches takes
// them back: only a mission that still holds its bytes from before is
// switched; nothingToUndo when there is nothing to redo.
SwitchReport RedoSwitches(const std::filesystem::path& path, StepChoice choice = {},
                          const FileOpener& opener = OpenSystemFile, SwitchOptions options = {});

// The newest step: UndoSwitches of one step.
inline SwitchReport UndoLastSwitch(const std::filesystem::path& path,
                                   const FileOpener& opener = OpenSystemFile,
                                   SwitchOptions options = {}) {
  return UndoSwitches(path, {}, opener, std::move(options));
}

// What an undo or a redo would do next, for a front end's menu: the step, or
// nothing when there is none. Reads only; the newest step to undo counts
// only while its record names this very file and a mission of it still
// holds what it wrote.
std::optional<HistoryEntry> NextUndo(const std::filesystem::path& path,
                                     const FileOpener& opener = OpenSystemFile,
                                     std::shared_ptr<JournalStore> journal = nullptr);
std::optional<HistoryEntry> NextRedo(const std::filesystem::path& path,
                                     const FileOpener& opener = OpenSystemFile,
                                     std::shared_ptr<JournalStore> journal = nullptr);

// True when the archive at path has a switch to take back (NextUndo).
inline bool HasUndoRecord(const std::filesystem::path& path,
                          const FileOpener& opener = OpenSystemFile,
                          std::shared_ptr<JournalStore> journal = nullptr) {
  return NextUndo(path, opener, std::move(journal)).has_value();
}

// The archive's history, newest first (ReadHistory); empty when the file
// cannot be read.
std::vector<HistoryEntry> ArchiveHistory(const std::filesystem::path& path,
                                         const FileOpener& opener = OpenSystemFile,
                                         std::shared_ptr<JournalStore> journal = nullptr);

}  // namespace dravik
