#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/mission_window.h"

namespace dravik::cli {

// The command line's stand-in for the main window: there is nothing to draw
// or pump, the filter's ticks come from the command line, list lines are kept
// to print, and reports are kept for the command to word and to pick its exit
// status from.
class CollectingWindow final : public MissionWindow {
public:
  explicit CollectingWindow(std::array<int, 9> ticks = {}) : ticks_(ticks) {}

  const std::vector<std::string>& Lines(MissionList list) const { return lines_[Index(list)]; }
  const std::optional<ScanFailure>& ScanFailed() const { return scanFailure_; }
  const std::vector<SwitchReport>& SwitchProblems() const { return switchProblems_; }

  void SetWindowEnabled(bool) override {}
  void ClearList(MissionList list) override { lines_[Index(list)].clear(); }
  void AppendLine(MissionList list, const std::string& line) override {
    lines_[Index(list)].push_back(line);
  }
  int LineCount(MissionList list) override { return static_cast<int>(lines_[Index(list)].size()); }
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
  std::array<std::vector<std::string>, 2> lines_;
  std::optional<ScanFailure> scanFailure_;
  std::vector<SwitchReport> switchProblems_;
};

}  // namespace dravik::cli
