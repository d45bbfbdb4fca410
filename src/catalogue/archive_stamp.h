#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "formats/archive_file.h"

namespace dravik {

// What tells, without reading it, that the file at a path is no longer the
// one a window shows: another file put in its place, a new length or a new
// time of the last write.
struct ArchiveStamp {
  FileIdentity identity;
  std::uint64_t size = 0;
  std::filesystem::file_time_type written{};
  friend bool operator==(const ArchiveStamp&, const ArchiveStamp&) = default;
};

// The stamp of the file at path now; nothing when it cannot be opened (it is
// gone, or being replaced).
std::optional<ArchiveStamp> TakeArchiveStamp(const std::filesystem::path& path,
                                             const FileOpener& opener = OpenSystemFile);

// The stamp of an archive held open (and locked) now, with the length it was
// opened with; nothing when the system cannot say.
std::optional<ArchiveStamp> StampOfOpenArchive(const ArchiveFile& archive);

}  // namespace dravik
