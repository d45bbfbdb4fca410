#pragma once

#include <cstdint>
#include <string>

#include "formats/mission_header.h"

namespace dravik {

// One mission as a scan read it from the archive.
struct MissionEntry {
  std::string name;       // as stored in the directory, UTF-8
  TypeDigits typeDigits;  // from the mask place of the mission's state
  std::uint32_t dataOffset = 0;
  std::string description;           // UTF-8
  std::uint64_t directoryIndex = 0;  // the directory entry it was read from
  // Its mask in the other state's place and zeros in its own, as a switch cut
  // short and never put back leaves it: every switch refuses it.
  bool halfSwitched = false;
};

}  // namespace dravik
