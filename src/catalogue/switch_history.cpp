#include "catalogue/switch_history.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "catalogue/switch_recovery.h"
#include "catalogue/switch_transaction.h"

namespace dravik {

namespace {

// The step a name tells, or nothing for any other name (a set-aside one, a part).
std::optional<StepFile> ParseStep(std::string name, const std::string& start) {
  if (name.compare(0, start.size(), start) != 0) return std::nullopt;
  std::string_view rest = std::string_view(name).substr(start.size());
  StepFile step;
  if (rest.size() > kUndoneEnding.size() &&
      rest.substr(rest.size() - kUndoneEnding.size()) == kUndoneEnding) {
    step.undone = true;
    rest.remove_suffix(kUndoneEnding.size());
  }
  if (rest.size() < 10 || rest.size() > 20) return std::nullopt;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), step.id);
  if (error != std::errc() || end != rest.data() + rest.size() || step.id == 0) return std::nullopt;
  step.name = std::move(name);  // last: rest views it
  return step;
}

// Every step name of the archive, oldest first, with the earlier versions'
// undo record (a switch) as the newest.
std::vector<StepFile> AllSteps(JournalStore& journal, const FileIdentity& identity) {
  std::vector<StepFile> steps;
  if (!identity.known) return steps;
  const std::string start = StepRecordStart(identity);
  for (std::string& name : journal.Starting(start))
    if (std::optional<StepFile> step = ParseStep(std::move(name), start))
      steps.push_back(std::move(*step));
  std::sort(steps.begin(), steps.end(), [](const StepFile& a, const StepFile& b) {
    return a.id != b.id ? a.id < b.id : a.undone < b.undone;
  });
  // The same step twice (a rename cut short between two places): the first counts.
  steps.erase(std::unique(steps.begin(), steps.end(),
                          [](const StepFile& a, const StepFile& b) { return a.id == b.id; }),
              steps.end());
  const std::string legacy = UndoRecordName(identity);
  try {
    if (journal.Exists(legacy)) {
      const auto head = journal.Read(legacy, kRecordHeadBytes);
      const std::optional<SwitchRecord> record = head ? DecodeRecordHead(*head) : std::nullopt;
      // A torn one too: its use sets it aside and says why.
      if (!record || record->kind == RecordKind::Switch)
        steps.push_back({steps.empty() ? 1 : steps.back().id + 1, false, legacy, true});
    }
  } catch (const FileError&) {
    steps.push_back({steps.empty() ? 1 : steps.back().id + 1, false, legacy, true});
  }
  return steps;
}

// Which of them count: not an undone step below a done one, and the newest kHistorySteps.
std::vector<bool> Counting(const std::vector<StepFile>& steps) {
  std::vector<bool> counts(steps.size(), true);
  bool doneAbove = false;
  for (std::size_t i = steps.size(); i-- > 0;) {
    if (steps[i].undone && doneAbove) counts[i] = false;
    if (!steps[i].undone) doneAbove = true;
  }
  std::size_t kept = 0;
  for (std::size_t i = steps.size(); i-- > 0;)
    if (counts[i] && ++kept > kHistorySteps) counts[i] = false;
  return counts;
}

}  // namespace

std::vector<StepFile> StepFiles(JournalStore& journal, const FileIdentity& identity) {
  const std::vector<StepFile> all = AllSteps(journal, identity);
  const std::vector<bool> counts = Counting(all);
  std::vector<StepFile> steps;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (counts[i]) steps.push_back(all[i]);
  return steps;
}

// Removes the steps that no longer count; returns the rest, and those that
// would not go.
std::vector<StepFile> DropUncounted(JournalStore& journal, std::vector<StepFile> all) {
  const std::vector<bool> counts = Counting(all);
  std::vector<StepFile> left;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (counts[i] || all[i].legacy) {
      left.push_back(std::move(all[i]));
      continue;
    }
    // A step that no longer counts, brought back by a power loss before the
    // folder's next flush, counts no more then than now and goes again at
    // the next settling: its removal needs no flush of its own, which a full
    // history would otherwise add to every switch.
    try {
      journal.RemoveWithoutFlush(all[i].name);
    } catch (const FileError&) {
      left.push_back(std::move(all[i]));
    }
  }
  return left;
}

std::vector<StepFile> SettleHistory(JournalStore& journal, const FileIdentity& identity) {
  std::vector<StepFile> all = AllSteps(journal, identity);
  if (!all.empty() && all.back().legacy) {
    const std::string legacy = all.back().name;
    const std::string named = StepRecordName(identity, all.back().id, false);
    bool isFile = true;
    try {
      journal.Read(legacy, 0);
    } catch (const FileError&) {
      isFile = false;
    }
    // Left where it is, anything else is met, and set aside, by its undo or
    // by the next switch.
    if (isFile) {
      journal.Rename(legacy, named);
      all.back().name = named;
      all.back().legacy = false;
    }
  } else if (identity.known) {
    // An undo record of an undo: nothing to take back, from an earlier version.
    try {
      const std::string legacy = UndoRecordName(identity);
      if (journal.Exists(legacy)) {
        const auto head = journal.Read(legacy, kRecordHeadBytes);
        const std::optional<SwitchRecord> record = head ? DecodeRecordHead(*head) : std::nullopt;
        if (record && record->kind == RecordKind::Undo) journal.Remove(legacy);
      }
    } catch (const FileError&) {}
  }
  return DropUncounted(journal, std::move(all));
}

std::string NextStepName(const std::vector<StepFile>& steps, const FileIdentity& identity) {
  std::uint64_t last = 0;
  for (const StepFile& step : steps) last = std::max(last, step.id);
  return StepRecordName(identity, last + 1, false);
}

std::string NextStepName(JournalStore& journal, const FileIdentity& identity) {
  return NextStepName(AllSteps(journal, identity), identity);
}

void AfterSwitch(JournalStore& journal, const FileIdentity& identity) {
  try {
    SettleHistory(journal, identity);
  } catch (const FileError&) {}
}

void AfterSwitch(JournalStore& journal, const FileIdentity& identity,
                 std::vector<StepFile> settled, const std::string& added) {
  // Under the same lock the folder holds the settled steps and the new one,
  // newest of all: no second listing is needed. An earlier version's record
  // among them is numbered by the listing itself, so that one lists again.
  std::optional<StepFile> step = ParseStep(added, StepRecordStart(identity));
  const bool legacy =
      std::any_of(settled.begin(), settled.end(), [](const StepFile& s) { return s.legacy; });
  if (legacy || !step || step->undone || (!settled.empty() && step->id <= settled.back().id)) {
    AfterSwitch(journal, identity);
    return;
  }
  settled.push_back(std::move(*step));
  DropUncounted(journal, std::move(settled));  // what will not go stays, and counts no more
}

void MarkSteps(JournalStore& journal, const FileIdentity& identity, const SwitchRecord& batch) {
  const std::vector<StepFile> steps = StepFiles(journal, identity);
  if (batch.kind == RecordKind::Undo) {
    // Newest first: at every moment the steps taken back are the newest.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
      if (!it->undone && it->id >= batch.step)
        journal.Rename(it->name, StepRecordName(identity, it->id, true));
  } else if (batch.kind == RecordKind::Redo) {
    for (const StepFile& step : steps)
      if (step.undone && step.id <= batch.step)
        journal.Rename(step.name, StepRecordName(identity, step.id, false));
  }
}

std::vector<HistoryEntry> ReadHistory(JournalStore& journal, ArchiveFile& archive,
                                      const std::string& key) {
  std::vector<HistoryEntry> entries;
  const std::vector<StepFile> steps = StepFiles(journal, archive.Identity());
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    try {
      if (journal.Distrust(it->name)) continue;
      std::optional<SwitchRecord> record;
      if (it->legacy) {
        // Its format kept no counts: they come from its missions.
        record = ReadRecord(journal, it->name, archive.Length()).record;
        if (record) CountMissions(*record);
      } else if (const auto head = journal.Read(it->name, kRecordHeadBytes)) {
        record = DecodeRecordHead(*head);
      }
      if (!record || record->kind != RecordKind::Switch || !RecordBelongs(*record, archive, key))
        continue;
      entries.push_back({it->id, it->undone, record->origin, record->enabled, record->disabled});
    } catch (const FileError&) {
      continue;  // unreadable: its undo sets it aside and says why
    }
  }
  return entries;
}

}  // namespace dravik
