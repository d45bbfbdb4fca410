#pragma once

#include <filesystem>
#include <system_error>

#include "formats/archive_file.h"

// What each system's journal folder (posix_journal.cpp, windows_journal.cpp) shares.
namespace dravik::detail {

// Throws the failure of operation on path as FileError, its kind from code.
[[noreturn]] void ThrowJournalFailure(FileOperation operation, const std::filesystem::path& path,
                                      const std::error_code& code);

}  // namespace dravik::detail
