#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/journal_store.h"
#include "catalogue/switch_record.h"
#include "formats/archive_file.h"

// An archive's history: its last switches, each one record file beside the
// archive (or in the state folder) named after the file's identity and the
// step's number, with ".undone" added once it has been taken back. A batch
// changes the history only by renaming: a switch's journal becomes its step,
// an undo renames the steps it took back, a redo renames them back, so that
// each of them stands whole at every moment; what a kill leaves between two
// renames the next opening finishes from the batch's journal.
namespace dravik {

// The switches kept per archive; the oldest go first.
inline constexpr std::size_t kHistorySteps = 100;
inline constexpr std::string_view kStepEnding = ".step-";
inline constexpr std::string_view kUndoneEnding = ".undone";

// One step of the history, as its name tells it.
struct StepFile {
  std::uint64_t id = 0;
  bool undone = false;
  std::string name;
  // The single undo record earlier versions kept, read as the newest step.
  bool legacy = false;
};

// The archive's steps, oldest first, as they count: the newest kHistorySteps,
// without the undone steps that a later switch left behind.
std::vector<StepFile> StepFiles(JournalStore& journal, const FileIdentity& identity);

// Under the lock, before a batch: gives the earlier versions' undo record
// its step name, and removes the steps that no longer count; returns every
// step name left, oldest first. Throws FileError when the undo record cannot
// be renamed.
std::vector<StepFile> SettleHistory(JournalStore& journal, const FileIdentity& identity);

// The name the next switch's step takes, after these steps (AllSteps' or SettleHistory's).
std::string NextStepName(const std::vector<StepFile>& steps, const FileIdentity& identity);
std::string NextStepName(JournalStore& journal, const FileIdentity& identity);

// After a switch became a step: drops the steps it left to redo and the
// oldest past kHistorySteps. Best effort: what is left does not count.
void AfterSwitch(JournalStore& journal, const FileIdentity& identity);
// The same from the steps SettleHistory left before the switch, under the
// same lock, and the step the switch added: without listing them again.
void AfterSwitch(JournalStore& journal, const FileIdentity& identity,
                 std::vector<StepFile> settled, const std::string& added);

// Renames the steps an undo or a redo batch took back or made again, as its
// record (kind and step) says; what is renamed already stays.
void MarkSteps(JournalStore& journal, const FileIdentity& identity, const SwitchRecord& batch);

// One line of the history, for showing it: from the step's head only.
struct HistoryEntry {
  std::uint64_t id = 0;
  bool undone = false;
  SwitchOrigin origin;
  std::uint32_t enabled = 0;
  std::uint32_t disabled = 0;
};

// The archive's history, newest first: every step that belongs to this file
// (its path, identity and length) and is trusted; reads only.
std::vector<HistoryEntry> ReadHistory(JournalStore& journal, ArchiveFile& archive,
                                      const std::string& key);

}  // namespace dravik
