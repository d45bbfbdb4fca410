#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_window.h"

namespace dravik {

// One mission a listing shows, as views into buffers the listing reuses:
// they hold only until the next mission.
struct ListedMission {
  std::string_view name;  // UTF-8, as the directory stores it
  bool enabled = false;
  std::string_view typeDigits;
  std::string_view description;  // UTF-8
  std::uint32_t dataOffset = 0;
  std::uint64_t directoryIndex = 0;
};

// Takes the missions a listing finds, in directory order across both states.
class ListingSink {
public:
  virtual void Mission(const ListedMission& mission) = 0;

protected:
  ~ListingSink() = default;
};

// The scan of OpenPffAndGetFileDescription for a reader that only prints:
// the same recovery first, the same reads, guards, filter and reports to the
// window (whose lists are cleared, and cleared again on a failure, but never
// filled), each listed mission going to the sink instead of into a catalogue.
// The workspace's catalogue is left alone. False when the path is empty, or
// when the file is not a readable archive, after reporting why to the window.
bool ListArchiveMissions(const std::filesystem::path& path, const MissionWorkspace& workspace,
                         MissionWindow& window, ListingSink& sink);

}  // namespace dravik
