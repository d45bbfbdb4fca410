#include "cli/words.h"

#include <cstddef>

namespace dravik::cli {

namespace {

std::string ActionText(FileOperation operation, const std::string& path) {
  switch (operation) {
    case FileOperation::Open: return "cannot open " + path;
    case FileOperation::OpenForWriting: return "cannot open " + path + " for writing";
    case FileOperation::ReadSize: return "cannot read the size of " + path;
    case FileOperation::Read: return "cannot read " + path;
    case FileOperation::Write: return "cannot write to " + path;
    case FileOperation::Save: return "cannot save " + path;
    case FileOperation::Close: return "cannot close " + path;
  }
  return "cannot use " + path;
}

std::string ReasonText(const FileFailure& failure) {
  switch (failure.kind) {
    case FileErrorKind::WouldGrow: return "the write would make the archive longer";
    case FileErrorKind::CutShort: return "another program cut it short while it was being written";
    case FileErrorKind::IsFolder:
      if (failure.systemReason.empty()) return "it is a folder";
      break;
    case FileErrorKind::NotRegularFile:
      if (failure.systemReason.empty()) return "it is not a regular file";
      break;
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
  return "its header is not where a header can be";
}

// A few names, then how many more: a batch can hold thousands.
std::string NameList(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 10;
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kShown; ++i) {
    if (i) text += ", ";
    text += names[i];
  }
  if (names.size() > kShown) text += " and " + std::to_string(names.size() - kShown) + " more";
  return text;
}

std::string Missions(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " mission" : " missions");
}

}  // namespace

std::string FileFailureText(const FileFailure& failure) {
  const std::string path = PathText(failure.path);
  // A write refused by the file's own attribute or its volume: the plain fact is enough.
  if (failure.kind == FileErrorKind::ReadOnly) return path + " is read-only";
  return ActionText(failure.operation, path) + ": " + ReasonText(failure);
}

std::string ScanFailureText(const ScanFailure& failure) {
  const std::string path = PathText(failure.path);
  switch (failure.problem) {
    case ScanProblem::TooShort: return path + " is not a PFF archive: it is too short";
    case ScanProblem::DirectoryOutsideFile:
      return path + " is not a PFF archive: its directory lies outside the file";
    case ScanProblem::FileFailed:
      if (failure.file) return FileFailureText(*failure.file);
      break;
  }
  return "cannot read " + path;
}

std::vector<std::string> SwitchProblemLines(const std::filesystem::path& path,
                                            const SwitchReport& report,
                                            std::span<const SwitchTarget> targets) {
  const std::string where = PathText(path);
  std::vector<std::string> lines;
  if (report.archiveChanged) {
    lines.push_back(where + " has changed since it was read; nothing was written");
    return lines;
  }
  for (const Refusal& r : report.refused)
    lines.push_back(where + ": " + r.name + " was left as it was: " + RefusalText(r.reason));
  if (!report.failure) return lines;

  lines.push_back(FileFailureText(*report.failure));
  // The batch runs in order and stops at the failure: what it had dealt with
  // is in the report, the rest was never reached.
  std::size_t reached = report.switched.size() + report.unchanged.size() + report.refused.size();
  if (report.interrupted) {
    lines.push_back(where + ": " + *report.interrupted + " may be only partly switched");
    ++reached;
  }
  const FileOperation op = report.failure->operation;
  if (report.dryRun || (report.switched.empty() && !report.interrupted)) {
    lines.push_back(where + ": nothing was written");
  } else if (op == FileOperation::Save || op == FileOperation::Close) {
    lines.push_back(where + ": the " + Missions(report.switched.size()) +
                    " printed as switched may not all have reached the disk");
  } else if (!report.switched.empty()) {
    const std::size_t n = report.switched.size();
    lines.push_back(where + ": " + Missions(n) + (n == 1 ? " was" : " were") +
                    " switched before the failure, as printed");
  }
  std::vector<std::string> notReached;
  for (std::size_t i = reached; i < targets.size(); ++i) notReached.push_back(targets[i].entry->name);
  if (!notReached.empty() && !report.switched.empty())
    lines.push_back(where + ": not switched: " + NameList(notReached));
  return lines;
}

std::string SwitchedLine(const SwitchedMission& mission) {
  return (mission.direction == SwitchDirection::Disable ? "disabled " : "enabled ") + mission.name;
}

}  // namespace dravik::cli
