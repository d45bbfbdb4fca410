// Real files that change between the scan and a switch, that refuse writes,
// or that live under a path outside ASCII.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_switch.h"
#include "catalogue/window_commands.h"
#include "support/pff_builder.h"
#include "support/recording_window.h"
#include "support/scan_checks.h"
#include "support/write_refusal.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::PffBuilder;
using test::RecordingWindow;
using test::WriteRefusal;

std::vector<std::size_t> PatchOffsets(std::uint64_t d) {
  std::vector<std::size_t> out;
  for (int x : {0, 1, 2, 122, 123, 126, 127}) out.push_back(static_cast<std::size_t>(d + x));
  return out;
}

// A folder and a file name with spaces and letters outside ASCII, so every
// message and every open below goes through such a path.
const fs::path kFolder = fs::path(u8"Missions d\u2019\u00e9t\u00e9 \u4e16\u754c");
const fs::path kFile = fs::path(u8"\u00c4rchiv \u0436 \u2713.pff");

class ChangedArchive : public ::testing::Test {
protected:
  void SetUp() override {
    builder.AddMission("ALPHA.BMS", "BMS", "Alpha", 0x80, 0x01);
    builder.AddMission("BRAVO.BMS", "Qel", "Bravo", 0x00, 0x22);
    builder.AddMission("CHARLIE.BMS", "BMS", "Charlie", 0x80, 0x08);
    original = builder.Build();
    fs::create_directory(dir.Path() / kFolder);
    path = dir.Path() / kFolder / kFile;
    workspace.archivePath = path;
  }

  void ScanAsTheWindowWould() {
    test::WriteBytes(path, original);
    window = RecordingWindow{};
    ASSERT_TRUE(OpenPffAndGetFileDescription(path, workspace, window));
    ASSERT_EQ(window.lines[0].size(), 2u);
    ASSERT_EQ(window.lines[1].size(), 1u);
    window.selected = {1, 0};
  }

  test::TempDir dir;
  PffBuilder builder;
  Bytes original;
  fs::path path;
  MissionWorkspace workspace;
  RecordingWindow window;
};

TEST_F(ChangedArchive, SwitchesUnderAPathOutsideAscii) {
  ScanAsTheWindowWould();
  EXPECT_NE(window.lines[0][0].find("Alpha"), std::string::npos);
  DisableSelected(workspace, window);  // CHARLIE.BMS
  EXPECT_EQ(test::DifferingOffsets(original, test::ReadBytes(path)),
            PatchOffsets(builder.DataOffset(2)));
  EnableAllOnList(workspace, window);  // BRAVO.BMS and CHARLIE.BMS
  const Bytes after = test::ReadBytes(path);
  std::vector<std::size_t> expected = PatchOffsets(builder.DataOffset(1));
  for (std::size_t at : test::DifferingOffsets(original, after))
    EXPECT_NE(std::find(expected.begin(), expected.end(), at), expected.end()) << at;
  EXPECT_EQ(window.lines[0].size(), 3u);
  EXPECT_EQ(window.Reports(), 0u);
  EXPECT_TRUE(window.enabled);
  // A failure names the path as the user chose it.
  fs::remove(path);
  window.selected[0] = 0;
  DisableSelected(workspace, window);
  ASSERT_EQ(window.switchReports.size(), 1u);
  ASSERT_TRUE(window.switchReports[0].failure);
  EXPECT_EQ(window.switchReports[0].failure->path, path);
  EXPECT_EQ(window.switchReports[0].failure->kind, FileErrorKind::NotFound);
}

void Truncate(const fs::path& path, std::uint64_t size) { fs::resize_file(path, size); }

// How a change to the file between the scan and a switch must be met.
struct Change {
  const char* name;
  std::function<void(const fs::path&)> apply;
  std::optional<FileErrorKind> openFails;  // the switch cannot open the file
  std::optional<ScanProblem> rescanFinds;  // what the rescan reports, if anything
};

TEST_F(ChangedArchive, ASwitchAfterTheFileChangedWritesNothingAndSaysWhy) {
  const std::uint32_t charlie = builder.DataOffset(2);
  const std::uint32_t directory = builder.DirectoryOffset();
  // Another archive whose missions sit at the very offsets of the scanned one.
  PffBuilder other;
  other.AddMission("XRAY.BMS", "BMS", "Xray", 0x00, 0x01);
  other.AddMission("YANKEE.BMS", "Qel", "Yankee", 0x00, 0x02);
  other.AddMission("ZULU.BMS", "BMS", "Zulu", 0x00, 0x04);
  const Bytes otherBytes = other.Build();
  ASSERT_EQ(other.DataOffset(2), charlie);
  const Change changes[] = {
      {"deleted", [](const fs::path& p) { fs::remove(p); }, FileErrorKind::NotFound, {}},
      {"replaced by a folder",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       FileErrorKind::IsFolder,
       {}},
      {"replaced by another archive (renamed over it)",
       [&](const fs::path& p) {
         const fs::path fresh = p.parent_path() / "fresh.pff";
         test::WriteBytes(fresh, otherBytes);
         fs::rename(fresh, p);
       },
       {},
       {}},
      {"rewritten in place with another archive",
       [&](const fs::path& p) { test::WriteBytes(p, otherBytes); },
       {},
       {}},
      {"truncated inside a header",
       [&](const fs::path& p) { Truncate(p, charlie + 64); },
       {},
       ScanProblem::DirectoryOutsideFile},
      {"truncated before a header",
       [&](const fs::path& p) { Truncate(p, charlie); },
       {},
       ScanProblem::DirectoryOutsideFile},
      {"truncated to nothing",
       [](const fs::path& p) { Truncate(p, 0); },
       {},
       ScanProblem::TooShort},
      // Every header is whole, but the directory no longer lists them.
      {"truncated to an empty directory",
       [&](const fs::path& p) { Truncate(p, directory + 40); },
       {},
       {}},
      {"truncated through the directory",
       [&](const fs::path& p) { Truncate(p, directory + 8); },
       {},
       ScanProblem::DirectoryOutsideFile},
  };
  using Switch = void (*)(MissionWorkspace&, MissionWindow&);
  const std::pair<const char*, Switch> switches[] = {{"DisableSelected", DisableSelected},
                                                     {"DisableAllOnList", DisableAllOnList}};
  for (const auto& [switchName, doSwitch] : switches) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(switchName) + ", " + change.name);
      ScanAsTheWindowWould();
      const test::ListLines before = window.lines;
      change.apply(path);
      const bool isFile = fs::is_regular_file(path);
      const Bytes changed = isFile ? test::ReadBytes(path) : Bytes{};

      doSwitch(workspace, window);

      // Nothing written, nothing created, the file as the change left it.
      EXPECT_EQ(fs::exists(path), change.name != std::string("deleted"));
      if (isFile) {
        EXPECT_EQ(test::ReadBytes(path), changed);
      }
      EXPECT_EQ(fs::is_directory(path), change.name == std::string("replaced by a folder"));

      // One report of the switch, after the rescan's own, if it had one.
      ASSERT_EQ(window.switchReports.size(), 1u);
      const SwitchReport& report = window.switchReports[0];
      EXPECT_TRUE(report.switched.empty());
      if (change.openFails) {
        ASSERT_TRUE(report.failure);
        EXPECT_EQ(report.failure->kind, *change.openFails);
        EXPECT_EQ(report.failure->path, path);
        EXPECT_FALSE(report.archiveChanged);
      } else {
        EXPECT_TRUE(report.archiveChanged);
        EXPECT_FALSE(report.failure);
      }
      ASSERT_EQ(window.scanFailures.size(), change.rescanFinds ? 1u : 0u);
      if (change.rescanFinds) {
        EXPECT_EQ(window.scanFailures[0].problem, *change.rescanFinds);
      }
      EXPECT_EQ(window.events.back(), "report");
      EXPECT_TRUE(window.enabled);
      EXPECT_TRUE(test::ListsMirrorCatalogue(window, workspace.catalogue));
      if (change.openFails) {
        // It could not open the file, so it did nothing: the lists are as they were.
        EXPECT_EQ(window.lines, before);
      } else {
        // The switch rescanned: the lists show the file as it is now.
        EXPECT_EQ(window.lines, test::LinesOnDisk(path));
      }
      // Clean up for the next case.
      fs::remove_all(path);
    }
  }
}

TEST_F(ChangedArchive, AMissionSwitchedByAnotherProgramIsLeftAloneSilently) {
  ScanAsTheWindowWould();
  // Another tool disables CHARLIE.BMS itself: the same directory, another magic.
  Bytes now = original;
  const std::uint32_t charlie = builder.DataOffset(2);
  now[charlie] = 'Q';
  now[charlie + 1] = 'e';
  now[charlie + 2] = 'l';
  test::WriteBytes(path, now);
  DisableAllOnList(workspace, window);  // ALPHA.BMS and CHARLIE.BMS
  const Bytes after = test::ReadBytes(path);
  EXPECT_EQ(test::DifferingOffsets(now, after), PatchOffsets(builder.DataOffset(0)));
  EXPECT_EQ(window.Reports(), 0u);
}

TEST_F(ChangedArchive, AnArchiveThatRefusesWritesIsScannedButNotSwitched) {
  ScanAsTheWindowWould();
  const test::ListLines before = window.lines;
  WriteRefusal refusal(path);
  if (refusal.WhyNot()) GTEST_SKIP() << *refusal.WhyNot() << " (the seam covers this case)";

  using Switch = void (*)(MissionWorkspace&, MissionWindow&);
  for (const Switch doSwitch :
       {DisableSelected, EnableSelected, DisableAllOnList, EnableAllOnList}) {
    window.switchReports.clear();
    window.selected = {0, 0};
    doSwitch(workspace, window);
    EXPECT_EQ(test::ReadBytes(path), original);
    ASSERT_EQ(window.switchReports.size(), 1u);
    ASSERT_TRUE(window.switchReports[0].failure);
    EXPECT_EQ(window.switchReports[0].failure->operation, FileOperation::OpenForWriting);
    EXPECT_EQ(window.switchReports[0].failure->path, path);
#ifndef _WIN32
    EXPECT_EQ(window.switchReports[0].failure->kind, FileErrorKind::ReadOnly);
#endif
    EXPECT_TRUE(window.switchReports[0].FailedToOpen());
    EXPECT_EQ(window.scanFailures.size(), 0u);
    EXPECT_TRUE(window.enabled);
    EXPECT_EQ(window.lines, before);
    EXPECT_TRUE(test::ListsMirrorCatalogue(window, workspace.catalogue));
  }
  // Reading it is still fine.
  window = RecordingWindow{};
  ASSERT_TRUE(OpenPffAndGetFileDescription(path, workspace, window));
  EXPECT_EQ(window.lines, before);
  EXPECT_EQ(window.Reports(), 0u);
}

}  // namespace
}  // namespace dravik
