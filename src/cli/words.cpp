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
    case RefusalReason::OverlapsArchiveHeader:
      return "its header would overlap the archive's header";
    case RefusalReason::OverlapsDirectory:
      return "its header would overlap the archive's directory";
    case RefusalReason::OverlapsOtherFile:
      return "its header would overlap the data of another packed file";
  }
  return "its header is not where a header can be";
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
  for (const std::string& name : report.leftAlone)
    lines.push_back(where + ": " + name +
                    " was changed by another program since the last switch; left as it is");
  if (report.nothingToUndo && !report.failure) lines.push_back(where + ": nothing to undo");
  if (!report.failure) return lines;

  lines.push_back(FileFailureText(*report.failure));
  // A batch is all or nothing: after a failure its missions are put back.
  if (report.journalFailed) {
    lines.push_back(where + ": the switch could not be written down first; nothing was written");
  } else if (report.rolledBack) {
    lines.push_back(where + ": every mission written was put back; nothing was switched");
  } else if (report.rollBackPending) {
    lines.push_back(where + ": " + report.interrupted.value_or("a mission") +
                    " may be only partly switched; the next command on this archive puts the "
                    "whole batch back");
  } else if (!report.switched.empty()) {
    lines.push_back(where + ": the " + Missions(report.switched.size()) +
                    " printed were switched and saved before the failure");
  } else {
    lines.push_back(where + ": nothing was written");
  }
  static_cast<void>(targets);
  return lines;
}

std::string SwitchedLine(const SwitchedMission& mission) {
  return (mission.direction == SwitchDirection::Disable ? "disabled " : "enabled ") + mission.name;
}

std::vector<std::string> RecoveryLines(const std::filesystem::path& path,
                                       const RecoveryReport& report) {
  const std::string where = PathText(path);
  if (report.failure)
    return {where + ": a switch of this archive was interrupted and could not be undone (" +
            FileFailureText(*report.failure) + "); it will be tried again next time"};
  std::vector<std::string> lines{
      where +
      ": a switch of this archive was interrupted and has been undone; the archive is as it was "
      "before it"};
  for (const std::string& name : report.leftAlone)
    lines.push_back(where + ": " + name + " was changed by another program since; left as it is");
  return lines;
}

}  // namespace dravik::cli
