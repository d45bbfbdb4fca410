// A batch ended at every write and flush it makes, journal included, by the
// process ending or by a power loss that keeps any subset of the unflushed
// writes: after the next opening every mission is whole, the batch is all
// or nothing, and no byte outside the switched headers has changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_switch.h"
#include "catalogue/switch_history.h"
#include "catalogue/switch_record.h"
#include "catalogue/switch_undo.h"
#include "support/pff_builder.h"
#include "support/recording_window.h"
#include "support/simulated_disk.h"

namespace dravik {
namespace {

using test::Bytes;
using test::PffBuilder;
using test::RecordingWindow;
using test::SimulatedCrash;
using test::SimulatedDisk;

const std::string kPath = "/sim/missions.pff";

enum class Ending { ProcessEnds, PowerLoss };

class InterruptedSwitch : public ::testing::Test {
protected:
  void SetUp() override {
    PffBuilder b;
    b.AddMission("ALPHA.BMS", "BMS", "a", 0x00, 0x03);
    b.AddMission("BRAVO.BMS", "Qel", "b", 0x00, 0x10);
    b.AddFile("NOTES.TXT", Bytes(300, 'n'));
    b.AddMission("CHARLIE.BMS", "bms", "c", 0x80, 0x01);
    b.AddMission("DELTA.BMS", "BMS", "d", 0x00, 0x40);
    original = b.Build();
  }

  // A fresh disk holding the archive as it was, scanned.
  void Fresh() {
    disk = std::make_unique<SimulatedDisk>();
    disk->Put(kPath, original);
    workspace = MissionWorkspace{};
    workspace.archivePath = kPath;
    workspace.opener = disk->Opener();
    workspace.journal = disk->Journal();
    window = RecordingWindow{};
    ASSERT_TRUE(OpenPffAndGetFileDescription(kPath, workspace, window));
    ASSERT_EQ(workspace.catalogue.EnabledCount(), 3u);
    disk->steps = 0;
  }

  // Every enabled mission off and the disabled one on, in one batch.
  SwitchReport Switch() {
    std::vector<SwitchTarget> targets;
    for (const MissionEntry& e : workspace.catalogue.enabled)
      targets.push_back({&e, SwitchDirection::Disable});
    for (const MissionEntry& e : workspace.catalogue.disabled)
      targets.push_back({&e, SwitchDirection::Enable});
    SwitchOptions options;
    options.journal = workspace.journal;
    return SwitchMissions(kPath, workspace.catalogue.file, targets, workspace.opener, options);
  }

  SwitchReport Undo() {
    SwitchOptions options;
    options.journal = workspace.journal;
    return UndoLastSwitch(kPath, workspace.opener, options);
  }

  // The bytes a clean run leaves, and how many writes and flushes it makes.
  void Measure() {
    Fresh();
    const SwitchReport report = Switch();
    ASSERT_FALSE(report.HasProblems());
    ASSERT_EQ(report.switched.size(), 4u);
    switched = disk->Get(kPath);
    switchSteps = disk->steps;
    disk->steps = 0;
    ASSERT_FALSE(Undo().HasProblems());
    ASSERT_EQ(disk->Get(kPath), original);
    undoSteps = disk->steps;
  }

  void End(Ending ending, std::mt19937& rng) {
    if (ending == Ending::ProcessEnds)
      disk->Restart();
    else
      disk->LosePower(rng);
  }

  // The next opening puts things right; what it finds must be one whole state.
  void ExpectWholeAfterReopening(const Bytes& a, const Bytes& b) {
    RecordingWindow after;
    ASSERT_TRUE(OpenPffAndGetFileDescription(kPath, workspace, after));
    const Bytes bytes = disk->Get(kPath);
    // Only the seven bytes of each mission differ between a and b, so being
    // one of them also says that nothing else changed, the length included.
    EXPECT_TRUE(bytes == a || bytes == b);
    for (const std::string& name : disk->JournalNames())
      EXPECT_FALSE(name.ends_with(".pending")) << name;
    for (const RecoveryReport& r : after.recoveries) {
      EXPECT_FALSE(r.failure);
      EXPECT_TRUE(r.leftAlone.empty());
    }
    // Told once: the next opening has nothing left to put back.
    RecordingWindow again;
    ASSERT_TRUE(OpenPffAndGetFileDescription(kPath, workspace, again));
    EXPECT_TRUE(again.recoveries.empty());
  }

  Bytes original;
  Bytes switched;
  int switchSteps = 0;
  int undoSteps = 0;
  std::unique_ptr<SimulatedDisk> disk;
  MissionWorkspace workspace;
  RecordingWindow window;
};

TEST_F(InterruptedSwitch, EndedAtEveryWriteOrFlushTheBatchIsAllOrNothing) {
  Measure();
  ASSERT_GT(switchSteps, 12);  // the journal, three writes a mission, the flush, the record
  std::mt19937 rng(20261222);
  int draws = 0;
  for (const Ending ending : {Ending::ProcessEnds, Ending::PowerLoss}) {
    const int tries = ending == Ending::PowerLoss ? 25 : 1;
    for (int k = 0; k < switchSteps; ++k) {
      for (int t = 0; t < tries; ++t, ++draws) {
        SCOPED_TRACE(
            (ending == Ending::PowerLoss ? "power loss at step " : "process ends at step ") +
            std::to_string(k) + " draw " + std::to_string(t));
        Fresh();
        disk->crashAt = k;
        EXPECT_THROW(Switch(), SimulatedCrash);
        End(ending, rng);
        ExpectWholeAfterReopening(original, switched);
      }
    }
  }
  EXPECT_GT(draws, 300);
}

TEST_F(InterruptedSwitch, AnUndoEndedAtEveryWriteOrFlushIsAllOrNothing) {
  Measure();
  std::mt19937 rng(7);
  for (const Ending ending : {Ending::ProcessEnds, Ending::PowerLoss}) {
    const int tries = ending == Ending::PowerLoss ? 20 : 1;
    for (int k = 0; k < undoSteps; ++k) {
      for (int t = 0; t < tries; ++t) {
        SCOPED_TRACE("undo ended at step " + std::to_string(k) + " draw " + std::to_string(t));
        Fresh();
        ASSERT_FALSE(Switch().HasProblems());
        disk->steps = 0;
        disk->crashAt = k;
        EXPECT_THROW(Undo(), SimulatedCrash);
        End(ending, rng);
        ExpectWholeAfterReopening(switched, original);
      }
    }
  }
}

// Undo and redo ended anywhere: the archive is one whole state and the
// history agrees with it, offering to take back or make again what it holds.
TEST_F(InterruptedSwitch, AnUndoOrARedoEndedAnywhereLeavesTheHistoryAsTheArchiveIsAfterReopening) {
  Measure();
  SwitchOptions options;
  const auto redo = [&] {
    options.journal = workspace.journal;
    return RedoSwitches(kPath, {}, workspace.opener, options);
  };
  Fresh();
  ASSERT_FALSE(Switch().HasProblems());
  ASSERT_FALSE(Undo().HasProblems());
  disk->steps = 0;
  ASSERT_FALSE(redo().HasProblems());
  ASSERT_EQ(disk->Get(kPath), switched);
  const int redoSteps = disk->steps;
  ASSERT_GT(redoSteps, 12);
  std::mt19937 rng(28);
  for (const bool undoing : {true, false}) {
    for (const Ending ending : {Ending::ProcessEnds, Ending::PowerLoss}) {
      const int tries = ending == Ending::PowerLoss ? 10 : 1;
      for (int k = 0; k < (undoing ? undoSteps : redoSteps); ++k) {
        for (int t = 0; t < tries; ++t) {
          SCOPED_TRACE(std::string(undoing ? "undo" : "redo") + " ended at step " +
                       std::to_string(k) + " draw " + std::to_string(t));
          Fresh();
          ASSERT_FALSE(Switch().HasProblems());
          if (!undoing) {
            ASSERT_FALSE(Undo().HasProblems());
          }
          disk->steps = 0;
          disk->crashAt = k;
          EXPECT_THROW(undoing ? Undo() : redo(), SimulatedCrash);
          End(ending, rng);
          ExpectWholeAfterReopening(switched, original);
          const bool asSwitched = disk->Get(kPath) == switched;
          EXPECT_EQ(NextUndo(kPath, workspace.opener, workspace.journal).has_value(), asSwitched);
          EXPECT_EQ(NextRedo(kPath, workspace.opener, workspace.journal).has_value(), !asSwitched);
          // And the step it offers goes through whole.
          const SwitchReport next = asSwitched ? Undo() : redo();
          EXPECT_FALSE(next.HasProblems());
          EXPECT_EQ(disk->Get(kPath), asSwitched ? original : switched);
        }
      }
    }
  }
}

// A full history drops its oldest step at every switch, with no flush of
// its own: a power loss that brings the step back changes nothing the
// history offers, and the next switch drops it again.
TEST_F(InterruptedSwitch, AStepDroppedFromAFullHistoryAndBroughtBackByAPowerLossCountsNoMore) {
  std::mt19937 rng(20270102);
  int broughtBack = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Fresh();
    const FileIdentity identity = workspace.catalogue.file;
    const auto stepFiles = [&] {
      std::vector<std::string> steps;
      for (const std::string& name : disk->JournalNames())
        if (name.find(".step-") != std::string::npos) steps.push_back(name);
      return steps;
    };
    const auto switchAgain = [&] {
      ASSERT_TRUE(OpenPffAndGetFileDescription(kPath, workspace, window));
      ASSERT_FALSE(Switch().HasProblems());
    };
    for (std::size_t i = 0; i <= kHistorySteps; ++i) switchAgain();
    const std::string oldest = StepRecordName(identity, 1, false);
    ASSERT_EQ(stepFiles().size(), kHistorySteps);
    disk->LosePower(rng);
    const std::vector<std::string> after = stepFiles();
    const bool back = std::find(after.begin(), after.end(), oldest) != after.end();
    broughtBack += back;
    EXPECT_EQ(after.size(), kHistorySteps + (back ? 1 : 0));
    // The history as it was before the power loss: the newest hundred.
    const auto expectNewest = [&](std::uint64_t newest) {
      const std::vector<HistoryEntry> history =
          ArchiveHistory(kPath, workspace.opener, workspace.journal);
      ASSERT_EQ(history.size(), kHistorySteps);
      EXPECT_EQ(history.front().id, newest);
      EXPECT_EQ(history.back().id, newest + 1 - kHistorySteps);
    };
    expectNewest(kHistorySteps + 1);
    switchAgain();
    expectNewest(kHistorySteps + 2);
    disk->Restart();
    EXPECT_EQ(stepFiles().size(), kHistorySteps);
  }
  EXPECT_GT(broughtBack, 0);  // the draws brought the dropped step back at least once
}

TEST_F(InterruptedSwitch, AMissionAnotherProgramChangedMeanwhileIsLeftAsItIsAndReported) {
  Measure();
  // End the batch after all its archive writes, before they were made durable.
  Fresh();
  disk->crashAt = switchSteps - 2;  // the archive's flush
  EXPECT_THROW(Switch(), SimulatedCrash);
  disk->Restart();
  // Another program writes a mask of its own into DELTA.BMS.
  Bytes bytes = disk->Get(kPath);
  const std::uint32_t delta = workspace.catalogue.enabled[2].dataOffset;
  bytes[delta + 127] = 0x7F;
  disk->Put(kPath, bytes);

  RecordingWindow after;
  ASSERT_TRUE(OpenPffAndGetFileDescription(kPath, workspace, after));
  ASSERT_EQ(after.recoveries.size(), 1u);
  EXPECT_EQ(after.recoveries[0].leftAlone, std::vector<std::string>{"DELTA.BMS"});
  EXPECT_EQ(after.recoveries[0].restored.size(), 3u);
  // The others are back as they were; DELTA.BMS keeps what the other program wrote.
  Bytes expected = switched;
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (i < delta || i >= delta + 128) expected[i] = original[i];
  expected[delta + 127] = 0x7F;
  EXPECT_EQ(disk->Get(kPath), expected);
  // The recovery is told before the lists are filled, with the window taking input.
  EXPECT_NE(std::find(after.events.begin(), after.events.end(), "recovery"), after.events.end());
}

}  // namespace
}  // namespace dravik
