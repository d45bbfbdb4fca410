#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/archive_lock.h"
#include "catalogue/journal_store.h"
#include "catalogue/outcomes.h"
#include "catalogue/switch_record.h"
#include "catalogue/switch_recovery.h"
#include "formats/archive_file.h"

// One batch as a switch or an undo runs it: the archive opened under its lock
// (or for reading only, in a dry run), the journal written and made durable
// before the first patch, the archive made durable, the journal kept as the
// undo record; on a failure every mission put back.
namespace dravik {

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
  // Given the archive as a batch that is no dry run leaves it, once it is
  // durable (or found nothing to write), before the lock is let go: for a
  // check of the whole archive that a switch following this one must not
  // disturb. Reads only.
  std::function<void(ArchiveFile&)> beforeRelease;
  // Who makes the batch, from where: kept with it in the history. Its time
  // and account are filled in when left empty.
  SwitchOrigin origin;
  // False: the report counts the missions switched (SwitchReport::counts)
  // and lists none of them, for a front end that says only how many. A
  // batch of every mission then makes and frees no list of tens of
  // thousands. What the report names otherwise (refused, not as written,
  // interrupted) it names all the same.
  bool listSwitched = true;
};

// A dry run reads only, the archive as recovery would leave it (and preview,
// if given, says what recovery would do); a batch takes the lock. False
// after putting the failure in the report.
bool OpenForBatch(std::optional<ArchiveFile>& archive, const std::filesystem::path& path,
                  const FileOpener& opener, const SwitchOptions& options, SwitchReport& report,
                  RecoveryPreview* preview = nullptr);

// Writes the journal, runs patch, makes the archive durable, runs settle
// (when given: the history's renames of an undo or a redo, which the journal
// still lets the next opening finish) and keeps the journal under finalName
// (or removes it when finalName is empty). On a
// failure, puts back what was written from the record in hand, and says in
// the report what became of the batch.
void CommitBatch(ArchiveFile& archive, JournalStore& journal, const SwitchRecord& record,
                 const std::string& finalName, SwitchReport& report,
                 const std::function<void()>& patch, const std::function<void()>& settle = nullptr);

// Removes the undo records and history steps of archives that are gone or
// replaced, and the oldest undo records past the number kept, never `keep`. Unfinished journals are
// never touched here: one may be a batch being written this moment, or one whose archive is out of
// reach; only its archive's next opening, under the lock, deals with it. Best effort: a record that
// cannot be removed now is removed another time.
void Prune(JournalStore& journal, const std::string& keep);

// An undo record is this file's when it names its path, identity and length:
// a deleted archive's identity is soon given to a new file. key is ArchiveKey of its path.
bool RecordBelongs(const SwitchRecord& record, const ArchiveFile& archive, const std::string& key);

// A record of the open archive, its missions still to come, made now by this
// account unless origin says otherwise.
SwitchRecord EmptyRecord(const ArchiveFile& archive, const std::string& key, RecordKind kind,
                         const SwitchOrigin& origin = {});

// Whether the recorded mission's header lies wholly inside the archive.
bool FitsIn(const RecordedMission& m, const ArchiveFile& archive);

// RecoverInterruptedSwitch for the file at path as it is now, waiting for the
// lock as long as options say and telling options.whileWaiting meanwhile.
// Nothing when the file cannot be opened: the reading that follows reports that.
std::optional<RecoveryReport> RecoverInterruptedSwitch(const std::filesystem::path& path,
                                                       const FileOpener& opener,
                                                       const SwitchOptions& options);

}  // namespace dravik
