#include "catalogue/mission_switch.h"
#include "catalogue/window_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "catalogue/archive_lock.h"
#include "catalogue/switch_guard.h"

#include "support/faulty_file.h"
#include "support/pff_builder.h"
#include "support/recording_window.h"

namespace dravik {
namespace {

using test::Bytes;
using test::PffBuilder;
using test::RecordingWindow;

// Turns positions within a mission header into file offsets for a header at d. Positions 0-2 are
// the magic, 122-123 the type mask of an enabled mission and 126-127 the mask of a disabled one.
// The order of the list is kept, so it must ascend where the result is compared with
// DifferingOffsets.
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
  // A disable of every enabled mission the last scan listed.
  std::vector<SwitchTarget> DisableEveryEnabled() const {
    std::vector<SwitchTarget> targets;
    for (const MissionEntry& e : workspace.catalogue.enabled)
      targets.push_back({&e, SwitchDirection::Disable});
    return targets;
  }
  // A dry run of the targets on the archive as bytes make it: nothing is written.
  SwitchReport DryRunOn(const Bytes& bytes, std::span<const SwitchTarget> targets) {
    test::WriteBytes(workspace.archivePath, bytes);
    return SwitchMissions(workspace.archivePath, workspace.catalogue.file, targets,
                          OpenSystemFile, {true, nullptr, kLockPatience, nullptr, nullptr, {}});
  }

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
  // The exact list holds because all seven bytes really change: no letter of "bms" equals its
  // counterpart in "Qel", and both mask bytes are non-zero. A zero mask byte would drop out of the
  // differences at its old and its new place.
  EXPECT_EQ(test::DifferingOffsets(original, after), Offsets(d, {0, 1, 2, 122, 123, 126, 127}));
  EXPECT_EQ(std::string(after.begin() + d, after.begin() + d + 3), "Qel");
  EXPECT_EQ(after[d + 122], 0);
  EXPECT_EQ(after[d + 123], 0);
  EXPECT_EQ(after[d + 126], 0x80);
  EXPECT_EQ(after[d + 127], 0x01);
  ASSERT_EQ(workspace.catalogue.DisabledCount(), 1u);
  // The mask 80 01 gives the digits "71" from its new place too, so the type survives the move.
  EXPECT_EQ(workspace.catalogue.disabled[0].typeDigits, "71");
  EXPECT_EQ(window.selected[1], 0);  // the first disabled line is selected afterwards
  EXPECT_TRUE(window.enabled);
  EXPECT_EQ(window.Reports(), 0u);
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
  // OFF.BMS is enabled by now, so ROUND.BMS is alone in the disabled list.
  window.selected[1] = 0;
  EnableSelected(workspace, window);
  after = OnDisk();
  // The magic comes back byte for byte because ROUND.BMS began with upper-case "BMS". Enabling
  // writes that spelling whatever stood there, so a mission that started as "bms" would differ in
  // its magic after the same round trip.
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
  // Put in place after the scan, so the plan's log starts with the command.
  workspace.opener = plan.Opener();
  window.selected[0] = 0;
  DisableSelected(workspace, window);
  std::vector<std::string> writes;
  for (const std::string& line : plan.log)
    if (line.rfind("write", 0) == 0) writes.push_back(line);
  // Builds a log line from a header position and a length: with d = 1000, at(122, 2) is "write
  // 1122+2".
  const auto at = [&](int x, int n) {
    return "write " + std::to_string(d + x) + "+" + std::to_string(n);
  };
  // The magic, then the zeros over the old place, then the mask at the new one.
  EXPECT_EQ(writes, (std::vector<std::string>{at(0, 3), at(122, 2), at(126, 2)}));
  // One flush covers the three writes.
  EXPECT_EQ(std::count(plan.log.begin(), plan.log.end(), "flush"), 1);
}

TEST_F(MissionSwitch, DoesNothingWithoutLinesOrSelection) {
  PffBuilder b;
  b.AddMission("A.BMS", "BMS", "a", 0, 1);
  Open(b);
  test::FaultPlan plan;
  workspace.opener = plan.Opener();
  // Drops what the scan recorded, so that any event found below comes from the commands.
  window.events.clear();

  DisableSelected(workspace, window);  // lines, none selected
  EnableSelected(workspace, window);   // no lines
  EnableAllOnList(workspace, window);  // no lines
  window.selected[1] = 0;              // a stale selection in an empty list
  EnableSelected(workspace, window);
  // The commands give up before opening the archive, and the empty event list shows that they do
  // not even disable and re-enable the window.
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
  // Has to be set before Open, since the scan applies the filter and the "all on list" commands
  // take their missions from the lists it fills.
  workspace.filter = {true, FilterMode::ShowOnly};
  window.boxes[0] = 1;
  Open(b);
  ASSERT_EQ(workspace.catalogue.EnabledCount(), 3u);

  // Another program changes COOP2.BMS after the scan.
  Bytes changed = original;
  // The magic now reads "XMS", neither enabled nor disabled, while the catalogue still lists
  // COOP2.BMS as enabled.
  changed[builder.DataOffset(2)] = 'X';
  test::WriteBytes(workspace.archivePath, changed);

  DisableAllOnList(workspace, window);
  const Bytes after = OnDisk();
  // A set of permitted offsets and not an exact list: the first mask byte is 0x00 here, so
  // positions 122 and 126 are written without changing.
  std::set<std::size_t> allowed;
  for (std::size_t i : {0u, 3u})
    for (std::size_t at : Offsets(builder.DataOffset(i), {0, 1, 2, 122, 123, 126, 127}))
      allowed.insert(at);
  // Compared with the changed bytes, not the original, so the other program's 'X' is part of the
  // starting state.
  for (std::size_t at : test::DifferingOffsets(changed, after))
    EXPECT_TRUE(allowed.count(at)) << at;
  for (std::size_t i : {0u, 3u}) {
    const std::size_t d = builder.DataOffset(i);
    EXPECT_EQ(std::string(after.begin() + d, after.begin() + d + 3), "Qel");
    EXPECT_EQ(after[d + 127], 0x01);
  }
  EXPECT_EQ(after[builder.DataOffset(1)], 'B');  // hidden by the filter
  EXPECT_EQ(window.selected[1], -1);             // no selection step
  // A mission that changed since the scan is passed over without a report, unlike a refused one.
  EXPECT_EQ(window.Reports(), 0u);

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
  bytes[dir0 - 124] = 'B';
  bytes[dir0 - 123] = 'M';
  bytes[dir0 - 122] = 'S';
  test::WriteBytes(workspace.archivePath, bytes);
  ASSERT_TRUE(OpenPffAndGetFileDescription(workspace.archivePath, workspace, window));
  ASSERT_EQ(workspace.catalogue.EnabledCount(), 3u);

  DisableAllOnList(workspace, window);
  const Bytes after = OnDisk();
  EXPECT_EQ(test::DifferingOffsets(bytes, after),
            Offsets(builder.DataOffset(0), {0, 1, 2, 122, 123, 126, 127}));
  ASSERT_EQ(window.switchReports.size(), 1u);
  const SwitchReport& report = window.switchReports[0];
  ASSERT_EQ(report.refused.size(), 2u);
  EXPECT_EQ(report.refused[0].name, "SHORT.BMS");
  EXPECT_EQ(report.refused[0].reason, RefusalReason::OverlapsOtherFile);
  EXPECT_EQ(report.refused[1].name, "LAST.BMS");
  EXPECT_EQ(report.refused[1].reason, RefusalReason::OverlapsDirectory);
  // GOOD.BMS alone, as the bytes say; the window reads its lists again, so
  // its report counts the switch without listing it.
  EXPECT_EQ(report.counts.disabled, 1u);
  EXPECT_EQ(report.counts.enabled, 0u);
  EXPECT_TRUE(report.switched.empty());
}

// Targets in directory order take the check's quick way, others its sorting
// one: both must find the same refusals and the same entries.
TEST_F(MissionSwitch, TargetsInAnyOrderMeetTheSameChecks) {
  PffBuilder b;
  b.AddMission("GOOD.BMS", "BMS", "fine", 0x80, 0x01);
  b.AddMission("SHORT.BMS", "BMS", "only 60 bytes", 0, 1, 128);
  b.AddFile("NEXT.DAT", Bytes(200, 0x77));
  b.AddMission("LAST.BMS", "BMS", "fine too", 0, 2);
  Open(b);
  Bytes bytes = original;
  test::PutLong(bytes, builder.DirectoryOffset() + 32 * 2 + 4, builder.DataOffset(1) + 60);
  test::WriteBytes(workspace.archivePath, bytes);
  ASSERT_TRUE(OpenPffAndGetFileDescription(workspace.archivePath, workspace, window));
  ASSERT_EQ(workspace.catalogue.enabled.size(), 3u);
  const std::vector<SwitchTarget> targets = DisableEveryEnabled();
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    std::vector<SwitchTarget> given = targets;
    if (reversed) std::reverse(given.begin(), given.end());
    const SwitchReport report = DryRunOn(bytes, given);
    EXPECT_FALSE(report.archiveChanged);
    ASSERT_EQ(report.refused.size(), 1u);
    EXPECT_EQ(report.refused[0].name, "SHORT.BMS");
    EXPECT_EQ(report.refused[0].reason, RefusalReason::OverlapsOtherFile);
    EXPECT_EQ(report.switched.size(), 2u);
    // An entry renamed since the scan is found whatever the order.
    Bytes renamed = bytes;
    renamed[builder.DirectoryOffset() + 32 * 3 + 16] = 'X';
    EXPECT_TRUE(DryRunOn(renamed, given).archiveChanged);
  }
  test::WriteBytes(workspace.archivePath, bytes);
}

// Each target's directory name field is compared with the name the scan
// read: names of fewer than eight bytes, of eight, of nine to fifteen and of
// sixteen with no end, bytes after the end (ASCII or not), a name outside
// ASCII. Any byte of the name, or its end, changed since is a changed archive.
TEST_F(MissionSwitch, EveryKindOfNameFieldIsComparedWithTheNameRead) {
  PffBuilder b;
  b.AddMission("SIXTEENCHARS.BMS", "BMS", "", 0x80, 0x01);
  b.AddMission("A.BMS", "BMS", "", 0x80, 0x01);
  b.AddMission("B.BMS", "BMS", "", 0x80, 0x01);
  b.AddMission(std::string("\xC9T\xC9.BMS"), "BMS", "", 0x80, 0x01);
  b.AddMission("NINECHARS.BMS", "BMS", "", 0x80, 0x01);
  b.AddMission("ABCD.BMS", "BMS", "", 0x80, 0x01);
  Open(b);
  Bytes bytes = original;
  const std::uint32_t directory = builder.DirectoryOffset();
  const auto field = [&](std::size_t k) { return directory + 32 * k + 16; };
  // Left over past the end of a name: bytes outside ASCII, and letters.
  bytes[field(1) + 6] = 0xFF;
  bytes[field(1) + 7] = 0x80;
  bytes[field(2) + 6] = 'X';
  bytes[field(2) + 15] = 'Y';
  bytes[field(4) + 14] = 'Q';
  bytes[field(5) + 9] = 'Q';
  test::WriteBytes(workspace.archivePath, bytes);
  ASSERT_TRUE(OpenPffAndGetFileDescription(workspace.archivePath, workspace, window));
  ASSERT_EQ(workspace.catalogue.enabled.size(), 6u);
  const std::vector<SwitchTarget> targets = DisableEveryEnabled();
  const SwitchReport same = DryRunOn(bytes, targets);
  EXPECT_FALSE(same.archiveChanged);
  EXPECT_EQ(same.switched.size(), 6u);
  const std::size_t lengths[] = {16, 5, 5, 7, 13, 8};
  for (std::size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    for (const std::size_t at : {std::size_t{0}, lengths[k] - 1, lengths[k]}) {
      if (at >= 16) continue;  // a name of sixteen has no end to change
      SCOPED_TRACE(at);
      Bytes changed = bytes;
      changed[field(k) + at] = changed[field(k) + at] == 'Z' ? 'W' : 'Z';
      EXPECT_TRUE(DryRunOn(changed, targets).archiveChanged);
    }
  }
  test::WriteBytes(workspace.archivePath, bytes);
}

#ifndef _WIN32
// Another program cuts the archive short inside its directory while a batch
// holds it open and checks its targets: the batch finds the archive changed,
// whether it compares the targets with their entries or, having read them
// under its own lock, only looks for refusals.
TEST(SwitchMissions, ADirectoryCutShortUnderTheCheckIsAChangedArchive) {
  PffBuilder b;
  for (int k = 0; k < 300; ++k) b.AddMission("M" + std::to_string(k) + ".BMS", "BMS", "", 0x80, 1);
  const Bytes bytes = b.Build();
  const PatchBytes seen = {'B', 'M', 'S', 0x80, 1, 0, 0};
  for (const bool readUnderLock : {false, true}) {
    SCOPED_TRACE(readUnderLock);
    test::TempDir dir;
    const auto path = dir.Write("a.pff", bytes);
    std::vector<std::string> names;
    for (int k = 0; k < 300; ++k) names.push_back("M" + std::to_string(k) + ".BMS");
    std::vector<SwitchTarget> targets;
    for (std::size_t k = 0; k < 300; ++k)
      targets.emplace_back(names[k], b.DataOffset(k), k, SwitchDirection::Disable,
                           readUnderLock ? &seen : nullptr);
    ArchiveFile archive(path, OpenMode::ReadWrite);
    EXPECT_FALSE(CheckTargets(archive, targets).archiveChanged);
    // Past the directory's first page, so that the walk meets the cut.
    std::filesystem::resize_file(path, b.DirectoryOffset() + 4096 + 32 * 10);
    EXPECT_TRUE(CheckTargets(archive, targets).archiveChanged);
    archive.Close();
  }
}
#endif

TEST(SwitchMissions, ChecksTheWholeHeaderAgainstTheArchive) {
  PffBuilder layout;
  layout.AddFile("A.DAT", Bytes(300, 0));
  layout.AddFile("B.DAT", Bytes(300, 0));
  layout.AddEntry("T.BMS", 0);
  const std::uint64_t a = layout.DataOffset(0), next = layout.DataOffset(1);
  const std::uint64_t directory = layout.DirectoryOffset(), length = layout.Build().size();
  struct Case {
    std::uint64_t d;
    std::optional<RefusalReason> refusal;
  };
  const Case cases[] = {
      {a, std::nullopt},
      {next - 128, std::nullopt},
      {next - 127, RefusalReason::OverlapsOtherFile},
      {next, std::nullopt},
      {directory - 128, std::nullopt},
      {directory - 127, RefusalReason::OverlapsDirectory},
      {0, RefusalReason::OverlapsArchiveHeader},
      {3, RefusalReason::OverlapsArchiveHeader},
      {length - 100, RefusalReason::PastEndOfArchive},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    // A mission T.BMS whose header starts at d, in an archive of the same layout.
    PffBuilder b;
    b.AddFile("A.DAT", Bytes(300, 0));
    b.AddFile("B.DAT", Bytes(300, 0));
    b.AddEntry("T.BMS", static_cast<std::uint32_t>(c.d));
    Bytes bytes = b.Build();
    bytes[c.d] = 'B';
    bytes[c.d + 1] = 'M';
    bytes[c.d + 2] = 'S';
    const auto path = dir.Write("g.pff", bytes);
    MissionWorkspace workspace;
    RecordingWindow window;
    ASSERT_TRUE(OpenPffAndGetFileDescription(path, workspace, window));
    ASSERT_EQ(workspace.catalogue.EnabledCount(), 1u);
    const SwitchTarget target{&workspace.catalogue.enabled[0], SwitchDirection::Disable};
    for (const bool dryRun : {true, false}) {
      const SwitchReport report =
          SwitchMissions(path, workspace.catalogue.file, {&target, 1}, OpenSystemFile,
                         {dryRun, nullptr, kLockPatience, nullptr, nullptr, {}});
      EXPECT_FALSE(report.failure);
      EXPECT_FALSE(report.archiveChanged);
      if (c.refusal) {
        ASSERT_EQ(report.refused.size(), 1u);
        EXPECT_EQ(report.refused[0].reason, *c.refusal);
        EXPECT_TRUE(report.switched.empty());
      } else {
        EXPECT_TRUE(report.refused.empty());
        EXPECT_EQ(report.switched.size(), 1u);
      }
      if (dryRun) {
        EXPECT_EQ(test::ReadBytes(path), bytes);  // a dry run writes nothing
      }
    }
    const std::vector<std::size_t> changed = test::DifferingOffsets(bytes, test::ReadBytes(path));
    EXPECT_EQ(changed.empty(), c.refusal.has_value());
  }
}

TEST_F(MissionSwitch, OneBatchSwitchesBothWaysInOrderThroughOneOpening) {
  PffBuilder b;
  b.AddMission("ON.BMS", "BMS", "", 0x80, 0x01);
  b.AddMission("OFF.BMS", "Qel", "", 0x80, 0x02);
  b.AddMission("ON2.BMS", "BMS", "", 0x80, 0x04);
  Open(b);
  test::FaultPlan plan;
  const auto& cat = workspace.catalogue;
  // The targets point into the catalogue, which must stay unchanged until the call returns.
  const SwitchTarget targets[] = {{&cat.disabled[0], SwitchDirection::Enable},
                                  {&cat.enabled[1], SwitchDirection::Disable},
                                  {&cat.enabled[0], SwitchDirection::Enable}};  // already enabled
  const SwitchReport report =
      SwitchMissions(workspace.archivePath, cat.file, targets, plan.Opener());
  EXPECT_EQ(plan.Count(test::FaultPlan::Op::Open), 1);
  EXPECT_EQ(plan.Count(test::FaultPlan::Op::Flush), 1);
  ASSERT_EQ(report.switched.size(), 2u);
  EXPECT_EQ(report.switched[0].name, "OFF.BMS");
  EXPECT_EQ(report.switched[0].direction, SwitchDirection::Enable);
  EXPECT_EQ(report.switched[1].name, "ON2.BMS");
  // A mission already in the wanted state is listed apart and does not count as a problem.
  EXPECT_EQ(report.unchanged, std::vector<std::string>{"ON.BMS"});
  EXPECT_FALSE(report.HasProblems());
  // Joining the two lists gives ascending offsets because OFF.BMS lies before ON2.BMS in the file.
  std::vector<std::size_t> expected = Offsets(builder.DataOffset(1), {0, 1, 2, 122, 123, 126, 127});
  for (std::size_t at : Offsets(builder.DataOffset(2), {0, 1, 2, 122, 123, 126, 127}))
    expected.push_back(at);
  EXPECT_EQ(test::DifferingOffsets(original, OnDisk()), expected);
}

// The file as a program that ignores the lock leaves it: once the batch has
// made its writes durable, a byte the switch wrote changes under it.
class ChangedAfterFlush final : public FileHandle {
public:
  ChangedAfterFlush(std::unique_ptr<FileHandle> file, std::vector<std::uint64_t> changes)
      : file_(std::move(file)), changes_(std::move(changes)) {}
  std::uint64_t Size() override { return file_->Size(); }
  FileIdentity Identity() override { return file_->Identity(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    return file_->ReadAt(offset, buffer);
  }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    file_->WriteAt(offset, bytes);
  }
  void Flush() override {
    file_->Flush();
    for (const std::uint64_t at : std::exchange(changes_, {})) {
      std::uint8_t byte = 0;
      file_->ReadAt(at, std::span(&byte, 1));
      byte ^= 0x40;
      file_->WriteAt(at, std::span(&byte, 1));
    }
  }
  bool TryLock() override { return file_->TryLock(); }
  bool HeldByAnother() override { return file_->HeldByAnother(); }
  void Close() override { file_->Close(); }

private:
  std::unique_ptr<FileHandle> file_;
  std::vector<std::uint64_t> changes_;
};

TEST_F(MissionSwitch, AMissionChangedUnderTheBatchIsNamedWhetherItsSwitchesAreListedOrCounted) {
  PffBuilder b;
  b.AddMission("ALPHA.BMS", "BMS", "", 0x80, 0x01);
  b.AddMission("BRAVO.BMS", "BMS", "", 0x80, 0x02);
  b.AddMission("CHARLIE.BMS", "Qel", "", 0x80, 0x04);
  b.AddMission("DELTA.BMS", "BMS", "", 0x80, 0x08);
  b.AddEntry("BRAVO2.BMS", b.DataOffset(1));  // the same header as BRAVO.BMS
  Open(b);
  // One byte of each field the switch writes, in BRAVO's header and DELTA's.
  const std::vector<std::uint64_t> changes = {builder.DataOffset(1) + 2,
                                              builder.DataOffset(3) + 126};
  const auto opener = [&](const std::filesystem::path& path, OpenMode mode) {
    return std::make_unique<ChangedAfterFlush>(OpenSystemFile(path, mode), changes);
  };
  std::vector<SwitchTarget> targets = DisableEveryEnabled();
  targets.push_back({&workspace.catalogue.disabled[0], SwitchDirection::Enable});
  for (const bool list : {true, false}) {
    for (const bool shared : {true, false}) {
      SCOPED_TRACE(std::string(list ? "listed" : "counted") + (shared ? ", shared" : ""));
      test::WriteBytes(workspace.archivePath, original);
      std::vector<SwitchTarget> batch = targets;
      if (!shared)
        std::erase_if(batch, [](const SwitchTarget& t) { return t.name == "BRAVO2.BMS"; });
      SwitchOptions options;
      options.listSwitched = list;
      const SwitchReport report =
          SwitchMissions(workspace.archivePath, workspace.catalogue.file, batch, opener, options);
      // BRAVO2.BMS finds its header disabled by BRAVO.BMS before it.
      EXPECT_EQ(report.counts.disabled, 3u);
      EXPECT_EQ(report.counts.enabled, 1u);
      EXPECT_EQ(report.switched.size(), list ? 4u : 0u);
      EXPECT_EQ(report.unchanged,
                shared ? std::vector<std::string>{"BRAVO2.BMS"} : std::vector<std::string>{});
      EXPECT_EQ(report.notAsWritten, (std::vector<std::string>{"BRAVO.BMS", "DELTA.BMS"}));
      EXPECT_FALSE(report.failure);
    }
  }
}

TEST_F(MissionSwitch, AnArchiveThatCannotBeWrittenIsReportedAndLeftAlone) {
  PffBuilder b;
  b.AddMission("A.BMS", "BMS", "a", 0, 1);
  Open(b);
  test::FaultPlan plan;
  plan.failOp = test::FaultPlan::Op::Open;
  // Counted from zero, so the command's first opening fails.
  plan.failAt = 0;
  plan.reason = "Read-only file system";
  workspace.opener = plan.Opener();
  window.events.clear();
  window.selected[0] = 0;
  DisableSelected(workspace, window);
  EXPECT_EQ(OnDisk(), original);
  ASSERT_EQ(window.switchReports.size(), 1u);
  ASSERT_TRUE(window.switchReports[0].failure);
  EXPECT_EQ(window.switchReports[0].failure->path, workspace.archivePath);
  EXPECT_EQ(window.switchReports[0].failure->systemReason, "Read-only file system");
  // Not rescanned: nothing changed, and the user keeps their place.
  EXPECT_EQ(window.events, (std::vector<std::string>{"disable", "enable", "report"}));
  EXPECT_EQ(window.lines[0].size(), 1u);  // the lists still show the file
}

TEST_F(MissionSwitch, AFailedWriteOrFlushPutsEveryMissionBack) {
  PffBuilder b;
  for (int i = 0; i < 3; ++i) b.AddMission("M" + std::to_string(i) + ".BMS", "BMS", "", 0, 1);
  Open(b);
  struct Case {
    test::FaultPlan::Op op;
    int at;
  };
  // Each mission takes three writes (magic, zeros, mask), so the batch makes writes 0 to 8 and the
  // second mission has 3, 4 and 5.
  const Case cases[] = {
      {test::FaultPlan::Op::Write, 0},  // the first magic
      {test::FaultPlan::Op::Write, 3},  // the second mission's magic
      {test::FaultPlan::Op::Write, 5},  // the second mission's mask
      {test::FaultPlan::Op::Write, 8},  // the last write of the batch
      {test::FaultPlan::Op::Flush, 0},  // everything written, not saved
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    // Every case starts from the original file, a working opener and a new scan, so nothing
    // carries over from the case before.
    test::WriteBytes(workspace.archivePath, original);
    workspace.opener = OpenSystemFile;
    ASSERT_TRUE(OpenPffAndGetFileDescription(workspace.archivePath, workspace, window));
    test::FaultPlan plan;
    plan.failOp = c.op;
    plan.failAt = c.at;
    // A torn write may have changed some of its bytes before failing, so putting back has to cover
    // the failed write's range as well as the finished ones.
    plan.tearFailedWrite = true;
    workspace.opener = plan.Opener();
    window.switchReports.clear();
    DisableAllOnList(workspace, window);

    ASSERT_EQ(window.switchReports.size(), 1u);
    const SwitchReport& report = window.switchReports[0];
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(report.failure->systemReason, "Input/output error");
    // The missions were put back within the call itself: nothing is left pending, and those
    // already written no longer appear as switched.
    EXPECT_TRUE(report.rolledBack);
    EXPECT_FALSE(report.rollBackPending);
    EXPECT_TRUE(report.switched.empty());
    EXPECT_FALSE(report.interrupted);
    EXPECT_EQ(test::ReadBytes(workspace.archivePath), original);
    EXPECT_TRUE(window.enabled);
    EXPECT_EQ(window.lines[1].size(), 0u);
    EXPECT_EQ(window.lines[0].size(), 3u);
  }
}

TEST_F(MissionSwitch, ARefusalIsStillReportedWhenALaterWriteFails) {
  PffBuilder b;
  b.AddMission("SHORT.BMS", "BMS", "", 0, 1, 128);
  b.AddFile("NEXT.DAT", Bytes(200, 0x77));
  b.AddMission("LATER.BMS", "BMS", "", 0, 1);
  Open(b);
  Bytes bytes = original;
  test::PutLong(bytes, builder.DirectoryOffset() + 32 + 4, builder.DataOffset(0) + 60);
  test::WriteBytes(workspace.archivePath, bytes);
  ASSERT_TRUE(OpenPffAndGetFileDescription(workspace.archivePath, workspace, window));
  test::FaultPlan plan;
  plan.failOp = test::FaultPlan::Op::Write;
  plan.failAt = 0;  // LATER.BMS's first write
  workspace.opener = plan.Opener();
  DisableAllOnList(workspace, window);
  ASSERT_EQ(window.switchReports.size(), 1u);
  const SwitchReport& report = window.switchReports[0];
  ASSERT_EQ(report.refused.size(), 1u);
  EXPECT_EQ(report.refused[0].name, "SHORT.BMS");
  ASSERT_TRUE(report.failure);
  EXPECT_EQ(report.failure->operation, FileOperation::Write);
  EXPECT_TRUE(report.rolledBack);
  EXPECT_EQ(test::ReadBytes(workspace.archivePath), bytes);
}

#ifndef _WIN32
// The switch lock is a write lock of a descriptor opened for writing: an
// account that can only read the archive can neither take it nor, with any
// lock of its own, keep the archive's switches out.
TEST_F(MissionSwitch, OnlyAWriterCanHoldTheSwitchLock) {
  PffBuilder b;
  b.AddMission("ONE.BMS", "BMS", "one", 0x00, 0x02);
  Open(b);
  const int reader = ::open(workspace.archivePath.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::flock(reader, LOCK_EX | LOCK_NB), 0);  // what a reader could hold before
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  EXPECT_NE(::fcntl(reader, F_OFD_SETLK, &lock), 0);
  EXPECT_EQ(errno, EBADF);
  std::optional<ArchiveFile> locked;
  FileFailure failure;
  EXPECT_TRUE(OpenLockedArchive(locked, workspace.archivePath, OpenSystemFile,
                                std::chrono::milliseconds(0), failure));
  // A reader's open sees the writer's lock, without taking anything.
  ArchiveFile looker(workspace.archivePath, OpenMode::ReadOnly);
  EXPECT_TRUE(looker.HeldByAnother());
  locked->Close();
  EXPECT_FALSE(looker.HeldByAnother());
  ::close(reader);
}
#endif

}  // namespace
}  // namespace dravik
