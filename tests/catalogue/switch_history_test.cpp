// The history of an archive's switches: undone step by step, redone, dropped
// by a new switch, bounded, and never trusted before it is proven.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_switch.h"
#include "catalogue/switch_history.h"
#include "catalogue/switch_record.h"
#include "catalogue/switch_undo.h"
#include "formats/mission_header.h"
#include "support/pff_builder.h"
#include "support/recording_window.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::PffBuilder;
using test::RecordingWindow;

// Fixture with one archive of four missions and a journal folder beside it. Switch() goes through
// the real catalogue scan, while States() and Steps() read the results back separately, from the
// archive's bytes and from the journal, so a test can tell a wrong write from a wrong history.
class History : public ::testing::Test {
protected:
  // The order of the names matters: States() takes mission i to be the i-th letter of "ABCD" and
  // finds its header through the builder's i-th data offset.
  void SetUp() override {
    for (const char* name : {"ALPHA.BMS", "BRAVO.BMS", "CHARLIE.BMS", "DELTA.BMS"})
      builder.AddMission(name, "BMS", "x", 0x00, 0x03);
    original = builder.Build();
    path = dir.Write("missions.pff", original);
    journal = OpenJournalFolder(dir.Path() / "state");
  }
  SwitchOptions Options() const {
    SwitchOptions options;
    options.journal = journal;
    options.origin.frontEnd = FrontEnd::Tool;
    return options;
  }
  // Switches the missions named by their first letters: upper case enables, lower disables.
  SwitchReport Switch(const std::string& letters) {
    // The archive is scanned anew on each call, so the targets reflect what earlier switches,
    // undos and redos left on disk. The workspace must outlive SwitchMissions, because the targets
    // hold pointers into its catalogue lists.
    MissionWorkspace workspace;
    workspace.archivePath = path;
    workspace.journal = journal;
    RecordingWindow window;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(OpenPffAndGetFileDescription(path, workspace, window));
    std::vector<SwitchTarget> targets;
    for (const char c : letters) {
      const bool enable = std::isupper(static_cast<unsigned char>(c)) != 0;
      // Missions to enable are looked up among the disabled ones and the reverse, so a letter
      // whose mission is already in the wanted state adds no target.
      const auto& list = enable ? workspace.catalogue.disabled : workspace.catalogue.enabled;
      for (const MissionEntry& e : list)
        if (e.name[0] == std::toupper(static_cast<unsigned char>(c)))
          targets.push_back({&e, enable ? SwitchDirection::Enable : SwitchDirection::Disable});
    }
    return SwitchMissions(path, workspace.catalogue.file, targets, OpenSystemFile, Options());
  }
  // Each mission's state read from the archive's bytes: "AbCD" is BRAVO.BMS alone disabled.
  std::string States() const {
    const Bytes bytes = test::ReadBytes(path);
    std::string states;
    for (std::size_t i = 0; i < 4; ++i) {
      // Only the first three bytes of the header, its magic, decide the state shown.
      const std::span<const std::uint8_t, 3> magic(bytes.data() + builder.DataOffset(i), 3);
      const char letter = "ABCD"[i];
      // Adding 32 turns an ASCII capital into its lower case. Any state other than Enabled shows
      // as lower case.
      states += ClassifyMagic(magic) == MissionState::Enabled ? letter : char(letter + 32);
    }
    return states;
  }
  // 'd' for a step done, 'u' for one undone, newest first.
  std::string Steps() const {
    std::string steps;
    for (const HistoryEntry& e : ArchiveHistory(path, OpenSystemFile, journal))
      steps += e.undone ? 'u' : 'd';
    return steps;
  }

  // Declared first and so destroyed last, after the journal has been let go.
  test::TempDir dir;
  PffBuilder builder;
  Bytes original;
  fs::path path;
  std::shared_ptr<JournalStore> journal;
};

TEST_F(History, UndoAndRedoStepThroughTheSwitchesAndANewSwitchDropsWhatCouldBeRedone) {
  enum class Do { Switch, Undo, Redo, UndoToOldest };
  struct Row {
    Do what;
    std::string letters;  // Switch: what to switch
    std::size_t steps;    // Undo, Redo
    std::string states;   // the archive afterwards
    int sameBytesAs;      // the row whose archive it is byte for byte; -1 the original
    // Counts missions whose state changed over the whole batch, not the steps taken. The undo to
    // the oldest goes from "AbCd" to "ABCD" through three steps but switches two: ALPHA was
    // disabled by one step and enabled by another, so it ends as it began.
    std::size_t switched;
    std::string history;
  };
  // The rows run in order on one archive, each starting from the state the row before it left, so
  // a row cannot be moved or removed alone.
  const Row rows[] = {
      {Do::Switch, "ab", 0, "abCD", 0, 2, "d"},
      {Do::Switch, "c", 0, "abcD", 1, 1, "dd"},
      {Do::Undo, "", 1, "abCD", 0, 1, "ud"},
      {Do::Undo, "", 1, "ABCD", -1, 2, "uu"},
      {Do::Undo, "", 1, "ABCD", -1, 0, "uu"},  // nothing left to undo
      {Do::Redo, "", 1, "abCD", 0, 2, "ud"},
      {Do::Switch, "A", 0, "AbCD", 6, 1, "dd"},  // the undone step goes
      {Do::Redo, "", 1, "AbCD", 6, 0, "dd"},     // nothing left to redo
      {Do::Switch, "d", 0, "AbCd", 8, 1, "ddd"},
      {Do::Undo, "", 2, "abCD", 0, 2, "uud"},  // one batch of two steps
      {Do::Redo, "", 5, "AbCd", 8, 2, "ddd"},  // as many as there are
      {Do::UndoToOldest, "", 0, "ABCD", -1, 2, "uuu"},
      {Do::Redo, "", 1, "abCD", 0, 2, "uud"},
  };
  std::vector<Bytes> after;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE("row " + std::to_string(i));
    SwitchReport report;
    switch (row.what) {
      case Do::Switch: report = Switch(row.letters); break;
      case Do::Undo: report = UndoSwitches(path, {row.steps, {}}, OpenSystemFile, Options()); break;
      case Do::Redo: report = RedoSwitches(path, {row.steps, {}}, OpenSystemFile, Options()); break;
      case Do::UndoToOldest: {
        const auto history = ArchiveHistory(path, OpenSystemFile, journal);
        ASSERT_FALSE(history.empty());
        // Here the id of the oldest step sets how far the undo goes: all three steps are taken
        // back although the count is 1.
        report = UndoSwitches(path, {1, history.back().id}, OpenSystemFile, Options());
        break;
      }
    }
    EXPECT_FALSE(report.failure);
    EXPECT_TRUE(report.leftAlone.empty());
    EXPECT_EQ(report.switched.size(), row.switched);
    // The same flag reports a redo that found nothing to redo.
    EXPECT_EQ(report.nothingToUndo, row.what != Do::Switch && row.switched == 0);
    // Stored before the comparison below, so that a row which makes a new archive can name itself
    // in sameBytesAs.
    after.push_back(test::ReadBytes(path));
    EXPECT_EQ(States(), row.states);
    EXPECT_EQ(after.back(), row.sameBytesAs < 0 ? original : after[std::size_t(row.sameBytesAs)]);
    EXPECT_EQ(Steps(), row.history);
  }
}

TEST_F(History, KeepsWhoMadeEachSwitchAndItsCountsNewestFirst) {
  ASSERT_FALSE(Switch("abc").HasProblems());
  ASSERT_FALSE(Switch("Ad").HasProblems());
  const auto history = ArchiveHistory(path, OpenSystemFile, journal);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_GT(history[0].id, history[1].id);
  EXPECT_EQ(history[0].enabled, 1u);
  EXPECT_EQ(history[0].disabled, 1u);
  EXPECT_EQ(history[1].enabled, 0u);
  EXPECT_EQ(history[1].disabled, 3u);
  EXPECT_EQ(history[0].origin.frontEnd, FrontEnd::Tool);
  EXPECT_FALSE(history[0].origin.account.empty());
  EXPECT_GT(history[0].origin.time, 1700000000);
}

TEST_F(History, AMissionSwitchedByAnotherProgramSinceIsLeftAloneAndNamed) {
  ASSERT_FALSE(Switch("ab").HasProblems());
  // Another program enables ALPHA.BMS again, as it was.
  Bytes bytes = test::ReadBytes(path);
  // The header is copied at the same offset in both buffers, which leaves BRAVO.BMS as the switch
  // wrote it.
  const std::size_t a = builder.DataOffset(0);
  std::copy(original.begin() + a, original.begin() + a + header::kSize, bytes.begin() + a);
  test::WriteBytes(path, bytes);
  const SwitchReport undo = UndoSwitches(path, {}, OpenSystemFile, Options());
  EXPECT_EQ(undo.leftAlone, std::vector<std::string>{"ALPHA.BMS"});
  ASSERT_EQ(undo.switched.size(), 1u);
  EXPECT_EQ(undo.switched[0].name, "BRAVO.BMS");
  // ALPHA.BMS was put back by the other program and BRAVO.BMS by the undo, so together they give
  // the original archive.
  EXPECT_EQ(test::ReadBytes(path), original);
}

TEST_F(History, TheHundredAndFirstSwitchDropsTheOldest) {
  // Step i + 1 disables ALPHA.BMS when i is even and enables it when odd, so step 101 leaves it
  // disabled.
  for (int i = 0; i < 101; ++i) ASSERT_FALSE(Switch(i % 2 == 0 ? "a" : "A").HasProblems()) << i;
  const auto history = ArchiveHistory(path, OpenSystemFile, journal);
  ASSERT_EQ(history.size(), kHistorySteps);
  // Ids are not renumbered when the oldest step is dropped: steps 2 to 101 remain.
  EXPECT_EQ(history.front().id, 101u);
  EXPECT_EQ(history.back().id, 2u);
  // The dropped step's record must leave the folder too, not just the list.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir.Path() / "state"))
    files += entry.path().filename().string().find(".step-") != std::string::npos;
  EXPECT_EQ(files, kHistorySteps);
  // Two steps that end where they began write nothing, and are taken back still.
  SwitchReport undo = UndoSwitches(path, {2, {}}, OpenSystemFile, Options());
  EXPECT_FALSE(undo.HasProblems());
  // Undoing step 101 would enable ALPHA.BMS and undoing step 100 would disable it again, so the
  // batch has no net change.
  EXPECT_TRUE(undo.switched.empty());
  EXPECT_EQ(States(), "aBCD");
  EXPECT_EQ(Steps(), "uu" + std::string(98, 'd'));
  // Every one of them is still taken back, the whole way down, in one batch.
  undo = UndoSwitches(path, {1, 3}, OpenSystemFile, Options());
  // The undo runs down to and including step 3. With 101 and 100 already undone, it takes back 97
  // more, which makes 99 undone and leaves step 2 done.
  EXPECT_FALSE(undo.HasProblems());
  EXPECT_EQ(States(), "ABCD");  // as the third switch found it
  EXPECT_EQ(Steps(), std::string(99, 'u') + "d");
}

// An archive switched by an earlier version has its one undo record: it is
// the newest step, comes before the next switch, and is taken back as any.
TEST_F(History, TheUndoRecordOfAnEarlierVersionIsTheNewestStep) {
  ASSERT_FALSE(Switch("ab").HasProblems());
  const fs::path state = dir.Path() / "state";
  const FileIdentity file = OpenSystemFile(path, OpenMode::ReadOnly)->Identity();
  // Only the file's name changes, its bytes stay those of step 1. Both names are built from the
  // archive's identity.
  fs::rename(state / StepRecordName(file, 1, false), state / UndoRecordName(file));
  EXPECT_EQ(Steps(), "d");
  ASSERT_FALSE(Switch("c").HasProblems());
  EXPECT_EQ(Steps(), "dd");
  EXPECT_FALSE(fs::exists(state / UndoRecordName(file)));
  SwitchReport undo = UndoSwitches(path, {}, OpenSystemFile, Options());
  // The old record counts as step 1, so the switch made after it got id 2.
  EXPECT_EQ(undo.steps, std::vector<std::uint64_t>{2});
  EXPECT_EQ(States(), "abCD");
  undo = UndoSwitches(path, {}, OpenSystemFile, Options());
  EXPECT_EQ(undo.steps, std::vector<std::uint64_t>{1});
  EXPECT_EQ(test::ReadBytes(path), original);
}

TEST_F(History, AStepThatIsDamagedOrPlantedNeverWrites) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& step)> spoil;
    RecordProblem problem;
  };
  const Case cases[] = {
      {"a byte changed",
       [](const fs::path& step) {
         // One flipped bit in the last byte is enough for the record to be refused.
         Bytes b = test::ReadBytes(step);
         b[b.size() - 1] ^= 1;
         test::WriteBytes(step, b);
       },
       RecordProblem::Damaged},
      {"cut short",
       [](const fs::path& step) {
         Bytes b = test::ReadBytes(step);
         b.resize(b.size() / 2);
         test::WriteBytes(step, b);
       },
       RecordProblem::Damaged},
      {"made to name a place that is no header",
       [this](const fs::path& step) {
         // The record is decoded, edited and encoded again, so it is whole and its checksum fits.
         // It has to be refused for what it says. A failed ASSERT here leaves only this lambda,
         // not the test.
         std::optional<SwitchRecord> r = DecodeRecord(test::ReadBytes(step));
         ASSERT_TRUE(r);
         r->missions[0].dataOffset += 1;
         test::WriteBytes(step, EncodeRecord(*r));
       },
       RecordProblem::NotItsHeaders},
      {"bytes that are not one header's two states",
       [](const fs::path& step) {
         std::optional<SwitchRecord> r = DecodeRecord(test::ReadBytes(step));
         ASSERT_TRUE(r);
         // Both sides now start with the same magic and differ only in the byte after it, so they
         // cannot be the enabled and disabled forms of one header.
         r->missions[0].before = r->missions[0].after;
         r->missions[0].before[3] = 0x55;
         test::WriteBytes(step, EncodeRecord(*r));
       },
       RecordProblem::NotTwoStates},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no history and the original archive, so its switch is step 1 again,
    // which the search by file ending below relies on.
    fs::remove_all(dir.Path() / "state");
    test::WriteBytes(path, original);
    ASSERT_FALSE(Switch("abcd").HasProblems());
    const Bytes switched = test::ReadBytes(path);
    fs::path step;
    // The start of the record's name depends on the archive's identity, so it is found by its
    // ending.
    for (const auto& entry : fs::directory_iterator(dir.Path() / "state"))
      if (entry.path().filename().string().ends_with(".step-0000000001")) step = entry.path();
    ASSERT_FALSE(step.empty());
    c.spoil(step);
    const SwitchReport undo = UndoSwitches(path, {}, OpenSystemFile, Options());
    EXPECT_TRUE(undo.nothingToUndo);
    EXPECT_TRUE(undo.switched.empty());
    ASSERT_TRUE(undo.unusableRecord);
    EXPECT_EQ(undo.unusableRecord->problem, c.problem);
    // The archive must stay as the switch left it: a refused record restores none of its four
    // missions.
    EXPECT_EQ(test::ReadBytes(path), switched);
    EXPECT_FALSE(fs::exists(step));
    // The refused record is set aside under a longer name rather than deleted.
    EXPECT_TRUE(fs::exists(step.string() + ".kept"));
  }
}

}  // namespace
}  // namespace dravik
