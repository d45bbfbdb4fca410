#pragma once

#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_window.h"
#include "ui/chooser/chooser_owner.h"
#include "ui/chooser/qel_cd.h"

class QCheckBox;
class QLabel;
class QGroupBox;

namespace dravik {

class FormButton;
struct PresetHost;
class MissionListModel;
class MissionListView;

// The main window: the archive in use, the type filter, the two mission lists
// and the commands. The archive work itself is the core's; this class only
// binds it to widgets.
class Form1 : public QWidget, public ChooserOwner, public MissionWindow {
  Q_OBJECT

public:
  explicit Form1(QWidget* parent = nullptr);
  ~Form1() override;

  // ChooserOwner
  QelCD& CD() override { return *CD_; }
  QWidget& OwnerWindow() override { return *this; }

  // MissionWindow
  void SetWindowEnabled(bool enabled) override;
  void ClearList(MissionList list) override;
  void AppendLine(MissionList list, const std::string& line) override;
  int LineCount(MissionList list) override;
  int SelectedIndex(MissionList list) override;
  void SelectLine(MissionList list, int index) override;
  int CheckBoxValue(int index) override;
  void ReportScanFailure(const ScanFailure& failure) override;
  void ReportSwitchProblems(const SwitchReport& report) override;
  void ReportRecovery(const RecoveryReport& report) override;
  void PumpEvents() override;

  // The full path of the archive the lists show; empty until one is opened.
  QString ArchivePath() const;
  // What "Open Pff File" does once the chooser has given a path.
  void OpenArchive(const QString& path);
  // The lists' context menu while it is open; nothing otherwise.
  QMenu* ListMenu() const { return listMenu_; }
  // Where the presets' last folder is kept: "" for the per-user store, else
  // an ini file; and whether their file dialogs are the platform's own (tests
  // drive Qt's, which every platform has).
  static void SetPresetSettingsFile(const QString& iniPath);
  static void UseNativeFileDialogs(bool native);

signals:
  // "Open in Mission Browser": the program shows the browser on this archive instead.
  void BrowserRequested();
  // An archive was opened and read (the program remembers it for the next start).
  void ArchiveOpened(const QString& path);

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void BuildWidgets();
  void BuildWaitLine();
  // Every control's command starts here: run from the event loop, one at a time.
  void Queue(void (Form1::*command)());
  void SetTabOrder();
  void AddShortcuts();
  void Rescan();
  void SetNoFilter();
  void SetFilterMode(FilterMode mode, const QString& caption);
  // Runs a switch and keeps both lists scrolled where they were across its rescan.
  void KeepingPlace(const std::function<void()>& work);
  void FlushPendingLines();
  // While a switch waits for another program's lock: the busy cursor, soon a
  // line that says so, and the window kept drawn.
  void WaitingForArchive(std::chrono::milliseconds waited);
  void ShowMessage(const std::string& text);
  MissionListView& View(MissionList list) const;
  MissionListModel& Model(MissionList list) const;

  // Handlers, one per event of the window, named by control and event.
  void FormLoad();
  void FormUnload();
  void Command1Click();  // Open Pff File
  void Command2Click();  // Disable Selected
  void List1DblClick();
  void Command3Click();  // Disable All on List
  void Command4Click();  // Enable Selected
  void List2DblClick();
  void Command5Click();                                           // Enable All on List
  void Command6Click();                                           // Exit
  void Command7Click();                                           // About
  void Command8Click();                                           // Refresh
  void Command9Click();                                           // Show ALL
  void Option2Click();                                            // Filter Out
  void Option3Click();                                            // Show Only
  void ListContextMenu(MissionListView& view, const QPoint& at);  // either list
  void UndoClick();                                               // "Undo Last Switch", Ctrl+Z
  void RedoClick();                                               // "Redo Last Switch", Ctrl+Y
  void SavePresetClick();   // "Save Enabled Missions as Preset..."
  void ApplyPresetClick();  // "Apply Preset..."
  // What the preset commands need of this window: its face, its words, its store.
  PresetHost Presets();

  std::unique_ptr<QelCD> CD_;
  MissionWorkspace workspace_;  // its archivePath is ArchivePath

  QGroupBox* Frame1 = nullptr;
  QGroupBox* Frame2 = nullptr;
  QGroupBox* Frame3 = nullptr;
  QGroupBox* Frame4 = nullptr;
  QGroupBox* Frame5 = nullptr;
  QGroupBox* Frame6 = nullptr;
  FormButton* Command1 = nullptr;
  FormButton* Command2 = nullptr;
  FormButton* Command3 = nullptr;
  FormButton* Command4 = nullptr;
  FormButton* Command5 = nullptr;
  FormButton* Command6 = nullptr;
  FormButton* Command7 = nullptr;
  FormButton* Command8 = nullptr;
  FormButton* Command9 = nullptr;
  FormButton* Option2 = nullptr;
  FormButton* Option3 = nullptr;
  std::array<QCheckBox*, 9> Check1{};
  MissionListView* List1 = nullptr;
  MissionListView* List2 = nullptr;

  // Lines found since the last real pump; they reach the list box in one batch.
  std::array<std::vector<QString>, 2> pending_;
  QElapsedTimer sinceLastPump_;
  int pumpsSinceClockCheck_ = 0;
  QPointer<QWidget> focusBeforeWork_;
  // A scan or a switch that outlasts this shows the busy cursor.
  QTimer busyCursorDelay_;
  bool busyCursorShown_ = false;
  // While a switch runs: the top rows to come back to, by list.
  std::array<int, 2> keptTopRow_{-1, -1};
  QPointer<QMenu> listMenu_;
  QLabel* waitLine_ = nullptr;
};

}  // namespace dravik
