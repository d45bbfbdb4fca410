// Every call to the file that a command makes, failed in turn: the command
// must stop there, put back what its batch wrote, say so once, and leave the
// window usable and honest.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_switch.h"
#include "catalogue/window_commands.h"
#include "support/faulty_file.h"
#include "support/pff_builder.h"
#include "support/recording_window.h"
#include "support/scan_checks.h"

namespace dravik {
namespace {

using test::Bytes;
using test::FaultPlan;
using test::PffBuilder;
using test::RecordingWindow;
using Op = FaultPlan::Op;

enum class Command { Scan, DisableSelected, EnableSelected, DisableAll, EnableAll };

struct CommandCase {
  const char* name;
  Command command;
  int enabledLine;   // selected line of List1 before the command, -1 for none
  int disabledLine;  // selected line of List2
};

const CommandCase kCommands[] = {
    {"scan", Command::Scan, -1, -1},
    {"DisableSelected", Command::DisableSelected, 1, -1},
    {"EnableSelected", Command::EnableSelected, -1, 0},
    {"DisableAllOnList", Command::DisableAll, -1, -1},
    {"EnableAllOnList", Command::EnableAll, -1, -1},
};

struct OpCase {
  Op op;
  const char* name;
};

const OpCase kOps[] = {{Op::Open, "open"},   {Op::Size, "size"},   {Op::Read, "read"},
                       {Op::Write, "write"}, {Op::Flush, "flush"}, {Op::Close, "close"}};

constexpr const char* kReason = "Injected fault: the disk said no";

void RunCommand(Command command, MissionWorkspace& workspace, RecordingWindow& window) {
  switch (command) {
    case Command::Scan:
      OpenPffAndGetFileDescription(workspace.archivePath, workspace, window);
      break;
    case Command::DisableSelected: DisableSelected(workspace, window); break;
    case Command::EnableSelected: EnableSelected(workspace, window); break;
    case Command::DisableAll: DisableAllOnList(workspace, window); break;
    case Command::EnableAll: EnableAllOnList(workspace, window); break;
  }
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

class InjectedFaults : public ::testing::Test {
protected:
  void SetUp() override {
    // Missions far enough apart that the scan and the switches read several
    // blocks, in both states and both letter cases, and one file that is no mission.
    builder.AddMission("ALPHA.BMS", "BMS", "Alpha", 0x80, 0x01, 3000);
    builder.AddMission("BRAVO.BMS", "Qel", "Bravo", 0x00, 0x22, 3000);
    builder.AddFile("TERRAIN.TER", Bytes(5000, 0x33));
    builder.AddMission("CHARLIE.BMS", "bms", "Charlie", 0x00, 0x08, 3000);
    builder.AddMission("DELTA.BMS", "qel", "Delta", 0x90, 0x04, 3000);
    builder.AddMission("ECHO.BMS", "BMS", "Echo", 0x00, 0x40, 3000);
    original = builder.Build();
    workspace.archivePath = dir.Path() / "fault missions.pff";
  }

  // The state the main window is in before the command: the archive as it
  // was, scanned without faults, and the command's lines selected.
  void Prepare(const CommandCase& c) {
    test::WriteBytes(workspace.archivePath, original);
    workspace.opener = OpenSystemFile;
    window = RecordingWindow{};
    ASSERT_TRUE(OpenPffAndGetFileDescription(workspace.archivePath, workspace, window));
    ASSERT_FALSE(window.lines[0].empty() && window.lines[1].empty());
    window.selected = {c.enabledLine, c.disabledLine};
    window.events.clear();
  }

  test::TempDir dir;
  PffBuilder builder;
  Bytes original;
  MissionWorkspace workspace;
  RecordingWindow window;
};

TEST_F(InjectedFaults, EachFailedCallStopsTheCommandAndIsReportedOnce) {
  std::set<Op> kindsInjected;
  for (const CommandCase& c : kCommands) {
    SCOPED_TRACE(c.name);
    // A run without faults tells how many calls of each kind the command reaches.
    Prepare(c);
    ASSERT_EQ(window.lines[0].size(), 3u);
    ASSERT_EQ(window.lines[1].size(), 2u);
    FaultPlan clean;
    workspace.opener = clean.Opener();
    RunCommand(c.command, workspace, window);
    ASSERT_EQ(window.Reports(), 0u);
    ASSERT_EQ(clean.liveHandles, 0);
    const Bytes switched = test::ReadBytes(workspace.archivePath);
    if (c.command != Command::Scan) {
      ASSERT_FALSE(clean.writes.empty());
    }

    for (const OpCase& op : kOps) {
      for (int k = 0; k < clean.Count(op.op); ++k) {
        SCOPED_TRACE(std::string(op.name) + " #" + std::to_string(k));
        Prepare(c);
        FaultPlan plan;
        plan.failOp = op.op;
        plan.failAt = k;
        plan.reason = kReason;
        workspace.opener = plan.Opener();
        RunCommand(c.command, workspace, window);
        kindsInjected.insert(op.op);

        const auto failed = std::find_if(
            plan.log.begin(), plan.log.end(),
            [](const std::string& s) { return s.find("FAILED") != std::string::npos; });
        ASSERT_NE(failed, plan.log.end());
        // Which opening the failure belongs to: the switch's own, or a scan's.
        auto opening = failed;
        while (!StartsWith(*opening, "open")) --opening;
        const bool inSwitch = StartsWith(*opening, "open rw");

        // All or nothing: the batch's writes are put back, unless the
        // failure came once it was already whole on disk (reading it back,
        // closing the file, or the rescan after it). Until then the file saw
        // the clean run's first writes and no other.
        const bool durable = std::find(opening, failed, std::string("flush")) != failed;
        const Bytes after = test::ReadBytes(workspace.archivePath);
        if (inSwitch && op.op != Op::Close && !durable)
          EXPECT_EQ(after, original);
        else
          EXPECT_EQ(after, switched);
        const std::size_t beforeFailure = static_cast<std::size_t>(std::count_if(
            plan.log.begin(), failed, [](const std::string& s) { return StartsWith(s, "write"); }));
        EXPECT_TRUE(std::equal(plan.writes.begin(),
                               plan.writes.begin() + static_cast<std::ptrdiff_t>(beforeFailure),
                               clean.writes.begin()));
        // After the failed call the file is put back and closed, and only a
        // rescan (which never writes) may open it again.
        auto next = std::find_if(failed + 1, plan.log.end(),
                                 [](const std::string& s) { return StartsWith(s, "open"); });
        if (next != plan.log.end()) {
          EXPECT_TRUE(inSwitch) << "a failed scan went on with " << *next;
          EXPECT_EQ(*next, "open ro");
          EXPECT_TRUE(std::none_of(next, plan.log.end(),
                                   [](const std::string& s) { return StartsWith(s, "write"); }));
        }
        EXPECT_EQ(plan.liveHandles, 0) << "the file was left open";

        // One report, with the path and the reason, once the window takes input again.
        ASSERT_EQ(window.Reports(), 1u);
        const std::optional<FileFailure> failure = window.switchReports.empty()
                                                       ? window.scanFailures[0].file
                                                       : window.switchReports[0].failure;
        ASSERT_TRUE(failure);
        EXPECT_EQ(window.switchReports.size(), inSwitch ? 1u : 0u);
        EXPECT_EQ(failure->path, workspace.archivePath);
        EXPECT_EQ(failure->systemReason, kReason);
        EXPECT_TRUE(window.enabled);
        EXPECT_EQ(std::count(window.events.begin(), window.events.end(), "report while disabled"),
                  0);

        // The lists show entry n on line n, and either what is on disk or,
        // after a scan that failed, nothing at all.
        EXPECT_TRUE(test::ListsMirrorCatalogue(window, workspace.catalogue));
        if (inSwitch) {
          EXPECT_EQ(window.lines, test::LinesOnDisk(workspace.archivePath));
        } else {
          EXPECT_TRUE(window.lines[0].empty() && window.lines[1].empty());
        }
        // And the next Refresh shows the file as it is.
        workspace.opener = OpenSystemFile;
        ASSERT_TRUE(OpenPffAndGetFileDescription(workspace.archivePath, workspace, window));
        EXPECT_EQ(window.lines, test::LinesOnDisk(workspace.archivePath));
      }
    }
  }
  // Every kind of call was reached by some command, so none went untested.
  EXPECT_EQ(kindsInjected.size(), std::size(kOps));
}

// A failed write may still have changed the bytes it was given (a torn
// write): the command must not go on as though it had not, and must put the
// mission back whole.
TEST_F(InjectedFaults, ATornWriteIsPutBackAndNotFollowedByMore) {
  PffBuilder b;
  b.AddMission("A.BMS", "BMS", "a", 0x80, 0x01);
  b.AddMission("B.BMS", "BMS", "b", 0x00, 0x02);
  original = b.Build();
  const CommandCase all{"DisableAllOnList", Command::DisableAll, -1, -1};
  FaultPlan clean;
  Prepare(all);
  workspace.opener = clean.Opener();
  RunCommand(all.command, workspace, window);
  for (int k = 0; k < clean.Count(Op::Write); ++k) {
    SCOPED_TRACE("write #" + std::to_string(k));
    Prepare(all);
    FaultPlan plan;
    plan.failOp = Op::Write;
    plan.failAt = k;
    plan.tearFailedWrite = true;
    workspace.opener = plan.Opener();
    RunCommand(all.command, workspace, window);
    // The torn write reached the file; no other write of the batch did, and
    // what the batch wrote was put back.
    ASSERT_GE(plan.writes.size(), static_cast<std::size_t>(k) + 1);
    EXPECT_TRUE(std::equal(plan.writes.begin(), plan.writes.begin() + k + 1, clean.writes.begin()));
    EXPECT_EQ(test::ReadBytes(workspace.archivePath), original);
    ASSERT_EQ(window.switchReports.size(), 1u);
    EXPECT_TRUE(window.switchReports[0].failure);
    EXPECT_TRUE(window.switchReports[0].rolledBack);
    EXPECT_TRUE(window.switchReports[0].switched.empty());
    EXPECT_TRUE(window.enabled);
    EXPECT_EQ(window.lines, test::LinesOnDisk(workspace.archivePath));
  }
}

}  // namespace
}  // namespace dravik
