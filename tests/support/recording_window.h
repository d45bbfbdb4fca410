/*
 * Implements the main window's interface in memory, so that code driving a MissionWindow can run
 * without a screen. Calls that change the window update its plain public state and append a short
 * entry to events, in call order. A test sets boxes or selected beforehand and reads the lines,
 * the reports and the order of events afterwards.
 */
#pragma once

#include <array>
#include <string>
#include <vector>

#include "catalogue/mission_window.h"

namespace dravik::test {

// A stand-in main window that keeps list lines and records what was done to it.
class RecordingWindow final : public MissionWindow {
public:
  // Element 0 belongs to MissionList::Enabled and element 1 to the other list, while events call
  // them "1" and "2".
  std::array<std::vector<std::string>, 2> lines;
  std::array<int, 2> selected{-1, -1};
  std::array<int, 9> boxes{};
  std::vector<ScanFailure> scanFailures;
  std::vector<SwitchReport> switchReports;
  std::vector<std::string> events;  // "disable", "enable", "clear 1", "append 2", "report", ...
  bool enabled = true;
  int pumps = 0;
  bool recordPumps = false;

  std::vector<std::string>& List(MissionList list) { return lines[Index(list)]; }

  void SetWindowEnabled(bool on) override {
    enabled = on;
    events.push_back(on ? "enable" : "disable");
  }
  void ClearList(MissionList list) override {
    List(list).clear();
    // An emptied list has no line left to select, so the old index must not survive.
    selected[Index(list)] = -1;
    events.push_back("clear " + Name(list));
  }
  void AppendLine(MissionList list, const std::string& line) override {
    List(list).push_back(line);
    events.push_back("append " + Name(list));
  }
  int LineCount(MissionList list) override { return static_cast<int>(List(list).size()); }
  int SelectedIndex(MissionList list) override { return selected[Index(list)]; }
  void SelectLine(MissionList list, int index) override {
    selected[Index(list)] = index;
    events.push_back("select " + Name(list) + " " + std::to_string(index));
  }
  // at() throws std::out_of_range for an index outside 0 to 8.
  int CheckBoxValue(int index) override { return boxes.at(static_cast<std::size_t>(index)); }
  void ReportScanFailure(const ScanFailure& failure) override {
    scanFailures.push_back(failure);
    // The entry keeps the enabled state at the moment of the report, which a later
    // SetWindowEnabled would hide.
    events.push_back(enabled ? "report" : "report while disabled");
  }
  void ReportSwitchProblems(const SwitchReport& report) override {
    switchReports.push_back(report);
    events.push_back(enabled ? "report" : "report while disabled");
  }
  void ReportRecovery(const RecoveryReport& report) override {
    recoveries.push_back(report);
    events.push_back(enabled ? "recovery" : "recovery while disabled");
  }
  std::vector<RecoveryReport> recoveries;
  // Recoveries are not counted here; they have their own list and event.
  std::size_t Reports() const { return scanFailures.size() + switchReports.size(); }
  void PumpEvents() override {
    ++pumps;
    if (recordPumps) events.push_back("pump");
  }

private:
  static std::size_t Index(MissionList list) { return list == MissionList::Enabled ? 0 : 1; }
  static std::string Name(MissionList list) { return list == MissionList::Enabled ? "1" : "2"; }
};

}  // namespace dravik::test
