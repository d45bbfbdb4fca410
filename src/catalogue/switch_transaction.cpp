#include "catalogue/switch_transaction.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <string_view>
#include <vector>

#include "catalogue/account_name.h"
#include "catalogue/switch_history.h"
#include "formats/mission_header.h"

namespace dravik {

namespace {

// The archives whose records are kept in the state folder, the one being switched among them.
constexpr std::size_t kKeptRecords = 100;

bool EndsWith(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// Whether the file at path is positively gone or another file now; an
// archive that cannot be reached just now (a drive unplugged, a file the game
// holds) keeps its record. Gone means its folder is there, on the volume the
// record names, without it: a volume that is not mounted leaves no folder,
// or an empty mount point on another volume.
bool GoneOrReplaced(const std::filesystem::path& path, const FileIdentity& identity) {
  const std::optional<std::uint64_t> volume = VolumeOf(path.parent_path());
  if (!volume || *volume != identity.volume) return false;
  try {
    const FileIdentity now = OpenSystemFile(path, OpenMode::ReadOnly)->Identity();
    return now.known && !SameFile(identity, now);
  } catch (const FileError& error) {
    return error.Failure().kind == FileErrorKind::NotFound;
  }
}

}  // namespace

bool OpenForBatch(std::optional<ArchiveFile>& archive, const std::filesystem::path& path,
                  const FileOpener& opener, const SwitchOptions& options, SwitchReport& report,
                  RecoveryPreview* preview) {
  FileFailure failure;
  if (options.dryRun) {
    try {
      RecoveryPreview planned =
          PreviewRecovery(path, opener, options.journal, options.lockPatience);
      archive.emplace(path, OpenMode::ReadOnly, planned.opener);
      if (preview) *preview = std::move(planned);
      return true;
    } catch (const FileError& error) {
      failure = error.Failure();
    }
  } else if (OpenLockedArchive(archive, path, opener, options.lockPatience, failure,
                               options.whileWaiting)) {
    report.foundAs = StampOfOpenArchive(*archive);
    return true;
  }
  report.failure = failure;
  return false;
}

bool RecordBelongs(const SwitchRecord& record, const ArchiveFile& archive, const std::string& key) {
  return SamePath(record.archivePath, key) && SameFile(record.identity, archive.Identity()) &&
         record.length == archive.Length();
}

SwitchRecord EmptyRecord(const ArchiveFile& archive, const std::string& key, RecordKind kind,
                         const SwitchOrigin& origin) {
  SwitchRecord record;
  record.kind = kind;
  record.origin = origin;
  if (record.origin.time == 0)
    record.origin.time = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  if (record.origin.account.empty()) record.origin.account = CurrentAccount();
  record.archivePath = key;
  record.identity = archive.Identity();
  record.length = archive.Length();
  return record;
}

bool FitsIn(const RecordedMission& m, const ArchiveFile& archive) {
  return m.dataOffset <= archive.Length() && archive.Length() - m.dataOffset >= header::kSize;
}

void Prune(JournalStore& journal, const std::string& keep) {
  try {
    // Each archive's records (its undo record of an earlier version and its
    // history's steps), by the identity that begins their names, with the age of the newest.
    struct Owned {
      std::int64_t age = 0;
      std::vector<std::string> names;
    };
    std::map<std::string, Owned> archives;
    const std::string keepOwner = keep.substr(0, keep.find('.'));
    for (const JournalStore::Listed& listed : journal.List()) {
      const bool step = listed.name.find(std::string(kStepEnding)) != std::string::npos &&
                        !EndsWith(listed.name, kKeptEnding) && !EndsWith(listed.name, kPartEnding);
      if (listed.name == keep || (!step && !EndsWith(listed.name, kUndoEnding))) continue;
      try {
        const auto head = journal.Read(listed.name, kRecordHeadBytes);
        if (!head) continue;
        const std::optional<SwitchRecord> record = DecodeRecordHead(*head);
        // A head cut short by the limit is no proof of a torn record.
        const bool torn = !record && head->size() < kRecordHeadBytes;
        const bool gone =
            record && GoneOrReplaced(std::filesystem::path(std::u8string(
                                         record->archivePath.begin(), record->archivePath.end())),
                                     record->identity);
        if (torn || gone) {
          journal.Remove(listed.name);
          continue;
        }
      } catch (const std::exception&) {
        continue;  // a path this system cannot spell, say: keep it
      }
      Owned& owned = archives[listed.name.substr(0, listed.name.find('.'))];
      owned.age = std::max(owned.age, listed.age);
      owned.names.push_back(listed.name);
    }
    archives.erase(keepOwner);
    // The archive being switched is one of those kept.
    if (archives.size() + 1 <= kKeptRecords) return;
    std::vector<const Owned*> byAge;
    for (const auto& [owner, owned] : archives) byAge.push_back(&owned);
    std::sort(byAge.begin(), byAge.end(),
              [](const Owned* a, const Owned* b) { return a->age > b->age; });
    for (std::size_t i = kKeptRecords - 1; i < byAge.size(); ++i)
      for (const std::string& name : byAge[i]->names) journal.Remove(name);
  } catch (const std::exception&) {}
}

void CommitBatch(ArchiveFile& archive, JournalStore& journal, const SwitchRecord& record,
                 const std::string& finalName, SwitchReport& report,
                 const std::function<void()>& patch, const std::function<void()>& settle) {
  const std::string pending = PendingRecordName(archive.Identity());
  const std::string part = pending + std::string(kPartEnding);
  try {
    if (!archive.Identity().known)
      throw FileError(FileOperation::OpenForWriting, FileErrorKind::Other, archive.Path(),
                      "the system does not say which file this is, so its switch cannot be "
                      "written down");
    // The pending name only ever holds a whole record: one cut short is a part.
    journal.WriteWholeInPieces(pending, RecordPieces(record));
  } catch (const FileError& error) {
    // As it failed: "cannot write" on a full disk, "cannot open" where no file can be made.
    report.failure = error.Failure();
    report.journalFailed = true;
    report.ClearSwitched();
    // A journal that failed late may be whole: it must not put back a switch
    // that somebody makes later.
    try {
      journal.Remove(part);
      journal.Remove(pending);
    } catch (const FileError&) {}
    return;
  }
  try {
    patch();
    archive.Flush();
    if (settle) {
      try {
        settle();
      } catch (const FileError&) {
        // The archive holds the batch whole: its journal stays, and the next
        // opening finishes the renames from it.
        report.interrupted.reset();
        return;
      }
    }
    if (finalName.empty())
      journal.Remove(pending);
    else
      journal.Rename(pending, finalName);
    report.interrupted.reset();
    report.leftAs = StampOfOpenArchive(archive);
  } catch (const FileError& error) {
    report.failure = error.Failure();
    report.ClearSwitched();
    // From the record in hand: the journal on disk may be the one that failed.
    try {
      const RecoveryReport back = PutBack(archive, record);
      report.leftAlone = back.leftAlone;
      report.rolledBack = back.leftAlone.empty();
      report.rollBackPending = !report.rolledBack;
      if (report.rolledBack) {
        report.interrupted.reset();
        journal.Remove(pending);
      } else if (const std::uint64_t now = archive.LengthNow(); now != record.length) {
        // Cut short by another program: the missions past its new end cannot
        // be put back, and no opening will take the journal for this file
        // again. Said as it is, and the record kept aside.
        UnusableRecord cut = Unusable(RecordProblem::LengthChanged);
        cut.recordedLength = record.length;
        cut.length = now;
        SetAside(journal, pending, cut);
        report.unusableRecord = std::move(cut);
        report.rollBackPending = false;
      }
    } catch (const FileError&) {
      report.rollBackPending = true;  // the journal stays for the next opening
    }
  }
}

std::optional<RecoveryReport> RecoverInterruptedSwitch(const std::filesystem::path& path,
                                                       const FileOpener& opener,
                                                       const SwitchOptions& options) {
  FileIdentity file;
  try {
    ArchiveFile archive(path, OpenMode::ReadOnly, opener);
    file = archive.Identity();
    archive.Close();
  } catch (const FileError&) {
    return std::nullopt;
  }
  return RecoverInterruptedSwitch(path, file, opener, options.journal, options.lockPatience,
                                  options.whileWaiting);
}

}  // namespace dravik
