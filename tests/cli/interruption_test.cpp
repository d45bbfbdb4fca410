// The real dravik-cli killed in the middle of a batch, and two of them
// switching one archive at once: no mission is ever left torn.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/archive_scan.h"
#include "catalogue/journal_store.h"
#include "catalogue/mission_switch.h"
#include "catalogue/switch_undo.h"
#include "catalogue/window_commands.h"
#include "catalogue/switch_record.h"
#include "formats/archive_file.h"
#include "support/pff_builder.h"
#include "support/recording_window.h"
#include "support/thread_failures.h"
#include "testing/background_process.h"
#include "testing/child_process.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::PffBuilder;

fs::path CliProgram() { return ThisProgramFolder() / Utf8Path(DRAVIK_CLI_FROM_TESTS); }

// The seven bytes of every mission hold one whole state of their own mask:
// "BMS", mask at 122, zeros at 126; or "Qel", zeros at 122, mask at 126.
::testing::AssertionResult EveryMissionWhole(const Bytes& bytes, const PffBuilder& b,
                                             std::size_t missions, const Bytes& original) {
  for (std::size_t i = 0; i < missions; ++i) {
    const std::size_t d = b.DataOffset(i);
    const std::string magic(bytes.begin() + static_cast<std::ptrdiff_t>(d),
                            bytes.begin() + static_cast<std::ptrdiff_t>(d + 3));
    const std::uint8_t m0 = original[d + 122], m1 = original[d + 123];
    const bool on = magic == "BMS" && bytes[d + 122] == m0 && bytes[d + 123] == m1 &&
                    bytes[d + 126] == 0 && bytes[d + 127] == 0;
    const bool off = magic == "Qel" && bytes[d + 122] == 0 && bytes[d + 123] == 0 &&
                     bytes[d + 126] == m0 && bytes[d + 127] == m1;
    if (!on && !off) return ::testing::AssertionFailure() << "mission " << i << " is torn";
  }
  std::vector<bool> patched(bytes.size(), false);
  for (std::size_t k = 0; k < missions; ++k)
    for (const std::size_t at : {0, 1, 2, 122, 123, 126, 127}) patched[b.DataOffset(k) + at] = true;
  if (bytes.size() != original.size()) return ::testing::AssertionFailure() << "length changed";
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (!patched[i] && bytes[i] != original[i])
      return ::testing::AssertionFailure() << "byte " << i << " outside the headers changed";
  return ::testing::AssertionSuccess();
}

class RealProcesses : public ::testing::Test {
protected:
  void Make(std::size_t missions) {
    count = missions;
    for (std::size_t i = 0; i < missions; ++i)
      builder.AddMission("M" + std::to_string(i) + ".BMS", "BMS", "m", 0x00,
                         static_cast<std::uint8_t>(1u << (i % 7)));
    original = builder.Build();
    path = dir.Write("missions.pff", original);
  }
  std::vector<std::string> Args(const char* verb) const { return {verb, PathText(path), "--all"}; }
  // Where the records may be: beside the archive, and the state folder.
  std::vector<fs::path> RecordFolders() const { return {dir.Path(), DefaultJournalFolder()}; }
  bool Pending() const {
    std::error_code error;
    for (const fs::path& folder : RecordFolders())
      for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".pending") return true;
    return false;
  }
  void RemovePending() const {
    std::error_code error;
    for (const fs::path& folder : RecordFolders())
      for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".pending") fs::remove(entry.path(), error);
  }

  test::TempDir dir;
  PffBuilder builder;
  std::size_t count = 0;
  Bytes original;
  fs::path path;
};

TEST_F(RealProcesses, AToolKilledMidBatchIsPutBackByTheNextCommand) {
  Make(30000);
  const ChildResult clean = RunChild(CliProgram(), Args("disable"));
  ASSERT_EQ(clean.exitCode, 0) << clean.err;
  const Bytes switched = test::ReadBytes(path);

  // Each kill is aimed into the patching: as soon as the first mission's
  // magic has changed, or a moment after.
  std::mt19937 rng(1222);
  std::uniform_int_distribution<int> delay(0, 100);  // microseconds
  const std::size_t first = builder.DataOffset(0);
  int torn = 0, tries = 0;
  for (; tries < 100 && torn < 2; ++tries) {
    test::WriteBytes(path, original);
    // The system's own reads, never a stream's buffer, which would keep the old byte.
    const std::unique_ptr<FileHandle> watch = OpenSystemFile(path, OpenMode::ReadOnly);
    {
      BackgroundProcess tool(CliProgram(), Args("disable"));
      std::uint8_t magic = original[first];
      while (tool.Running() && magic == original[first]) watch->ReadAt(first, {&magic, 1});
      std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
      tool.Kill();
      tool.Wait();
    }
    const Bytes killed = test::ReadBytes(path);
    const bool halfWritten = killed != original && killed != switched;

    if (!halfWritten && !Pending()) continue;
    torn += halfWritten;

    // The next command puts it back, says so once, and goes on; a batch
    // killed after its last write is kept as it is, as the last switch.
    const ChildResult list = RunChild(CliProgram(), {"list", PathText(path)});
    EXPECT_EQ(list.exitCode, 0);
    if (halfWritten) {
      EXPECT_NE(list.err.find("was interrupted and has been undone"), std::string::npos)
          << list.err;
    }
    EXPECT_EQ(test::ReadBytes(path), killed == switched ? switched : original);
    EXPECT_FALSE(Pending());
    EXPECT_EQ(RunChild(CliProgram(), {"list", PathText(path)}).err, "");
  }
  EXPECT_GE(torn, 1) << "no kill of " << tries << " landed while the batch was being written";
}

// A copy moved into the archive's place after the kill is another file, whatever
// its bytes: the batch's record is never followed into it. The next list
// says that the archive was replaced since, writes nothing and keeps the
// record for the file it belongs to.
TEST_F(RealProcesses, AToolKilledMidBatchNeverPatchesACopyPutInTheArchivesPlace) {
  Make(30000);
  ASSERT_EQ(RunChild(CliProgram(), Args("disable")).exitCode, 0);
  const Bytes switched = test::ReadBytes(path);
  const std::size_t first = builder.DataOffset(0);
  std::mt19937 rng(2412);
  std::uniform_int_distribution<int> delay(0, 100);
  int torn = 0, tries = 0;
  for (; tries < 100 && torn < 2; ++tries) {
    test::WriteBytes(path, original);
    std::unique_ptr<FileHandle> watch = OpenSystemFile(path, OpenMode::ReadOnly);
    {
      BackgroundProcess tool(CliProgram(), Args("disable"));
      std::uint8_t magic = original[first];
      while (tool.Running() && magic == original[first]) watch->ReadAt(first, {&magic, 1});
      std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
      tool.Kill();
      tool.Wait();
    }
    const Bytes killed = test::ReadBytes(path);
    const FileIdentity before = watch->Identity();
    watch.reset();  // Windows replaces no file that is open
    if (killed == original || killed == switched) continue;
    ++torn;
    const fs::path copy = dir.Path() / "copy.tmp";
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
    fs::rename(copy, path);
    ASSERT_NE(OpenSystemFile(path, OpenMode::ReadOnly)->Identity(), before);

    for (int again = 0; again < 2; ++again) {
      const ChildResult list = RunChild(CliProgram(), {"list", PathText(path)});
      EXPECT_EQ(list.exitCode, 0);
      EXPECT_NE(list.err.find("the archive was replaced since the interrupted switch"),
                std::string::npos)
          << list.err;
      EXPECT_EQ(test::ReadBytes(path), killed);
      EXPECT_TRUE(Pending());
    }
    RemovePending();
  }
  EXPECT_GE(torn, 1) << "no kill of " << tries << " landed while the batch was being written";
}

// With an interrupted switch pending, the commands that write nothing leave
// every byte as it is, and say what the real commands will do, which they then do.
TEST_F(RealProcesses, DryRunsWithAPendingJournalWriteNothingAndForetellTheRealCommand) {
  Make(4);
  const std::string archive = PathText(path);
  ASSERT_EQ(RunChild(CliProgram(), Args("disable")).exitCode, 0);  // the last switch
  const Bytes disabled = test::ReadBytes(path);
  // Then enable --all killed in its last mission: three enabled, the fourth's magic only.
  SwitchRecord record;
  record.archivePath = ArchiveKey(path);
  record.length = disabled.size();
  record.identity = OpenSystemFile(path, OpenMode::ReadOnly)->Identity();
  Bytes torn = disabled;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t d = builder.DataOffset(i);
    RecordedMission m{d, i, record.KeepName("M" + std::to_string(i) + ".BMS"), {}, {}};
    m.before = {disabled[d],       disabled[d + 1],   disabled[d + 2],  disabled[d + 122],
                disabled[d + 123], disabled[d + 126], disabled[d + 127]};
    m.after = SwitchedBytes(m.before, SwitchDirection::Enable);
    record.missions.push_back(m);
    std::copy_n(m.after.begin(), 3, torn.begin() + static_cast<std::ptrdiff_t>(d));
    if (i + 1 < count) {
      torn[d + 122] = m.after[3];
      torn[d + 123] = m.after[4];
      torn[d + 126] = m.after[5];
      torn[d + 127] = m.after[6];
    }
  }
  test::WriteBytes(path, torn);
  OpenJournalFolder(DefaultJournalFolder())
      ->Write(PendingRecordName(record.identity), EncodeRecord(record));
  const std::string told =
      "dravik-cli: " + archive +
      ": a switch of this archive was interrupted; a command that writes will undo it first, "
      "and this shows the archive as it will be then\n";
  const std::string preset =
      PathText(dir.Write("rotation.txt", Bytes{'M', '0', '.', 'B', 'M', 'S', '\n'}));

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"enable", archive, "--all", "--dry-run"},
       0,
       "would enable M0.BMS\nwould enable M1.BMS\nwould enable M2.BMS\nwould enable M3.BMS\n"},
      {{"check", archive, preset}, 5, "would enable M0.BMS\n"},
      {{"apply", archive, preset, "--dry-run"}, 0, "would enable M0.BMS\n"},
      {{"undo", archive, "--dry-run"},
       0,
       "would enable M0.BMS\nwould enable M1.BMS\nwould enable M2.BMS\nwould enable M3.BMS\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ChildResult r = RunChild(CliProgram(), c.args);
    EXPECT_EQ(r.exitCode, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, told);
    EXPECT_EQ(test::ReadBytes(path), torn);
    EXPECT_TRUE(Pending());
  }
  // The real undo does what its dry run said: the batch put back, then the last switch taken back.
  const ChildResult undo = RunChild(CliProgram(), {"undo", archive});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(undo.out, "enabled M0.BMS\nenabled M1.BMS\nenabled M2.BMS\nenabled M3.BMS\n");
  EXPECT_EQ(test::ReadBytes(path), original);
  EXPECT_FALSE(Pending());
}

// A folder where the archive's unfinished journal goes: the same words on
// every system, said once, and the commands go on.
TEST_F(RealProcesses, AFolderInTheJournalsPlaceIsSetAsideWithTheSameWordsEverywhere) {
  Make(2);
  const std::string archive = PathText(path);
  const auto journal = OpenJournalFolder(DefaultJournalFolder());
  const std::string name = PendingRecordName(OpenSystemFile(path, OpenMode::ReadOnly)->Identity());
  fs::create_directories(journal->PathOf(name));
  const ChildResult list = RunChild(CliProgram(), {"list", archive});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.err, "dravik-cli: " + archive + ": the record of an interrupted switch " +
                          PathText(journal->PathOf(name)) +
                          " cannot be used: a folder stands in its place; nothing was written "
                          "for it; it was set aside as " +
                          PathText(journal->PathOf(name + ".kept")) + "\n");
  EXPECT_EQ(test::ReadBytes(path), original);
  const ChildResult disable = RunChild(CliProgram(), {"disable", archive, "M0.BMS"});
  EXPECT_EQ(disable.exitCode, 0) << disable.err;
  EXPECT_EQ(disable.err, "");
  EXPECT_EQ(disable.out, "disabled M0.BMS\n");
  fs::remove_all(journal->PathOf(name + ".kept"));
}

TEST_F(RealProcesses, TwoToolsSwitchingOneArchiveAtOnceTearNoMission) {
  Make(3000);
  std::vector<std::thread> loops;
  std::vector<int> failures(2, 0);
  std::vector<std::string> said(2);  // what the first failing run of each said
  test::ThreadFailures thrown;
  for (int who = 0; who < 2; ++who) {
    loops.emplace_back(thrown.Caught([&, who] {
      const auto w = static_cast<std::size_t>(who);
      for (int i = 0; i < 12; ++i) {
        const ChildResult r = RunChild(CliProgram(), Args(who == 0 ? "disable" : "enable"));
        // Waiting for the other is fine; tearing a mission is not, and nor
        // is a correct run that says it failed.
        if (r.exitCode == 0) continue;
        if (failures[w]++ == 0) said[w] = "exit " + std::to_string(r.exitCode) + ": " + r.err;
      }
    }));
  }
  for (std::thread& t : loops) t.join();
  thrown.Report();
  EXPECT_TRUE(EveryMissionWhole(test::ReadBytes(path), builder, count, original));
  EXPECT_EQ(failures, (std::vector<int>{0, 0})) << said[0] << said[1];
}

// undo as a host's script runs it, and across the two front ends: a batch of
// the window's (the core's own commands, as the window calls them) undone by
// the tool, and one of the tool's undone in the window's way.
TEST_F(RealProcesses, UndoTakesBackTheLastSwitchOfEitherFrontEnd) {
  Make(4);
  const std::string archive = PathText(path);
  const ChildResult none = RunChild(CliProgram(), {"undo", archive});
  EXPECT_EQ(none.exitCode, 3);
  EXPECT_EQ(none.err, "dravik-cli: " + archive + ": nothing to undo\n");
  EXPECT_EQ(RunChild(CliProgram(), {"undo", PathText(dir.Path() / "gone.pff")}).exitCode, 2);
  EXPECT_EQ(RunChild(CliProgram(), {"undo", PathText(dir.Path())}).exitCode, 2);

  ASSERT_EQ(RunChild(CliProgram(), {"disable", archive, "M1.BMS", "m3.bms"}).exitCode, 0);
  const Bytes switched = test::ReadBytes(path);
  const ChildResult preview = RunChild(CliProgram(), {"undo", archive, "--dry-run"});
  EXPECT_EQ(preview.exitCode, 0);
  EXPECT_EQ(preview.out, "would enable M1.BMS\nwould enable M3.BMS\n");
  EXPECT_EQ(test::ReadBytes(path), switched);

  // The window's way: the core's Undo Last Switch on the tool's batch.
  MissionWorkspace workspace;
  workspace.archivePath = path;
  test::RecordingWindow window;
  ASSERT_TRUE(OpenPffAndGetFileDescription(path, workspace, window));
  UndoLastSwitch(workspace, window);
  EXPECT_TRUE(window.switchReports.empty());
  EXPECT_EQ(test::ReadBytes(path), original);

  // The window's batch, taken back by the tool; another program changed one
  // of its missions since, which stays as it is.
  DisableAllOnList(workspace, window);
  Bytes bytes = test::ReadBytes(path);
  bytes[builder.DataOffset(2) + 1] = 'E';
  test::WriteBytes(path, bytes);
  const ChildResult undo = RunChild(CliProgram(), {"undo", archive});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(undo.out, "enabled M0.BMS\nenabled M1.BMS\nenabled M3.BMS\n");
  EXPECT_EQ(undo.err, "dravik-cli: " + archive +
                          ": M2.BMS was changed by another program since the last switch; left "
                          "as it is\n");
  Bytes expected = original;
  const std::size_t d2 = builder.DataOffset(2);
  for (std::size_t i = d2; i < d2 + 128; ++i) expected[i] = bytes[i];
  EXPECT_EQ(test::ReadBytes(path), expected);
  EXPECT_EQ(RunChild(CliProgram(), {"undo", archive}).exitCode, 3) << "no redo";
}

}  // namespace
}  // namespace dravik
