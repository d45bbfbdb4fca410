#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "formats/archive_file.h"

namespace dravik {

// Opens the archive for writing with the lock that keeps a second switch,
// recovery or undo of it out until the archive is closed: an advisory lock of
// the open file on POSIX, the share mode that denies other writers on
// Windows. While another holds it, tries again until patience has passed;
// then fails as InUse. A file another program holds open without letting
// anyone write it (HeldOpen: the game, on Windows) fails at once, as that
// holder is no switch about to end. False after putting the failure in failure.
// whileWaiting, when given, is called after each try that found the archive
// held, with the time waited so far, so a front end can say that it waits and
// stay drawn.
using LockWaitObserver = std::function<void(std::chrono::milliseconds waited)>;
bool OpenLockedArchive(std::optional<ArchiveFile>& archive, const std::filesystem::path& path,
                       const FileOpener& opener, std::chrono::milliseconds patience,
                       FileFailure& failure, const LockWaitObserver& whileWaiting = nullptr);

}  // namespace dravik
