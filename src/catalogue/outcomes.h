#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "formats/archive_file.h"

// What the scan and the switches report, as values: each front end words them itself.
namespace dravik {

enum class ScanProblem {
  TooShort,              // fewer bytes than any archive has
  DirectoryOutsideFile,  // the directory offset points past what the file holds
  FileFailed,            // the operating system failed us; see file
};

struct ScanFailure {
  ScanProblem problem = ScanProblem::TooShort;
  std::filesystem::path path;
  std::optional<FileFailure> file;  // set for FileFailed
};

enum class SwitchDirection { Disable, Enable };

// Why a mission's header was left as it was although its magic was right:
// patching it would write bytes that are not its own.
enum class RefusalReason {
  PastEndOfArchive,
  OverlapsArchiveHeader,
  OverlapsDirectory,
  OverlapsOtherFile,
};

struct Refusal {
  std::string name;
  RefusalReason reason;
};

struct SwitchedMission {
  std::string name;
  SwitchDirection direction;
  std::uint64_t directoryIndex = 0;  // of the entry it was listed from
};

// What one batch of switches did to the archive.
struct SwitchReport {
  bool dryRun = false;
  // Patched (or, on a dry run, would be patched), in the order of the batch.
  std::vector<SwitchedMission> switched;
  // Missions whose magic no longer asked for the switch: left alone silently.
  std::vector<std::string> unchanged;
  std::vector<Refusal> refused;
  // The file at the path is no longer the one the lists were read from, or
  // its directory no longer lists a mission where it did: nothing was written.
  bool archiveChanged = false;
  // The operating system failed; the batch stopped there.
  std::optional<FileFailure> failure;
  // The mission whose patch the failure cut short, which may be half written.
  std::optional<std::string> interrupted;

  // True when the user must be told something beyond the lists themselves.
  bool HasProblems() const { return archiveChanged || failure || !refused.empty(); }
  // True when the archive could not even be opened: nothing was read or written.
  bool FailedToOpen() const {
    return failure && (failure->operation == FileOperation::Open ||
                       failure->operation == FileOperation::OpenForWriting ||
                       failure->operation == FileOperation::ReadSize) &&
           switched.empty() && !interrupted;
  }
};

}  // namespace dravik
