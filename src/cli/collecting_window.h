#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "catalogue/mission_window.h"

namespace dravik::cli {

// The command line's stand-in for the main window during a scan: there is
// nothing to draw or pump, the filter's ticks come from the command line, and
// a scan failure is kept for the command to word, and an interrupted switch
// put back on the way is handed on at once, before any mission is listed. The tool switches through
// SwitchMissions itself and reads its report, so the window's switching commands never run against
// this.
class CollectingWindow final : public MissionWindow {
public:
  using Recovered = std::function<void(const RecoveryReport&)>;
  explicit CollectingWindow(std::array<int, 9> ticks = {}, Recovered recovered = {})
      : ticks_(ticks), recovered_(std::move(recovered)) {}

  const std::optional<ScanFailure>& ScanFailed() const { return scanFailure_; }

  void SetWindowEnabled(bool) override {}
  void ClearList(MissionList list) override { lines_[Index(list)] = 0; }
  void AppendLine(MissionList list, const std::string&) override { ++lines_[Index(list)]; }
  int LineCount(MissionList list) override { return lines_[Index(list)]; }
  int SelectedIndex(MissionList) override { return -1; }
  void SelectLine(MissionList, int) override {}
  int CheckBoxValue(int index) override {
    return index >= 0 && index < 9 ? ticks_[static_cast<std::size_t>(index)] : 0;
  }
  void ReportScanFailure(const ScanFailure& failure) override { scanFailure_ = failure; }
  void ReportSwitchProblems(const SwitchReport&) override {}
  void ReportRecovery(const RecoveryReport& report) override {
    if (recovered_) recovered_(report);
  }
  void PumpEvents() override {}

private:
  static std::size_t Index(MissionList list) { return list == MissionList::Enabled ? 0 : 1; }

  std::array<int, 9> ticks_;
  std::array<int, 2> lines_{};
  std::optional<ScanFailure> scanFailure_;
  Recovered recovered_;
};

}  // namespace dravik::cli
