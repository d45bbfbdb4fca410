#include "catalogue/mission_switch.h"

#include <algorithm>
#include <array>

#include "formats/mission_header.h"
#include "formats/pff_directory.h"

namespace dravik {

namespace {

// The switches keep the window disabled and pump nothing while the file is open.
struct NoPump final : EventPump {
  void PumpEvents() override {}
};

std::uint8_t ReadByte(ArchiveFile& archive, std::uint64_t offset) {
  std::array<std::uint8_t, 1> b{};
  archive.ReadAt(offset, b);
  return b[0];
}

void WriteByte(ArchiveFile& archive, std::uint64_t offset, std::uint8_t value) {
  const std::array<std::uint8_t, 1> b{value};
  archive.WriteAt(offset, b);
}

void MoveMask(ArchiveFile& archive, std::uint64_t d, std::span<const std::uint8_t, 3> magic,
              std::uint64_t from, std::uint64_t to) {
  archive.WriteAt(d + header::kMagic, magic);
  const std::uint8_t m0 = ReadByte(archive, d + from);
  const std::uint8_t m1 = ReadByte(archive, d + from + 1);
  WriteByte(archive, d + from, 0);
  WriteByte(archive, d + from + 1, 0);
  WriteByte(archive, d + to, m0);
  WriteByte(archive, d + to + 1, m1);
}

enum class Direction { Disable, Enable };

struct Target {
  std::string name;
  std::uint64_t dataOffset;
};

void Switch(MissionWorkspace& workspace, MissionWindow& window, Direction direction,
            const std::vector<Target>& targets, bool selectAfter) {
  const bool disabling = direction == Direction::Disable;
  const MissionState required = disabling ? MissionState::Enabled : MissionState::Disabled;
  std::vector<std::string> refused;

  window.SetWindowEnabled(false);
  std::optional<ArchiveFile> archive;
  try {
    archive.emplace(workspace.archivePath, OpenMode::ReadWrite, workspace.opener);
  } catch (const FileError& error) {
    // Nothing was written and the lists still show the file: just say why.
    window.SetWindowEnabled(true);
    window.ShowMessage(error.what());
    return;
  }

  std::optional<std::string> failure;
  try {
    const PatchGuard guard(*archive);
    for (const Target& target : targets) {
      // The file may have changed since the scan: patch only what still needs it.
      if (ReadMissionState(*archive, target.dataOffset) != required) continue;
      if (auto why = guard.Refusal(target.dataOffset)) {
        refused.push_back(target.name + ": " + *why);
        continue;
      }
      // A file cut short or rewritten since the scan can still hold the magic
      // at the old offset; without its directory entry we cannot tell whose bytes those are.
      if (!guard.Lists(target.dataOffset)) {
        refused.push_back(target.name + ": it is no longer in the archive's directory");
        continue;
      }
      if (disabling)
        ApplyDisablePatch(*archive, target.dataOffset);
      else
        ApplyEnablePatch(*archive, target.dataOffset);
    }
    archive->Close();
  } catch (const FileError& error) {
    failure = error.what();
  }
  archive.reset();
  window.SetWindowEnabled(true);

  if (failure) {
    // Stopped at the first failure; show what the file holds now.
    window.ShowMessage(*failure);
    OpenPffAndGetFileDescription(workspace.archivePath, workspace, window);
    return;
  }

  OpenPffAndGetFileDescription(workspace.archivePath, workspace, window);
  if (selectAfter) {
    const MissionList other = disabling ? MissionList::Disabled : MissionList::Enabled;
    if (window.LineCount(other) > 0) window.SelectLine(other, 0);
  }
  if (!refused.empty()) {
    std::string text = "These missions were left as they were, because patching them could "
                       "damage other data in the archive:";
    for (const std::string& line : refused) text += "\n" + line;
    window.ShowMessage(text);
  }
}

std::vector<Target> TargetsOf(const std::vector<MissionEntry>& entries) {
  std::vector<Target> targets;
  targets.reserve(entries.size());
  for (const MissionEntry& e : entries) targets.push_back({e.name, e.dataOffset});
  return targets;
}

void SwitchSelected(MissionWorkspace& workspace, MissionWindow& window, Direction direction) {
  const MissionList list =
      direction == Direction::Disable ? MissionList::Enabled : MissionList::Disabled;
  const int selected = window.SelectedIndex(list);
  if (window.LineCount(list) == 0 || selected < 0) return;
  const auto& entries = direction == Direction::Disable ? workspace.catalogue.enabled
                                                        : workspace.catalogue.disabled;
  if (static_cast<std::size_t>(selected) >= entries.size()) return;
  const MissionEntry& e = entries[static_cast<std::size_t>(selected)];
  Switch(workspace, window, direction, {{e.name, e.dataOffset}}, true);
}

void SwitchAll(MissionWorkspace& workspace, MissionWindow& window, Direction direction) {
  const MissionList list =
      direction == Direction::Disable ? MissionList::Enabled : MissionList::Disabled;
  if (window.LineCount(list) == 0) return;
  const auto& entries = direction == Direction::Disable ? workspace.catalogue.enabled
                                                        : workspace.catalogue.disabled;
  Switch(workspace, window, direction, TargetsOf(entries), false);
}

}  // namespace

void ApplyDisablePatch(ArchiveFile& archive, std::uint64_t dataOffset) {
  MoveMask(archive, dataOffset, kDisabledMagic, header::kEnabledMask, header::kDisabledMask);
}

void ApplyEnablePatch(ArchiveFile& archive, std::uint64_t dataOffset) {
  MoveMask(archive, dataOffset, kEnabledMagic, header::kDisabledMask, header::kEnabledMask);
}

PatchGuard::PatchGuard(ArchiveFile& archive) : length_(archive.Length()) {
  NoPump pump;
  if (length_ < pff::kHeaderSize) return;  // no header can fit anyway
  directoryOffset_ = ReadPffLong(archive, pff::kDirectoryOffsetField, pump);
  const std::uint64_t count = EntryCount(length_, static_cast<std::uint32_t>(directoryOffset_))
                                  .value_or(0);
  dataOffsets_.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t k = 0; k < count; ++k)
    dataOffsets_.push_back(ReadPffLong(
        archive, directoryOffset_ + pff::kEntrySize * k + pff::kEntryDataOffset, pump));
  std::sort(dataOffsets_.begin(), dataOffsets_.end());
}

std::optional<std::string> PatchGuard::Refusal(std::uint64_t d) const {
  const std::uint64_t end = d + header::kSize;
  if (end > length_) return "its header would run past the end of the archive";
  if (d < pff::kHeaderSize) return "its header would overlap the archive's header";
  // The directory and the bytes after it run to the end of the file.
  if (end > directoryOffset_ && d < length_ && directoryOffset_ < length_)
    return "its header would overlap the archive's directory";
  const auto next = std::upper_bound(dataOffsets_.begin(), dataOffsets_.end(), d);
  if (next != dataOffsets_.end() && *next < end)
    return "its header would overlap the data of another packed file";
  return std::nullopt;
}

bool PatchGuard::Lists(std::uint64_t d) const {
  return std::binary_search(dataOffsets_.begin(), dataOffsets_.end(), d);
}

void DisableSelected(MissionWorkspace& workspace, MissionWindow& window) {
  SwitchSelected(workspace, window, Direction::Disable);
}

void EnableSelected(MissionWorkspace& workspace, MissionWindow& window) {
  SwitchSelected(workspace, window, Direction::Enable);
}

void DisableAllOnList(MissionWorkspace& workspace, MissionWindow& window) {
  SwitchAll(workspace, window, Direction::Disable);
}

void EnableAllOnList(MissionWorkspace& workspace, MissionWindow& window) {
  SwitchAll(workspace, window, Direction::Enable);
}

}  // namespace dravik
