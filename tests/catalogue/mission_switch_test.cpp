#include "catalogue/mission_switch.h"

#include <gtest/gtest.h>

#include <set>

#include "support/faulty_file.h"
#include "support/pff_builder.h"
#include "support/recording_window.h"

namespace dravik {
namespace {

using test::Bytes;
using test::PffBuilder;
using test::RecordingWindow;

std::vector<std::size_t> Offsets(std::uint64_t d, std::initializer_list<int> at) {
  std::vector<std::size_t> out;
  for (int x : at) out.push_back(static_cast<std::size_t>(d + x));
  return out;
}

class MissionSwitch : public ::testing::Test {
protected:
  void Open(const PffBuilder& b) {
    builder = b;
    original = b.Build();
    workspace.archivePath = dir.Write("missions.pff", original);
    ASSERT_TRUE(OpenPffAndGetFileDescription(workspace.archivePath, workspace, window));
  }
  Bytes OnDisk() const { return test::ReadBytes(workspace.archivePath); }

  test::TempDir dir;
  PffBuilder builder;
  Bytes original;
  MissionWorkspace workspace;
  RecordingWindow window;
};

TEST_F(MissionSwitch, DisableWritesOnlyTheMagicAndMovesTheMask) {
  PffBuilder b;
  b.AddMission("KEEP.BMS", "BMS", "untouched", 0x00, 0x02);
  b.AddMission("MOVE.BMS", "bms", "lower-case magic", 0x80, 0x01);
  Open(b);
  const std::uint64_t d = builder.DataOffset(1);
  window.selected[0] = 1;
  DisableSelected(workspace, window);

  const Bytes after = OnDisk();
  EXPECT_EQ(test::DifferingOffsets(original, after), Offsets(d, {0, 1, 2, 122, 123, 126, 127}));
  EXPECT_EQ(std::string(after.begin() + d, after.begin() + d + 3), "Qel");
  EXPECT_EQ(after[d + 122], 0);
  EXPECT_EQ(after[d + 123], 0);
  EXPECT_EQ(after[d + 126], 0x80);
  EXPECT_EQ(after[d + 127], 0x01);
  ASSERT_EQ(workspace.catalogue.DisabledCount(), 1u);
  EXPECT_EQ(workspace.catalogue.disabled[0].typeDigits, "71");
  EXPECT_EQ(window.selected[1], 0);  // the first disabled line is selected afterwards
  EXPECT_TRUE(window.enabled);
  EXPECT_TRUE(window.messages.empty());
}

TEST_F(MissionSwitch, EnableWritesBmsAndARoundTripRestoresTheMask) {
  PffBuilder b;
  b.AddMission("ROUND.BMS", "BMS", "round trip", 0x90, 0x22);
  b.AddMission("OFF.BMS", "qel", "lower-case disabled", 0x80, 0x10);
  Open(b);
  const std::uint64_t round = builder.DataOffset(0);
  const std::uint64_t off = builder.DataOffset(1);

  window.selected[1] = 0;  // OFF.BMS
  EnableSelected(workspace, window);
  Bytes after = OnDisk();
  EXPECT_EQ(test::DifferingOffsets(original, after), Offsets(off, {0, 1, 2, 122, 123, 126, 127}));
  EXPECT_EQ(std::string(after.begin() + off, after.begin() + off + 3), "BMS");
  EXPECT_EQ(after[off + 123], 0x10);
  EXPECT_EQ(after[off + 127], 0);
  EXPECT_EQ(window.selected[0], 0);
  EXPECT_EQ(workspace.catalogue.EnabledCount(), 2u);

  // ROUND.BMS is line 0 of the enabled list: disable it, then enable it again.
  const Bytes beforeRound = OnDisk();
  window.selected[0] = 0;
  DisableSelected(workspace, window);
  window.selected[1] = 0;
  EnableSelected(workspace, window);
  after = OnDisk();
  std::vector<std::size_t> changed = test::DifferingOffsets(beforeRound, after);
  // Only 126-127 may differ, and only if they held something before.
  for (std::size_t at : changed) EXPECT_TRUE(at == round + 126 || at == round + 127) << at;
  EXPECT_EQ(after[round + 122], 0x90);
  EXPECT_EQ(after[round + 123], 0x22);
  EXPECT_EQ(after[round + 126], 0);
  EXPECT_EQ(after[round + 127], 0);
}

TEST_F(MissionSwitch, WritesInTheOrderOfThePatch) {
  PffBuilder b;
  b.AddMission("A.BMS", "BMS", "a", 0x80, 0x34);
  Open(b);
  const std::uint64_t d = builder.DataOffset(0);
  test::FaultPlan plan;
  workspace.opener = plan.Opener();
  window.selected[0] = 0;
  DisableSelected(workspace, window);
  std::vector<std::string> writes;
  for (const std::string& line : plan.log)
    if (line.rfind("write", 0) == 0) writes.push_back(line);
  const auto at = [&](int x, int n) { return "write " + std::to_string(d + x) + "+" + std::to_string(n); };
  EXPECT_EQ(writes, (std::vector<std::string>{at(0, 3), at(122, 1), at(123, 1), at(126, 1), at(127, 1)}));
  EXPECT_EQ(std::count(plan.log.begin(), plan.log.end(), "flush"), 1);
}

TEST_F(MissionSwitch, DoesNothingWithoutLinesOrSelection) {
  PffBuilder b;
  b.AddMission("A.BMS", "BMS", "a", 0, 1);
  Open(b);
  test::FaultPlan plan;
  workspace.opener = plan.Opener();
  window.events.clear();

  DisableSelected(workspace, window);  // lines, none selected
  EnableSelected(workspace, window);   // no lines
  EnableAllOnList(workspace, window);  // no lines
  window.selected[1] = 0;              // a stale selection in an empty list
  EnableSelected(workspace, window);
  EXPECT_EQ(plan.Count(test::FaultPlan::Op::Open), 0);
  EXPECT_TRUE(window.events.empty());
  EXPECT_EQ(OnDisk(), original);
}

TEST_F(MissionSwitch, AllOnListSwitchesOnlyListedMissionsAndSkipsChangedOnes) {
  PffBuilder b;
  b.AddMission("COOP.BMS", "BMS", "", 0x00, 0x01);
  b.AddMission("DM.BMS", "BMS", "", 0x00, 0x02);  // hidden by Show Only Cooperative
  b.AddMission("COOP2.BMS", "BMS", "", 0x00, 0x01);
  b.AddMission("COOP3.BMS", "BMS", "", 0x00, 0x01);
  workspace.filter = {true, FilterMode::ShowOnly};
  window.boxes[0] = 1;
  Open(b);
  ASSERT_EQ(workspace.catalogue.EnabledCount(), 3u);

  // Another program changes COOP2.BMS after the scan.
  Bytes changed = original;
  changed[builder.DataOffset(2)] = 'X';
  test::WriteBytes(workspace.archivePath, changed);

  DisableAllOnList(workspace, window);
  const Bytes after = OnDisk();
  std::set<std::size_t> allowed;
  for (std::size_t i : {0u, 3u})
    for (std::size_t at : Offsets(builder.DataOffset(i), {0, 1, 2, 122, 123, 126, 127})) allowed.insert(at);
  for (std::size_t at : test::DifferingOffsets(changed, after)) EXPECT_TRUE(allowed.count(at)) << at;
  for (std::size_t i : {0u, 3u}) {
    const std::size_t d = builder.DataOffset(i);
    EXPECT_EQ(std::string(after.begin() + d, after.begin() + d + 3), "Qel");
    EXPECT_EQ(after[d + 127], 0x01);
  }
  EXPECT_EQ(after[builder.DataOffset(1)], 'B');  // hidden by the filter
  EXPECT_EQ(window.selected[1], -1);  // no selection step
  EXPECT_TRUE(window.messages.empty());

  EnableAllOnList(workspace, window);
  EXPECT_EQ(OnDisk(), changed);  // a disable-enable round trip of zero-filled 126-127
}

TEST_F(MissionSwitch, RefusesHeadersThatWouldTouchOtherData) {
  PffBuilder b;
  b.AddMission("GOOD.BMS", "BMS", "fine", 0x80, 0x01);
  b.AddMission("SHORT.BMS", "BMS", "only 60 bytes", 0, 1, 128);
  b.AddFile("NEXT.DAT", Bytes(200, 0x77));
  b.AddMission("LAST.BMS", "BMS", "runs past the end", 0, 1, 128);
  Open(b);
  // Shrink SHORT.BMS to 60 bytes by pointing NEXT.DAT into it, and make
  // LAST.BMS overlap the directory.
  Bytes bytes = original;
  const std::uint32_t dir0 = builder.DirectoryOffset();
  test::PutLong(bytes, dir0 + 32 * 2 + 4, builder.DataOffset(1) + 60);
  test::PutLong(bytes, dir0 + 32 * 3 + 4, dir0 - 124);
  test::WriteBytes(workspace.archivePath, bytes);
  ASSERT_TRUE(OpenPffAndGetFileDescription(workspace.archivePath, workspace, window));
  ASSERT_EQ(workspace.catalogue.EnabledCount(), 2u);  // LAST.BMS now reads as neither

  // Put a BMS magic where LAST.BMS now points, so that it is listed.
  bytes[dir0 - 124] = 'B'; bytes[dir0 - 123] = 'M'; bytes[dir0 - 122] = 'S';
  test::WriteBytes(workspace.archivePath, bytes);
  ASSERT_TRUE(OpenPffAndGetFileDescription(workspace.archivePath, workspace, window));
  ASSERT_EQ(workspace.catalogue.EnabledCount(), 3u);

  DisableAllOnList(workspace, window);
  const Bytes after = OnDisk();
  EXPECT_EQ(test::DifferingOffsets(bytes, after),
            Offsets(builder.DataOffset(0), {0, 1, 2, 122, 123, 126, 127}));
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_NE(window.messages[0].find("SHORT.BMS: its header would overlap the data of another packed file"), std::string::npos);
  EXPECT_NE(window.messages[0].find("LAST.BMS: its header would overlap the archive's directory"), std::string::npos);
  EXPECT_EQ(window.messages[0].find("GOOD.BMS"), std::string::npos);
}

TEST(PatchGuard, ChecksTheWholeHeaderAgainstTheArchive) {
  PffBuilder b;
  b.AddFile("A.DAT", Bytes(300, 0));
  b.AddFile("B.DAT", Bytes(300, 0));
  const Bytes bytes = b.Build();
  test::TempDir dir;
  ArchiveFile file(dir.Write("g.pff", bytes), OpenMode::ReadOnly);
  const PatchGuard guard(file);
  const std::uint64_t a = b.DataOffset(0), next = b.DataOffset(1), directory = b.DirectoryOffset();
  struct Case { std::uint64_t d; const char* why; };
  const Case cases[] = {
      {a, nullptr},
      {next - 128, nullptr},
      {next - 127, "another packed file"},
      {next, nullptr},
      {directory - 128, nullptr},
      {directory - 127, "directory"},
      {0, "archive's header"},
      {19, "archive's header"},
      {bytes.size() - 100, "end of the archive"},
      {0xFFFFFFFFu, "end of the archive"},
  };
  for (const Case& c : cases) {
    const auto why = guard.Refusal(c.d);
    if (!c.why)
      EXPECT_FALSE(why) << c.d << ": " << why.value_or("");
    else
      EXPECT_NE(why.value_or("").find(c.why), std::string::npos) << c.d << ": " << why.value_or("none");
  }
}

TEST_F(MissionSwitch, AnArchiveThatCannotBeWrittenIsReportedAndLeftAlone) {
  PffBuilder b;
  b.AddMission("A.BMS", "BMS", "a", 0, 1);
  Open(b);
  test::FaultPlan plan;
  plan.failOp = test::FaultPlan::Op::Open;
  plan.failAt = 0;
  plan.reason = "Read-only file system";
  workspace.opener = plan.Opener();
  window.events.clear();
  window.selected[0] = 0;
  DisableSelected(workspace, window);
  EXPECT_EQ(OnDisk(), original);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_NE(window.messages[0].find(PathText(workspace.archivePath)), std::string::npos);
  EXPECT_NE(window.messages[0].find("Read-only file system"), std::string::npos);
  EXPECT_EQ(window.events, (std::vector<std::string>{"disable", "enable", "message"}));
  EXPECT_EQ(window.lines[0].size(), 1u);  // the lists still show the file
}

TEST_F(MissionSwitch, StopsAtTheFirstFailedWriteOrFlushAndShowsTheFileAsItIs) {
  PffBuilder b;
  for (int i = 0; i < 3; ++i) b.AddMission("M" + std::to_string(i) + ".BMS", "BMS", "", 0, 1);
  Open(b);
  struct Case { test::FaultPlan::Op op; int at; int missionsPatched; };
  const Case cases[] = {
      {test::FaultPlan::Op::Write, 0, 0},   // the first magic
      {test::FaultPlan::Op::Write, 5, 1},   // the second mission's magic
      {test::FaultPlan::Op::Flush, 0, 3},   // everything written, not saved
      {test::FaultPlan::Op::Close, 0, 3},
  };
  for (const Case& c : cases) {
    test::WriteBytes(workspace.archivePath, original);
    workspace.opener = OpenSystemFile;
    ASSERT_TRUE(OpenPffAndGetFileDescription(workspace.archivePath, workspace, window));
    test::FaultPlan plan;
    plan.failOp = c.op;
    plan.failAt = c.at;
    workspace.opener = plan.Opener();
    window = RecordingWindow{};
    window.lines[0] = std::vector<std::string>(3, "line");
    DisableAllOnList(workspace, window);

    ASSERT_GE(window.messages.size(), 1u);
    EXPECT_NE(window.messages[0].find("Input/output error"), std::string::npos);
    // Nothing is written after the failed call.
    const auto failed = std::find_if(plan.log.begin(), plan.log.end(),
                                     [](const std::string& s) { return s.find("FAILED") != std::string::npos; });
    ASSERT_NE(failed, plan.log.end());
    EXPECT_TRUE(std::none_of(failed + 1, plan.log.end(),
                             [](const std::string& s) { return s.rfind("write", 0) == 0; }));
    EXPECT_TRUE(window.enabled);
    // The rescan shows what is on disk.
    EXPECT_EQ(window.lines[1].size(), static_cast<std::size_t>(c.missionsPatched));
  }
}

}  // namespace
}  // namespace dravik
