/*
 * Turns system error codes into the FileError that journal stores throw, and holds the one store
 * that switches use when given none.
 */
#include "catalogue/journal_store.h"

#include "catalogue/system_journal.h"

namespace dravik {

namespace detail {

void ThrowJournalFailure(FileOperation operation, const std::filesystem::path& path,
                         const std::error_code& code) {
  FileErrorKind kind = FileErrorKind::Other;
  if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
    kind = FileErrorKind::AccessDenied;
  else if (code == std::errc::read_only_file_system)
    kind = FileErrorKind::ReadOnly;
  else if (code == std::errc::no_space_on_device)
    kind = FileErrorKind::NoSpace;
  else if (code == std::errc::no_such_file_or_directory)
    kind = FileErrorKind::NotFound;
  // A code outside the kinds above stays Other, but its system message still travels with it.
  throw FileError(operation, kind, path, code.message());
}

}  // namespace detail

std::shared_ptr<JournalStore> UserJournal() {
  // Set up once, on the first call, even when several threads make it.
  static const std::shared_ptr<JournalStore> store = OpenJournalFolder(DefaultJournalFolder());
  return store;
}

}  // namespace dravik
