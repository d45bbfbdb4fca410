#include "catalogue/archive_stamp.h"

#include <system_error>

namespace dravik {

std::optional<ArchiveStamp> TakeArchiveStamp(const std::filesystem::path& path,
                                             const FileOpener& opener) {
  ArchiveStamp stamp;
  std::optional<std::filesystem::file_time_type> written;
  try {
    const std::unique_ptr<FileHandle> file = opener(path, OpenMode::ReadOnly);
    stamp.identity = file->Identity();
    stamp.size = file->Size();
    written = file->WrittenAt();
    file->Close();
  } catch (const FileError&) {
    return std::nullopt;
  }
  if (written) {
    stamp.written = *written;
    return stamp;
  }
  std::error_code error;
  stamp.written = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  return stamp;
}

std::optional<ArchiveStamp> StampOfOpenArchive(const ArchiveFile& archive) {
  ArchiveStamp stamp;
  // The file as the batch wrote it: its length then (writes never change it),
  // so that another program's change of length shows as a change.
  stamp.identity = archive.Identity();
  stamp.size = archive.Length();
  if (const std::optional<std::filesystem::file_time_type> written = archive.WrittenAt()) {
    stamp.written = *written;
    return stamp;
  }
  std::error_code error;
  stamp.written = std::filesystem::last_write_time(archive.Path(), error);
  if (error) return std::nullopt;
  return stamp;
}

}  // namespace dravik
