#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/archive_stamp.h"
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
// patching it would write bytes that are not its own. One byte: a batch
// keeps one, or none, for each of its targets.
enum class RefusalReason : std::uint8_t {
  PastEndOfArchive,
  OverlapsArchiveHeader,
  OverlapsDirectory,
  OverlapsOtherFile,
  // Half switched: its game types stand in the other state's place and its
  // own is zero, so the patch would carry zeros and lose them.
  HalfSwitched,
};

struct Refusal {
  std::string name;
  RefusalReason reason;
};

struct SwitchedMission {
  SwitchedMission() = default;
  // Made where it is kept: a batch of every mission makes tens of thousands.
  SwitchedMission(std::string_view switchedName, SwitchDirection to, std::uint64_t index = 0)
      : name(switchedName), direction(to), directoryIndex(index) {}

  std::string name;
  SwitchDirection direction = SwitchDirection::Disable;
  std::uint64_t directoryIndex = 0;  // of the entry it was listed from
};

// Why a record of a switch that names the archive was not used. Nothing was
// written to the archive for it, and it was set aside under its own name with
// kKeptEnding, so that no later opening meets it again.
enum class RecordProblem {
  NotAFile,       // a folder, a link or a pipe stands at its name; see failure
  TooLarge,       // larger than any switch of this archive can need
  Unreadable,     // the system failed to read it; see failure
  Damaged,        // not one whole record: cut short, or a byte changed
  LengthChanged,  // the archive was cut short or made longer since
  NotAnArchive,   // the file no longer reads as an archive
  NotItsHeaders,  // it names places that are not mission headers of this archive
  NotAMission,    // it names a packed file whose name is not a mission's
  NotTwoStates,   // its bytes before and after are not one header's two whole states
  // Another file's: the archive was replaced (or copied into place) since
  // that switch. Left where it is, for the file it belongs to.
  ArchiveReplaced,
  // Written by an account that cannot write the archive; see failure
  NotTrusted,
};

struct UnusableRecord {
  RecordProblem problem = RecordProblem::Damaged;
  std::filesystem::path record;            // where it was found
  std::filesystem::path keptAs;            // where it was set aside; empty if it could not be
  std::optional<FileFailure> failure;      // NotAFile and Unreadable: what the system said
  std::optional<FileFailure> moveFailure;  // why it could not be set aside
  std::uint64_t recordedLength = 0;        // LengthChanged: the archive's length then
  std::uint64_t length = 0;                // and now
};

// An earlier switch of the archive that was cut short (the program ended, the
// machine lost power) and has now been put back from its journal.
struct RecoveryReport {
  // Not an interrupted switch but one running now: another program holds the
  // archive's lock. Nothing was judged, put back or set aside; the archive is
  // read as it stands.
  bool inProgress = false;
  // Worked out in memory for a command that writes nothing (a dry run,
  // check): nothing was put back or set aside yet; the next command that may
  // write does it first, and what follows shows the archive as it will be then.
  bool planned = false;
  // Missions whose header bytes were put back as they were before that switch.
  std::vector<std::string> restored;
  // Missions that hold bytes that switch never wrote: another program changed
  // them since, so they were left as they are.
  std::vector<std::string> leftAlone;
  // Putting it back failed; it will be tried again the next time the archive is opened.
  std::optional<FileFailure> failure;
  // A record of the archive that could not be used, and was set aside.
  std::optional<UnusableRecord> unusable;
  // Put back, but its record could not be removed (a read-only folder): no
  // later opening rewrites or reports those missions again.
  std::optional<FileFailure> recordStays;
};

// How many missions a batch switched each way.
struct SwitchCounts {
  std::size_t enabled = 0;
  std::size_t disabled = 0;
  std::size_t Total() const { return enabled + disabled; }
  void Count(SwitchDirection direction) {
    ++(direction == SwitchDirection::Enable ? enabled : disabled);
  }
};

// What one batch of switches did to the archive.
struct SwitchReport {
  bool dryRun = false;
  // Patched (or, on a dry run, would be patched), in the order of the batch;
  // none listed where the batch was asked only to count them
  // (SwitchOptions::listSwitched).
  std::vector<SwitchedMission> switched;
  // How many were patched (or would be), listed or not.
  SwitchCounts counts;
  // Missions whose magic no longer asked for the switch: left alone silently.
  std::vector<std::string> unchanged;
  std::vector<Refusal> refused;
  // The file at the path is no longer the one the lists were read from, or
  // its directory no longer lists a mission where it did: nothing was written.
  bool archiveChanged = false;
  // The operating system failed; the batch stopped there.
  std::optional<FileFailure> failure;
  // The failure came after the first write, and every mission written was put
  // back as it was: nothing was switched.
  bool rolledBack = false;
  // The failure came after the first write, and putting the missions back
  // failed too: the journal stays, and the next opening of the archive puts
  // them back. interrupted names the mission the failure cut short.
  bool rollBackPending = false;
  std::optional<std::string> interrupted;
  // The switch could not be written down first, so nothing was written.
  bool journalFailed = false;
  // Switched missions whose headers, read back from the file once the batch
  // was durable and before its lock was let go, do not hold what it wrote:
  // only a program that ignores the lock can have changed them.
  std::vector<std::string> notAsWritten;
  // An earlier, interrupted switch that was put back before this batch.
  std::optional<RecoveryReport> recovery;
  // A record this batch could not use, set aside: an undo record that is no
  // file or cannot be read; or, after a failure, the batch's own journal,
  // when another program cut the archive short so that no opening can use it.
  std::optional<UnusableRecord> unusableRecord;
  // Undo and redo: there was no switch to take back (or make again), or none
  // of its missions still holds what it wrote (or found).
  bool nothingToUndo = false;
  // A redo's report: nothingToUndo says there is nothing to redo.
  bool redo = false;
  // Undo and redo: the history's steps taken back or made again, in the
  // order taken; empty when nothing was.
  std::vector<std::uint64_t> steps;
  // Undo only: missions of the switch that another program has changed
  // since; left as they are.
  std::vector<std::string> leftAlone;
  // The archive as the batch left it, taken under its lock right after its
  // last write: a window that shows the batch's result knows the file by it,
  // so that what another program writes after it is still seen as a change.
  // Nothing when the batch wrote nothing or failed.
  std::optional<ArchiveStamp> leftAs;
  // The archive as the batch found it, taken under its lock before anything
  // was written (recovery included): a window whose last stamp is this one
  // showed the file as the batch began, so the batch's own result is all
  // that changed. Nothing on a dry run or when the system cannot say.
  std::optional<ArchiveStamp> foundAs;

  // True when the user must be told something beyond the lists themselves.
  bool HasProblems() const {
    return archiveChanged || failure || !refused.empty() || !leftAlone.empty() || nothingToUndo ||
           !notAsWritten.empty();
  }
  // The missions the batch leaves switched: none when it never began, was put
  // back, or is to be put back by the next opening.
  std::span<const SwitchedMission> Kept() const {
    if (archiveChanged || journalFailed || rolledBack || rollBackPending) return {};
    return switched;
  }
  // How many Kept() has, listed or not.
  SwitchCounts KeptCounts() const {
    if (archiveChanged || journalFailed || rolledBack || rollBackPending) return {};
    return counts;
  }
  // Nothing stands switched: the batch failed before its end and was put back.
  void ClearSwitched() {
    switched.clear();
    counts = {};
  }
  // True when the archive could not even be opened: nothing was read or written.
  bool FailedToOpen() const {
    return failure &&
           (failure->operation == FileOperation::Open ||
            failure->operation == FileOperation::OpenForWriting ||
            failure->operation == FileOperation::ReadSize) &&
           counts.Total() == 0 && !interrupted && !rolledBack && !rollBackPending;
  }
};

}  // namespace dravik
