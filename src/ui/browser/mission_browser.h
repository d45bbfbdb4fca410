#pragma once

#include <QElapsedTimer>
#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalogue/archive_scan.h"
#include "catalogue/archive_stamp.h"
#include "catalogue/mission_filter.h"
#include "catalogue/mission_switch.h"
#include "catalogue/mission_window.h"
#include "catalogue/switch_history.h"

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSettings;
class QSplitter;

namespace dravik {

class MissionDetails;
class MissionTableModel;
class MissionTableProxy;
class MissionTableView;
struct PresetHost;

// The Mission Browser: every mission of an archive in one resizable table
// with a search, the state and type filters, a details pane and counts, and
// batches of selected missions. The archive work is the core's; this window
// binds it to widgets and words the results.
class MissionBrowser : public QMainWindow, public MissionWindow {
  Q_OBJECT

public:
  explicit MissionBrowser(QWidget* parent = nullptr);
  ~MissionBrowser() override;

  QString ArchivePath() const;
  // Opens the archive at path from the event loop, as "Open..." does.
  void OpenSoon(const QString& path);
  // The archive is opened at once; false when the scan refused it.
  bool OpenArchive(const QString& path);
  // Where the store of presets' folder is and whether file dialogs are the
  // platform's own (tests drive Qt's).
  static void UseNativeFileDialogs(bool native);
  // How often the archive is looked at for changes by other programs.
  void SetChangePollInterval(int milliseconds);
  // How long a batch waits for another program's switch to end.
  void SetLockPatience(std::chrono::milliseconds patience) { lockPatience_ = patience; }
  // The journal store and opener the batches use (tests put their own in).
  MissionWorkspace& Workspace() { return workspace_; }
  MissionTableView& Table() const { return *table_; }
  MissionTableProxy& Proxy() const { return *proxy_; }
  MissionTableModel& Model() const { return *model_; }
  // True while a command runs; another one is not started then.
  bool Busy() const;

  // MissionWindow: what the scan and the core's batches ask of a window.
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

signals:
  // "Classic Window": the program shows the main window on this archive instead.
  void ClassicRequested(const QString& archivePath);

protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // A mission of the user's place: its directory entry and its name's hash.
  struct PlacedMission {
    std::uint64_t directoryIndex = 0;
    std::size_t name = 0;
  };
  // Where the user is in the table, so that it survives a new order, a new
  // filter and a rescan.
  struct Place {
    std::vector<PlacedMission> selected;
    std::optional<PlacedMission> current;
    std::optional<PlacedMission> top;
    bool any = false;
  };

  static bool& NativeFileDialogs();
  static QString Count(qsizetype n);
  // "Undo Disable 1,204 Missions", "Redo Enable 1 Mission": what the step does again or back.
  static QString StepText(const QString& verb, const HistoryEntry& step);

  bool TakesDrop(const QDropEvent& event) const;
  void BuildMenus();
  QWidget* BuildFilterRow();
  void BuildTable();
  void KeepReadableAtAnySize();
  void RestoreLayout();
  void SaveLayout();
  void RestoreView(QSettings& store);
  void SaveView(QSettings& store) const;

  // Runs a command from the event loop, never inside the event that asked
  // for it, and never while another one runs.
  void Queue(void (MissionBrowser::*command)());
  void QueueWhenIdle(std::function<void()> command);
  void QueueSwitchOfRow(int sourceRow);

  // Commands.
  void OpenClick();
  void SavePresetClick();
  void ApplyPresetClick();
  void UndoClick();
  void RedoClick();
  void HistoryClick();
  void EnableSelectedClick();
  void DisableSelectedClick();
  void SwitchSelectedClick();  // Space
  void SwitchCurrentClick();   // Enter, double-click
  void RefreshClick();
  void ClassicClick();
  void AboutClick();

  // Handlers of the filter row and the table.
  void SearchEdited();
  void StateChosen(int state);
  void TypeFilterChanged();
  void HeaderClicked(int section);
  void HeaderMenu(const QPoint& at);
  void FillColumnsMenu(QMenu& menu);
  void CurrentChanged();
  void SelectionChanged();
  void PollArchive();

  // What the commands share.
  void SwitchRows(std::vector<int> sourceRows, SwitchDirection direction);
  void RunSwitch(const std::vector<SwitchTarget>& targets, SwitchDirection direction);
  bool Rescan();
  bool BatchAloneChanged(const SwitchReport& report) const;
  void ShowBatchResult(const SwitchReport& report);
  void AdoptScan();
  // The table empty, and why, in its place and in the status bar.
  void ShowNoArchive(const QString& why);
  void RefilterNow();
  std::vector<int> SelectedSourceRows() const;
  int CurrentSourceRow() const;
  Place SavePlace() const;
  void RestorePlace(const Place& place);
  // The model rows of placed missions now, each at most once.
  std::vector<int> SourceRowsOf(std::span<const PlacedMission> missions) const;
  void ShowCounts();
  void ShowTablePlace();
  // caption with an access key on its first letter not yet in taken (which gains it).
  static QString WithAccessKey(const QString& caption, QString& taken);
  void SetTitle();
  void ShowMessage(const std::string& text);
  void Say(const QString& text);
  // What the preset commands need of this window: its words, its store.
  PresetHost Presets();
  SwitchOptions Options();
  void RememberStamp();
  void CheckAgainIfCoarse();
  std::size_t ShownFingerprint() const;
  void ShowWorking();
  // The busy cursor and workLine_ in the status bar, until the work ends.
  void ShowBusy();
  void FillRecentMenu();

  MissionWorkspace workspace_;
  MissionTableModel* model_ = nullptr;
  MissionTableProxy* proxy_ = nullptr;
  MissionTableView* table_ = nullptr;
  MissionDetails* details_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QLineEdit* search_ = nullptr;
  QComboBox* state_ = nullptr;
  QMenu* typeMenu_ = nullptr;
  QPushButton* types_ = nullptr;
  QActionGroup* typeModes_ = nullptr;
  QAction* noTypeFilter_ = nullptr;
  QAction* filterOut_ = nullptr;
  QAction* showOnly_ = nullptr;
  std::vector<QAction*> typeBoxes_;
  QActionGroup* stateActions_ = nullptr;
  std::vector<QAction*> stateChoices_;
  QMenu* recentMenu_ = nullptr;
  QAction* undo_ = nullptr;
  QAction* redo_ = nullptr;
  QLabel* counts_ = nullptr;
  std::vector<QKeySequence> windowKeys_;
  std::chrono::milliseconds lockPatience_ = kLockPatience;

  MissionFilter filter_;
  QTimer poll_;
  std::optional<ArchiveStamp> knownStamp_;
  bool working_ = false;  // between SetWindowEnabled(false) and (true)
  std::vector<std::function<void()>> afterWork_;  // asked for during it, run after
  bool scanned_ = false;  // a scan ran since the flag was cleared
  bool keepTop_ = true;   // a new filter or scan keeps the top row; a new order does not
  QString noArchive_;  // why the table shows no archive; "" while it shows one
  bool gone_ = false;     // no file at the archive's path when last looked at
  bool waitSaid_ = false;  // the status bar shows the waiting line
  Place keptPlace_;
  QPointer<QWidget> focusBeforeWork_;
  QElapsedTimer sinceLastPump_;
  QElapsedTimer workClock_;  // since the work began
  QString workLine_;         // what the work in hand is, as the status bar says it
  bool busyShown_ = false;
  // How long one mission of a large batch took last time; at first a guess
  // from a slow disk.
  double secondsPerMission_ = 60e-6;
  int pumpsSinceClockCheck_ = 0;
};

}  // namespace dravik
