/*
 * Saves the enabled missions of the open archive as a text file of one name per line, and turns
 * such a file back into a prepared plan for the caller. Applying takes two calls in order:
 * ChoosePreset gives the path and names, and PrepareChosenPreset checks them against the archive.
 * Window, settings, wording and messages all come through PresetHost. An empty result tells the
 * caller to stop: no archive was open, the user backed out, or a message has already given the
 * reason.
 */
#include "ui/preset_commands.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <string_view>

#include "ui/file_dialog_columns.h"
#include "ui/form_font.h"
#include "ui/report_text.h"
#include "ui/message.h"

namespace dravik {

namespace {

// The commands' own texts as written; the browser's tr() finds their
// translations under its name.
const char* const kSaveTitle =
    QT_TRANSLATE_NOOP("dravik::MissionBrowser", "Save Enabled Missions as Preset");
const char* const kApplyTitle = QT_TRANSLATE_NOOP("dravik::MissionBrowser", "Apply Preset");
const char* const kFileTypes =
    QT_TRANSLATE_NOOP("dravik::MissionBrowser", "Presets (*.txt);;All files (*)");
const char* const kNothingToSave = QT_TRANSLATE_NOOP(
    "dravik::MissionBrowser",
    "This archive has no enabled mission that a preset can name. Nothing was saved.");
const char* const kCannotSave =
    QT_TRANSLATE_NOOP("dravik::MissionBrowser", "Cannot save \"%1\": %2");
const char* const kCannotRead =
    QT_TRANSLATE_NOOP("dravik::MissionBrowser", "Cannot read \"%1\": %2");
const char* const kNamesNoMission = QT_TRANSLATE_NOOP(
    "dravik::MissionBrowser", "\"%1\" names no mission of this archive. Nothing was changed.");

const QString kFolderKey = QStringLiteral("Presets/Folder");

// The file dialog in the presets' last folder; "" when cancelled.
QString AskPresetPath(const PresetHost& host, bool saving) {
  const std::unique_ptr<QSettings> store = host.settings();
  const QString folder = store->value(kFolderKey, QDir::homePath()).toString();
  QFileDialog dialog(&host.parent, host.word(saving ? kSaveTitle : kApplyTitle), folder,
                     host.word(kFileTypes));
  dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // A name typed without an ending gets one: "easy" is saved as "easy.txt".
  if (saving) dialog.setDefaultSuffix(QStringLiteral("txt"));
  if (!host.nativeDialogs) dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (host.dialogInWindowsFace) UseOpenersFont(dialog, &host.parent);
  FitFileColumns(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString path = dialog.selectedFiles().first();
  // Stored only after a choice, so cancelling keeps the old folder; saving and applying share the
  // one key.
  store->setValue(kFolderKey, QFileInfo(path).absolutePath());
  return path;
}

void ShowText(const PresetHost& host, const QString& text) { host.showMessage(text.toStdString()); }

}  // namespace

// What "dravik-cli export" writes.
std::optional<std::size_t> SaveEnabledAsPreset(const PresetHost& host) {
  const MissionWorkspace& workspace = host.workspace;
  if (workspace.archivePath.empty()) return {};
  const QString path = AskPresetPath(host, true);
  if (path.isEmpty()) return {};
  // The window is disabled just for the census and enabled again before any message or rescan
  // below.
  host.window.SetWindowEnabled(false);
  const CensusResult taken = TakeCensus(workspace.archivePath, workspace.opener, workspace.journal);
  host.window.SetWindowEnabled(true);
  // A recovery does not end the command. It is reported before the failure because one census can
  // bring both, and the rescan brings the lists up to date with the archive.
  if (taken.recovery) {
    host.window.ReportRecovery(*taken.recovery);
    host.rescan();
  }
  if (taken.failure) {
    host.window.ReportScanFailure(*taken.failure);
    return {};
  }
  const ExportList list = ListForExport(taken.census);
  // Tested before the chosen file is opened, so a preset already there is left untouched.
  if (list.names.empty()) {
    ShowText(host, host.word(kNothingToSave));
    return {};
  }
  QByteArray text;
  // Every name ends in a line feed, the last one too: "A" and "B" give the four bytes of "A\nB\n".
  for (const std::string& name : list.names) text += QByteArray::fromStdString(name) + '\n';
  // Whole or not at all: an old preset of that name stays until the new one is complete.
  QSaveFile file(path);
  // The tests run in this order and stop at the first that fails. Only commit() puts the new file
  // in place; without it QSaveFile discards what was written.
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
    ShowText(host, host.word(kCannotSave).arg(QDir::toNativeSeparators(path), file.errorString()));
    return {};
  }
  // The preset is already saved here, so the names left out are a notice, not a failure, and the
  // returned count does not include them.
  if (!list.leftOut.empty()) host.showMessage(LeftOutText(list.leftOut));
  return list.names.size();
}

std::optional<ChosenPreset> ChoosePreset(const PresetHost& host) {
  if (host.workspace.archivePath.empty()) return {};
  const QString path = AskPresetPath(host, false);
  if (path.isEmpty()) return {};
  const QString shown = QDir::toNativeSeparators(path);
  QFile file(path);
  QByteArray bytes;
  // One byte past the limit is enough to tell a file that is too long from one of exactly the
  // limit, without loading all of it.
  if (file.open(QIODevice::ReadOnly)) bytes = file.read(static_cast<qint64>(kPresetMaxBytes) + 1);
  // Catches both a failed open and a failed read; an empty file that reads without error goes on
  // to the parser.
  if (!file.isOpen() || file.error() != QFileDevice::NoError) {
    ShowText(host, host.word(kCannotRead).arg(shown, file.errorString()));
    return {};
  }
  // The view borrows the buffer of bytes, which must outlive the parse.
  PresetText preset =
      ParsePreset(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (preset.problem) {
    host.showMessage(PresetProblemText(shown.toStdString(), *preset.problem, preset.problemLine));
    return {};
  }
  return ChosenPreset{path, std::move(preset.names)};
}

// Exactly the preset's missions enabled, every other disabled; the rules are
// the command-line tool's own.
std::unique_ptr<const PresetPreparation> PrepareChosenPreset(const PresetHost& host,
                                                             const ChosenPreset& preset) {
  host.window.SetWindowEnabled(false);
  // The census waits for another program's switch as the window's batches do.
  SwitchOptions options;
  options.whileWaiting = host.workspace.whileWaiting;
  std::unique_ptr<const PresetPreparation> prepared =
      PreparePreset(host.workspace, preset.names, options);
  host.window.SetWindowEnabled(true);
  if (prepared->taken.recovery) {
    host.window.ReportRecovery(*prepared->taken.recovery);
    host.rescan();
  }
  if (prepared->taken.failure) {
    host.window.ReportScanFailure(*prepared->taken.failure);
    return nullptr;
  }
  const PresetPlan& plan = prepared->plan;
  // Comes before the question about missing names, so a preset that matches nothing gets one plain
  // message instead of a choice.
  if (!plan.namesAMission) {
    ShowText(host, host.word(kNamesNoMission).arg(QDir::toNativeSeparators(preset.path)));
    return nullptr;
  }
  // Asked only when some names are missing; No, the default answer, drops the prepared plan.
  if (!plan.missing.empty() &&
      !AskYesNo(&host.parent, QString::fromStdString(MissingNamesText(plan.missing))))
    return nullptr;
  return prepared;
}

}  // namespace dravik
