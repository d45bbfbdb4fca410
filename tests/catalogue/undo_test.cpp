// The last switch of an archive taken back, the lock that keeps a second
// switch out, and the records kept in the user's state folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_switch.h"
#include "catalogue/switch_undo.h"
#include "catalogue/window_commands.h"
#include "catalogue/switch_record.h"
#include "support/pff_builder.h"
#include "support/recording_window.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::PffBuilder;
using test::RecordingWindow;

// Gives each test an archive of its own, already opened in the workspace: ALPHA and BRAVO enabled,
// CHARLIE disabled. The bytes as built stay in original, which is what a complete undo or a
// refused switch must leave on disk.
class Undo : public ::testing::Test {
protected:
  void SetUp() override {
    PffBuilder b;
    b.AddMission("ALPHA.BMS", "BMS", "a", 0x00, 0x03);
    b.AddMission("BRAVO.BMS", "BMS", "b", 0x00, 0x10);
    b.AddMission("CHARLIE.BMS", "Qel", "c", 0x80, 0x01);
    original = b.Build();
    workspace.archivePath = dir.Write("missions.pff", original);
    journal = OpenJournalFolder(dir.Path() / "state");
    workspace.journal = journal;
    ASSERT_TRUE(OpenPffAndGetFileDescription(workspace.archivePath, workspace, window));
  }
  // Reads the file anew on each call, so the tests compare what was written and not what the
  // catalogue in memory believes.
  Bytes OnDisk() const { return test::ReadBytes(workspace.archivePath); }
  // Calls that take a path get their journal from these options, while those that take a workspace
  // use workspace.journal. Both must reach the same store, or an undo would not find the record of
  // the switch.
  SwitchOptions Options() const {
    SwitchOptions options;
    options.journal = journal;
    return options;
  }

  // Declared first and so destroyed last, after the journal and workspace that hold paths inside
  // it.
  test::TempDir dir;
  Bytes original;
  std::shared_ptr<JournalStore> journal;
  MissionWorkspace workspace;
  RecordingWindow window;
};

TEST_F(Undo, TakesBackTheWholeLastSwitchAndTheWindowMakesItAgain) {
  EXPECT_FALSE(HasUndoRecord(workspace.archivePath, OpenSystemFile, journal));
  DisableAllOnList(workspace, window);
  const Bytes switched = OnDisk();
  ASSERT_NE(switched, original);
  EXPECT_TRUE(HasUndoRecord(workspace.archivePath, OpenSystemFile, journal));

  // A dry run says what it would restore and writes nothing.
  SwitchOptions dry = Options();
  dry.dryRun = true;
  const SwitchReport preview = UndoLastSwitch(workspace.archivePath, OpenSystemFile, dry);
  EXPECT_EQ(preview.switched.size(), 2u);
  EXPECT_EQ(OnDisk(), switched);

  window.switchReports.clear();
  UndoLastSwitch(workspace, window);
  EXPECT_EQ(OnDisk(), original);
  EXPECT_TRUE(window.switchReports.empty());
  EXPECT_EQ(workspace.catalogue.EnabledCount(), 2u);
  EXPECT_FALSE(HasUndoRecord(workspace.archivePath, OpenSystemFile, journal));
  ASSERT_TRUE(NextRedo(workspace.archivePath, OpenSystemFile, journal));

  // Redo Last Switch makes it again, and the history says the classic window did it all.
  RedoLastSwitch(workspace, window);
  EXPECT_EQ(OnDisk(), switched);
  EXPECT_TRUE(window.switchReports.empty());
  EXPECT_EQ(workspace.catalogue.EnabledCount(), 0u);
  EXPECT_FALSE(NextRedo(workspace.archivePath, OpenSystemFile, journal));
  const auto history = ArchiveHistory(workspace.archivePath, OpenSystemFile, journal);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].origin.frontEnd, FrontEnd::ClassicWindow);
  EXPECT_FALSE(history[0].undone);
  UndoLastSwitch(workspace, window);
  EXPECT_EQ(OnDisk(), original);
  RedoLastSwitch(workspace, window);
  RedoLastSwitch(workspace, window);  // nothing left to redo: said, as undo says it
  ASSERT_EQ(window.switchReports.size(), 1u);
  EXPECT_TRUE(window.switchReports[0].nothingToUndo);
  EXPECT_TRUE(window.switchReports[0].redo);
  UndoLastSwitch(workspace, window);

  const SwitchReport again = UndoLastSwitch(workspace.archivePath, OpenSystemFile, Options());
  EXPECT_TRUE(again.nothingToUndo);
  EXPECT_TRUE(again.switched.empty());
  EXPECT_EQ(OnDisk(), original);
}

TEST_F(Undo, OnlyTheLastBatchAndNotAMissionAnotherProgramChanged) {
  window.selected[0] = 0;
  DisableSelected(workspace, window);  // ALPHA
  EnableAllOnList(workspace, window);  // ALPHA and CHARLIE: the last batch
  ASSERT_EQ(workspace.catalogue.EnabledCount(), 3u);
  // Another program disables CHARLIE in its own way since.
  Bytes bytes = OnDisk();
  // With all three enabled, index 2 is CHARLIE. The byte changed next is the second of its
  // three-byte magic, one of the seven bytes a record holds for a mission, so CHARLIE no longer
  // reads as the batch left it.
  const std::uint32_t charlie = workspace.catalogue.enabled[2].dataOffset;
  bytes[charlie + 1] = 'X';
  test::WriteBytes(workspace.archivePath, bytes);

  const SwitchReport report = UndoLastSwitch(workspace.archivePath, OpenSystemFile, Options());
  ASSERT_EQ(report.switched.size(), 1u);
  EXPECT_EQ(report.switched[0].name, "ALPHA.BMS");
  // The direction is that of the undo itself: the batch enabled ALPHA, so taking it back disables
  // it.
  EXPECT_EQ(report.switched[0].direction, SwitchDirection::Disable);
  EXPECT_EQ(report.leftAlone, std::vector<std::string>{"CHARLIE.BMS"});
  const Bytes after = OnDisk();
  const std::uint32_t alpha = workspace.catalogue.enabled[0].dataOffset;
  // ALPHA returns to its state before the last batch, which is disabled, and not to the enabled
  // state it had at first. The earlier DisableSelected is not undone.
  EXPECT_EQ(std::string(after.begin() + alpha, after.begin() + alpha + 3), "Qel");
  EXPECT_EQ(after[charlie + 1], 'X');
}

TEST_F(Undo, ARecordBelongsToItsOwnFileOnly) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing; what they need
    // comes in as arguments.
    void (*change)(const fs::path& archive, const Bytes& original);
  };
  const Case cases[] = {
      {"a never-switched copy written over it",
       [](const fs::path& archive, const Bytes& bytes) { test::WriteBytes(archive, bytes); }},
      {"deleted and made again at its path",
       [](const fs::path& archive, const Bytes& bytes) {
         fs::remove(archive);
         test::WriteBytes(archive, bytes);
       }},
      {"moved to another path",
       [](const fs::path& archive, const Bytes&) {
         fs::rename(archive, archive.parent_path() / "moved.pff");
         fs::rename(archive.parent_path() / "moved.pff", archive.parent_path() / "elsewhere.pff");
       }},
      {"made longer",
       [](const fs::path& archive, const Bytes&) {
         // One byte at the end leaves the missions' bytes and offsets as they were, so the length
         // alone tells the file from the recorded one. The temporary stream closes at the end of
         // the statement, before anything reads the file.
         std::ofstream(archive, std::ios::binary | std::ios::app).put('\0');
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts from the built bytes and a new opening, since the round before left the
    // file changed and the catalogue describing its older state.
    test::WriteBytes(workspace.archivePath, original);
    ASSERT_TRUE(OpenPffAndGetFileDescription(workspace.archivePath, workspace, window));
    DisableAllOnList(workspace, window);
    ASSERT_TRUE(HasUndoRecord(workspace.archivePath, OpenSystemFile, journal));
    c.change(workspace.archivePath, original);
    fs::path now = workspace.archivePath;
    // Of the four changes, the move alone leaves nothing at the old path.
    if (!fs::exists(now)) now = dir.Path() / "elsewhere.pff";
    const Bytes before = test::ReadBytes(now);
    EXPECT_FALSE(HasUndoRecord(now, OpenSystemFile, journal));
    const SwitchReport report = UndoLastSwitch(now, OpenSystemFile, Options());
    EXPECT_TRUE(report.nothingToUndo);
    EXPECT_EQ(test::ReadBytes(now), before);
    // Puts the moved archive back under its usual name, where the next round expects to write it.
    if (now != workspace.archivePath) fs::rename(now, workspace.archivePath);
  }
}

TEST_F(Undo, ASecondSwitchWaitsForTheLockThenGivesUpHavingWrittenNothing) {
  // A second handle in the same process stands in for the other program: the switch below opens
  // its own handle and finds the lock taken.
  std::unique_ptr<FileHandle> holder = OpenSystemFile(workspace.archivePath, OpenMode::ReadWrite);
  ASSERT_TRUE(holder->TryLock());
  SwitchOptions options = Options();
  options.lockPatience = std::chrono::milliseconds(300);
  std::vector<std::chrono::milliseconds> told;
  options.whileWaiting = [&](std::chrono::milliseconds waited) { told.push_back(waited); };
  // Points into the catalogue's list, so the workspace must not be reopened while the target is
  // still in use for the second switch.
  const SwitchTarget target{&workspace.catalogue.enabled[0], SwitchDirection::Disable};
  // A steady clock, so that a change of the system time cannot shorten or stretch the measured
  // wait.
  const auto start = std::chrono::steady_clock::now();
  const SwitchReport report = SwitchMissions(workspace.archivePath, workspace.catalogue.file,
                                             {&target, 1}, OpenSystemFile, options);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // The front end hears of the wait while it lasts, in order, and never past its patience.
  ASSERT_GE(told.size(), 2u);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_LT(told.back(), std::chrono::milliseconds(300));
  ASSERT_TRUE(report.failure);
  EXPECT_EQ(report.failure->kind, FileErrorKind::InUse);
  EXPECT_TRUE(report.FailedToOpen());
  EXPECT_EQ(OnDisk(), original);
  // The undo needs the same lock. It reports a failure here although no switch has been recorded
  // that it could take back.
  EXPECT_TRUE(UndoLastSwitch(workspace.archivePath, OpenSystemFile, options).failure);

  holder->Close();
  holder.reset();
  // Cleared so that the last check proves the second switch got the free lock without a single
  // call to whileWaiting.
  told.clear();
  const SwitchReport later = SwitchMissions(workspace.archivePath, workspace.catalogue.file,
                                            {&target, 1}, OpenSystemFile, options);
  EXPECT_FALSE(later.HasProblems());
  EXPECT_EQ(later.switched.size(), 1u);
  EXPECT_TRUE(told.empty());
}

TEST_F(Undo, AJournalThatCannotBeWrittenMeansNothingIsWritten) {
  // A file where the journal's folder should be.
  test::WriteBytes(dir.Path() / "blocked", Bytes(1, 'x'));
  // The journal's folder cannot be made beneath a regular file. Opening the store does not fail
  // yet; the error comes out when the switch tries to write its record.
  workspace.journal = OpenJournalFolder(dir.Path() / "blocked" / "switches");
  DisableAllOnList(workspace, window);
  ASSERT_EQ(window.switchReports.size(), 1u);
  const SwitchReport& report = window.switchReports[0];
  // Tells a failure of the journal from one of the archive. The record has to come before the
  // first write to the archive, as a switch cut short without one could not be put back.
  EXPECT_TRUE(report.journalFailed);
  ASSERT_TRUE(report.failure);
  EXPECT_EQ(report.failure->operation, FileOperation::OpenForWriting);
  EXPECT_TRUE(report.switched.empty());
  EXPECT_EQ(OnDisk(), original);
}

TEST_F(Undo, RecordsOfArchivesThatAreGoneAreRemovedAndOnlyTheRecentOnesKept) {
  const fs::path folder = dir.Path() / "state";
  auto records = [&] {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder))
      n += entry.path().filename().string().find(".step-") != std::string::npos;
    return n;
  };
  // 105 archives switched once each; the first two are then deleted.
  std::vector<fs::path> archives;
  for (int i = 0; i < 105; ++i) {
    archives.push_back(dir.Write("a" + std::to_string(i) + ".pff", original));
    MissionWorkspace w;
    w.archivePath = archives.back();
    w.journal = journal;
    RecordingWindow rw;
    ASSERT_TRUE(OpenPffAndGetFileDescription(w.archivePath, w, rw));
    DisableAllOnList(w, rw);
    ASSERT_TRUE(rw.switchReports.empty());
    if (i == 1) {
      fs::remove(archives[0]);
      fs::remove(archives[1]);
    }
  }
  // The histories of the hundred archives switched last stay, and none of a deleted archive.
  EXPECT_EQ(records(), 100u);
  EXPECT_TRUE(HasUndoRecord(archives.back(), OpenSystemFile, journal));
  EXPECT_FALSE(HasUndoRecord(archives[0], OpenSystemFile, journal));
}

// A disk that is not mounted just now: its archive's folder is not there.
// Its record is kept through the pruning of another archive's first switch,
// and the last switch can be undone once the disk is back.
TEST_F(Undo, TheRecordOfAnArchiveOnADiskThatIsNotMountedIsKept) {
  const fs::path volume = dir.Path() / "usb";
  fs::create_directory(volume);
  MissionWorkspace w;
  w.archivePath = volume / "missions.pff";
  test::WriteBytes(w.archivePath, original);
  w.journal = journal;
  RecordingWindow rw;
  ASSERT_TRUE(OpenPffAndGetFileDescription(w.archivePath, w, rw));
  DisableAllOnList(w, rw);
  ASSERT_TRUE(HasUndoRecord(w.archivePath, OpenSystemFile, journal));

  // Takes the archive's folder away with it. In the test of deleted archives the folder stays and
  // the file alone is gone, and it is this difference that decides whether a record is pruned.
  fs::rename(volume, dir.Path() / "unplugged");
  DisableAllOnList(workspace, window);  // the first record of another archive prunes
  ASSERT_TRUE(window.switchReports.empty());
  // A rename back returns the very same file to the very same path, so the record still fits it.
  fs::rename(dir.Path() / "unplugged", volume);

  EXPECT_TRUE(HasUndoRecord(w.archivePath, OpenSystemFile, journal));
  const SwitchReport undo = UndoLastSwitch(w.archivePath, OpenSystemFile, Options());
  EXPECT_EQ(undo.switched.size(), 2u);
  EXPECT_EQ(test::ReadBytes(w.archivePath), original);
}

// An unfinished journal of E... written by hand: the first mission half
// switched (its magic only), as a kill after the first write leaves it.
class HalfSwitched : public Undo {
protected:
  // Writes the journal first and tears the archive second, the order of a real switch. The bytes
  // before the switch come from original, and the catalogue supplies the offset and name, so the
  // archive must still be as SetUp left it.
  void Tear() {
    ArchiveFile archive(workspace.archivePath, OpenMode::ReadOnly);
    SwitchRecord record;
    record.archivePath = ArchiveKey(workspace.archivePath);
    record.identity = archive.Identity();
    record.length = archive.Length();
    // Closed here so that this handle is not in the way when the file is rewritten below.
    archive.Close();
    const MissionEntry& alpha = workspace.catalogue.enabled[0];
    const std::size_t d = alpha.dataOffset;
    RecordedMission m{d, alpha.directoryIndex, alpha.name, {}, {}};
    // The seven bytes a switch touches, in the order SwitchedBytes expects: the magic at 0 to 2,
    // then the header bytes at 122, 123, 126 and 127.
    m.before = {original[d],       original[d + 1],   original[d + 2],  original[d + 122],
                original[d + 123], original[d + 126], original[d + 127]};
    m.after = SwitchedBytes(m.before, SwitchDirection::Disable);
    record.missions.push_back(m);
    // Named by the file's identity and not its path, which is what lets the archive be found again
    // through another name.
    journal->Write(PendingRecordName(record.identity), EncodeRecord(record));
    Bytes torn = original;
    // Three of the seven bytes now read as after the switch and four as before, so ALPHA is in
    // neither state and has to be recovered.
    std::copy_n("Qel", 3, torn.begin() + static_cast<std::ptrdiff_t>(d));
    test::WriteBytes(workspace.archivePath, torn);
  }
};

TEST_F(HalfSwitched, IsPutBackWhenTheFileIsReachedThroughAnotherPath) {
  Tear();
  const fs::path link = dir.Path() / "another name.pff";
  std::error_code error;
  // The overload with an error code does not throw, so a file system without hard links skips the
  // test instead of failing it.
  fs::create_hard_link(workspace.archivePath, link, error);
  if (error) GTEST_SKIP() << "no hard links here: " << error.message();
  MissionWorkspace other;
  other.archivePath = link;
  other.journal = journal;
  RecordingWindow w;
  // Opening is enough to set off the recovery; no switch or undo is asked for.
  ASSERT_TRUE(OpenPffAndGetFileDescription(link, other, w));
  ASSERT_EQ(w.recoveries.size(), 1u);
  EXPECT_EQ(w.recoveries[0].restored, std::vector<std::string>{"ALPHA.BMS"});
  // Read through the first name, which shows that both names lead to the one repaired file.
  EXPECT_EQ(OnDisk(), original);
}

TEST_F(HalfSwitched, PruningLeavesEveryUnfinishedJournalToItsArchive) {
  Tear();
  // Another archive's first switch prunes the folder; a journal cut short
  // (one being written this moment, say) stays as well.
  journal->Write("0000000000000001-0000000000000002.pending", Bytes(3, 'x'));
  // The same bytes in a separate file, which therefore has an identity of its own and no claim on
  // the first archive's journal.
  const fs::path second = dir.Write("second.pff", original);
  MissionWorkspace w2;
  w2.archivePath = second;
  w2.journal = journal;
  RecordingWindow rw;
  ASSERT_TRUE(OpenPffAndGetFileDescription(second, w2, rw));
  DisableAllOnList(w2, rw);
  ASSERT_TRUE(rw.switchReports.empty());
  EXPECT_TRUE(journal->Exists("0000000000000001-0000000000000002.pending"));
  // The torn archive is still put back on its next opening.
  ASSERT_TRUE(OpenPffAndGetFileDescription(workspace.archivePath, workspace, window));
  // The opening in SetUp found nothing to recover, so the one recovery counted here comes from
  // this opening.
  EXPECT_EQ(window.recoveries.size(), 1u);
  EXPECT_EQ(OnDisk(), original);
}

// The journal's last step reports a failure although it was made: the batch
// is then put back from the record in hand, and the report says so truly.
TEST_F(Undo, AFailureAfterTheLastWriteStillLeavesTheBatchAllOrNothing) {
  class LateFailure final : public JournalStore {
  public:
    explicit LateFailure(std::shared_ptr<JournalStore> inner) : inner_(std::move(inner)) {}
    std::optional<std::vector<std::uint8_t>> Read(const std::string& n, std::size_t l) override {
      return inner_->Read(n, l);
    }
    bool Exists(const std::string& n) override { return inner_->Exists(n); }
    void Write(const std::string& n, std::span<const std::uint8_t> b) override {
      inner_->Write(n, b);
    }
    void Rename(const std::string& from, const std::string& to) override {
      inner_->Rename(from, to);
      // The rename that keeps the batch as its step of the history, after every write.
      if (to.find(".step-") != std::string::npos)
        throw FileError(FileOperation::Save, FileErrorKind::Other, "journal", "the folder failed");
    }
    void Remove(const std::string& n) override { inner_->Remove(n); }
    std::vector<Listed> List() override { return inner_->List(); }
    fs::path PathOf(const std::string& n) const override { return inner_->PathOf(n); }

  private:
    std::shared_ptr<JournalStore> inner_;
  };
  workspace.journal = std::make_shared<LateFailure>(journal);
  DisableAllOnList(workspace, window);
  ASSERT_EQ(window.switchReports.size(), 1u);
  const SwitchReport& report = window.switchReports[0];
  ASSERT_TRUE(report.failure);
  EXPECT_TRUE(report.rolledBack);
  EXPECT_TRUE(report.switched.empty());
  EXPECT_EQ(OnDisk(), original);
  // Nothing is left to put back, and the record has nothing of its to undo.
  workspace.journal = journal;
  RecordingWindow again;
  ASSERT_TRUE(OpenPffAndGetFileDescription(workspace.archivePath, workspace, again));
  EXPECT_TRUE(again.recoveries.empty());
  EXPECT_FALSE(HasUndoRecord(workspace.archivePath, OpenSystemFile, journal));
}

}  // namespace
}  // namespace dravik
