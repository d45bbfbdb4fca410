#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/mission_window.h"

namespace dravik::cli {

// The command line's stand-in for the main window: there is nothing to draw
// or pump, the filter's ticks come from the command line, and reports are kept
// for the command to word and to pick its exit status from. Only the number
// of lines is kept: line n of a list is the display line of catalogue entry
// n, which the command prints straight from the entry.
class CollectingWindow final : public MissionWindow {
public:
  explicit CollectingWindow(std::array<int, 9> ticks = {}) : ticks_(ticks) {}

  std::size_t LineCount(MissionList list) const { return lines_[Index(list)]; }
  const std::optional<ScanFailure>& ScanFailed() const { return scanFailure_; }
  const std::vector<SwitchReport>& SwitchProblems() const { return switchProblems_; }

  void SetWindowEnabled(bool) override {}
  void ClearList(MissionList list) override { lines_[Index(list)] = 0; }
  void AppendLine(MissionList list, const std::string&) override { ++lines_[Index(list)]; }
  int LineCount(MissionList list) override { return static_cast<int>(lines_[Index(list)]); }
  int SelectedIndex(MissionList) override { return -1; }
  void SelectLine(MissionList, int) override {}
  int CheckBoxValue(int index) override {
    return index >= 0 && index < 9 ? ticks_[static_cast<std::size_t>(index)] : 0;
  }
  void ReportScanFailure(const ScanFailure& failure) override { scanFailure_ = failure; }
  void ReportSwitchProblems(const SwitchReport& report) override { switchProblems_.push_back(report); }
  void PumpEvents() override {}

private:
  static std::size_t Index(MissionList list) { return list == MissionList::Enabled ? 0 : 1; }

  std::array<int, 9> ticks_;
  std::array<std::size_t, 2> lines_{};
  std::optional<ScanFailure> scanFailure_;
  std::vector<SwitchReport> switchProblems_;
};

}  // namespace dravik::cli
