#include "catalogue/switch_undo.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "catalogue/switch_transaction.h"
#include "formats/mission_header.h"

namespace dravik {

namespace {

enum class Way { Undo, Redo };

// The steps the choice names, in the order the batch takes them: newest first
// for an undo, oldest first for a redo. Empty when it names none.
std::vector<StepFile> Chosen(const std::vector<StepFile>& steps, const StepChoice& choice,
                             Way way) {
  std::vector<StepFile> chosen;
  const auto take = [&](const StepFile& step) {
    chosen.push_back(step);
    return choice.to ? step.id == *choice.to : chosen.size() >= choice.steps;
  };
  if (choice.steps == 0 && !choice.to) return chosen;
  bool reached = false;
  if (way == Way::Undo) {
    for (auto it = steps.rbegin(); it != steps.rend() && !reached; ++it)
      if (!it->undone) reached = take(*it);
  } else {
    for (auto it = steps.begin(); it != steps.end() && !reached; ++it)
      if (it->undone) reached = take(*it);
  }
  if (choice.to && !reached) chosen.clear();
  return chosen;
}

// One header the batch may write, with what it holds now and what the steps
// taken so far make of it.
struct Slot {
  std::uint64_t dataOffset = 0;
  std::uint64_t directoryIndex = 0;
  std::string_view name;  // the text of the step's record, which outlives the batch
  PatchBytes now{};
  PatchBytes to{};
  bool stopped = false;  // a step found it switched since: the steps before it leave it alone
};

SwitchReport StepThrough(const std::filesystem::path& path, const StepChoice& choice,
                         const FileOpener& opener, SwitchOptions options, Way way) {
  SwitchReport report;
  report.dryRun = options.dryRun;
  report.redo = way == Way::Redo;
  std::optional<ArchiveFile> archive;
  RecoveryPreview preview;
  if (!OpenForBatch(archive, path, opener, options, report, &preview)) return report;
  // Found by the file opened, which needs no second opening to say which it is.
  const std::shared_ptr<JournalStore> journal =
      StoreOf(options.journal, path, archive->Identity());

  try {
    const std::string key = ArchiveKey(path);
    const FileIdentity file = archive->Identity();
    if (options.dryRun) {
      report.recovery = preview.report;
    } else {
      report.recovery = RecoverLocked(*archive, *journal, key);
      SettleHistory(*journal, file);
    }
    std::vector<StepFile> steps = StepFiles(*journal, file);
    if (options.dryRun && preview.undoRecord) {
      // The interrupted batch that the real command first keeps, whole, as
      // the newest step; it leaves nothing to redo.
      std::erase_if(steps, [](const StepFile& step) { return step.undone; });
      steps.push_back({steps.empty() ? 1 : steps.back().id + 1, false, std::string(), false});
    }
    const std::vector<StepFile> chosen = Chosen(steps, choice, way);
    const auto nothing = [&] {
      report.nothingToUndo = true;
      archive->Close();
      return report;
    };
    if (chosen.empty()) return nothing();

    // Every step proven before a byte is written from it, as recovery proves a journal.
    std::vector<SwitchRecord> records;
    records.reserve(chosen.size());
    for (const StepFile& step : chosen) {
      std::optional<SwitchRecord> record;
      if (step.name.empty()) {
        record = preview.undoRecord;
      } else {
        ReadRecordOutcome read = ReadRecord(*journal, step.name, archive->Length());
        if (read.unusable) {
          SetAside(*journal, step.name, *read.unusable, options.dryRun);
          report.unusableRecord = std::move(read.unusable);
          return nothing();
        }
        record = std::move(read.record);
      }
      if (!record || record->kind != RecordKind::Switch || !RecordBelongs(*record, *archive, key))
        return nothing();
      if (const std::optional<RecordProblem> problem = ProveRecord(*archive, *record)) {
        UnusableRecord why = Unusable(*problem);
        SetAside(*journal, step.name, why, options.dryRun);
        report.unusableRecord = std::move(why);
        return nothing();
      }
      records.push_back(std::move(*record));
    }

    // Each header once, in the order the steps first name it; its bytes now in one read.
    // One step names each header once, as its switch wrote it: its missions
    // are the slots, in their order, with no map between. (One planted to
    // name a header twice only writes the same proven bytes there twice.)
    const bool single = records.size() == 1;
    std::vector<Slot> slots;
    std::unordered_map<std::uint64_t, std::size_t> slotOf;
    slots.reserve(records.front().missions.size());
    for (const SwitchRecord& record : records)
      for (const RecordedMission& m : record.missions)
        if (single || slotOf.try_emplace(m.dataOffset, slots.size()).second)
          slots.push_back({m.dataOffset, m.directoryIndex, m.name, {}, {}, false});
    std::vector<std::uint64_t> offsets;
    offsets.reserve(slots.size());
    for (const Slot& slot : slots) offsets.push_back(slot.dataOffset);
    const std::vector<PatchBytes> now = ReadPatchBytes(*archive, offsets);
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i].now = slots[i].to = now[i];

    bool held = false;  // a mission of the steps still held what they would take it from
    // Step by step: a mission is taken further only while it holds what the
    // step being taken back wrote (what it found, for a redo).
    for (const SwitchRecord& record : records)
      for (std::size_t i = 0; i < record.missions.size(); ++i) {
        const RecordedMission& m = record.missions[i];
        Slot& slot = slots[single ? i : slotOf[m.dataOffset]];
        if (slot.stopped) continue;
        const PatchBytes& from = way == Way::Undo ? m.after : m.before;
        if (slot.to == from) {
          slot.to = way == Way::Undo ? m.before : m.after;
          held = true;
        } else {
          slot.stopped = true;
          report.leftAlone.emplace_back(m.name);
        }
      }

    SwitchRecord batch = EmptyRecord(
        *archive, key, way == Way::Undo ? RecordKind::Undo : RecordKind::Redo, options.origin);
    batch.step = chosen.back().id;  // the oldest taken back, or the newest made again
    batch.missions.reserve(slots.size());
    report.switched.reserve(slots.size());
    std::uint64_t writeBegin = UINT64_MAX;
    std::uint64_t writeEnd = 0;
    for (const Slot& slot : slots) {
      if (slot.to == slot.now) continue;
      // Steps that met another program's switch between them can leave a
      // header in its own state with other bytes: not one switch, not written.
      if (!OneSwitchApart(slot.now, slot.to)) {
        if (!slot.stopped) report.leftAlone.emplace_back(slot.name);
        continue;
      }
      batch.missions.push_back(
          {slot.dataOffset, slot.directoryIndex, slot.name, slot.now, slot.to});
      const SwitchDirection direction = DirectionOf(slot.now, slot.to);
      report.switched.emplace_back(slot.name, direction, slot.directoryIndex);
      report.counts.Count(direction);
      writeBegin = std::min(writeBegin, slot.dataOffset);
      writeEnd = std::max(writeEnd, slot.dataOffset + header::kSize);
    }
    CountMissions(batch);
    if (!held) report.nothingToUndo = true;
    if (held)
      for (const StepFile& step : chosen) report.steps.push_back(step.id);
    if (batch.missions.empty() && held && !options.dryRun) {
      // Steps that end where they began (a mission switched and back)
      // write nothing, but are taken back all the same.
      MarkSteps(*journal, file, batch);
    }
    if (options.dryRun || batch.missions.empty()) {
      archive->Close();
      return report;
    }

    // The switch's own write path; the steps are renamed once the archive is
    // durable, and the journal lets the next opening finish that if cut short.
    CommitBatch(
        *archive, *journal, batch, std::string(), report,
        [&] {
          archive->PrepareWrites(writeBegin, writeEnd);
          std::size_t reached = 0;
          try {
            WritePatches(*archive, batch.missions, reached);
          } catch (...) {
            report.interrupted = batch.missions[reached].name;
            throw;
          }
          report.interrupted = batch.missions.back().name;
        },
        [&] { MarkSteps(*journal, file, batch); });
    if (report.Kept().empty()) report.steps.clear();
    if (!report.failure)
      for (const std::size_t m : NotAsWritten(*archive, batch.missions))
        report.notAsWritten.emplace_back(batch.missions[m].name);
    archive->Close();
  } catch (const FileError& error) {
    if (!report.failure) report.failure = error.Failure();
  }
  return report;
}

// The next step of the way, when its record names this file, is proven, and
// a mission of it still holds what the step would be taken from.
std::optional<HistoryEntry> NextStep(const std::filesystem::path& path, const FileOpener& opener,
                                     const std::shared_ptr<JournalStore>& given, Way way) {
  if (path.empty()) return std::nullopt;
  try {
    ArchiveFile archive(path, OpenMode::ReadOnly, opener);
    const std::shared_ptr<JournalStore> journal = StoreOf(given, path, archive.Identity());
    const std::vector<StepFile> chosen =
        Chosen(StepFiles(*journal, archive.Identity()), StepChoice{}, way);
    std::optional<HistoryEntry> entry;
    if (!chosen.empty()) {
      std::optional<SwitchRecord> record =
          ReadRecord(*journal, chosen.front().name, archive.Length()).record;
      if (record && record->kind == RecordKind::Switch &&
          RecordBelongs(*record, archive, ArchiveKey(path)) && !ProveRecord(archive, *record)) {
        std::vector<std::uint64_t> offsets;
        offsets.reserve(record->missions.size());
        for (const RecordedMission& m : record->missions) offsets.push_back(m.dataOffset);
        const std::vector<PatchBytes> now = ReadPatchBytes(archive, offsets);
        // A file made anew in the old one's place holds none of what the switch wrote.
        for (std::size_t i = 0; i < now.size(); ++i) {
          const RecordedMission& m = record->missions[i];
          if (now[i] == (way == Way::Undo ? m.after : m.before)) {
            CountMissions(*record);
            entry = HistoryEntry{chosen.front().id, chosen.front().undone, record->origin,
                                 record->enabled, record->disabled};
            break;
          }
        }
      }
    }
    archive.Close();
    return entry;
  } catch (const FileError&) {
    return std::nullopt;
  }
}

}  // namespace

SwitchReport UndoSwitches(const std::filesystem::path& path, StepChoice choice,
                          const FileOpener& opener, SwitchOptions options) {
  return StepThrough(path, choice, opener, std::move(options), Way::Undo);
}

SwitchReport RedoSwitches(const std::filesystem::path& path, StepChoice choice,
                          const FileOpener& opener, SwitchOptions options) {
  return StepThrough(path, choice, opener, std::move(options), Way::Redo);
}

std::optional<HistoryEntry> NextUndo(const std::filesystem::path& path, const FileOpener& opener,
                                     std::shared_ptr<JournalStore> journal) {
  return NextStep(path, opener, journal, Way::Undo);
}

std::optional<HistoryEntry> NextRedo(const std::filesystem::path& path, const FileOpener& opener,
                                     std::shared_ptr<JournalStore> journal) {
  return NextStep(path, opener, journal, Way::Redo);
}

std::vector<HistoryEntry> ArchiveHistory(const std::filesystem::path& path,
                                         const FileOpener& opener,
                                         std::shared_ptr<JournalStore> given) {
  try {
    ArchiveFile archive(path, OpenMode::ReadOnly, opener);
    const std::shared_ptr<JournalStore> journal = StoreOf(given, path, archive.Identity());
    std::vector<HistoryEntry> history = ReadHistory(*journal, archive, ArchiveKey(path));
    archive.Close();
    return history;
  } catch (const FileError&) {
    return {};
  }
}

}  // namespace dravik
