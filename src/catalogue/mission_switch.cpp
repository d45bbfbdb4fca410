#include "catalogue/mission_switch.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "formats/mission_header.h"
#include "formats/pff_directory.h"

namespace dravik {

namespace {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// Writes the magic, then moves the two mask bytes to the other place, zeroing
// the place they came from: three writes, each a run of adjacent bytes, in
// the order the game's tools expect.
void Patch(ArchiveFile& archive, std::uint64_t d, SwitchDirection direction) {
  const bool disabling = direction == SwitchDirection::Disable;
  const std::uint64_t from = disabling ? header::kEnabledMask : header::kDisabledMask;
  const std::uint64_t to = disabling ? header::kDisabledMask : header::kEnabledMask;
  archive.WriteAt(d + header::kMagic, disabling ? kDisabledMagic : kEnabledMagic);
  std::array<std::uint8_t, header::kMaskSize> mask{};
  archive.ReadAt(d + from, mask);
  static constexpr std::array<std::uint8_t, header::kMaskSize> kZero{};
  archive.WriteAt(d + from, kZero);
  archive.WriteAt(d + to, mask);
}

// What the archive as it is now says about the targets, from one walk of its
// directory. Its memory grows with the number of targets only.
struct GuardVerdict {
  bool archiveChanged = false;
  std::vector<std::optional<RefusalReason>> refusals;  // by target
  std::uint64_t writeBegin = kNone;                    // the range the patches may touch
  std::uint64_t writeEnd = 0;
};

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

  // The start of the next packed file after each target's header.
  std::vector<std::uint64_t> starts;
  starts.reserve(targets.size());
  for (const SwitchTarget& t : targets) starts.push_back(t.entry->dataOffset);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  std::vector<std::uint64_t> nextStart(starts.size(), kNone);

  // The targets in directory order, to compare each with its entry on the way.
  std::vector<std::size_t> byEntry(targets.size());
  for (std::size_t i = 0; i < byEntry.size(); ++i) byEntry[i] = i;
  std::sort(byEntry.begin(), byEntry.end(), [&](std::size_t a, std::size_t b) {
    return targets[a].entry->directoryIndex < targets[b].entry->directoryIndex;
  });
  std::size_t cursor = 0;

  DirectoryReader entries(archive, *directory);
  while (entries.Next()) {
    const std::uint32_t offset = entries.DataOffset();
    const auto after = std::lower_bound(starts.begin(), starts.end(), std::uint64_t{offset});
    if (after != starts.begin()) {
      std::uint64_t& next = nextStart[static_cast<std::size_t>(after - starts.begin()) - 1];
      next = std::min<std::uint64_t>(next, offset);
    }
    for (; cursor < byEntry.size() &&
           targets[byEntry[cursor]].entry->directoryIndex == entries.Index();
         ++cursor) {
      const MissionEntry& e = *targets[byEntry[cursor]].entry;
      if (offset != e.dataOffset || DecodeTextField(entries.NameField()) != e.name) {
        verdict.archiveChanged = true;
        return verdict;
      }
    }
  }
  if (cursor < byEntry.size()) {  // entries that the directory no longer has
    verdict.archiveChanged = true;
    return verdict;
  }

  verdict.refusals.resize(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const std::uint64_t d = targets[i].entry->dataOffset;
    const std::uint64_t end = d + header::kSize;
    const std::size_t at =
        static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), d) - starts.begin());
    std::optional<RefusalReason>& refusal = verdict.refusals[i];
    if (end > length)
      refusal = RefusalReason::PastEndOfArchive;
    else if (d < pff::kHeaderSize)
      refusal = RefusalReason::OverlapsArchiveHeader;
    else if (end > directory->offset)  // the directory and its tail run to the end of the file
      refusal = RefusalReason::OverlapsDirectory;
    else if (nextStart[at] < end)
      refusal = RefusalReason::OverlapsOtherFile;
    if (!refusal) {
      verdict.writeBegin = std::min(verdict.writeBegin, d);
      verdict.writeEnd = std::max(verdict.writeEnd, end);
    }
  }
  return verdict;
}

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

  std::optional<ArchiveFile> archive;
  try {
    archive.emplace(path, options.dryRun ? OpenMode::ReadOnly : OpenMode::ReadWrite, opener);
  } catch (const FileError& error) {
    report.failure = error.Failure();
    return report;
  }

  try {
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

    if (!options.dryRun && verdict.writeBegin < verdict.writeEnd)
      archive->PrepareWrites(verdict.writeBegin, verdict.writeEnd);
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const MissionEntry& e = *targets[i].entry;
      // Another program may have switched it since the scan: then it needs nothing.
      if (ReadMissionState(*archive, e.dataOffset) != Required(targets[i].direction)) {
        report.unchanged.push_back(e.name);
        continue;
      }
      if (const auto& refusal = verdict.refusals[i]) {
        report.refused.push_back({e.name, *refusal});
        continue;
      }
      if (!options.dryRun) {
        report.interrupted = e.name;
        Patch(*archive, e.dataOffset, targets[i].direction);
        report.interrupted.reset();
      }
      report.switched.push_back({e.name, targets[i].direction, e.directoryIndex});
    }
    archive->Close();
  } catch (const FileError& error) {
    report.failure = error.Failure();
  }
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
  window.SetWindowEnabled(false);
  const SwitchReport report = SwitchMissions(workspace.archivePath, workspace.catalogue.file,
                                             targets, workspace.opener);
  window.SetWindowEnabled(true);
  // An archive that could not be opened is as the lists show it: keep them, and the user's place.
  if (!report.FailedToOpen()) {
    OpenPffAndGetFileDescription(workspace.archivePath, workspace, window);
    if (selectAfter && window.LineCount(*selectAfter) > 0) window.SelectLine(*selectAfter, 0);
  }
  if (report.HasProblems()) window.ReportSwitchProblems(report);
}

void SwitchSelected(MissionWorkspace& workspace, MissionWindow& window,
                    SwitchDirection direction) {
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

}  // namespace dravik
