#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_window.h"
#include "ui/chooser/chooser_owner.h"
#include "ui/chooser/qel_cd.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QListView;
class QPushButton;

namespace dravik {

class MissionListModel;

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
  void PumpEvents() override;

  // The full path of the archive the lists show; empty until one is opened.
  QString ArchivePath() const { return archivePath_; }
  // What "Open Pff File" does once the chooser has given a path.
  void OpenArchive(const QString& path);
  const MissionWorkspace& Workspace() const { return workspace_; }

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void BuildWidgets();
  void SetTabOrder();
  void Rescan();
  void SetNoFilter();
  void SetFilterMode(FilterMode mode, const QString& caption);
  void FlushPendingLines();
  void ShowMessage(const std::string& text);
  QListView& View(MissionList list) const;
  MissionListModel& Model(MissionList list) const;

  // Handlers, named by control and event.
  void Command1Click();  // Open Pff File
  void Command6Click();  // Exit
  void Command7Click();  // About
  void Command8Click();  // Refresh
  void Command9Click();  // Show ALL
  void Option2Click();   // Filter Out
  void Option3Click();   // Show Only

  std::unique_ptr<QelCD> CD_;
  QString archivePath_;
  MissionWorkspace workspace_;

  QGroupBox* Frame1 = nullptr;
  QGroupBox* Frame2 = nullptr;
  QGroupBox* Frame3 = nullptr;
  QGroupBox* Frame4 = nullptr;
  QGroupBox* Frame5 = nullptr;
  QGroupBox* Frame6 = nullptr;
  QPushButton* Command1 = nullptr;
  QPushButton* Command2 = nullptr;
  QPushButton* Command3 = nullptr;
  QPushButton* Command4 = nullptr;
  QPushButton* Command5 = nullptr;
  QPushButton* Command6 = nullptr;
  QPushButton* Command7 = nullptr;
  QPushButton* Command8 = nullptr;
  QPushButton* Command9 = nullptr;
  QPushButton* Option2 = nullptr;
  QPushButton* Option3 = nullptr;
  QButtonGroup* optionGroup_ = nullptr;
  std::array<QCheckBox*, 9> Check1{};
  QListView* List1 = nullptr;
  QListView* List2 = nullptr;
  MissionListModel* model1_ = nullptr;
  MissionListModel* model2_ = nullptr;

  // Lines found since the last real pump; they reach the list box in one batch.
  std::array<std::vector<QString>, 2> pending_;
  QElapsedTimer sinceLastPump_;
  int pumpsSinceClockCheck_ = 0;
  QPointer<QWidget> focusBeforeWork_;
};

}  // namespace dravik
