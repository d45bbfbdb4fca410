#include "catalogue/switch_undo.h"

#include <string>

#include "catalogue/switch_transaction.h"

namespace dravik {

SwitchReport UndoLastSwitch(const std::filesystem::path& path, const FileOpener& opener,
                            SwitchOptions options) {
  SwitchReport report;
  report.dryRun = options.dryRun;
  const std::shared_ptr<JournalStore> journal = StoreOf(options.journal, path);
  std::optional<ArchiveFile> archive;
  RecoveryPreview preview;
  if (!OpenForBatch(archive, path, opener, options, report, &preview)) return report;

  try {
    const std::string key = ArchiveKey(path);
    std::optional<SwitchRecord> last;
    const std::string undoName = UndoRecordName(archive->Identity());
    if (options.dryRun)
      report.recovery = preview.report;
    else
      report.recovery = RecoverLocked(*archive, *journal, key);
    if (options.dryRun && preview.undoRecord) {
      // The interrupted batch that the real undo first keeps, whole, as the last switch.
      last = std::move(preview.undoRecord);
    } else {
      ReadRecordOutcome read = ReadRecord(*journal, undoName, archive->Length());
      if (read.unusable) {
        SetAside(*journal, undoName, *read.unusable, options.dryRun);
        report.unusableRecord = std::move(read.unusable);
      }
      last = std::move(read.record);
    }
    if (!last || last->kind != RecordKind::Switch || !RecordBelongs(*last, *archive, key)) {
      report.nothingToUndo = true;
      archive->Close();
      return report;
    }
    // The same proof as recovery's before a byte is written from it.
    if (const std::optional<RecordProblem> problem = ProveRecord(*archive, *last)) {
      UnusableRecord why = Unusable(*problem);
      SetAside(*journal, undoName, why, options.dryRun);
      report.unusableRecord = std::move(why);
      report.nothingToUndo = true;
      archive->Close();
      return report;
    }

    SwitchRecord undo = EmptyRecord(*archive, key, RecordKind::Undo);
    for (const RecordedMission& m : last->missions) {
      if (!FitsIn(m, *archive) || ReadPatchBytes(*archive, m.dataOffset) != m.after) {
        report.leftAlone.push_back(m.name);
        continue;
      }
      undo.missions.push_back({m.dataOffset, m.directoryIndex, m.name, m.after, m.before});
      report.switched.push_back({m.name, DirectionOf(m.after, m.before), m.directoryIndex});
    }
    if (undo.missions.empty()) report.nothingToUndo = true;
    if (options.dryRun || undo.missions.empty()) {
      archive->Close();
      return report;
    }

    // An undo leaves nothing to undo: its own record takes the place of the
    // one it took back, in one rename, and is never undone itself.
    CommitBatch(*archive, *journal, undo, undoName, report, [&] {
      for (const RecordedMission& m : undo.missions) {
        report.interrupted = m.name;
        WritePatchBytes(*archive, m.dataOffset, m.after);
      }
    });
    archive->Close();
  } catch (const FileError& error) {
    if (!report.failure) report.failure = error.Failure();
  }
  return report;
}

bool HasUndoRecord(const std::filesystem::path& path, const FileOpener& opener,
                   std::shared_ptr<JournalStore> given) {
  if (path.empty()) return false;
  try {
    const std::shared_ptr<JournalStore> journal = StoreOf(given, path);
    ArchiveFile archive(path, OpenMode::ReadOnly, opener);
    const std::optional<SwitchRecord> record =
        ReadRecord(*journal, UndoRecordName(archive.Identity()), archive.Length()).record;
    bool any = false;
    if (record && record->kind == RecordKind::Switch &&
        RecordBelongs(*record, archive, ArchiveKey(path)) && !ProveRecord(archive, *record)) {
      // A file made anew in the old one's place holds none of what the switch wrote.
      for (const RecordedMission& m : record->missions)
        if (FitsIn(m, archive) && ReadPatchBytes(archive, m.dataOffset) == m.after) {
          any = true;
          break;
        }
    }
    archive.Close();
    return any;
  } catch (const FileError&) {
    return false;
  }
}

}  // namespace dravik
