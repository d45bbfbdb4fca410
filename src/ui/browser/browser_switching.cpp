// The browser's switching: the batches of selected rows, undo, presets, and
// what the core's batches ask of the window while they run.
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenuBar>
#include <QStatusBar>
#include <utility>

#include "catalogue/switch_undo.h"
#include "ui/browser/browser_settings.h"
#include "ui/browser/history_dialog.h"
#include "ui/browser/mission_browser.h"
#include "ui/browser/mission_table_model.h"
#include "ui/browser/mission_table_view.h"
#include "ui/message.h"
#include "ui/preset_commands.h"
#include "ui/queued_command.h"
#include "ui/report_text.h"

namespace dravik {

namespace {

// A pump this soon after the last one would only repaint what has not changed.
constexpr qint64 kPumpIntervalMs = 16;
constexpr int kPumpsPerClockCheck = 32;
// Work longer than this shows the busy cursor and says what it does.
constexpr qint64 kBusyAfterMs = 300;
// A batch of at least this many missions tells how long one takes.
constexpr qsizetype kMissionsToMeasure = 1000;

}  // namespace

void MissionBrowser::QueueSwitchOfRow(int sourceRow) {
  QueueCommand(*this, [this, sourceRow] {
    if (working_ || sourceRow >= model_->rowCount()) return;
    const bool enabled = model_->Row(sourceRow).enabled;
    SwitchRows({sourceRow}, enabled ? SwitchDirection::Disable : SwitchDirection::Enable);
  });
}

void MissionBrowser::EnableSelectedClick() {
  SwitchRows(SelectedSourceRows(), SwitchDirection::Enable);
}

void MissionBrowser::DisableSelectedClick() {
  SwitchRows(SelectedSourceRows(), SwitchDirection::Disable);
}

void MissionBrowser::SwitchSelectedClick() {
  const int current = CurrentSourceRow();
  if (current < 0) return;
  std::vector<int> rows = SelectedSourceRows();
  if (rows.empty()) rows.push_back(current);
  SwitchRows(std::move(rows),
             model_->Row(current).enabled ? SwitchDirection::Disable : SwitchDirection::Enable);
}

void MissionBrowser::SwitchCurrentClick() {
  const int current = CurrentSourceRow();
  if (current < 0) return;
  SwitchRows({current},
             model_->Row(current).enabled ? SwitchDirection::Disable : SwitchDirection::Enable);
}

QString MissionBrowser::StepText(const QString& verb, const HistoryEntry& step) {
  return verb + ' ' + HistoryDialog::WhatText(step);
}

// Undo and redo step through the archive's history, whichever front end made
// it; with nothing to do, the status bar says so and no box comes up.
void MissionBrowser::UndoClick() {
  if (workspace_.archivePath.empty()) return;
  SetWindowEnabled(false);
  const SwitchReport report =
      UndoSwitches(workspace_.archivePath, {}, workspace_.opener, Options());
  SetWindowEnabled(true);
  if (report.recovery) ReportRecovery(*report.recovery);
  ShowBatchResult(report);
  if (report.nothingToUndo && report.leftAlone.empty() && !report.failure &&
      !report.unusableRecord) {
    Say(tr("There is no switch of this archive to undo."));
    return;
  }
  if (report.HasProblems() || report.nothingToUndo) {
    ReportSwitchProblems(report);
    return;
  }
  const qsizetype n = static_cast<qsizetype>(report.switched.size());
  Say(n == 1 ? tr("Undid the last switch: 1 mission restored. Ctrl+Y redoes it.")
             : tr("Undid the last switch: %1 missions restored. Ctrl+Y redoes it.").arg(Count(n)));
}

void MissionBrowser::RedoClick() {
  if (workspace_.archivePath.empty()) return;
  SetWindowEnabled(false);
  const SwitchReport report =
      RedoSwitches(workspace_.archivePath, {}, workspace_.opener, Options());
  SetWindowEnabled(true);
  if (report.recovery) ReportRecovery(*report.recovery);
  ShowBatchResult(report);
  if (report.nothingToUndo && report.leftAlone.empty() && !report.failure &&
      !report.unusableRecord) {
    Say(tr("There is no undone switch of this archive to redo."));
    return;
  }
  if (report.HasProblems() || report.nothingToUndo) {
    ReportSwitchProblems(report);
    return;
  }
  const qsizetype n = static_cast<qsizetype>(report.switched.size());
  Say(n == 1 ? tr("Redid the switch: 1 mission switched again. Ctrl+Z undoes it.")
             : tr("Redid the switch: %1 missions switched again. Ctrl+Z undoes it.").arg(Count(n)));
}

// Edit > History...: the entry chosen and every later one not yet undone
// are taken back as one batch, after one question that gives the counts.
void MissionBrowser::HistoryClick() {
  if (workspace_.archivePath.empty()) return;
  std::vector<HistoryEntry> history =
      ArchiveHistory(workspace_.archivePath, workspace_.opener, workspace_.journal);
  HistoryDialog dialog(history, this);
  dialog.exec();
  const std::optional<HistoryEntry> chosen = dialog.Chosen();
  if (!chosen) return;
  qsizetype steps = 0;
  qsizetype missions = 0;
  for (const HistoryEntry& entry : history) {
    if (entry.undone) continue;
    ++steps;
    missions += static_cast<qsizetype>(entry.enabled) + entry.disabled;
    if (entry.id == chosen->id) break;
  }
  const QString switches =
      steps == 1 ? tr("the last switch") : tr("the last %1 switches").arg(Count(steps));
  const QString of = missions == 1 ? tr("1 mission") : tr("%1 missions").arg(Count(missions));
  if (!AskYesNo(this, tr("Take back %1 (%2) as one batch?").arg(switches, of))) return;
  SetWindowEnabled(false);
  const SwitchReport report = UndoSwitches(workspace_.archivePath, {.steps = 1, .to = chosen->id},
                                           workspace_.opener, Options());
  SetWindowEnabled(true);
  if (report.recovery) ReportRecovery(*report.recovery);
  ShowBatchResult(report);
  if (report.HasProblems() || report.nothingToUndo) {
    ReportSwitchProblems(report);
    return;
  }
  const qsizetype n = static_cast<qsizetype>(report.switched.size());
  const QString restored = n == 1 ? tr("1 mission") : tr("%1 missions").arg(Count(n));
  Say(tr("Took back %1: %2 restored. %3")
          .arg(switches, restored,
               steps == 1 ? tr("Ctrl+Y redoes it.") : tr("Ctrl+Y redoes them one by one.")));
}

PresetHost MissionBrowser::Presets() {
  return {.parent = *this,
          .window = *this,
          .workspace = workspace_,
          .word = [](const char* text) { return MissionBrowser::tr(text); },
          .showMessage = [this](const std::string& text) { ShowMessage(text); },
          .rescan = [this] { Rescan(); },
          .settings = ProgramSettings,
          .nativeDialogs = NativeFileDialogs()};
}

// As the main window saves one: every enabled mission, also those no filter shows.
void MissionBrowser::SavePresetClick() {
  if (const std::optional<std::size_t> saved = SaveEnabledAsPreset(Presets()))
    Say(tr("Saved %1 enabled missions as a preset.").arg(Count(static_cast<qsizetype>(*saved))));
}

// As the main window applies one: one batch that Undo Last Switch takes back whole.
void MissionBrowser::ApplyPresetClick() {
  const PresetHost host = Presets();
  const std::optional<ChosenPreset> preset = ChoosePreset(host);
  if (!preset) return;
  const std::unique_ptr<const PresetPreparation> prepared = PrepareChosenPreset(host, *preset);
  if (!prepared) return;
  scanned_ = false;
  // Waits for another program's lock as a switch does, saying so.
  SwitchOptions options = Options();
  options.origin.preset = QFileInfo(preset->path).fileName().toStdString();
  const SwitchReport report = ApplyPreparedPreset(workspace_, *this, *prepared, options);
  if (scanned_) AdoptScan();
  // The file as the batch left it: what another program writes later is a change.
  if (report.leftAs)
    knownStamp_ = report.leftAs;
  else if (scanned_)
    RememberStamp();
  CheckAgainIfCoarse();
  if (!prepared->plan.held.empty()) ShowMessage(HeldText(prepared->plan.held));
  Say(tr("Applied the preset. Ctrl+Z undoes it."));
}

SwitchOptions MissionBrowser::Options() {
  SwitchOptions options;
  options.journal = workspace_.journal;
  options.lockPatience = lockPatience_;
  options.origin.frontEnd = FrontEnd::MissionBrowser;
  options.whileWaiting = [this](std::chrono::milliseconds) {
    ShowWorking();
    Say(tr("Waiting for another program to finish switching missions in this archive..."));
    waitSaid_ = true;
    // Drawn, but no command of the user's starts meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  return options;
}

void MissionBrowser::SwitchRows(std::vector<int> sourceRows, SwitchDirection direction) {
  if (workspace_.archivePath.empty()) return;
  std::vector<SwitchTarget> targets;
  targets.reserve(sourceRows.size());
  const bool enabling = direction == SwitchDirection::Enable;
  for (const int row : sourceRows) {
    const BrowserRow& r = model_->Row(row);
    if (r.enabled != enabling) targets.push_back({&r.entry, direction});
  }
  if (targets.empty()) {
    if (!sourceRows.empty())
      Say(enabling ? tr("The selected missions are enabled already.")
                   : tr("The selected missions are disabled already."));
    return;
  }
  RunSwitch(targets, direction);
}

void MissionBrowser::RunSwitch(const std::vector<SwitchTarget>& targets,
                               SwitchDirection direction) {
  const qsizetype count = static_cast<qsizetype>(targets.size());
  workLine_ = direction == SwitchDirection::Enable
                  ? tr("Enabling %1 missions...").arg(Count(count))
                  : tr("Disabling %1 missions...").arg(Count(count));
  SetWindowEnabled(false);
  // A batch does not pump: one that will take long says so before it starts.
  if (static_cast<double>(count) * secondsPerMission_ * 1000.0 >= kBusyAfterMs) ShowBusy();
  const SwitchReport report = SwitchMissions(workspace_.archivePath, workspace_.catalogue.file,
                                             targets, workspace_.opener, Options());
  // Only large batches tell the time a mission takes: a small one is its flushes.
  if (count >= kMissionsToMeasure)
    secondsPerMission_ =
        static_cast<double>(workClock_.nsecsElapsed()) / 1e9 / static_cast<double>(count);
  SetWindowEnabled(true);
  if (report.recovery) ReportRecovery(*report.recovery);
  // Every target switched: the rows say so, read again only where another
  // program changed the file before the batch.
  const bool done = !report.HasProblems() && !report.recovery && report.unchanged.empty() &&
                    !report.Kept().empty();
  if (done) {
    ShowBatchResult(report);
    const qsizetype n = static_cast<qsizetype>(report.switched.size());
    const bool enabled = direction == SwitchDirection::Enable;
    if (n == 1)
      Say(enabled ? tr("Enabled 1 mission. Ctrl+Z undoes it.")
                  : tr("Disabled 1 mission. Ctrl+Z undoes it."));
    else
      Say((enabled ? tr("Enabled %1 missions. Ctrl+Z undoes it.")
                   : tr("Disabled %1 missions. Ctrl+Z undoes it."))
              .arg(Count(n)));
  } else {
    if (!report.FailedToOpen() && Rescan()) {
      if (report.archiveChanged)
        Say(tr("The archive had changed since it was read; it has been read again."));
      else
        Say(tr("The archive has been read again."));
    }
    if (report.HasProblems()) ReportSwitchProblems(report);
  }
  if (table_->currentIndex().isValid()) table_->scrollTo(table_->currentIndex());
}

// True when the rows as shown, with the batch's missions switched, are the
// archive: the batch found the file as the window last knew it, wrote all it
// meant to, and nothing else of it moved.
bool MissionBrowser::BatchAloneChanged(const SwitchReport& report) const {
  return !report.HasProblems() && !report.recovery && report.unchanged.empty() &&
         !report.rolledBack && !report.rollBackPending && !report.journalFailed &&
         report.leftAs && report.foundAs && knownStamp_ && *report.foundAs == *knownStamp_;
}

// The rows after a batch: its missions switched in place where it alone
// changed the file (no scan, so an undo costs what its switch did), else the
// archive read again.
void MissionBrowser::ShowBatchResult(const SwitchReport& report) {
  if (report.FailedToOpen()) return;
  if (!BatchAloneChanged(report)) {
    Rescan();
    return;
  }
  model_->ApplySwitched(report.switched);
  knownStamp_ = report.leftAs;
  CheckAgainIfCoarse();
}

// Work that is over within a frame never shows a disabled window; longer work
// greys it out at its first pump. Either way no command of the user's starts
// meanwhile: the pumps leave the user's input queued until the work is done.
void MissionBrowser::SetWindowEnabled(bool enabled) {
  working_ = !enabled;
  // The wait is over, whether the lock came or the wait gave up.
  if (enabled && waitSaid_) {
    waitSaid_ = false;
    statusBar()->clearMessage();
  }
  if (enabled && busyShown_) {
    busyShown_ = false;
    QApplication::restoreOverrideCursor();
    if (statusBar()->currentMessage() == workLine_) statusBar()->clearMessage();
  }
  if (enabled) {
    workLine_.clear();
    for (std::function<void()>& command : std::exchange(afterWork_, {}))
      QueueWhenIdle(std::move(command));
    if (centralWidget()->isEnabled()) return;
    centralWidget()->setEnabled(true);
    menuBar()->setEnabled(true);
    if (focusBeforeWork_ && !focusWidget()) focusBeforeWork_->setFocus();
    focusBeforeWork_.clear();
    return;
  }
  sinceLastPump_.restart();
  workClock_.restart();
}

void MissionBrowser::ShowBusy() {
  if (busyShown_ || !working_) return;
  busyShown_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ShowWorking();
  if (!workLine_.isEmpty()) Say(workLine_);
  // Drawn, but no command of the user's starts meanwhile.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MissionBrowser::ShowWorking() {
  if (!working_ || !centralWidget()->isEnabled()) return;
  focusBeforeWork_ = focusWidget();
  // The status bar stays enabled: it tells what the window waits for.
  centralWidget()->setEnabled(false);
  menuBar()->setEnabled(false);
}

void MissionBrowser::ClearList(MissionList) { scanned_ = true; }

void MissionBrowser::AppendLine(MissionList, const std::string&) {}

int MissionBrowser::LineCount(MissionList list) {
  const int enabled = model_->EnabledCount();
  return list == MissionList::Enabled ? enabled : model_->rowCount() - enabled;
}

int MissionBrowser::SelectedIndex(MissionList) { return -1; }

void MissionBrowser::SelectLine(MissionList, int) {}

// The scan lists every mission; the browser filters its own rows.
int MissionBrowser::CheckBoxValue(int) { return 0; }

void MissionBrowser::ReportScanFailure(const ScanFailure& failure) {
  ShowMessage(ScanFailureText(failure));
}

void MissionBrowser::ReportSwitchProblems(const SwitchReport& report) {
  ShowMessage(SwitchProblemsText(report));
}

void MissionBrowser::ReportRecovery(const RecoveryReport& report) {
  ShowMessage(RecoveryText(report));
}

void MissionBrowser::ShowMessage(const std::string& text) {
  ShowModalMessage(this, QString::fromStdString(text));
}

void MissionBrowser::PumpEvents() {
  if (++pumpsSinceClockCheck_ < kPumpsPerClockCheck) return;
  pumpsSinceClockCheck_ = 0;
  if (sinceLastPump_.isValid() && sinceLastPump_.elapsed() < kPumpIntervalMs) return;
  if (!busyShown_ && workClock_.elapsed() >= kBusyAfterMs) ShowBusy();
  ShowWorking();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  sinceLastPump_.restart();
}

}  // namespace dravik
