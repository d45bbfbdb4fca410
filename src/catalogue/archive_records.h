#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "catalogue/journal_store.h"
#include "formats/archive_file.h"

namespace dravik {

// Where the records of one archive's switches live, so that every account,
// service and container that can write the archive finds them: beside it, in
// its own folder, named from its file name (hidden on Windows, never ending
// in .pff), taking the archive's group and never writable by more accounts
// than the archive. Where that folder cannot be written, the user's state
// folder serves, under the names made from the file's identity; every read
// looks in both places, so records that earlier versions left in the state
// folder are still found. Names other than this archive's own go to the
// state folder, except the records of other archives beside it (their names
// begin with a dot), which are looked at for this file moved from their name.
std::shared_ptr<JournalStore> ArchiveRecords(const std::filesystem::path& archive,
                                             const FileIdentity& identity);

// The name beside the archive of its record with this ending (kPendingEnding, ...).
std::string BesideRecordName(const std::filesystem::path& archive, std::string_view ending);

}  // namespace dravik
