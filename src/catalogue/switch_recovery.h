#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/archive_lock.h"
#include "catalogue/journal_store.h"
#include "catalogue/outcomes.h"
#include "catalogue/switch_record.h"
#include "formats/archive_file.h"

namespace dravik {

inline constexpr std::chrono::milliseconds kLockPatience{5000};

// What an opening does with an interrupted switch of the archive: put it
// back, or, for a command that must write nothing, only work out in memory
// what putting it back would leave.
enum class RecoveryMode { PutBack, InMemory };

// Puts back an earlier switch of the archive at path that was cut short,
// when there is one; nothing when there is none. The scan calls it first.
// The unfinished journal is looked up by the file's identity and by its
// path; it is used only while the file has the length it recorded, reads as
// an archive whose directory lists each of its missions where it says, and
// every mission holds its bytes from before or after the batch, or a mix a
// cut-short patch leaves. A batch found written whole is kept as the
// archive's undo record, silently. A record that cannot be used is set aside
// and reported, and nothing is written for it.
std::optional<RecoveryReport> RecoverInterruptedSwitch(
    const std::filesystem::path& path, const FileIdentity& file, const FileOpener& opener,
    const std::shared_ptr<JournalStore>& journal,
    std::chrono::milliseconds lockPatience = kLockPatience,
    const LockWaitObserver& whileWaiting = nullptr);

// The same worked out without writing anything anywhere.
struct RecoveryPreview {
  std::optional<RecoveryReport> report;  // planned; nothing when there is nothing to do
  FileOpener opener;                     // shows the archive as the recovery would leave it
  // The unfinished journal that would become the archive's undo record.
  std::optional<SwitchRecord> undoRecord;
};
RecoveryPreview PreviewRecovery(const std::filesystem::path& path, const FileOpener& opener,
                                const std::shared_ptr<JournalStore>& journal,
                                std::chrono::milliseconds lockPatience = kLockPatience);

// How many missions the interrupted switch of the archive at path would put
// back at its next opening; nothing when it has none. Writes nothing and does
// not wait for another program's switch.
std::optional<std::size_t> InterruptedSwitchSize(
    const std::filesystem::path& path, const FileOpener& opener = OpenSystemFile,
    const std::shared_ptr<JournalStore>& journal = nullptr);

// For a switch or an undo that holds the archive's lock: puts back what is
// pending, as RecoverInterruptedSwitch does. key is ArchiveKey of its path.
std::optional<RecoveryReport> RecoverLocked(ArchiveFile& archive, JournalStore& journal,
                                            const std::string& key);

// Gives every mission of the record its bytes from before, where they hold
// what the batch wrote or found, and makes that durable. Missions that hold
// anything else are left alone and named.
RecoveryReport PutBack(ArchiveFile& archive, const SwitchRecord& record);

// A record read for use: the record, or why it cannot be used, or neither
// when there is none.
struct ReadRecordOutcome {
  std::optional<SwitchRecord> record;
  std::optional<UnusableRecord> unusable;
};
// Reads the record `name`, no larger than a record of an archive this long can be.
ReadRecordOutcome ReadRecord(JournalStore& journal, const std::string& name,
                             std::uint64_t archiveLength);
// Sets the record aside under its name with kKeptEnding, noting where, or
// why it could not be; a dry run only says where it would go.
void SetAside(JournalStore& journal, const std::string& name, UnusableRecord& unusable,
              bool dryRun = false);

// The one proof before any byte is written from a record, recovery's and
// undo's alike (CheckRecordedHeaders): nothing when the record fits the
// archive, else why it cannot be used.
std::optional<RecordProblem> ProveRecord(ArchiveFile& archive, const SwitchRecord& record);

// A record not used for this reason, the rest still to be filled in.
UnusableRecord Unusable(RecordProblem problem);

// The store given, or, when none is, the archive's records beside it and in
// the user's state folder (ArchiveRecords), for the file of identity known
// (looked up when not known).
std::shared_ptr<JournalStore> StoreOf(const std::shared_ptr<JournalStore>& given,
                                      const std::filesystem::path& archive,
                                      const FileIdentity& known = {});

// Whether two ArchiveKey paths name the same place (in any letter case on Windows).
bool SamePath(const std::string& a, const std::string& b);

}  // namespace dravik
