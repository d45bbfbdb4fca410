#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/mission_entry.h"

namespace dravik::bench {

// Floor (a), the least a scan can do: the archive mapped, its directory and
// headers walked, each listed mission's entry (name, type digits, offset,
// description, index) filled and its list line ("NAME.BMS ---- description")
// composed, as the window needs both. The entries of the last scan lend their
// strings' room to the next, as the program's rescan does. POSIX only.
class ScanFloor {
public:
  // The missions listed (with the filter off), or 0 when the file cannot be mapped.
  std::size_t Scan(const std::filesystem::path& path);

  std::vector<MissionEntry> enabled, disabled;
  std::size_t lineBytes = 0;  // of every line composed: the lines are used, not skipped
  // Given each line as it is composed, when set: where a list box takes it.
  std::function<void(bool enabled, const std::string& line)> onLine;

private:
  std::vector<MissionEntry> spare_[2];
  std::string line_;
};

}  // namespace dravik::bench
