/*
 * Checks the archive scan from the outside: what it puts in the catalogue, what it tells the
 * window, and in which order. The fixture writes bytes to a file in a temporary folder, points the
 * workspace at it and scans, while a recording window keeps the lines, events and failures it is
 * given. Archives come from a builder or are put together byte by byte. State carries over between
 * scans within a test, not between tests.
 */
#include "catalogue/archive_scan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/faulty_file.h"
#include "support/pff_builder.h"
#include "support/recording_window.h"

namespace dravik {
namespace {

using test::Bytes;
using test::PffBuilder;
using test::RecordingWindow;

class ArchiveScan : public ::testing::Test {
protected:
  // Writes to the same file name at each call but keeps the workspace and the window, so a second
  // Scan in one test meets the filter and catalogue left by the first.
  bool Scan(const Bytes& archive) {
    workspace.archivePath = dir.Write("missions.pff", archive);
    return OpenPffAndGetFileDescription(workspace.archivePath, workspace, window);
  }
  std::vector<std::string> Names(const std::vector<MissionEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
  }

  test::TempDir dir;
  MissionWorkspace workspace;
  RecordingWindow window;
};

TEST_F(ArchiveScan, SortsMissionsIntoTheirListsInDirectoryOrder) {
  // README.TXT holds mission data without a mission's name, and NONE.BMS and ZERO.BMS have the
  // name without a known magic, so none of the three may be listed. The magics in mixed case must
  // still be recognised.
  PffBuilder b;
  b.AddMission("ONE.BMS", "BMS", "First", 0x00, 0x01);
  b.AddMission("TWO.BMS", "Qel", "Second", 0x80, 0x01);
  b.AddFile("README.TXT", test::MissionData("BMS", "not a mission name", 0, 0));
  b.AddMission("three.bms", "bms", "Third, lower-case magic", 0x00, 0x22);
  b.AddMission("FOUR.BMS", "qEl", "Fourth", 0x00, 0x08);
  b.AddMission("NONE.BMS", "XYZ", "Not a mission", 0, 0);
  b.AddMission("ZERO.BMS", std::string(3, '\0'), "", 0, 0);
  ASSERT_TRUE(Scan(b.Build()));

  EXPECT_EQ(Names(workspace.catalogue.enabled), (std::vector<std::string>{"ONE.BMS", "three.bms"}));
  EXPECT_EQ(Names(workspace.catalogue.disabled), (std::vector<std::string>{"TWO.BMS", "FOUR.BMS"}));
  const MissionEntry& two = workspace.catalogue.disabled[0];
  // Mask bytes 0x80 and 0x01 read as 71; three.bms, with 0x00 and 0x22, reads as 32 below.
  EXPECT_EQ(two.typeDigits, "71");  // read from the disabled place
  EXPECT_EQ(two.dataOffset, b.DataOffset(1));
  EXPECT_EQ(two.description, "Second");
  EXPECT_EQ(workspace.catalogue.enabled[1].typeDigits, "32");

  ASSERT_EQ(window.List(MissionList::Enabled).size(), workspace.catalogue.EnabledCount());
  ASSERT_EQ(window.List(MissionList::Disabled).size(), workspace.catalogue.DisabledCount());
  for (std::size_t n = 0; n < workspace.catalogue.EnabledCount(); ++n)
    EXPECT_EQ(window.List(MissionList::Enabled)[n], DisplayLine(workspace.catalogue.enabled[n]));
  for (std::size_t n = 0; n < workspace.catalogue.DisabledCount(); ++n)
    EXPECT_EQ(window.List(MissionList::Disabled)[n], DisplayLine(workspace.catalogue.disabled[n]));
  EXPECT_TRUE(window.enabled);
  EXPECT_EQ(window.Reports(), 0u);

  // A second scan gives the same, without duplicates.
  const auto first = window.lines;
  ASSERT_TRUE(OpenPffAndGetFileDescription(workspace.archivePath, workspace, window));
  EXPECT_EQ(window.lines, first);
  EXPECT_EQ(workspace.catalogue.EnabledCount(), 2u);
}

TEST(MissionName, TakesOnlyNamesEndingInBms) {
  // No dot is asked for: XBMS and BMS itself pass. The end must match exactly but for case, so a
  // trailing space fails, and names shorter than three characters have to be refused too.
  for (const char* name : {"A.BMS", "a.bms", "MAP.BmS", "XBMS", "BMS"})
    EXPECT_TRUE(IsMissionName(name)) << name;
  for (const char* name : {"A.BMP", "BMS.TXT", "A.BM", "MS", "", "A.BMS "})
    EXPECT_FALSE(IsMissionName(name)) << name;
}

TEST(DisplayLine, StartsTheDescriptionAtColumn18) {
  struct Case {
    std::string name;
    std::string line;
  };
  // The name, a space, the dashes and a space fill 18 characters: for A.BMS that is 5 + 1 + 11 +
  // 1. A name of 16 characters leaves room for two spaces and no dash. The accented name has 7
  // characters but 9 bytes in UTF-8, and gets 9 dashes: 7 + 1 + 9 + 1.
  const Case cases[] = {
      {"ABCDEFGHIJKL.BMS", "ABCDEFGHIJKL.BMS  Desc"},
      {"A.BMS", "A.BMS ----------- Desc"},
      {"TEST.BMS", "TEST.BMS -------- Desc"},
      {"\u00c9T\u00c9.BMS", "\u00c9T\u00c9.BMS --------- Desc"},  // counted in characters
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayLine({c.name, "", 0, "Desc", 0}), c.line);
}

TEST_F(ArchiveScan, EmptyPathDoesNothing) {
  window.List(MissionList::Enabled) = {"kept"};
  EXPECT_FALSE(OpenPffAndGetFileDescription({}, workspace, window));
  EXPECT_EQ(window.List(MissionList::Enabled), std::vector<std::string>{"kept"});
  // Not even a disable or a clear is recorded: an empty path leaves the window untouched.
  EXPECT_TRUE(window.events.empty());
}

TEST_F(ArchiveScan, RejectsFilesTooShortOrWithADirectoryThatDoesNotFit) {
  // Byte 16 starts the directory's offset. One archive points it 11 bytes before its end, the
  // other at 0xFFFFFFF0: read as signed that is -16, and adding a 32-byte entry to it in 32 bits
  // wraps round to 16, so careless arithmetic would accept it.
  Bytes misplaced = PffBuilder().Build();
  test::PutLong(misplaced, 16, static_cast<std::uint32_t>(misplaced.size() - 11));
  Bytes farAway = PffBuilder().Build();
  test::PutLong(farAway, 16, 0xFFFFFFF0u);
  for (const Bytes& file :
       {Bytes(9, 0), Bytes(0), Bytes(10, 0), Bytes(11, 0), misplaced, farAway}) {
    // A good archive first puts one mission in the catalogue, so the count of 1 below shows that
    // the failed scan left it alone. The window is then made anew, so the single failure and the
    // events belong to the bad file.
    PffBuilder good;
    good.AddMission("OLD.BMS", "BMS", "from before", 0, 1);
    ASSERT_TRUE(Scan(good.Build()));
    window = RecordingWindow{};

    EXPECT_FALSE(Scan(file)) << file.size();
    ASSERT_EQ(window.scanFailures.size(), 1u);
    // Sizes 0 and 9 count as too short; from 10 bytes up, the directory is the complaint.
    EXPECT_EQ(window.scanFailures[0].problem,
              file.size() < 10 ? ScanProblem::TooShort : ScanProblem::DirectoryOutsideFile);
    EXPECT_EQ(window.scanFailures[0].path, workspace.archivePath);
    EXPECT_EQ(window.events.back(), "report");  // once the window is enabled again
    EXPECT_TRUE(window.lines[0].empty());
    EXPECT_TRUE(window.lines[1].empty());
    EXPECT_EQ(workspace.catalogue.EnabledCount(), 1u);  // left as it was
    // Closed again: another program may delete it at once.
    EXPECT_TRUE(std::filesystem::remove(workspace.archivePath));
  }
}

TEST_F(ArchiveScan, ListsNothingWhenTheDirectoryIsEmpty) {
  // Twelve zero bytes are accepted as an archive without entries, one byte more than the longest
  // file of zeros refused above.
  EXPECT_TRUE(Scan(Bytes(12, 0)));
  EXPECT_EQ(window.Reports(), 0u);
  Bytes tail = PffBuilder().Build();
  EXPECT_TRUE(Scan(tail));
  EXPECT_EQ(workspace.catalogue.EnabledCount() + workspace.catalogue.DisabledCount(), 0u);
  EXPECT_TRUE(window.lines[0].empty() && window.lines[1].empty());
}

TEST_F(ArchiveScan, ReportsAnArchiveThatCannotBeOpened) {
  const auto missing = dir.Path() / "no such.pff";
  workspace.archivePath = missing;
  EXPECT_FALSE(OpenPffAndGetFileDescription(missing, workspace, window));
  ASSERT_EQ(window.scanFailures.size(), 1u);
  const ScanFailure& failure = window.scanFailures[0];
  EXPECT_EQ(failure.problem, ScanProblem::FileFailed);
  ASSERT_TRUE(failure.file);
  EXPECT_EQ(failure.file->operation, FileOperation::Open);
  EXPECT_EQ(failure.file->kind, FileErrorKind::NotFound);
  EXPECT_EQ(failure.file->path, missing);
  // The system's own words, whatever the system: strerror here, FormatMessage on Windows.
  EXPECT_FALSE(failure.file->systemReason.empty());
#ifndef _WIN32
  EXPECT_EQ(failure.file->systemReason, "No such file or directory");
#endif
  EXPECT_TRUE(window.enabled);
  // Trying to open a missing archive must not create it.
  EXPECT_FALSE(std::filesystem::exists(missing));

  window = RecordingWindow{};
  EXPECT_FALSE(OpenPffAndGetFileDescription(dir.Path(), workspace, window));  // a folder
  ASSERT_EQ(window.scanFailures.size(), 1u);
  ASSERT_TRUE(window.scanFailures[0].file);
  EXPECT_EQ(window.scanFailures[0].file->kind, FileErrorKind::IsFolder);
  EXPECT_TRUE(window.enabled);
}

TEST_F(ArchiveScan, AReadThatFailsMidwayLeavesNothingHalfShown) {
  PffBuilder b;
  // Large enough that the scan reads it in several blocks.
  for (int i = 0; i < 40; ++i)
    b.AddMission("M" + std::to_string(i) + ".BMS", "BMS", "d", 0, 1, 8000);
  workspace.archivePath = dir.Write("m.pff", b.Build());
  // The plan's opener lets the scan start and then makes a read fail. Missions found up to then
  // must remain in neither the window's list nor the catalogue.
  test::FaultPlan plan;
  plan.failOp = test::FaultPlan::Op::Read;
  plan.failAt = 3;
  workspace.opener = plan.Opener();
  EXPECT_FALSE(OpenPffAndGetFileDescription(workspace.archivePath, workspace, window));
  ASSERT_EQ(window.scanFailures.size(), 1u);
  ASSERT_TRUE(window.scanFailures[0].file);
  EXPECT_EQ(window.scanFailures[0].file->operation, FileOperation::Read);
  EXPECT_EQ(window.scanFailures[0].file->systemReason, "Input/output error");
  EXPECT_TRUE(window.lines[0].empty());
  EXPECT_EQ(workspace.catalogue.EnabledCount(), 0u);
  EXPECT_TRUE(window.enabled);
}

TEST_F(ArchiveScan, FiltersEachMissionByTheMaskOfItsState) {
  PffBuilder b;
  b.AddMission("COOPDM.BMS", "BMS", "", 0x00, 0x03);  // Cooperative + Deathmatch
  b.AddMission("COOP.BMS", "BMS", "", 0x00, 0x01);
  b.AddMission("NOTYPE.BMS", "BMS", "", 0x00, 0x00);
  b.AddMission("TDMCOOP.BMS", "BMS", "", 0x00, 0x21);
  b.AddMission("FLAG.BMS", "Qel", "", 0x00, 0x08);  // mask at 126 only
  b.AddMission("BROKEN.BMS", "BMS", "", 0x01, 0x00);
  b.AddMission("BROKEN2.BMS", "Qel", "", 0xFF, 0xFF);
  const Bytes archive = b.Build();

  using L = std::vector<std::string>;
  struct Case {
    TypeFilter filter;
    std::array<int, 9> boxes;
    L enabled;
    L disabled;
  };
  // FilterOut drops a mission with any ticked type: box 1 takes out COOPDM.BMS though Cooperative
  // is not ticked. ShowOnly wants every type of a mission ticked: with boxes 0 and 1, TDMCOOP.BMS
  // goes because of its 0x20, while NOTYPE.BMS stays, having no type to fail. Box numbers are not
  // bit numbers: box 8 removes FLAG.BMS, whose mask is 0x08.
  const Case cases[] = {
      {{false, FilterMode::None},
       {},
       {"COOPDM.BMS", "COOP.BMS", "NOTYPE.BMS", "TDMCOOP.BMS"},
       {"FLAG.BMS"}},
      {{true, FilterMode::FilterOut},
       {0, 1},
       {"COOP.BMS", "NOTYPE.BMS", "TDMCOOP.BMS"},
       {"FLAG.BMS"}},
      {{true, FilterMode::FilterOut},
       {0, 0, 0, 0, 0, 0, 0, 0, 1},
       {"COOPDM.BMS", "COOP.BMS", "NOTYPE.BMS", "TDMCOOP.BMS"},
       {}},
      {{true, FilterMode::ShowOnly}, {1, 1}, {"COOPDM.BMS", "COOP.BMS", "NOTYPE.BMS"}, {}},
      {{true, FilterMode::ShowOnly}, {}, {"NOTYPE.BMS"}, {}},
      {{true, FilterMode::FilterOut},
       {},
       {"COOPDM.BMS", "COOP.BMS", "NOTYPE.BMS", "TDMCOOP.BMS"},
       {"FLAG.BMS"}},
  };
  for (const Case& c : cases) {
    workspace.filter = c.filter;
    window.boxes = c.boxes;
    ASSERT_TRUE(Scan(archive));
    EXPECT_EQ(Names(workspace.catalogue.enabled), c.enabled) << static_cast<int>(c.filter.mode);
    EXPECT_EQ(Names(workspace.catalogue.disabled), c.disabled) << static_cast<int>(c.filter.mode);
    // Counted under any filter, though no list shows them.
    EXPECT_EQ(workspace.catalogue.notListedEnabled, 1u);
    EXPECT_EQ(workspace.catalogue.notListedDisabled, 1u);
  }
}

TEST_F(ArchiveScan, PumpsAfterEveryFieldReadAndDisablesTheWindowMeanwhile) {
  PffBuilder b;
  b.AddMission("A.BMS", "BMS", "a", 0, 1);
  b.AddFile("B.TXT", Bytes(10, 0));
  b.AddMission("C.BMS", "Qel", "c", 0, 1);
  b.AddMission("D.BMS", "BMS", "d", 0x01, 0);  // read, then filtered out
  window.recordPumps = true;
  ASSERT_TRUE(Scan(b.Build()));
  // The whole order is pinned down: the window is disabled before the lists are cleared, a line is
  // appended after the pump that follows its description, and enabling comes last. One read more
  // or one pump less changes the sequence and fails the test.
  const std::vector<std::string> expected = {
      "disable", "clear 1", "clear 2", "pump", "pump",     "pump",  // directory offset, entry count
      "pump",    "pump",    "pump",    "pump", "append 1",  // name, data offset, mask, description
      "pump",                                               // B.TXT: name only
      "pump",    "pump",    "pump",    "pump", "append 2", "pump",
      "pump",    "pump",  // D.BMS: no description read
      "pump",    "enable"};
  EXPECT_EQ(window.events, expected);
}

TEST_F(ArchiveScan, WalksMoreThan32767Entries) {
  PffBuilder b;
  const int count = 40000;
  // Odd numbers are disabled, so each list gets 20000 and the last entry, M39999.BMS, ends the
  // disabled one. A signed 16-bit index, which stops at 32767, could not reach it.
  for (int i = 0; i < count; ++i)
    b.AddMission("M" + std::to_string(i) + ".BMS", i % 2 ? "Qel" : "BMS", "x", 0, 1, 128);
  ASSERT_TRUE(Scan(b.Build()));
  EXPECT_EQ(workspace.catalogue.EnabledCount(), count / 2u);
  EXPECT_EQ(workspace.catalogue.DisabledCount(), count / 2u);
  EXPECT_EQ(workspace.catalogue.disabled.back().name, "M39999.BMS");
}

TEST_F(ArchiveScan, ReadsOffsetsPastTwoGibibytes) {
  // A sparse file: a mission and the directory beyond 2^31.
  const std::uint64_t mission = (std::uint64_t{1} << 31) + 4096;
  // The mission lies at 2147487744 and the directory at 2147488000: past the signed 32-bit range,
  // yet within the unsigned 32 bits that an offset field holds.
  const std::uint64_t directory = mission + 256;
  workspace.archivePath = dir.Path() / "big.pff";
  test::WriteBytes(workspace.archivePath, Bytes(20, 0));
  std::error_code error;
  // Leaves room for one 32-byte entry and 12 bytes after it. The added space reads as zeros, so
  // just the parts that differ are written below. A file system that refuses the size skips the
  // test.
  std::filesystem::resize_file(workspace.archivePath, directory + 32 + 12, error);
  if (error) GTEST_SKIP() << "no room for a sparse file: " << error.message();
  {
    ArchiveFile file(workspace.archivePath, OpenMode::ReadWrite);
    Bytes head(4);
    test::PutLong(head, 0, static_cast<std::uint32_t>(directory));
    file.WriteAt(16, head);
    file.WriteAt(mission, test::MissionData("BMS", "Far away", 0x80, 0x02));
    // An entry carries the data offset at byte 4 and the name at byte 16; the zeros left after
    // FAR.BMS end the name.
    Bytes entry(32, 0);
    test::PutLong(entry, 4, static_cast<std::uint32_t>(mission));
    const std::string name = "FAR.BMS";
    std::copy(name.begin(), name.end(), entry.begin() + 16);
    file.WriteAt(directory, entry);
    file.Close();
  }
  ASSERT_TRUE(OpenPffAndGetFileDescription(workspace.archivePath, workspace, window));
  ASSERT_EQ(workspace.catalogue.EnabledCount(), 1u);
  EXPECT_EQ(workspace.catalogue.enabled[0].dataOffset, mission);
  EXPECT_EQ(workspace.catalogue.enabled[0].typeDigits, "72");
  EXPECT_EQ(workspace.catalogue.enabled[0].description, "Far away");
}

}  // namespace
}  // namespace dravik
