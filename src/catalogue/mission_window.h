#pragma once

#include <string>

#include "formats/pff_directory.h"

namespace dravik {

// The two list boxes of the main window.
enum class MissionList {
  Enabled,   // List1
  Disabled,  // List2
};

// What the scan and the switches need of the main window. The Qt window
// implements it; tests use a recording double.
class MissionWindow : public EventPump {
public:
  virtual void SetWindowEnabled(bool enabled) = 0;
  virtual void ClearList(MissionList list) = 0;
  virtual void AppendLine(MissionList list, const std::string& line) = 0;
  virtual int LineCount(MissionList list) = 0;
  virtual int SelectedIndex(MissionList list) = 0;  // -1 when no line is selected
  virtual void SelectLine(MissionList list, int index) = 0;
  virtual int CheckBoxValue(int index) = 0;  // Check1(index): 0 unticked, 1 ticked
  virtual void ShowMessage(const std::string& text) = 0;  // modal, one OK button

protected:
  ~MissionWindow() = default;
};

}  // namespace dravik
