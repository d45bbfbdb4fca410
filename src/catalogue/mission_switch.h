#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "catalogue/archive_lock.h"
#include "catalogue/archive_scan.h"
#include "catalogue/journal_store.h"
#include "catalogue/mission_window.h"
#include "catalogue/outcomes.h"
#include "catalogue/switch_record.h"
#include "catalogue/switch_recovery.h"
#include "formats/archive_file.h"
#include "formats/pff_directory.h"

namespace dravik {

// One mission of the last scan to move to the other list.
struct SwitchTarget {
  const MissionEntry* entry = nullptr;
  SwitchDirection direction = SwitchDirection::Disable;
};

struct SwitchOptions {
  // Opens the archive for reading only and makes every check, but writes
  // nothing: an interrupted switch is put back only in memory, and the batch
  // is worked out on the archive as that would leave it.
  bool dryRun = false;
  // Where switches are written down; the user's own folder when not given.
  std::shared_ptr<JournalStore> journal;
  // How long to wait for another switch of the same archive to end.
  std::chrono::milliseconds lockPatience = kLockPatience;
  // Told while the batch waits for that other switch (see OpenLockedArchive).
  LockWaitObserver whileWaiting;
};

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

// Where a switch refuses to patch the headers at these data offsets, for
// writing bytes that are not their own: past the end, into the archive's
// header, into the directory, or into another packed file. One value per
// offset, in the order given, from one walk of the directory, which calls
// eachEntry (if given) on every entry and stops with nothing when it says so.
std::optional<std::vector<std::optional<RefusalReason>>> HeaderRefusals(
    ArchiveFile& archive, const PffDirectory& directory, std::span<const std::uint64_t> offsets,
    const std::function<bool(const DirectoryReader&)>& eachEntry = nullptr);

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

// Whether a switch would patch every mission of a record: the file reads as
// an archive, its directory still lists each mission at its index with its
// name and data offset, and HeaderRefusals refuses none.
enum class RecordFit { Fits, NotAnArchive, NotItsHeaders };
RecordFit CheckRecordedHeaders(ArchiveFile& archive, std::span<const RecordedMission> missions);

// RecoverInterruptedSwitch for the file at path as it is now, waiting for the
// lock as long as options say and telling options.whileWaiting meanwhile.
// Nothing when the file cannot be opened: the reading that follows reports that.
std::optional<RecoveryReport> RecoverInterruptedSwitch(const std::filesystem::path& path,
                                                       const FileOpener& opener,
                                                       const SwitchOptions& options);

// How many missions the interrupted switch of the archive at path would put
// back at its next opening; nothing when it has none. Writes nothing and does
// not wait for another program's switch.
std::optional<std::size_t> InterruptedSwitchSize(
    const std::filesystem::path& path, const FileOpener& opener = OpenSystemFile,
    const std::shared_ptr<JournalStore>& journal = nullptr);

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
// Takes back the last switch of the workspace's archive and rescans, keeping
// each list's scroll place as after a switch.
void UndoLastSwitch(MissionWorkspace& workspace, MissionWindow& window);

}  // namespace dravik
