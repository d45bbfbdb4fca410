// The command line's own words for what the core reports.
#include <gtest/gtest.h>

#include "cli/words.h"

namespace dravik::cli {
namespace {

// The expected texts of the two failure tests spell this path out in full, so a change here has to
// be made in those strings as well.
const std::filesystem::path kPath = "/srv/game/missions.pff";

// Each row is worded twice, once as a plain file failure and once as a scan that failed on the
// file, against one expected text. A change to the wording of a file failure therefore shows in
// both.
TEST(CliWords, FileAndScanFailures) {
  struct Case {
    FileFailure failure;
    std::string text;
  };
  // The kind decides whether the system's message is shown. ReadOnly drops "Operation not
  // permitted", InUse keeps its message and adds advice after a semicolon, WouldGrow and CutShort
  // bring their own words, and Other with an empty message falls back to "unknown error".
  const Case cases[] = {
      {{FileOperation::Open, FileErrorKind::NotFound, kPath, "No such file or directory"},
       "cannot open /srv/game/missions.pff: No such file or directory"},
      {{FileOperation::OpenForWriting, FileErrorKind::ReadOnly, kPath, "Operation not permitted"},
       "/srv/game/missions.pff is read-only"},
      {{FileOperation::OpenForWriting, FileErrorKind::InUse, kPath, "The file is in use"},
       "cannot open /srv/game/missions.pff for writing: The file is in use; close the game or the "
       "other program that has the archive open, then try again"},
      {{FileOperation::Write, FileErrorKind::NoSpace, kPath, "No space left on device"},
       "cannot write to /srv/game/missions.pff: No space left on device"},
      {{FileOperation::Write, FileErrorKind::WouldGrow, kPath, ""},
       "cannot write to /srv/game/missions.pff: the write would make the archive longer"},
      {{FileOperation::Save, FileErrorKind::CutShort, kPath, ""},
       "cannot save /srv/game/missions.pff: another program cut it short while it was being "
       "written"},
      {{FileOperation::Read, FileErrorKind::Other, kPath, ""},
       "cannot read /srv/game/missions.pff: unknown error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileFailureText(c.failure), c.text);
    EXPECT_EQ(ScanFailureText({ScanProblem::FileFailed, kPath, c.failure}), c.text);
  }
  // These two problems carry no file failure, so their text has to come from the problem and the
  // path alone.
  EXPECT_EQ(ScanFailureText({ScanProblem::TooShort, kPath, std::nullopt}),
            "/srv/game/missions.pff is not a PFF archive: it is too short");
  EXPECT_EQ(ScanFailureText({ScanProblem::DirectoryOutsideFile, kPath, std::nullopt}),
            "/srv/game/missions.pff is not a PFF archive: its directory lies outside the file");
}

// The order of the lines is part of what is checked: missions refused or left alone come first,
// then the file failure, then what became of the batch.
TEST(CliWords, SwitchProblemsSayWhatWasAndWasNotWritten) {
  // The targets below are built from the addresses of these entries, so the entries must stay
  // alive as long as the targets are used.
  MissionEntry a{"A.BMS", "1", 20, "", 0}, b{"B.BMS", "1", 276, "", 1}, c{"C.BMS", "1", 532, "", 2},
      d{"D.BMS", "1", 788, "", 3};
  const std::vector<SwitchTarget> targets = {{&a, SwitchDirection::Disable},
                                             {&b, SwitchDirection::Disable},
                                             {&c, SwitchDirection::Enable},
                                             {&d, SwitchDirection::Disable}};
  // Two reports below share this failure yet end in different last lines, so the outcome has to be
  // read from their flags and not from the failure.
  const FileFailure noSpace{FileOperation::Write, FileErrorKind::NoSpace, kPath,
                            "No space left on device"};

  // A switched mission is no problem and gives no line here; SwitchedLine words it instead.
  SwitchReport clean;
  clean.switched = {{"A.BMS", SwitchDirection::Disable}};
  EXPECT_TRUE(SwitchProblemLines(kPath, clean, targets).empty());

  SwitchReport changed;
  changed.archiveChanged = true;
  EXPECT_EQ(SwitchProblemLines(kPath, changed, targets),
            std::vector<std::string>{
                "/srv/game/missions.pff has changed since it was read; nothing was written"});

  // With a failure and no other member set, a second line still says that nothing was written.
  SwitchReport readOnly;
  readOnly.failure = FileFailure{FileOperation::OpenForWriting, FileErrorKind::ReadOnly, kPath, ""};
  // The parentheses keep the macro from splitting its arguments at the commas inside the braces;
  // the lists with a single string do without them.
  EXPECT_EQ(SwitchProblemLines(kPath, readOnly, targets),
            (std::vector<std::string>{"/srv/game/missions.pff is read-only",
                                      "/srv/game/missions.pff: nothing was written"}));

  // A refused; the failure came after the first write, and the batch was put back.
  SwitchReport putBack;
  putBack.refused = {{"A.BMS", RefusalReason::OverlapsDirectory}};
  putBack.rolledBack = true;
  putBack.failure = noSpace;
  EXPECT_EQ(SwitchProblemLines(kPath, putBack, targets),
            (std::vector<std::string>{
                "/srv/game/missions.pff: A.BMS was left as it was: its header would overlap the "
                "archive's directory",
                "cannot write to /srv/game/missions.pff: No space left on device",
                "/srv/game/missions.pff: every mission written was put back; nothing was "
                "switched"}));

  // Putting it back failed too: the next command does it.
  SwitchReport pending;
  pending.rollBackPending = true;
  pending.interrupted = "C.BMS";
  pending.failure = noSpace;
  // Only the last line is compared, because the line for this same failure is already checked in
  // the report above.
  EXPECT_EQ(SwitchProblemLines(kPath, pending, targets).back(),
            "/srv/game/missions.pff: C.BMS may be only partly switched; the next command on this "
            "archive puts the whole batch back");

  SwitchReport unwritten;
  unwritten.journalFailed = true;
  // The failure names the journal's path, while the closing line names the archive passed as the
  // first argument.
  unwritten.failure =
      FileFailure{FileOperation::OpenForWriting, FileErrorKind::AccessDenied,
                  "/home/host/.local/state/dravik/switches/x.pending", "Permission denied"};
  EXPECT_EQ(SwitchProblemLines(kPath, unwritten, targets).back(),
            "/srv/game/missions.pff: the switch could not be written down first; nothing was "
            "written");

  SwitchReport undone;
  undone.nothingToUndo = true;
  undone.leftAlone = {"B.BMS"};
  EXPECT_EQ(SwitchProblemLines(kPath, undone, targets),
            (std::vector<std::string>{"/srv/game/missions.pff: B.BMS was changed by another "
                                      "program since the last switch; left as it is",
                                      "/srv/game/missions.pff: nothing to undo"}));

  // The optional last argument turns "disabled" into "would disable" for a dry run. The name keeps
  // its own case, as "c.bms" shows, and an escape character in it comes out as \e.
  EXPECT_EQ(SwitchedLine({"A.BMS", SwitchDirection::Disable}), "disabled A.BMS");
  EXPECT_EQ(SwitchedLine({"c.bms", SwitchDirection::Enable}), "enabled c.bms");
  EXPECT_EQ(SwitchedLine({"A.BMS", SwitchDirection::Disable}, true), "would disable A.BMS");
  EXPECT_EQ(SwitchedLine({"c\x1B.bms", SwitchDirection::Enable}, true), "would enable c\\e.bms");

  // Names from the archive are shown, so a report stays one line each.
  SwitchReport odd;
  odd.refused = {{"A\nB.BMS", RefusalReason::PastEndOfArchive}};
  EXPECT_EQ(SwitchProblemLines(kPath, odd, targets),
            std::vector<std::string>{"/srv/game/missions.pff: A\\nB.BMS was left as it was: its "
                                     "header would run past the end of the archive"});
}

// Shown doubles a backslash, so a real line feed (\n) cannot be confused with a name that holds a
// backslash and an n (\\n). ControlsShown gives up that distinction and leaves paths such as
// C:\Games\x.pff readable.
TEST(CliWords, ShownMakesEveryControlCharacterVisible) {
  struct Case {
    std::string text;
    std::string shown;
    std::string controlsOnly;  // backslashes left alone
  };
  // The row with a zero byte passes its length, 3 + 1 + 3 + 3 = 10, since a string built from the
  // bare literal would end at "nul". A control character encoded in two bytes is shown by its code
  // point, so C2 85 gives \x85. In the last row E2 82 is a three-byte character cut short, C0 AF
  // an overlong form and 9B a continuation byte with no lead, so each byte is escaped separately.
  const Case cases[] = {
      {"PLAIN.BMS -- a description", "PLAIN.BMS -- a description", "PLAIN.BMS -- a description"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd", "a\\nb\\tc\\rd"},
      {"\x1B]0;title\x07\x1B[2J", "\\e]0;title\\x07\\e[2J", "\\e]0;title\\x07\\e[2J"},
      {std::string("nul\0and\x01\x1F\x7F", 10), "nul\\x00and\\x01\\x1F\\x7F",
       "nul\\x00and\\x01\\x1F\\x7F"},
      {"C:\\Games\\x.pff", "C:\\\\Games\\\\x.pff", "C:\\Games\\x.pff"},
      // U+0085 and U+009D, as Windows-1252's undefined bytes decode.
      {"\xC2\x85\xC2\x9D", "\\x85\\x9D", "\\x85\\x9D"},
      // Letters outside ASCII stay; U+00A0 is no control character.
      {"caf\xC3\xA9 \xE2\x82\xAC \xC2\xA0 \xF0\x9F\x8E\xAE",
       "caf\xC3\xA9 \xE2\x82\xAC \xC2\xA0 \xF0\x9F\x8E\xAE",
       "caf\xC3\xA9 \xE2\x82\xAC \xC2\xA0 \xF0\x9F\x8E\xAE"},
      // Bytes that are no UTF-8 (a path on POSIX may hold any), byte by byte.
      {"\xFF\xE2\x82 \xC0\xAF \x9B", "\\xFF\\xE2\\x82 \\xC0\\xAF \\x9B",
       "\\xFF\\xE2\\x82 \\xC0\\xAF \\x9B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Shown(c.text), c.shown);
    EXPECT_EQ(ControlsShown(c.text), c.controlsOnly);
  }
}

}  // namespace
}  // namespace dravik::cli
