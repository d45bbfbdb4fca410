#pragma once

#include <string>

#include "catalogue/outcomes.h"
#include "formats/pff_directory.h"

namespace dravik {

// The two list boxes of the main window.
enum class MissionList {
  Enabled,   // List1
  Disabled,  // List2
};

// What the scan and the switches need of the main window. The Qt window
// implements it, as does the command-line tool; tests use a recording double.
class MissionWindow : public EventPump {
public:
  virtual void SetWindowEnabled(bool enabled) = 0;
  virtual void ClearList(MissionList list) = 0;
  virtual void AppendLine(MissionList list, const std::string& line) = 0;
  virtual int LineCount(MissionList list) = 0;
  virtual int SelectedIndex(MissionList list) = 0;  // -1 when no line is selected
  virtual void SelectLine(MissionList list, int index) = 0;
  virtual int CheckBoxValue(int index) = 0;  // Check1(index): 0 unticked, 1 ticked
  // Tells the user, and waits until they have read it (a modal box in a window).
  virtual void ReportScanFailure(const ScanFailure& failure) = 0;
  // Called only for a report that HasProblems(), or that set a record aside.
  virtual void ReportSwitchProblems(const SwitchReport& report) = 0;
  // An earlier switch of the archive was cut short and has been put back (or
  // putting it back failed); the lists that follow show the archive after it.
  virtual void ReportRecovery(const RecoveryReport& report) = 0;

protected:
  ~MissionWindow() = default;
};

}  // namespace dravik
