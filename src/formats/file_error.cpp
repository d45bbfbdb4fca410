/*
 * Builds the exception for a failed file operation, with its message composed once at
 * construction. The operation, the path and the system's reason, if there is one, form the
 * message, and the whole failure is kept beside it.
 */
#include "formats/archive_file.h"

#include <string>
#include <utility>

namespace dravik {

namespace {

const char* OperationText(FileOperation operation) {
  switch (operation) {
    case FileOperation::Open: return "open";
    case FileOperation::OpenForWriting: return "open for writing";
    case FileOperation::ReadSize: return "read the size of";
    case FileOperation::Read: return "read";
    case FileOperation::Write: return "write to";
    case FileOperation::Save: return "save";
    case FileOperation::Close: return "close";
  }
  // Reached for a value outside the named ones, so the message still reads as a sentence.
  return "use";
}

std::string Summary(const FileFailure& f) {
  std::string text =
      std::string("cannot ") + OperationText(f.operation) + " \"" + PathText(f.path) + "\"";
  if (!f.systemReason.empty()) text += ": " + f.systemReason;
  return text;
}

}  // namespace

// The base class is initialized before the member, so the summary is made before failure is moved
// from.
FileError::FileError(FileFailure failure)
    : std::runtime_error(Summary(failure)), failure_(std::move(failure)) {}

FileError::FileError(FileOperation operation, FileErrorKind kind, std::filesystem::path path,
                     std::string systemReason)
    : FileError(FileFailure{operation, kind, std::move(path), std::move(systemReason)}) {}

std::string PathText(const std::filesystem::path& path) {
  // UTF-8 whatever the platform's native path encoding; the copy below only changes the character
  // type.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace dravik
