#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/archive_scan.h"
#include "support/recording_window.h"

namespace dravik::test {

using ListLines = std::array<std::vector<std::string>, 2>;

// The lines a fresh scan of the file shows now, through the real file system:
// what the user would see after "Refresh".
inline ListLines LinesOnDisk(const std::filesystem::path& path, const TypeFilter& filter = {}) {
  MissionWorkspace fresh;
  fresh.archivePath = path;
  fresh.filter = filter;
  RecordingWindow window;
  OpenPffAndGetFileDescription(path, fresh, window);
  return window.lines;
}

// Line n of each list box is the display line of catalogue entry n of that
// list, and a list with lines has one for every entry. An empty list may stand
// over the entries of an earlier scan ("Invalid File!" keeps them): nothing
// reads the catalogue through an empty list.
inline ::testing::AssertionResult ListsMirrorCatalogue(RecordingWindow& window,
                                                       const MissionCatalogue& catalogue) {
  const std::vector<MissionEntry>* entries[2] = {&catalogue.enabled, &catalogue.disabled};
  for (std::size_t list = 0; list < 2; ++list) {
    const auto& lines = window.lines[list];
    if (lines.empty()) continue;
    if (lines.size() != entries[list]->size())
      return ::testing::AssertionFailure() << "list " << list + 1 << " has " << lines.size()
                                           << " lines for " << entries[list]->size() << " entries";
    for (std::size_t n = 0; n < lines.size(); ++n)
      if (lines[n] != DisplayLine((*entries[list])[n]))
        return ::testing::AssertionFailure()
               << "list " << list + 1 << " line " << n << " is \"" << lines[n] << "\"";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace dravik::test
