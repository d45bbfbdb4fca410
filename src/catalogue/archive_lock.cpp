/*
 * Repeats opening and locking an archive until both succeed, an error other than InUse comes up,
 * or the patience runs out. The caller's optional holds the file only on success; a failed try
 * empties it and records why.
 */
#include "catalogue/archive_lock.h"

#include <thread>

namespace dravik {

bool OpenLockedArchive(std::optional<ArchiveFile>& archive, const std::filesystem::path& path,
                       const FileOpener& opener, std::chrono::milliseconds patience,
                       FileFailure& failure, const LockWaitObserver& whileWaiting) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + patience;
  while (true) {
    try {
      archive.emplace(path, OpenMode::ReadWrite, opener);
      if (archive->TryLock()) return true;
      archive.reset();
      failure = {FileOperation::OpenForWriting, FileErrorKind::InUse, path,
                 "another program is switching missions in it"};
    } catch (const FileError& error) {
      archive.reset();
      failure = error.Failure();
      // Windows says "in use" at the opening itself while another switch holds the file.
      if (failure.kind != FileErrorKind::InUse) return false;
    }
    // The deadline is checked after a try, so zero patience still tries once. With 50 ms, tries
    // start at roughly 0, 20, 40 and 60 ms.
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    if (whileWaiting)
      whileWaiting(std::chrono::duration_cast<std::chrono::milliseconds>(now - start));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace dravik
