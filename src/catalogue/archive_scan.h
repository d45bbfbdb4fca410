#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/mission_window.h"
#include "catalogue/type_filter.h"
#include "formats/archive_file.h"
#include "formats/mission_header.h"

namespace dravik {

struct MissionEntry {
  std::string name;         // as stored in the directory, UTF-8
  TypeDigits typeDigits;    // from the mask place of the mission's state
  std::uint32_t dataOffset = 0;
  std::string description;  // UTF-8
};

// The result of the last scan: line n of a list box is entry n of its list.
struct MissionCatalogue {
  std::vector<MissionEntry> enabled;
  std::vector<MissionEntry> disabled;

  std::size_t EnabledCount() const { return enabled.size(); }
  std::size_t DisabledCount() const { return disabled.size(); }
};

// The state the main window holds for the scan and the switches.
struct MissionWorkspace {
  std::filesystem::path archivePath;  // ArchivePath; empty until an archive is opened
  TypeFilter filter;
  MissionCatalogue catalogue;
  FileOpener opener = OpenSystemFile;
};

inline constexpr const char* kInvalidFileMessage = "Invalid File!";

// "NAME.BMS -------- description": the description always starts at column 18.
std::string DisplayLine(const MissionEntry& entry);

// True for a directory name whose last three characters are "BMS" in any case.
bool IsMissionName(const std::string& name);

// Rebuilds the catalogue and both list boxes from the archive at path under
// the workspace's filter. False when the path is empty or the file is not a
// readable archive (after telling the user why).
bool OpenPffAndGetFileDescription(const std::filesystem::path& path, MissionWorkspace& workspace,
                                  MissionWindow& window);

}  // namespace dravik
