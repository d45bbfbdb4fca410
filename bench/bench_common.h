#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/mission_window.h"

// What the benchmark programs share besides their archives.
namespace dravik::bench {

// The middle of the figures (of an odd number of runs).
inline double Median(std::vector<double> times) {
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2),
                   times.end());
  return times[times.size() / 2];
}

// A window that shows nothing: the scan alone is measured. A failed scan is
// said on stderr, since its figure would mean nothing.
class QuietWindow final : public MissionWindow {
public:
  void SetWindowEnabled(bool) override {}
  void ClearList(MissionList) override {}
  void AppendLine(MissionList, const std::string&) override {}
  int LineCount(MissionList) override { return 0; }
  int SelectedIndex(MissionList) override { return -1; }
  void SelectLine(MissionList, int) override {}
  int CheckBoxValue(int) override { return 0; }
  void ReportScanFailure(const ScanFailure&) override { std::fprintf(stderr, "scan failed\n"); }
  void ReportSwitchProblems(const SwitchReport&) override {}
  void ReportRecovery(const RecoveryReport&) override {}
  void PumpEvents() override {}
};

}  // namespace dravik::bench
