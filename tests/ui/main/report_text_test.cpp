// The main window's words for the reports of the scan and the switches.
#include "ui/main/report_text.h"

#include <gtest/gtest.h>

namespace dravik {
namespace {

// The accented letters make the exact comparisons below also check that a non-ASCII path reaches
// the message as UTF-8.
const std::filesystem::path kPath = std::filesystem::path(u8"/games/Missions \u00e9t\u00e9.pff");

// Fixes the path to kPath, so a test varies only the operation, the kind and the system's reason.
FileFailure Failure(FileOperation operation, FileErrorKind kind, std::string reason) {
  return {operation, kind, kPath, std::move(reason)};
}

TEST(ReportText, ScanFailures) {
  // These two problems carry no FileFailure, and the expected text names neither the path nor the
  // cause.
  EXPECT_EQ(ScanFailureText({ScanProblem::TooShort, kPath, std::nullopt}), "Invalid File!");
  EXPECT_EQ(ScanFailureText({ScanProblem::DirectoryOutsideFile, kPath, std::nullopt}),
            "Invalid File!");
  // Here the wording comes from the nested failure: Open gives "Cannot open", then the quoted
  // path, then the reason after the colon.
  EXPECT_EQ(ScanFailureText({ScanProblem::FileFailed, kPath,
                             Failure(FileOperation::Open, FileErrorKind::NotFound,
                                     "No such file or directory")}),
            "Cannot open \"/games/Missions \u00e9t\u00e9.pff\": No such file or directory");
}

TEST(ReportText, AChangedArchiveIsOneSentencePair) {
  // Everything but the flag keeps its default, so no refusal list, failure or closing line about
  // the lists may appear.
  SwitchReport report;
  report.archiveChanged = true;
  EXPECT_EQ(SwitchProblemsText(report),
            "The archive has changed since it was read. The lists now show it as it is.");
}

TEST(ReportText, RefusalsComeFirstThenTheFailureThatStoppedTheRest) {
  SwitchReport report;
  // The lines must keep this order, SHORT.BMS before LAST.BMS, each with the wording of its own
  // reason.
  report.refused = {{"SHORT.BMS", RefusalReason::OverlapsOtherFile},
                    {"LAST.BMS", RefusalReason::PastEndOfArchive}};
  report.failure = Failure(FileOperation::Write, FileErrorKind::NoSpace, "No space left on device");
  // The interrupted mission gets its own line after the failure, and a blank line parts both from
  // the refusals.
  report.interrupted = "NEXT.BMS";
  EXPECT_EQ(SwitchProblemsText(report),
            "These missions were left as they were, because patching them could damage other "
            "data in the archive:\n"
            "SHORT.BMS: its header would overlap the data of another packed file\n"
            "LAST.BMS: its header would run past the end of the archive\n"
            "\n"
            "Cannot write to \"/games/Missions \u00e9t\u00e9.pff\": No space left on device\n"
            "NEXT.BMS may be only partly switched.\n"
            "The lists show the archive as it is now.");
}

TEST(ReportText, FailuresOfOurOwnMakingAreWordedByKind) {
  // Only a fragment is matched, so the rest of the sentence can be reworded freely; a mismatch
  // prints the whole text.
  const std::string grow =
      FileFailureText(Failure(FileOperation::Write, FileErrorKind::WouldGrow, "internal"));
  EXPECT_NE(grow.find("would make the archive longer"), std::string::npos) << grow;
  const std::string cut =
      FileFailureText(Failure(FileOperation::Write, FileErrorKind::CutShort, "internal"));
  EXPECT_NE(cut.find("another program cut the archive short"), std::string::npos) << cut;
  // With an empty reason the text falls back to "unknown error" instead of ending at the colon.
  EXPECT_EQ(FileFailureText(Failure(FileOperation::Save, FileErrorKind::Other, "")),
            "Cannot save \"/games/Missions \u00e9t\u00e9.pff\": unknown error");
}

}  // namespace
}  // namespace dravik
