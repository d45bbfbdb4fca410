#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/mission_window.h"

namespace dravik::cli {

// Takes the list lines as the scan finds them, which is in directory order
// across both lists.
class LineSink {
public:
  virtual void Clear() = 0;  // the lists were emptied: drop what is not out yet
  virtual void Line(MissionList list, const std::string& line) = 0;

protected:
  ~LineSink() = default;
};

// The command line's stand-in for the main window: there is nothing to draw
// or pump, the filter's ticks come from the command line, and reports are kept
// for the command to word and to pick its exit status from. Lines go to the
// sink, if any; only their number is kept, since line n of a list is the
// display line of catalogue entry n.
class CollectingWindow final : public MissionWindow {
public:
  explicit CollectingWindow(std::array<int, 9> ticks = {}, LineSink* sink = nullptr)
      : ticks_(ticks), sink_(sink) {}

  std::size_t LineCount(MissionList list) const { return lines_[Index(list)]; }
  const std::optional<ScanFailure>& ScanFailed() const { return scanFailure_; }
  const std::vector<SwitchReport>& SwitchProblems() const { return switchProblems_; }

  void SetWindowEnabled(bool) override {}
  void ClearList(MissionList list) override {
    lines_[Index(list)] = 0;
    if (sink_) sink_->Clear();
  }
  void AppendLine(MissionList list, const std::string& line) override {
    ++lines_[Index(list)];
    if (sink_) sink_->Line(list, line);
  }
  int LineCount(MissionList list) override { return static_cast<int>(lines_[Index(list)]); }
  int SelectedIndex(MissionList) override { return -1; }
  void SelectLine(MissionList, int) override {}
  int CheckBoxValue(int index) override {
    return index >= 0 && index < 9 ? ticks_[static_cast<std::size_t>(index)] : 0;
  }
  void ReportScanFailure(const ScanFailure& failure) override { scanFailure_ = failure; }
  void ReportSwitchProblems(const SwitchReport& report) override {
    switchProblems_.push_back(report);
  }
  void ReportRecovery(const RecoveryReport& report) override { recoveries_.push_back(report); }
  const std::vector<RecoveryReport>& Recoveries() const { return recoveries_; }
  void PumpEvents() override {}

private:
  static std::size_t Index(MissionList list) { return list == MissionList::Enabled ? 0 : 1; }

  std::array<int, 9> ticks_;
  LineSink* sink_;
  std::array<std::size_t, 2> lines_{};
  std::optional<ScanFailure> scanFailure_;
  std::vector<SwitchReport> switchProblems_;
  std::vector<RecoveryReport> recoveries_;
};

}  // namespace dravik::cli
