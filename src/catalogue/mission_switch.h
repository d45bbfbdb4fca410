#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_window.h"
#include "formats/archive_file.h"

namespace dravik {

// The two in-place header patches. Each writes the magic, then moves the two
// mask bytes to the other place, zeroing the place they came from.
void ApplyDisablePatch(ArchiveFile& archive, std::uint64_t dataOffset);
void ApplyEnablePatch(ArchiveFile& archive, std::uint64_t dataOffset);

// Decides, from the archive as it is now, whether patching a mission's header
// could touch bytes that are not its own.
class PatchGuard {
public:
  explicit PatchGuard(ArchiveFile& archive);
  // Why the header at dataOffset must not be patched, or nothing when it may.
  std::optional<std::string> Refusal(std::uint64_t dataOffset) const;
  // True when some directory entry of the archive as it is now has this data offset.
  bool Lists(std::uint64_t dataOffset) const;

private:
  std::uint64_t length_ = 0;
  std::uint64_t directoryOffset_ = 0;
  std::vector<std::uint64_t> dataOffsets_;  // sorted, of every directory entry
};

// The four switching commands of the main window. Each acts on the list box's
// lines (the selected one, or all), patches the archive at the workspace's
// path, and rescans.
void DisableSelected(MissionWorkspace& workspace, MissionWindow& window);
void EnableSelected(MissionWorkspace& workspace, MissionWindow& window);
void DisableAllOnList(MissionWorkspace& workspace, MissionWindow& window);
void EnableAllOnList(MissionWorkspace& workspace, MissionWindow& window);

}  // namespace dravik
