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
  bool notAnArchive = false;                           // the directory does not fit the file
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

// One walk of the directory for the headers that item(i) names, i below
// count, as {data offset, directory index, name}: each entry must still hold
// its name and offset, and HeaderRefusals says which would be refused.
template <typename Item>
GuardVerdict CheckHeaders(ArchiveFile& archive, std::size_t count, Item item) {
  GuardVerdict verdict;
  NoPump pump;
  const std::uint64_t length = archive.Length();
  const std::optional<PffDirectory> directory =
      length < pff::kMinimumArchiveLength ? std::nullopt : LocateDirectory(archive, pump);
  if (!directory) {
    verdict.archiveChanged = true;
    verdict.notAnArchive = true;
    return verdict;
  }

  // The headers in directory order, to compare each with its entry on the way.
  std::vector<std::size_t> byEntry(count);
  for (std::size_t i = 0; i < byEntry.size(); ++i) byEntry[i] = i;
  const auto byIndex = [&](std::size_t a, std::size_t b) {
    return item(a).directoryIndex < item(b).directoryIndex;
  };
  if (!std::is_sorted(byEntry.begin(), byEntry.end(), byIndex))
    std::sort(byEntry.begin(), byEntry.end(), byIndex);
  std::size_t cursor = 0;

  std::vector<std::uint64_t> offsets;
  offsets.reserve(count);
  for (std::size_t i = 0; i < count; ++i) offsets.push_back(item(i).dataOffset);
  auto refusals = HeaderRefusals(archive, *directory, offsets, [&](const DirectoryReader& entries) {
    for (; cursor < byEntry.size() && item(byEntry[cursor]).directoryIndex == entries.Index();
         ++cursor) {
      const auto e = item(byEntry[cursor]);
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
  for (std::size_t i = 0; i < count; ++i) {
    if (verdict.refusals[i]) continue;
    const std::uint64_t d = offsets[i];
    verdict.writeBegin = std::min(verdict.writeBegin, d);
    verdict.writeEnd = std::max(verdict.writeEnd, d + header::kSize);
  }
  return verdict;
}

struct HeaderItem {
  std::uint64_t dataOffset;
  std::uint64_t directoryIndex;
  const std::string& name;
};

GuardVerdict CheckTargets(ArchiveFile& archive, std::span<const SwitchTarget> targets) {
  return CheckHeaders(archive, targets.size(), [&](std::size_t i) {
    const MissionEntry& e = *targets[i].entry;
    return HeaderItem{e.dataOffset, e.directoryIndex, e.name};
  });
}

MissionState Required(SwitchDirection direction) {
  return direction == SwitchDirection::Disable ? MissionState::Enabled : MissionState::Disabled;
}

// The undo records kept for archives other than the one being switched.
constexpr std::size_t kKeptRecords = 100;

bool EndsWith(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// An undo record is this file's when it names its path, identity and length:
// a deleted archive's identity is soon given to a new file.
bool RecordBelongs(const SwitchRecord& record, const ArchiveFile& archive, const std::string& key) {
  return SamePath(record.archivePath, key) && record.identity == archive.Identity() &&
         record.length == archive.Length();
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

// A dry run reads only, the archive as recovery would leave it; a batch
// takes the lock. False after putting the failure in the report.
bool OpenForBatch(std::optional<ArchiveFile>& archive, const std::filesystem::path& path,
                  const FileOpener& opener, const SwitchOptions& options, SwitchReport& report,
                  RecoveryPreview* preview = nullptr) {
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
    return true;
  }
  report.failure = failure;
  return false;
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
    // As it failed: "cannot write" on a full disk, "cannot open" where no file can be made.
    report.failure = error.Failure();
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

RecordFit CheckRecordedHeaders(ArchiveFile& archive, std::span<const RecordedMission> missions) {
  const GuardVerdict verdict = CheckHeaders(archive, missions.size(), [&](std::size_t i) {
    return HeaderItem{missions[i].dataOffset, missions[i].directoryIndex, missions[i].name};
  });
  if (verdict.notAnArchive) return RecordFit::NotAnArchive;
  if (verdict.archiveChanged) return RecordFit::NotItsHeaders;
  for (const auto& refusal : verdict.refusals)
    if (refusal) return RecordFit::NotItsHeaders;
  return RecordFit::Fits;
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

std::optional<std::size_t> InterruptedSwitchSize(const std::filesystem::path& path,
                                                 const FileOpener& opener,
                                                 const std::shared_ptr<JournalStore>& journal) {
  // Worked out as the next opening would, without waiting for a switch running now.
  const RecoveryPreview preview =
      PreviewRecovery(path, opener, journal, std::chrono::milliseconds(0));
  if (!preview.report || preview.report->restored.empty()) return std::nullopt;
  return preview.report->restored.size();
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
    if (!options.dryRun) report.recovery = RecoverLocked(*archive, *journal, key);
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
    if (!firstRecord) {
      // A folder or a link in the undo record's place would fail the batch at
      // its last step, after every write: set it aside first, and say so.
      try {
        journal->Read(undoName, 0);
      } catch (const FileError& error) {
        const FileErrorKind kind = error.Failure().kind;
        if (kind == FileErrorKind::IsFolder || kind == FileErrorKind::NotRegularFile) {
          UnusableRecord odd = Unusable(RecordProblem::NotAFile);
          odd.failure = error.Failure();
          SetAside(*journal, undoName, odd);
          report.unusableRecord = std::move(odd);
        }
      }
    }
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
  RecoveryPreview preview;
  if (!OpenForBatch(archive, path, opener, options, report, &preview)) return report;

  try {
    const std::string key = ArchiveKey(path);
    std::optional<SwitchRecord> last;
    const std::string undoName = UndoRecordName(archive->Identity());
    if (options.dryRun)
      report.recovery = preview.report;
    else
      report.recovery = RecoverLocked(*archive, *journal, key);
    if (options.dryRun && preview.undoRecord) {
      // The interrupted batch that the real undo first keeps, whole, as the last switch.
      last = std::move(preview.undoRecord);
    } else {
      ReadRecordOutcome read = ReadRecord(*journal, undoName, archive->Length());
      if (read.unusable) {
        SetAside(*journal, undoName, *read.unusable, options.dryRun);
        report.unusableRecord = std::move(read.unusable);
      }
      last = std::move(read.record);
    }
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
    const std::optional<SwitchRecord> record =
        ReadRecord(*journal, UndoRecordName(archive.Identity()), archive.Length()).record;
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
                      std::optional<MissionList> selectAfter, SwitchOptions options) {
  window.SetWindowEnabled(false);
  if (!options.journal) options.journal = workspace.journal;
  if (!options.whileWaiting) options.whileWaiting = workspace.whileWaiting;
  const SwitchReport report =
      SwitchMissions(workspace.archivePath, file, targets, workspace.opener, options);
  window.SetWindowEnabled(true);
  if (report.recovery) window.ReportRecovery(*report.recovery);
  // An archive that could not be opened is as the lists show it: keep them, and the user's place.
  if (!report.FailedToOpen()) {
    OpenPffAndGetFileDescription(workspace.archivePath, workspace, window);
    if (selectAfter && window.LineCount(*selectAfter) > 0) window.SelectLine(*selectAfter, 0);
  }
  if (report.HasProblems() || report.unusableRecord) window.ReportSwitchProblems(report);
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
  SwitchOptions options;
  options.journal = workspace.journal;
  options.whileWaiting = workspace.whileWaiting;
  const SwitchReport report = UndoLastSwitch(workspace.archivePath, workspace.opener, options);
  window.SetWindowEnabled(true);
  if (report.recovery) window.ReportRecovery(*report.recovery);
  if (!report.FailedToOpen())
    OpenPffAndGetFileDescription(workspace.archivePath, workspace, window);
  if (report.HasProblems() || report.nothingToUndo) window.ReportSwitchProblems(report);
}

}  // namespace dravik
