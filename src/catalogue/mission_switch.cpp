#include "catalogue/mission_switch.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/archive_lock.h"
#include "catalogue/switch_record.h"
#include "formats/mission_header.h"
#include "formats/pff_directory.h"

namespace dravik {

namespace {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// What the archive as it is now says about the targets, from one walk of its
// directory. Its memory grows with the number of targets only.
struct GuardVerdict {
  bool archiveChanged = false;
  std::vector<std::optional<RefusalReason>> refusals;  // by target
  std::uint64_t writeBegin = kNone;                    // the range the patches may touch
  std::uint64_t writeEnd = 0;
};

// Whether a directory name field holds the name the scan decoded from it;
// ASCII names, the usual ones, are compared as they stand.
bool NameFieldIs(std::span<const std::uint8_t> field, const std::string& name) {
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  const std::span<const std::uint8_t> stored(field.begin(), end);
  if (std::all_of(stored.begin(), stored.end(), [](std::uint8_t c) { return c < 0x80; }))
    return stored.size() == name.size() &&
           std::equal(stored.begin(), stored.end(), name.begin(),
                      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
  return DecodeTextField(field) == name;
}

GuardVerdict CheckTargets(ArchiveFile& archive, std::span<const SwitchTarget> targets) {
  GuardVerdict verdict;
  NoPump pump;
  const std::uint64_t length = archive.Length();
  const std::optional<PffDirectory> directory =
      length < pff::kMinimumArchiveLength ? std::nullopt : LocateDirectory(archive, pump);
  if (!directory) {
    verdict.archiveChanged = true;
    return verdict;
  }

  // The targets in directory order, to compare each with its entry on the way.
  std::vector<std::size_t> byEntry(targets.size());
  for (std::size_t i = 0; i < byEntry.size(); ++i) byEntry[i] = i;
  const auto byIndex = [&](std::size_t a, std::size_t b) {
    return targets[a].entry->directoryIndex < targets[b].entry->directoryIndex;
  };
  if (!std::is_sorted(byEntry.begin(), byEntry.end(), byIndex))
    std::sort(byEntry.begin(), byEntry.end(), byIndex);
  std::size_t cursor = 0;

  std::vector<std::uint64_t> offsets;
  offsets.reserve(targets.size());
  for (const SwitchTarget& t : targets) offsets.push_back(t.entry->dataOffset);
  auto refusals = HeaderRefusals(archive, *directory, offsets, [&](const DirectoryReader& entries) {
    for (; cursor < byEntry.size() &&
           targets[byEntry[cursor]].entry->directoryIndex == entries.Index();
         ++cursor) {
      const MissionEntry& e = *targets[byEntry[cursor]].entry;
      if (entries.DataOffset() != e.dataOffset || !NameFieldIs(entries.NameField(), e.name))
        return false;
    }
    return true;
  });
  // An entry that no longer holds its name and offset, or that the directory no longer has.
  if (!refusals || cursor < byEntry.size()) {
    verdict.archiveChanged = true;
    return verdict;
  }

  verdict.refusals = std::move(*refusals);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (verdict.refusals[i]) continue;
    const std::uint64_t d = targets[i].entry->dataOffset;
    verdict.writeBegin = std::min(verdict.writeBegin, d);
    verdict.writeEnd = std::max(verdict.writeEnd, d + header::kSize);
  }
  return verdict;
}

MissionState Required(SwitchDirection direction) {
  return direction == SwitchDirection::Disable ? MissionState::Enabled : MissionState::Disabled;
}

constexpr std::string_view kUndoEnding = ".undo";
// The undo records kept for archives other than the one being switched.
constexpr std::size_t kKeptRecords = 100;

bool EndsWith(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

PatchBytes ReadPatchBytes(ArchiveFile& archive, std::uint64_t d) {
  PatchBytes bytes{};
  archive.ReadAt(d + header::kMagic, std::span(bytes).first(3));
  std::array<std::uint8_t, header::kDisabledMask + header::kMaskSize - header::kEnabledMask>
      masks{};
  archive.ReadAt(d + header::kEnabledMask, masks);
  bytes[3] = masks[0];
  bytes[4] = masks[1];
  bytes[5] = masks[header::kDisabledMask - header::kEnabledMask];
  bytes[6] = masks[header::kDisabledMask - header::kEnabledMask + 1];
  return bytes;
}

// Writes `to` over a mission as a switch into that state writes, in the order
// the game's tools expect: the magic, then zeros over the place the mask
// leaves, then the mask at its new place; three writes, each a run of
// adjacent bytes. Every byte holds its old or its new value at any moment.
void WritePatchBytes(ArchiveFile& archive, std::uint64_t d, const PatchBytes& to) {
  const bool disabled =
      ClassifyMagic(std::span<const std::uint8_t, 3>(to.data(), 3)) == MissionState::Disabled;
  const std::span<const std::uint8_t> bytes(to);
  archive.WriteAt(d + header::kMagic, bytes.first(3));
  if (disabled) {
    archive.WriteAt(d + header::kEnabledMask, bytes.subspan(3, 2));
    archive.WriteAt(d + header::kDisabledMask, bytes.subspan(5, 2));
  } else {
    archive.WriteAt(d + header::kDisabledMask, bytes.subspan(5, 2));
    archive.WriteAt(d + header::kEnabledMask, bytes.subspan(3, 2));
  }
}

// True when every byte holds either its value in a or its value in b.
bool EachByteOneOf(const PatchBytes& now, const PatchBytes& a, const PatchBytes& b) {
  for (std::size_t i = 0; i < now.size(); ++i)
    if (now[i] != a[i] && now[i] != b[i]) return false;
  return true;
}

bool SamePath(const std::string& a, const std::string& b) {
#ifdef _WIN32
  // Windows names a file in any letter case.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(static_cast<std::uint8_t>(x)) ==
                  AsciiUpper(static_cast<std::uint8_t>(y));
         });
#else
  return a == b;
#endif
}

// An undo record is this file's when it names its path, identity and length:
// a deleted archive's identity is soon given to a new file.
bool RecordBelongs(const SwitchRecord& record, const ArchiveFile& archive, const std::string& key) {
  return SamePath(record.archivePath, key) && record.identity == archive.Identity() &&
         record.length == archive.Length();
}

// An unfinished journal is put back wherever its file now stands (moved, or
// reached through another link): the identity and length must match, and
// each mission is only put back while its bytes are what the batch wrote or
// found, so a file that merely took over the identity is left alone. Left
// where it was, a batch could stay half done for good.
bool JournalBelongs(const SwitchRecord& record, const ArchiveFile& archive) {
  return record.identity == archive.Identity() && record.length == archive.Length();
}

// A record of the open archive, its missions still to come.
SwitchRecord EmptyRecord(const ArchiveFile& archive, const std::string& key, RecordKind kind) {
  SwitchRecord record;
  record.kind = kind;
  record.archivePath = key;
  record.identity = archive.Identity();
  record.length = archive.Length();
  return record;
}

bool FitsIn(const RecordedMission& m, const ArchiveFile& archive) {
  return m.dataOffset <= archive.Length() && archive.Length() - m.dataOffset >= header::kSize;
}

// A dry run reads only; a batch takes the lock. False after putting the failure in the report.
bool OpenForBatch(std::optional<ArchiveFile>& archive, const std::filesystem::path& path,
                  const FileOpener& opener, const SwitchOptions& options, SwitchReport& report) {
  FileFailure failure;
  if (options.dryRun) {
    try {
      archive.emplace(path, OpenMode::ReadOnly, opener);
      return true;
    } catch (const FileError& error) {
      failure = error.Failure();
    }
  } else if (OpenLockedArchive(archive, path, opener, options.lockPatience, failure,
                               options.whileWaiting)) {
    return true;
  }
  report.failure = failure;
  return false;
}

std::shared_ptr<JournalStore> StoreOf(const std::shared_ptr<JournalStore>& given) {
  return given ? given : UserJournal();
}

// Gives every mission of the record its bytes from before, where they hold
// what the batch wrote or found, under the lock, and makes that durable.
RecoveryReport PutBack(ArchiveFile& archive, const SwitchRecord& record) {
  RecoveryReport report;
  for (const RecordedMission& m : record.missions) {
    if (!FitsIn(m, archive)) {
      report.leftAlone.push_back(m.name);
      continue;
    }
    const PatchBytes now = ReadPatchBytes(archive, m.dataOffset);
    if (now == m.before) continue;  // the batch had not reached it
    if (!EachByteOneOf(now, m.before, m.after)) {
      report.leftAlone.push_back(m.name);
      continue;
    }
    WritePatchBytes(archive, m.dataOffset, m.before);
    report.restored.push_back(m.name);
  }
  archive.Flush();
  return report;
}

// Puts back the missions of the unfinished journal `name` and drops it.
// Nothing when there is no such journal, or it is not whole (it was cut short
// before the archive's first write), or it belongs to another file.
std::optional<RecoveryReport> RollBack(ArchiveFile& archive, JournalStore& journal,
                                       const std::string& name) {
  const auto bytes = journal.Read(name);
  if (!bytes) return std::nullopt;
  const std::optional<SwitchRecord> record = DecodeRecord(*bytes);
  if (!record) {
    journal.Remove(name);
    return std::nullopt;
  }
  if (!JournalBelongs(*record, archive)) return std::nullopt;
  RecoveryReport report = PutBack(archive, *record);
  journal.Remove(name);
  return report;
}

// Puts back an unfinished switch of the open, locked archive, if it has one.
std::optional<RecoveryReport> RecoverLocked(ArchiveFile& archive, JournalStore& journal) {
  if (!archive.Identity().known) return std::nullopt;
  const std::string name = PendingRecordName(archive.Identity());
  if (!journal.Exists(name)) return std::nullopt;
  return RollBack(archive, journal, name);
}

// Whether the file at path is positively gone or another file now; an
// archive that cannot be reached just now (a drive unplugged, a file the game
// holds) keeps its record.
bool GoneOrReplaced(const std::filesystem::path& path, const FileIdentity& identity) {
  try {
    const FileIdentity now = OpenSystemFile(path, OpenMode::ReadOnly)->Identity();
    return now.known && now != identity;
  } catch (const FileError& error) {
    return error.Failure().kind == FileErrorKind::NotFound;
  }
}

// Removes the undo records of archives that are gone or replaced, and the
// oldest past the number kept. Unfinished journals are never touched here:
// one may be a batch being written this moment, or one whose archive is out of
// reach; only its archive's next opening, under the lock, deals with it.
// Best effort: a record that cannot be removed now is removed another time.
void Prune(JournalStore& journal, const std::string& keep) {
  try {
    std::vector<JournalStore::Listed> undo;
    for (const JournalStore::Listed& listed : journal.List()) {
      if (listed.name == keep || !EndsWith(listed.name, kUndoEnding)) continue;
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
      undo.push_back(listed);
    }
    if (undo.size() <= kKeptRecords) return;
    std::sort(undo.begin(), undo.end(), [](const auto& a, const auto& b) { return a.age > b.age; });
    for (std::size_t i = kKeptRecords; i < undo.size(); ++i) journal.Remove(undo[i].name);
  } catch (const std::exception&) {}
}

// Writes the journal, patches, makes the archive durable and keeps the journal
// as the undo record. On a failure, puts back what was written.
template <typename Patching>
void CommitBatch(ArchiveFile& archive, JournalStore& journal, const SwitchRecord& record,
                 const std::string& finalName, SwitchReport& report, Patching&& patch) {
  const std::string pending = PendingRecordName(archive.Identity());
  try {
    if (!archive.Identity().known)
      throw FileError(FileOperation::OpenForWriting, FileErrorKind::Other, archive.Path(),
                      "the system does not say which file this is, so its switch cannot be "
                      "written down");
    journal.Write(pending, EncodeRecord(record));
  } catch (const FileError& error) {
    FileFailure failure = error.Failure();
    failure.operation = FileOperation::OpenForWriting;
    report.failure = failure;
    report.journalFailed = true;
    report.switched.clear();
    // A journal that failed late may be whole: it must not put back a switch
    // that somebody makes later.
    try {
      journal.Remove(pending);
    } catch (const FileError&) {}
    return;
  }
  try {
    patch();
    archive.Flush();
    if (finalName.empty())
      journal.Remove(pending);
    else
      journal.Rename(pending, finalName);
    report.interrupted.reset();
  } catch (const FileError& error) {
    report.failure = error.Failure();
    report.switched.clear();
    // From the record in hand: the journal on disk may be the one that failed.
    try {
      const RecoveryReport back = PutBack(archive, record);
      report.leftAlone = back.leftAlone;
      report.rolledBack = back.leftAlone.empty();
      report.rollBackPending = !report.rolledBack;
      if (report.rolledBack) {
        report.interrupted.reset();
        journal.Remove(pending);
      }
    } catch (const FileError&) {
      report.rollBackPending = true;  // the journal stays for the next opening
    }
  }
}

}  // namespace

std::optional<std::vector<std::optional<RefusalReason>>> HeaderRefusals(
    ArchiveFile& archive, const PffDirectory& directory, std::span<const std::uint64_t> offsets,
    const std::function<bool(const DirectoryReader&)>& eachEntry) {
  // The start of the next packed file after each header.
  std::vector<std::uint64_t> starts(offsets.begin(), offsets.end());
  // Usually already in order, as the lists are: then sorting is only a check.
  if (!std::is_sorted(starts.begin(), starts.end())) std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  std::vector<std::uint64_t> nextStart(starts.size(), kNone);

  // Where an offset falls among the starts: the first start at or after it.
  // Directories usually list their files in order, so the last place, or the
  // one after it, is mostly the answer without a search.
  std::size_t place = 0;
  const auto fallsAt = [&](std::size_t k, std::uint64_t offset) {
    return k <= starts.size() && (k == 0 || starts[k - 1] < offset) &&
           (k == starts.size() || starts[k] >= offset);
  };
  DirectoryReader entries(archive, directory);
  while (entries.Next()) {
    const std::uint64_t offset = entries.DataOffset();
    if (!fallsAt(place, offset)) {
      if (fallsAt(place + 1, offset))
        ++place;
      else
        place = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), offset) -
                                         starts.begin());
    }
    if (place > 0) nextStart[place - 1] = std::min(nextStart[place - 1], offset);
    if (eachEntry && !eachEntry(entries)) return std::nullopt;
  }

  const std::uint64_t length = archive.Length();
  std::vector<std::optional<RefusalReason>> refusals(offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const std::uint64_t d = offsets[i];
    const std::uint64_t end = d + header::kSize;
    const auto at = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), d) -
                                             starts.begin());
    if (end > length)
      refusals[i] = RefusalReason::PastEndOfArchive;
    else if (d < pff::kHeaderSize)
      refusals[i] = RefusalReason::OverlapsArchiveHeader;
    else if (end > directory.offset)  // the directory and its tail run to the end of the file
      refusals[i] = RefusalReason::OverlapsDirectory;
    else if (nextStart[at] < end)
      refusals[i] = RefusalReason::OverlapsOtherFile;
  }
  return refusals;
}

std::optional<RecoveryReport> RecoverInterruptedSwitch(const std::filesystem::path& path,
                                                       const FileIdentity& file,
                                                       const FileOpener& opener,
                                                       const std::shared_ptr<JournalStore>& given,
                                                       std::chrono::milliseconds lockPatience) {
  const std::shared_ptr<JournalStore> journal = StoreOf(given);
  try {
    if (!file.known || !journal->Exists(PendingRecordName(file))) return std::nullopt;
  } catch (const FileError&) {
    return std::nullopt;
  }
  RecoveryReport failed;
  FileFailure failure;
  std::optional<ArchiveFile> archive;
  if (!OpenLockedArchive(archive, path, opener, lockPatience, failure)) {
    failed.failure = failure;
    return failed;
  }
  try {
    // Another program may have put it back, or finished it, while we waited.
    std::optional<RecoveryReport> report = RecoverLocked(*archive, *journal);
    archive->Close();
    return report;
  } catch (const FileError& error) {
    failed.failure = error.Failure();
    return failed;
  }
}

SwitchReport SwitchMissions(const std::filesystem::path& path, const FileIdentity& scannedFile,
                            std::span<const SwitchTarget> targets, const FileOpener& opener,
                            SwitchOptions options) {
  SwitchReport report;
  report.dryRun = options.dryRun;
  if (targets.empty()) return report;
  const std::shared_ptr<JournalStore> journal = StoreOf(options.journal);

  std::optional<ArchiveFile> archive;
  if (!OpenForBatch(archive, path, opener, options, report)) return report;

  try {
    const std::string key = ArchiveKey(path);
    if (!options.dryRun) report.recovery = RecoverLocked(*archive, *journal);
    GuardVerdict verdict;
    if (archive->Identity() != scannedFile)
      verdict.archiveChanged = true;
    else
      verdict = CheckTargets(*archive, targets);
    if (verdict.archiveChanged) {
      report.archiveChanged = true;
      archive->Close();
      return report;
    }

    // Every read of the batch comes after the lock: what another switch wrote is seen.
    SwitchRecord record = EmptyRecord(*archive, key, RecordKind::Switch);
    // The targets in order, each seeing what the ones before it made of its
    // header; then one patch per header, from its bytes now to its last state,
    // so that each byte only ever holds its old or its new value.
    std::unordered_map<std::uint64_t, std::size_t> headers;  // data offset: record entry
    headers.reserve(targets.size());
    record.missions.reserve(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const MissionEntry& e = *targets[i].entry;
      const auto seen = headers.find(e.dataOffset);
      const PatchBytes now = seen != headers.end() ? record.missions[seen->second].after
                                                   : ReadPatchBytes(*archive, e.dataOffset);
      if (ClassifyMagic(std::span<const std::uint8_t, 3>(now.data(), 3)) !=
          Required(targets[i].direction)) {
        report.unchanged.push_back(e.name);
        continue;
      }
      if (const auto& refusal = verdict.refusals[i]) {
        report.refused.push_back({e.name, *refusal});
        continue;
      }
      const PatchBytes next = SwitchedBytes(now, targets[i].direction);
      if (seen != headers.end()) {
        record.missions[seen->second].after = next;
      } else {
        headers.emplace(e.dataOffset, record.missions.size());
        record.missions.push_back({e.dataOffset, e.directoryIndex, e.name, now, next});
      }
      report.switched.push_back({e.name, targets[i].direction, e.directoryIndex});
    }
    // A header switched there and back needs no write.
    std::erase_if(record.missions, [](const RecordedMission& m) { return m.before == m.after; });
    if (options.dryRun || record.missions.empty()) {
      archive->Close();
      return report;
    }

    const std::string undoName = UndoRecordName(archive->Identity());
    const bool firstRecord = !journal->Exists(undoName);
    CommitBatch(*archive, *journal, record, undoName, report, [&] {
      if (verdict.writeBegin < verdict.writeEnd)
        archive->PrepareWrites(verdict.writeBegin, verdict.writeEnd);
      for (const RecordedMission& m : record.missions) {
        report.interrupted = m.name;
        WritePatchBytes(*archive, m.dataOffset, m.after);
      }
    });
    archive->Close();
    if (firstRecord && !report.failure) Prune(*journal, undoName);
  } catch (const FileError& error) {
    if (!report.failure) report.failure = error.Failure();
  }
  return report;
}

SwitchReport UndoLastSwitch(const std::filesystem::path& path, const FileOpener& opener,
                            SwitchOptions options) {
  SwitchReport report;
  report.dryRun = options.dryRun;
  const std::shared_ptr<JournalStore> journal = StoreOf(options.journal);
  std::optional<ArchiveFile> archive;
  if (!OpenForBatch(archive, path, opener, options, report)) return report;

  try {
    const std::string key = ArchiveKey(path);
    if (!options.dryRun) report.recovery = RecoverLocked(*archive, *journal);
    const std::string undoName = UndoRecordName(archive->Identity());
    const auto bytes = journal->Read(undoName);
    std::optional<SwitchRecord> last = bytes ? DecodeRecord(*bytes) : std::nullopt;
    if (!last || last->kind != RecordKind::Switch || !RecordBelongs(*last, *archive, key)) {
      report.nothingToUndo = true;
      archive->Close();
      return report;
    }

    SwitchRecord undo = EmptyRecord(*archive, key, RecordKind::Undo);
    for (const RecordedMission& m : last->missions) {
      if (!FitsIn(m, *archive) || ReadPatchBytes(*archive, m.dataOffset) != m.after) {
        report.leftAlone.push_back(m.name);
        continue;
      }
      undo.missions.push_back({m.dataOffset, m.directoryIndex, m.name, m.after, m.before});
      report.switched.push_back({m.name, DirectionOf(m.after, m.before), m.directoryIndex});
    }
    if (undo.missions.empty()) report.nothingToUndo = true;
    if (options.dryRun || undo.missions.empty()) {
      archive->Close();
      return report;
    }

    // An undo leaves nothing to undo: its own record takes the place of the
    // one it took back, in one rename, and is never undone itself.
    CommitBatch(*archive, *journal, undo, undoName, report, [&] {
      for (const RecordedMission& m : undo.missions) {
        report.interrupted = m.name;
        WritePatchBytes(*archive, m.dataOffset, m.after);
      }
    });
    archive->Close();
  } catch (const FileError& error) {
    if (!report.failure) report.failure = error.Failure();
  }
  return report;
}

bool HasUndoRecord(const std::filesystem::path& path, const FileOpener& opener,
                   std::shared_ptr<JournalStore> given) {
  if (path.empty()) return false;
  try {
    const std::shared_ptr<JournalStore> journal = StoreOf(given);
    ArchiveFile archive(path, OpenMode::ReadOnly, opener);
    const auto bytes = journal->Read(UndoRecordName(archive.Identity()));
    const std::optional<SwitchRecord> record = bytes ? DecodeRecord(*bytes) : std::nullopt;
    bool any = false;
    if (record && record->kind == RecordKind::Switch &&
        RecordBelongs(*record, archive, ArchiveKey(path))) {
      // A file made anew in the old one's place holds none of what the switch wrote.
      for (const RecordedMission& m : record->missions)
        if (FitsIn(m, archive) && ReadPatchBytes(archive, m.dataOffset) == m.after) {
          any = true;
          break;
        }
    }
    archive.Close();
    return any;
  } catch (const FileError&) {
    return false;
  }
}

SwitchReport RunBatch(MissionWorkspace& workspace, MissionWindow& window,
                      std::span<const SwitchTarget> targets, const FileIdentity& file,
                      std::optional<MissionList> selectAfter) {
  window.SetWindowEnabled(false);
  SwitchOptions options;
  options.journal = workspace.journal;
  options.whileWaiting = workspace.whileWaiting;
  const SwitchReport report =
      SwitchMissions(workspace.archivePath, file, targets, workspace.opener, options);
  window.SetWindowEnabled(true);
  if (report.recovery) window.ReportRecovery(*report.recovery);
  // An archive that could not be opened is as the lists show it: keep them, and the user's place.
  if (!report.FailedToOpen()) {
    OpenPffAndGetFileDescription(workspace.archivePath, workspace, window);
    if (selectAfter && window.LineCount(*selectAfter) > 0) window.SelectLine(*selectAfter, 0);
  }
  if (report.HasProblems()) window.ReportSwitchProblems(report);
  return report;
}

namespace {

MissionList ListOf(SwitchDirection direction) {
  return direction == SwitchDirection::Disable ? MissionList::Enabled : MissionList::Disabled;
}

MissionList OtherList(SwitchDirection direction) {
  return direction == SwitchDirection::Disable ? MissionList::Disabled : MissionList::Enabled;
}

const std::vector<MissionEntry>& EntriesOf(const MissionWorkspace& workspace,
                                           SwitchDirection direction) {
  return direction == SwitchDirection::Disable ? workspace.catalogue.enabled
                                               : workspace.catalogue.disabled;
}

void RunSwitch(MissionWorkspace& workspace, MissionWindow& window,
               const std::vector<SwitchTarget>& targets, std::optional<MissionList> selectAfter) {
  RunBatch(workspace, window, targets, workspace.catalogue.file, selectAfter);
}

void SwitchSelected(MissionWorkspace& workspace, MissionWindow& window, SwitchDirection direction) {
  const MissionList list = ListOf(direction);
  const int selected = window.SelectedIndex(list);
  if (window.LineCount(list) == 0 || selected < 0) return;
  const auto& entries = EntriesOf(workspace, direction);
  if (static_cast<std::size_t>(selected) >= entries.size()) return;
  RunSwitch(workspace, window, {{&entries[static_cast<std::size_t>(selected)], direction}},
            OtherList(direction));
}

void SwitchAll(MissionWorkspace& workspace, MissionWindow& window, SwitchDirection direction) {
  if (window.LineCount(ListOf(direction)) == 0) return;
  std::vector<SwitchTarget> targets;
  const auto& entries = EntriesOf(workspace, direction);
  targets.reserve(entries.size());
  for (const MissionEntry& e : entries) targets.push_back({&e, direction});
  RunSwitch(workspace, window, targets, std::nullopt);
}

}  // namespace

void DisableSelected(MissionWorkspace& workspace, MissionWindow& window) {
  SwitchSelected(workspace, window, SwitchDirection::Disable);
}

void EnableSelected(MissionWorkspace& workspace, MissionWindow& window) {
  SwitchSelected(workspace, window, SwitchDirection::Enable);
}

void DisableAllOnList(MissionWorkspace& workspace, MissionWindow& window) {
  SwitchAll(workspace, window, SwitchDirection::Disable);
}

void EnableAllOnList(MissionWorkspace& workspace, MissionWindow& window) {
  SwitchAll(workspace, window, SwitchDirection::Enable);
}

void UndoLastSwitch(MissionWorkspace& workspace, MissionWindow& window) {
  if (workspace.archivePath.empty()) return;
  window.SetWindowEnabled(false);
  const SwitchReport report =
      UndoLastSwitch(workspace.archivePath, workspace.opener,
                     {false, workspace.journal, kLockPatience, workspace.whileWaiting});
  window.SetWindowEnabled(true);
  if (report.recovery) window.ReportRecovery(*report.recovery);
  if (!report.FailedToOpen())
    OpenPffAndGetFileDescription(workspace.archivePath, workspace, window);
  if (report.HasProblems() || report.nothingToUndo) window.ReportSwitchProblems(report);
}

}  // namespace dravik
