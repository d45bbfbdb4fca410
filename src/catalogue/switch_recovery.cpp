#include "catalogue/switch_recovery.h"

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

#include "catalogue/archive_lock.h"
#include "catalogue/archive_records.h"
#include "catalogue/switch_guard.h"
#include "catalogue/switch_history.h"
#include "formats/mission_header.h"

namespace dravik {

namespace {

constexpr std::size_t kHeaderPlaces[] = {0, 1, 2, 122, 123, 126, 127};

// The archive as recovery sees it: the file, with the writes a dry run has
// only planned laid over it.
class PlannedView {
public:
  explicit PlannedView(ArchiveFile& archive) : archive_(archive) {}
  PatchBytes Now(std::uint64_t d) {
    const auto planned = writes_.find(d);
    return planned != writes_.end() ? planned->second : ReadPatchBytes(archive_, d);
  }
  void Plan(std::uint64_t d, const PatchBytes& bytes) { writes_[d] = bytes; }
  const std::map<std::uint64_t, PatchBytes>& Writes() const { return writes_; }
  ArchiveFile& Archive() { return archive_; }

private:
  ArchiveFile& archive_;
  std::map<std::uint64_t, PatchBytes> writes_;
};

enum class Held { Before, After, Mix, Foreign };

Held HeldBy(const PatchBytes& now, const RecordedMission& m) {
  if (now == m.before) return Held::Before;
  if (now == m.after) return Held::After;
  return EachByteOneOf(now, m.before, m.after) ? Held::Mix : Held::Foreign;
}

// What to do with one unfinished journal.
enum class Fate {
  Leave,       // not this file's: left where it is
  Drop,        // the batch never reached the archive
  PutBack,     // roll the batch back
  KeepAsUndo,  // the batch was written whole
  SetAside,    // no usable record
  Replaced,    // another file's record at this path or name: left, and said
};

struct Verdict {
  Fate fate = Fate::Leave;
  SwitchRecord record;
  RecoveryReport report;  // restored and left alone, or the unusable record
};

// Decides, from reads alone, what becomes of the journal `name`. byIdentity
// says that its name is made from this file's identity; a journal found by
// its path alone must fit this file in every point, or it belongs to another.
Verdict Judge(PlannedView& view, JournalStore& journal, const std::string& name, bool byIdentity) {
  Verdict verdict;
  ArchiveFile& archive = view.Archive();
  const auto unusable = [&](UnusableRecord why) {
    if (!byIdentity) return verdict;  // Leave
    why.record = journal.PathOf(name);
    verdict.fate = Fate::SetAside;
    verdict.report.unusable = std::move(why);
    return verdict;
  };
  ReadRecordOutcome read = ReadRecord(journal, name, archive.Length());
  if (read.unusable) return unusable(*read.unusable);
  if (!read.record) return verdict;  // gone meanwhile
  verdict.record = std::move(*read.record);
  const SwitchRecord& record = verdict.record;
  // A record of another file at this path or name (a copy, or a file put in
  // the archive's place since) never patches this one; it is left where it
  // is for the file it belongs to, and said.
  if (!SameFile(record.identity, archive.Identity())) {
    verdict.fate = Fate::Replaced;
    verdict.report.unusable = Unusable(RecordProblem::ArchiveReplaced);
    verdict.report.unusable->record = journal.PathOf(name);
    return verdict;
  }
  if (record.length != archive.Length()) {
    UnusableRecord why = Unusable(RecordProblem::LengthChanged);
    why.recordedLength = record.length;
    why.length = archive.Length();
    return unusable(why);
  }
  if (const std::optional<RecordProblem> problem = ProveRecord(archive, record))
    return unusable(Unusable(*problem));

  std::vector<Held> held;
  held.reserve(record.missions.size());
  for (const RecordedMission& m : record.missions)
    held.push_back(HeldBy(view.Now(m.dataOffset), m));
  const auto all = [&](Held h) {
    return std::all_of(held.begin(), held.end(), [h](Held x) { return x == h; });
  };
  const bool anyForeign = std::find(held.begin(), held.end(), Held::Foreign) != held.end();
  if (!byIdentity && anyForeign) return verdict;  // another file that took the path
  if (all(Held::Before)) {
    verdict.fate = Fate::Drop;
    return verdict;
  }
  if (all(Held::After)) {
    verdict.fate = Fate::KeepAsUndo;
    return verdict;
  }
  verdict.fate = Fate::PutBack;
  for (std::size_t i = 0; i < held.size(); ++i) {
    const RecordedMission& m = record.missions[i];
    if (held[i] == Held::Foreign)
      verdict.report.leftAlone.emplace_back(m.name);
    else if (held[i] != Held::Before)
      verdict.report.restored.emplace_back(m.name);
  }
  return verdict;
}

// The unfinished journals that may be this file's: the one named after its
// identity first, then any other that names its path.
std::vector<std::pair<std::string, bool>> Candidates(JournalStore& journal,
                                                     const FileIdentity& identity,
                                                     const std::string& key) {
  std::vector<std::pair<std::string, bool>> found;
  const std::string own = identity.known ? PendingRecordName(identity) : std::string();
  try {
    if (!own.empty() && journal.Exists(own)) found.emplace_back(own, true);
    for (const std::string& name : journal.Names(kPendingEnding)) {
      if (name == own) continue;
      try {
        const auto head = journal.Read(name, kRecordHeadBytes);
        const std::optional<SwitchRecord> record = head ? DecodeRecordHead(*head) : std::nullopt;
        // This very file's under another name (its volume mounted again,
        // or it was moved with its records), or one of the file at its path.
        if (record && SameFile(record->identity, identity))
          found.emplace_back(name, true);
        else if (record && SamePath(record->archivePath, key))
          found.emplace_back(name, false);
      } catch (const FileError&) {
        // Unreadable and not named after this file: its own file's opening deals with it.
      }
    }
  } catch (const FileError&) {}
  return found;
}

void Merge(std::optional<RecoveryReport>& into, RecoveryReport from) {
  if (!into) {
    into = std::move(from);
    return;
  }
  into->restored.insert(into->restored.end(), from.restored.begin(), from.restored.end());
  into->leftAlone.insert(into->leftAlone.end(), from.leftAlone.begin(), from.leftAlone.end());
  if (!into->unusable) into->unusable = std::move(from.unusable);
}

// Judges every candidate in turn and, unless dryRun, carries each verdict
// out before judging the next. Throws FileError when carrying one out fails.
std::optional<RecoveryReport> Recover(PlannedView& view, JournalStore& journal,
                                      const std::string& key, bool dryRun,
                                      std::optional<SwitchRecord>* keptAsUndo = nullptr) {
  ArchiveFile& archive = view.Archive();
  std::optional<RecoveryReport> told;
  // A journal cut short while it was written never reached the archive: gone in silence.
  if (!dryRun && archive.Identity().known) {
    const std::string part = PendingRecordName(archive.Identity()) + std::string(kPartEnding);
    if (journal.Exists(part)) journal.Remove(part);
  }
  for (const auto& [name, byIdentity] : Candidates(journal, archive.Identity(), key)) {
    Verdict verdict = Judge(view, journal, name, byIdentity);
    switch (verdict.fate) {
      case Fate::Leave: continue;
      case Fate::Drop:
        // Every mission as before: a record that cannot be removed (a
        // read-only folder) has nothing to tell and is met again in silence.
        if (!dryRun) {
          try {
            journal.Remove(name);
          } catch (const FileError&) {}
        }
        continue;
      case Fate::KeepAsUndo: {
        SwitchRecord& record = verdict.record;
        const FileIdentity& file = archive.Identity();
        const bool sameFile = SameFile(record.identity, file);
        record.identity = file;
        if (!sameFile) record.archivePath = key;
        if (keptAsUndo && record.kind == RecordKind::Switch) *keptAsUndo = record;
        if (dryRun) continue;
        // Only what is durable may stand as a finished batch.
        archive.MakeDurable();
        if (record.kind != RecordKind::Switch) {
          // An undo or a redo written whole: its steps are renamed as its end would have.
          MarkSteps(journal, file, record);
          journal.Remove(name);
          continue;
        }
        const std::string step = NextStepName(SettleHistory(journal, file), file);
        if (sameFile) {
          journal.Rename(name, step);
        } else {
          journal.Write(step, EncodeRecord(record));
          journal.Remove(name);
        }
        AfterSwitch(journal, file);
        continue;
      }
      case Fate::SetAside: SetAside(journal, name, *verdict.report.unusable, dryRun); break;
      case Fate::Replaced: break;
      case Fate::PutBack:
        for (const RecordedMission& m : verdict.record.missions) {
          const Held h = HeldBy(view.Now(m.dataOffset), m);
          if (h != Held::After && h != Held::Mix) continue;
          if (dryRun)
            view.Plan(m.dataOffset, m.before);
          else
            WritePatchBytes(archive, m.dataOffset, m.before);
        }
        if (!dryRun) {
          archive.Flush();
          // What was put back stays put back; the next opening finds every
          // mission as before and drops the record without a word.
          try {
            journal.Remove(name);
          } catch (const FileError& error) {
            verdict.report.recordStays = error.Failure();
          }
        }
        break;
    }
    verdict.report.planned = dryRun;
    Merge(told, std::move(verdict.report));
  }
  return told;
}

// A file's handle with planned header writes laid over what it reads.
class PlannedHandle final : public FileHandle {
public:
  PlannedHandle(std::unique_ptr<FileHandle> inner,
                std::shared_ptr<const std::map<std::uint64_t, std::uint8_t>> bytes)
      : inner_(std::move(inner)), bytes_(std::move(bytes)) {}
  std::uint64_t Size() override { return inner_->Size(); }
  FileIdentity Identity() override { return inner_->Identity(); }
  std::optional<std::filesystem::file_time_type> WrittenAt() override {
    return inner_->WrittenAt();
  }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    const std::size_t got = inner_->ReadAt(offset, buffer);
    for (auto it = bytes_->lower_bound(offset); it != bytes_->end() && it->first - offset < got;
         ++it)
      buffer[static_cast<std::size_t>(it->first - offset)] = it->second;
    return got;
  }
  bool CheapSmallReads() override { return inner_->CheapSmallReads(); }
  bool HeldByAnother() override { return inner_->HeldByAnother(); }
  void WriteAt(std::uint64_t, std::span<const std::uint8_t>) override {
    throw FileError(FileOperation::Write, FileErrorKind::Other, "", "a preview writes nothing");
  }
  void Flush() override {}
  void Close() override { inner_->Close(); }

private:
  std::unique_ptr<FileHandle> inner_;
  std::shared_ptr<const std::map<std::uint64_t, std::uint8_t>> bytes_;
};

FileOpener PlannedOpener(const FileOpener& opener,
                         const std::map<std::uint64_t, PatchBytes>& writes) {
  auto bytes = std::make_shared<std::map<std::uint64_t, std::uint8_t>>();
  for (const auto& [d, patch] : writes)
    for (std::size_t i = 0; i < patch.size(); ++i) (*bytes)[d + kHeaderPlaces[i]] = patch[i];
  const FileOpener base = opener ? opener : FileOpener(OpenSystemFile);
  return [base, bytes](const std::filesystem::path& path,
                       OpenMode mode) -> std::unique_ptr<FileHandle> {
    return std::make_unique<PlannedHandle>(base(path, mode), bytes);
  };
}

// partToo: a journal cut short while written counts, for an opening that removes it.
// Whether the archive's lock is held by a switch of another open just now.
bool SwitchRunning(const std::filesystem::path& path, const FileOpener& opener) {
  try {
    ArchiveFile archive(path, OpenMode::ReadOnly, opener);
    const bool held = archive.HeldByAnother();
    archive.Close();
    return held;
  } catch (const FileError&) {
    return false;
  }
}

bool AnyCandidate(JournalStore& journal, const FileIdentity& file, const std::string& key,
                  bool partToo = false) {
  try {
    if (partToo && file.known &&
        journal.Exists(PendingRecordName(file) + std::string(kPartEnding)))
      return true;
  } catch (const FileError&) {}
  return !Candidates(journal, file, key).empty();
}

}  // namespace

std::optional<RecordProblem> ProveRecord(ArchiveFile& archive, const SwitchRecord& record) {
  switch (CheckRecordedHeaders(archive, record.missions)) {
    case RecordFit::Fits: return std::nullopt;
    case RecordFit::NotAnArchive: return RecordProblem::NotAnArchive;
    case RecordFit::NotItsHeaders: return RecordProblem::NotItsHeaders;
    case RecordFit::NotAMission: return RecordProblem::NotAMission;
    case RecordFit::NotTwoStates: return RecordProblem::NotTwoStates;
  }
  return RecordProblem::NotItsHeaders;
}

UnusableRecord Unusable(RecordProblem problem) {
  UnusableRecord unusable;
  unusable.problem = problem;
  return unusable;
}

std::shared_ptr<JournalStore> StoreOf(const std::shared_ptr<JournalStore>& given,
                                      const std::filesystem::path& archive,
                                      const FileIdentity& known) {
  if (given) return given;
  FileIdentity identity = known;
  try {
    if (!identity.known) identity = OpenSystemFile(archive, OpenMode::ReadOnly)->Identity();
  } catch (const FileError&) {
    // Not there, or not to be read: the command's own opening says so.
  }
  return ArchiveRecords(archive, identity);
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

ReadRecordOutcome ReadRecord(JournalStore& journal, const std::string& name,
                             std::uint64_t archiveLength) {
  ReadRecordOutcome outcome;
  if (std::optional<std::string> why = journal.Distrust(name)) {
    // Planted by an account that cannot write the archive: never followed.
    outcome.unusable = Unusable(RecordProblem::NotTrusted);
    outcome.unusable->failure =
        FileFailure{FileOperation::Open, FileErrorKind::AccessDenied, journal.PathOf(name), *why};
    return outcome;
  }
  const std::size_t limit = RecordLimit(archiveLength);
  std::optional<std::vector<std::uint8_t>> bytes;
  try {
    // One byte past the limit tells a record at the limit from a larger one.
    bytes = journal.Read(name, limit + 1);
  } catch (const FileError& error) {
    const FileErrorKind kind = error.Failure().kind;
    const bool notAFile = kind == FileErrorKind::IsFolder || kind == FileErrorKind::NotRegularFile;
    outcome.unusable = Unusable(notAFile ? RecordProblem::NotAFile : RecordProblem::Unreadable);
    outcome.unusable->failure = error.Failure();
    return outcome;
  }
  if (!bytes) return outcome;
  if (bytes->size() > limit) {
    outcome.unusable = Unusable(RecordProblem::TooLarge);
    return outcome;
  }
  outcome.record = DecodeRecord(*bytes);
  if (!outcome.record) outcome.unusable = Unusable(RecordProblem::Damaged);
  return outcome;
}

void SetAside(JournalStore& journal, const std::string& name, UnusableRecord& unusable,
              bool dryRun) {
  // Never over an earlier one: each set-aside record may be the only account of its switch.
  std::string kept = name + std::string(kKeptEnding);
  for (int n = 2; journal.Exists(kept); ++n)
    kept = name + "." + std::to_string(n) + std::string(kKeptEnding);
  unusable.record = journal.PathOf(name);
  if (dryRun) {
    unusable.keptAs = journal.PathOf(kept);
    return;
  }
  try {
    journal.Rename(name, kept);
    unusable.keptAs = journal.PathOf(kept);
  } catch (const FileError& error) {
    unusable.moveFailure = error.Failure();
  }
}

RecoveryReport PutBack(ArchiveFile& archive, const SwitchRecord& record) {
  RecoveryReport report;
  for (const RecordedMission& m : record.missions) {
    if (m.dataOffset > archive.Length() || archive.Length() - m.dataOffset < header::kSize) {
      report.leftAlone.emplace_back(m.name);
      continue;
    }
    const PatchBytes now = ReadPatchBytes(archive, m.dataOffset);
    if (now == m.before) continue;  // the batch had not reached it
    if (!EachByteOneOf(now, m.before, m.after)) {
      report.leftAlone.emplace_back(m.name);
      continue;
    }
    WritePatchBytes(archive, m.dataOffset, m.before);
    report.restored.emplace_back(m.name);
  }
  archive.Flush();
  return report;
}

std::optional<RecoveryReport> RecoverLocked(ArchiveFile& archive, JournalStore& journal,
                                            const std::string& key) {
  PlannedView view(archive);
  return Recover(view, journal, key, false);
}

std::optional<RecoveryReport> RecoverInterruptedSwitch(const std::filesystem::path& path,
                                                       const FileIdentity& file,
                                                       const FileOpener& opener,
                                                       const std::shared_ptr<JournalStore>& given,
                                                       std::chrono::milliseconds lockPatience,
                                                       const LockWaitObserver& whileWaiting) {
  const std::shared_ptr<JournalStore> journal = StoreOf(given, path, file);
  const std::string key = ArchiveKey(path);
  if (!AnyCandidate(*journal, file, key, true)) return std::nullopt;
  RecoveryReport failed;
  FileFailure failure;
  std::optional<ArchiveFile> archive;
  if (!OpenLockedArchive(archive, path, opener, lockPatience, failure, whileWaiting)) {
    // Still held after the wait: a switch running now, whose journal is no
    // interrupted one; the archive is read as it stands.
    if (failure.kind == FileErrorKind::InUse && SwitchRunning(path, opener)) {
      RecoveryReport running;
      running.inProgress = true;
      return running;
    }
    failed.failure = failure;
    return failed;
  }
  try {
    // Another program may have put it back, or finished it, while we waited.
    std::optional<RecoveryReport> report = RecoverLocked(*archive, *journal, key);
    archive->Close();
    return report;
  } catch (const FileError& error) {
    failed.failure = error.Failure();
    return failed;
  }
}

RecoveryPreview PreviewRecovery(const std::filesystem::path& path, const FileOpener& opener,
                                const std::shared_ptr<JournalStore>& given,
                                std::chrono::milliseconds lockPatience) {
  RecoveryPreview preview;
  preview.opener = opener ? opener : FileOpener(OpenSystemFile);
  const std::shared_ptr<JournalStore> journal = StoreOf(given, path);
  const std::string key = ArchiveKey(path);
  try {
    ArchiveFile archive(path, OpenMode::ReadOnly, preview.opener);
    if (!AnyCandidate(*journal, archive.Identity(), key)) return preview;
    // Without taking the lock or opening for writing: a switch that holds the
    // lock is running, and its journal is no interrupted one. It may end
    // within the patience given; asked again after judging, for one that began meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + lockPatience;
    while (archive.HeldByAnother() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PlannedView view(archive);
    std::optional<RecoveryReport> planned;
    if (!archive.HeldByAnother()) planned = Recover(view, *journal, key, true, &preview.undoRecord);
    if (archive.HeldByAnother()) {
      preview.report = RecoveryReport{};
      preview.report->inProgress = true;
      preview.undoRecord.reset();
      archive.Close();
      return preview;
    }
    preview.report = std::move(planned);
    preview.opener = PlannedOpener(preview.opener, view.Writes());
    archive.Close();
  } catch (const FileError&) {
    // The command's own opening meets the same failure and says so.
  }
  return preview;
}

std::optional<std::size_t> InterruptedSwitchSize(const std::filesystem::path& path,
                                                 const FileOpener& opener,
                                                 const std::shared_ptr<JournalStore>& journal) {
  // Worked out as the next opening would, without waiting for a switch running now.
  const RecoveryPreview preview =
      PreviewRecovery(path, opener, journal, std::chrono::milliseconds(0));
  if (!preview.report || preview.report->inProgress || preview.report->restored.empty())
    return std::nullopt;
  return preview.report->restored.size();
}

}  // namespace dravik
