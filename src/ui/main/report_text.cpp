/*
 * Puts the outcome of a scan or a switch into the words shown to the user. A failed file operation
 * becomes one sentence made of an action, the quoted path and a reason, and the scan and switch
 * texts both reuse it. The functions keep no state and only read the report passed in.
 */
#include "ui/main/report_text.h"

namespace dravik {

namespace {

const char* ActionText(FileOperation operation) {
  switch (operation) {
    case FileOperation::Open: return "Cannot open";
    case FileOperation::OpenForWriting: return "Cannot open for writing";
    case FileOperation::ReadSize: return "Cannot read the size of";
    case FileOperation::Read: return "Cannot read";
    case FileOperation::Write: return "Cannot write to";
    case FileOperation::Save: return "Cannot save";
    case FileOperation::Close: return "Cannot close";
  }
  return "Cannot use";
}

// Two kinds have fixed words whatever the system said; the others give the system's reason, or
// "unknown error" when it is empty.
std::string ReasonText(const FileFailure& failure) {
  switch (failure.kind) {
    case FileErrorKind::WouldGrow: return "the write would make the archive longer";
    case FileErrorKind::CutShort:
      return "another program cut the archive short while it was being written";
    default: break;
  }
  return failure.systemReason.empty() ? "unknown error" : failure.systemReason;
}

const char* RefusalText(RefusalReason reason) {
  switch (reason) {
    case RefusalReason::PastEndOfArchive: return "its header would run past the end of the archive";
    case RefusalReason::OverlapsArchiveHeader: return "its header would overlap the archive's header";
    case RefusalReason::OverlapsDirectory: return "its header would overlap the archive's directory";
    case RefusalReason::OverlapsOtherFile:
      return "its header would overlap the data of another packed file";
  }
  return "";
}

}  // namespace

std::string FileFailureText(const FileFailure& failure) {
  return std::string(ActionText(failure.operation)) + " \"" + PathText(failure.path) +
         "\": " + ReasonText(failure);
}

std::string ScanFailureText(const ScanFailure& failure) {
  // The file detail is optional, so it is tested before it is dereferenced; without it the general
  // text is used.
  if (failure.problem == ScanProblem::FileFailed && failure.file)
    return FileFailureText(*failure.file);
  return "Invalid File!";
}

std::string SwitchProblemsText(const SwitchReport& report) {
  // A changed archive outranks the rest: refusals or a failure in the same report go unmentioned.
  if (report.archiveChanged)
    return "The archive has changed since it was read. The lists now show it as it is.";
  std::string text;
  if (!report.refused.empty()) {
    text = "These missions were left as they were, because patching them could damage other "
           "data in the archive:";
    for (const Refusal& r : report.refused) text += "\n" + r.name + ": " + RefusalText(r.reason);
  }
  if (report.failure) {
    // Sets the failure apart from refusals listed above it; with none, the text starts at the
    // failure.
    if (!text.empty()) text += "\n\n";
    text += FileFailureText(*report.failure);
    if (report.interrupted)
      text += "\n" + *report.interrupted + " may be only partly switched.";
    text += "\nThe lists show the archive as it is now.";
  }
  return text;
}

}  // namespace dravik
