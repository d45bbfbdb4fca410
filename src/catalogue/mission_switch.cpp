#include "catalogue/mission_switch.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "catalogue/switch_history.h"
#include "formats/mission_header.h"

namespace dravik {

namespace {

MissionState Required(SwitchDirection direction) {
  return direction == SwitchDirection::Disable ? MissionState::Enabled : MissionState::Disabled;
}

constexpr std::size_t kNoEntry = std::numeric_limits<std::size_t>::max();

// Which targets name the same header, found on their offsets in sorted
// order: the first target of each such group stands for it.
class SameHeaders {
public:
  // offsets: the targets', in their order.
  explicit SameHeaders(std::span<const std::uint64_t> offsets) {
    const auto offset = [&](std::size_t i) { return offsets[i]; };
    // A list is usually in offset order already, without a header twice.
    bool rising = true;
    for (std::size_t i = 1; i < offsets.size() && rising; ++i) rising = offset(i - 1) < offset(i);
    if (rising) return;
    std::vector<std::size_t> order(offsets.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return offset(a) < offset(b); });
    first_.resize(offsets.size());
    for (std::size_t k = 0; k < order.size(); ++k)
      first_[order[k]] =
          k > 0 && offset(order[k - 1]) == offset(order[k]) ? first_[order[k - 1]] : order[k];
  }
  bool Any() const { return !first_.empty(); }
  std::size_t FirstOf(std::size_t i) const { return Any() ? first_[i] : i; }

private:
  std::vector<std::size_t> first_;  // empty when every target has a header of its own
};

// The batch in an archive opened for it under its lock, whose interrupted
// switch was dealt with: from the check of the targets to the read-back and
// the close. Throws FileError.
void SwitchInOpenArchive(ArchiveFile& archive, JournalStore& journal, const std::string& key,
                         std::span<const SwitchTarget> targets, const SwitchOptions& options,
                         SwitchReport& report) {
  const GuardVerdict verdict = CheckTargets(archive, targets);
  if (verdict.archiveChanged) {
    report.archiveChanged = true;
    archive.Close();
    return;
  }

  // Every read of the batch comes after the lock: what another switch wrote is seen.
  SwitchRecord record = EmptyRecord(archive, key, RecordKind::Switch, options.origin);
  // Read in this opening already, under this lock, where the targets say so.
  const bool readUnderLock = std::all_of(targets.begin(), targets.end(),
                                         [](const SwitchTarget& t) { return t.seen != nullptr; });
  std::vector<PatchBytes> found;
  if (!readUnderLock) found = ReadPatchBytes(archive, verdict.offsets);
  const SameHeaders same(verdict.offsets);
  // The targets in order, each seeing what the ones before it made of its
  // header; then one patch per header, from its bytes now to its last state,
  // so that each byte only ever holds its old or its new value.
  std::vector<std::size_t> entryOf(same.Any() ? targets.size() : 0, kNoEntry);
  record.missions.reserve(targets.size());
  if (options.listSwitched) report.switched.reserve(targets.size());
  // Each switched mission's target, where headers are shared: otherwise the
  // k-th switched mission is the k-th recorded.
  std::vector<std::size_t> switchedTarget;
  if (same.Any()) switchedTarget.reserve(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const SwitchTarget& t = targets[i];
    const std::size_t first = same.FirstOf(i);
    const std::size_t seen = same.Any() ? entryOf[first] : kNoEntry;
    // Read where it is kept, not copied: each copy of seven bytes through
    // the stack stalls the loads that follow it.
    const PatchBytes& now = seen != kNoEntry ? record.missions[seen].after
                            : readUnderLock  ? *t.seen
                                             : found[i];
    const MissionState state = ClassifyMagic(std::span<const std::uint8_t, 3>(now.data(), 3));
    if (state != Required(t.direction)) {
      report.unchanged.emplace_back(t.name);
      continue;
    }
    if (const auto& refusal = verdict.refusals[i]) {
      report.refused.push_back({std::string(t.name), *refusal});
      continue;
    }
    // The patch would carry the zeros of its own place and lose its game types.
    if (HalfSwitched(now, state)) {
      report.refused.push_back({std::string(t.name), RefusalReason::HalfSwitched});
      continue;
    }
    if (seen != kNoEntry) {
      record.missions[seen].after = SwitchedBytes(now, t.direction);
    } else {
      if (same.Any()) entryOf[first] = record.missions.size();
      // Made in its place field by field: a whole one built first and copied
      // costs a batch of every mission more than its loop's other work.
      RecordedMission& m = record.missions.emplace_back();
      m.dataOffset = t.dataOffset;
      m.directoryIndex = t.directoryIndex;
      m.name = t.name;  // viewed where the target keeps it, for as long as the batch lasts
      m.before = now;
      m.after = SwitchedBytes(now, t.direction);
    }
    if (options.listSwitched) report.switched.emplace_back(t.name, t.direction, t.directoryIndex);
    report.counts.Count(t.direction);
    if (same.Any()) switchedTarget.push_back(i);
  }
  // A header switched there and back needs no write.
  // Only where headers are shared: one switch of a header never leaves it as it was.
  if (same.Any())
    std::erase_if(record.missions, [](const RecordedMission& m) { return m.before == m.after; });
  if (options.dryRun || record.missions.empty()) {
    if (!options.dryRun && options.beforeRelease) options.beforeRelease(archive);
    archive.Close();
    return;
  }

  // Where no header is shared, each recorded mission is a switched one, in its direction.
  if (same.Any()) {
    CountMissions(record);
  } else {
    record.enabled = static_cast<std::uint32_t>(report.counts.enabled);
    record.disabled = static_cast<std::uint32_t>(report.counts.disabled);
  }
  // A folder or a link in the place of a record this batch renames would
  // fail it at its last step, after every write: set aside first, and said.
  const auto setAsideOdd = [&](const std::string& name) {
    if (!journal.Exists(name)) return;
    try {
      journal.Read(name, 0);
    } catch (const FileError& error) {
      const FileErrorKind kind = error.Failure().kind;
      if (kind == FileErrorKind::IsFolder || kind == FileErrorKind::NotRegularFile) {
        UnusableRecord odd = Unusable(RecordProblem::NotAFile);
        odd.failure = error.Failure();
        SetAside(journal, name, odd);
        report.unusableRecord = std::move(odd);
      }
    }
  };
  // The earlier versions' undo record first takes its step's name, so that
  // this switch's step comes after it.
  setAsideOdd(UndoRecordName(archive.Identity()));
  const std::vector<StepFile> steps = SettleHistory(journal, archive.Identity());
  const std::string undoName = NextStepName(steps, archive.Identity());
  const bool firstRecord = steps.empty();
  setAsideOdd(undoName);
  CommitBatch(archive, journal, record, undoName, report, [&] {
    if (verdict.writeBegin < verdict.writeEnd)
      archive.PrepareWrites(verdict.writeBegin, verdict.writeEnd);
    std::size_t reached = 0;
    try {
      WritePatches(archive, record.missions, reached);
    } catch (...) {
      report.interrupted = record.missions[reached].name;
      throw;
    }
    report.interrupted = record.missions.back().name;
  });
  // Read back while the lock is still ours: a switch that follows ours
  // cannot make it look as if ours failed.
  if (!report.failure) {
    for (const std::size_t m : NotAsWritten(archive, record.missions)) {
      if (!same.Any()) {
        report.notAsWritten.emplace_back(record.missions[m].name);
        continue;
      }
      for (const std::size_t k : switchedTarget)
        if (targets[k].dataOffset == record.missions[m].dataOffset)
          report.notAsWritten.emplace_back(targets[k].name);
    }
    if (options.beforeRelease) options.beforeRelease(archive);
  }
  // Still under the lock: the steps it leaves to redo go.
  if (!report.failure) AfterSwitch(journal, archive.Identity(), steps, undoName);
  archive.Close();
  if (firstRecord && !report.failure) Prune(journal, undoName);
}

}  // namespace

SwitchReport SwitchMissions(const std::filesystem::path& path, const FileIdentity& scannedFile,
                            std::span<const SwitchTarget> targets, const FileOpener& opener,
                            SwitchOptions options) {
  SwitchReport report;
  report.dryRun = options.dryRun;
  if (targets.empty()) return report;
  // A dry run's targets come from a scan that has waited for a switch
  // running now as long as the caller allows: it does not wait again.
  if (options.dryRun) options.lockPatience = std::chrono::milliseconds(0);
  std::optional<ArchiveFile> archive;
  if (!OpenForBatch(archive, path, opener, options, report)) return report;
  // Found by the file opened, which needs no second opening to say which it is.
  const std::shared_ptr<JournalStore> journal = StoreOf(options.journal, path, archive->Identity());
  // The recovery's look for unfinished journals and the history's for its
  // steps, from one listing of each folder: under the lock, only this batch
  // changes this archive's records.
  const HeldListings listings(*journal);

  try {
    const std::string key = ArchiveKey(path);
    if (!options.dryRun) report.recovery = RecoverLocked(*archive, *journal, key);
    if (archive->Identity() != scannedFile) {
      report.archiveChanged = true;
      archive->Close();
      return report;
    }
    SwitchInOpenArchive(*archive, *journal, key, targets, options, report);
  } catch (const FileError& error) {
    if (!report.failure) report.failure = error.Failure();
  }
  return report;
}

OneOpeningSwitch SwitchInOneOpening(const std::filesystem::path& path, const FileOpener& opener,
                                    const SwitchOptions& options, const TargetChooser& choose) {
  OneOpeningSwitch done;
  std::optional<ArchiveFile> archive;
  FileFailure failure;
  if (!OpenLockedArchive(archive, path, opener, options.lockPatience, failure,
                         options.whileWaiting)) {
    done.failure = failure;
    return done;
  }
  try {
    const std::shared_ptr<JournalStore> journal =
        StoreOf(options.journal, path, archive->Identity());
    const HeldListings listings(*journal);  // as in SwitchMissions
    const std::string key = ArchiveKey(path);
    std::optional<RecoveryReport> recovery = RecoverLocked(*archive, *journal, key);
    // A switch that could not be put back is told by the openings of their
    // own that the caller makes then, as ever.
    if (recovery && recovery->failure) {
      archive->Close();
      return done;
    }
    done.opened = true;
    const std::optional<std::span<const SwitchTarget>> targets = choose(*archive, recovery);
    if (!targets) {
      archive->Close();
      return done;
    }
    done.chosen = true;
    if (targets->empty()) {
      archive->Close();
      return done;
    }
    SwitchInOpenArchive(*archive, *journal, key, *targets, options, done.report);
  } catch (const FileError& error) {
    if (!done.opened) return OneOpeningSwitch{};
    if (!done.report.failure) done.report.failure = error.Failure();
    done.chosen = true;
  }
  return done;
}

}  // namespace dravik
