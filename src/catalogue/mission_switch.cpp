#include "catalogue/mission_switch.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "formats/mission_header.h"

namespace dravik {

namespace {

MissionState Required(SwitchDirection direction) {
  return direction == SwitchDirection::Disable ? MissionState::Enabled : MissionState::Disabled;
}

}  // namespace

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

}  // namespace dravik
