// The main window's words for the reports of the scan and the switches.
#include "ui/report_text.h"

#include <gtest/gtest.h>

namespace dravik {
namespace {

const std::filesystem::path kPath = std::filesystem::path(u8"/games/Missions \u00e9t\u00e9.pff");

FileFailure Failure(FileOperation operation, FileErrorKind kind, std::string reason) {
  return {operation, kind, kPath, std::move(reason)};
}

TEST(ReportText, ScanFailures) {
  EXPECT_EQ(ScanFailureText({ScanProblem::TooShort, kPath, std::nullopt}), "Invalid File!");
  EXPECT_EQ(ScanFailureText({ScanProblem::DirectoryOutsideFile, kPath, std::nullopt}),
            "Invalid File!");
  EXPECT_EQ(ScanFailureText({ScanProblem::FileFailed, kPath,
                             Failure(FileOperation::Open, FileErrorKind::NotFound,
                                     "No such file or directory")}),
            "Cannot open \"/games/Missions \u00e9t\u00e9.pff\": No such file or directory");
}

TEST(ReportText, AChangedArchiveIsOneSentencePair) {
  SwitchReport report;
  report.archiveChanged = true;
  EXPECT_EQ(SwitchProblemsText(report),
            "The archive has changed since it was read. The lists now show it as it is.");
}

TEST(ReportText, MissionsThatDoNotReadAsWrittenAreNamed) {
  SwitchReport report;
  report.switched = {{"A.BMS", SwitchDirection::Disable}, {"B.BMS", SwitchDirection::Disable}};
  report.notAsWritten = {"B.BMS"};
  EXPECT_EQ(SwitchProblemsText(report),
            "These missions do not read as switched after writing; another program may be "
            "changing the archive:\nB.BMS");
}

TEST(ReportText, RefusalsComeFirstThenTheFailureThatStoppedTheRest) {
  SwitchReport report;
  report.refused = {{"SHORT.BMS", RefusalReason::OverlapsOtherFile},
                    {"LAST.BMS", RefusalReason::PastEndOfArchive}};
  report.failure = Failure(FileOperation::Write, FileErrorKind::NoSpace, "No space left on device");
  report.rolledBack = true;
  EXPECT_EQ(SwitchProblemsText(report),
            "These missions were left as they were, because patching them could damage other "
            "data in the archive:\n"
            "SHORT.BMS: its header would overlap the data of another packed file\n"
            "LAST.BMS: its header would run past the end of the archive\n"
            "\n"
            "Cannot write to \"/games/Missions \u00e9t\u00e9.pff\": No space left on device\n"
            "Nothing was switched: every mission is as it was.\n"
            "The lists show the archive as it is now.");
  // Putting them back failed too: the next opening does it.
  report.rolledBack = false;
  report.rollBackPending = true;
  report.interrupted = "NEXT.BMS";
  EXPECT_NE(SwitchProblemsText(report).find("NEXT.BMS may be only partly switched; the switch "
                                            "will be undone the next time the archive is opened"),
            std::string::npos);
}

TEST(ReportText, AfterAPresetTheMissionsNoListShowsAreNamedAfterThoseHeldBack) {
  const MissionEntry held{"OVER.BMS", "1", 0, "", 0};
  const HeldMission holds[] = {{&held, SwitchDirection::Disable, HoldReason::HeaderRefused,
                                RefusalReason::OverlapsDirectory}};
  const SwitchedMission unlisted[] = {{"ODD.BMS", SwitchDirection::Enable, 3},
                                      {"STRANGE.BMS", SwitchDirection::Disable, 5}};
  EXPECT_EQ(AppliedPresetText({}, {}), "");
  EXPECT_EQ(AppliedPresetText(holds, unlisted),
            "These missions were left as they are:\n"
            "OVER.BMS: its header would overlap the archive's directory\n\n"
            "The preset also switched missions that no list shows, as their game types cannot "
            "be decoded: ODD.BMS, STRANGE.BMS.");
}

// Another switch that outlasted the wait, or the game holding the file (Windows):
// the same advice, since only the user can end either.
TEST(ReportText, AnArchiveInUseSaysWhatToDo) {
  SwitchReport report;
  report.failure = Failure(FileOperation::OpenForWriting, FileErrorKind::InUse,
                           "another program is switching missions in it");
  EXPECT_EQ(SwitchProblemsText(report),
            "Cannot open for writing \"/games/Missions \u00e9t\u00e9.pff\": another program is "
            "switching missions in it\n"
            "Close the game or the other program that has the archive open, then try again.\n"
            "The lists show the archive as it is now.");
}

TEST(ReportText, AnInterruptedSwitchPutBackIsToldInTheWindowsOwnWords) {
  RecoveryReport recovered;
  recovered.restored = {"A.BMS"};
  EXPECT_EQ(RecoveryText(recovered),
            "A switch of this archive was interrupted and has been undone. The lists show the "
            "archive as it was before it.");
  recovered.leftAlone = {"B.BMS"};
  EXPECT_NE(RecoveryText(recovered).find("left as they are:\nB.BMS"), std::string::npos);

  // A record that could not be used: why, and where it was set aside; nothing claims an undo.
  RecoveryReport setAside;
  setAside.unusable = Unusable(RecordProblem::NotItsHeaders);
  setAside.unusable->record = "x.pending";
  setAside.unusable->keptAs = "x.pending.kept";
  EXPECT_EQ(RecoveryText(setAside),
            "The record of an interrupted switch \"x.pending\" cannot be used: it names places "
            "that are not mission headers of this archive. Nothing was written for it.\nIt was "
            "set aside as \"x.pending.kept\".");
}

TEST(ReportText, FailuresOfOurOwnMakingAreWordedByKind) {
  const std::string grow =
      FileFailureText(Failure(FileOperation::Write, FileErrorKind::WouldGrow, "internal"));
  EXPECT_NE(grow.find("would make the archive longer"), std::string::npos) << grow;
  const std::string cut =
      FileFailureText(Failure(FileOperation::Write, FileErrorKind::CutShort, "internal"));
  EXPECT_NE(cut.find("another program cut the archive short"), std::string::npos) << cut;
  EXPECT_EQ(FileFailureText(Failure(FileOperation::Save, FileErrorKind::Other, "")),
            "Cannot save \"/games/Missions \u00e9t\u00e9.pff\": unknown error");
}

}  // namespace
}  // namespace dravik
