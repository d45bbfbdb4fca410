// The command line's own words for what the core reports.
#include <gtest/gtest.h>

#include "cli/words.h"

namespace dravik::cli {
namespace {

// The expected texts below spell this path out in full, so a change here has to be carried into
// each of those literals. The reports are built by hand around it, and no test in this file opens
// it.
const std::filesystem::path kPath = "/srv/game/missions.pff";

// The wording depends on both the operation and the kind of failure. Some kinds bring words of
// their own: ReadOnly drops the "cannot open" opening and the system's reason altogether, and
// InUse keeps the reason but adds advice. WouldGrow and CutShort are explained even though their
// system reason is empty, while Other with an empty reason falls back to "unknown error".
TEST(CliWords, FileAndScanFailures) {
  struct Case {
    FileFailure failure;
    std::string text;
  };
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
    // A scan that failed on the file itself must read exactly like the file failure it carries,
    // with nothing put around it, so one expected text serves both functions.
    EXPECT_EQ(ScanFailureText({ScanProblem::FileFailed, kPath, c.failure}), c.text);
  }
  // These two problems are found in the content and not reported by the system, so there is no
  // file failure to pass and the words come from the problem and the path alone.
  EXPECT_EQ(ScanFailureText({ScanProblem::TooShort, kPath, std::nullopt}),
            "/srv/game/missions.pff is not a PFF archive: it is too short");
  EXPECT_EQ(ScanFailureText({ScanProblem::DirectoryOutsideFile, kPath, std::nullopt}),
            "/srv/game/missions.pff is not a PFF archive: its directory lies outside the file");
}

TEST(CliWords, SwitchProblemsSayWhatWasAndWasNotWritten) {
  // The targets below hold the addresses of these entries, so the entries have to be declared
  // first and live as long as the targets do.
  MissionEntry a{"A.BMS", "1", 20, "", 0}, b{"B.BMS", "1", 276, "", 1}, c{"C.BMS", "1", 532, "", 2},
      d{"D.BMS", "1", 788, "", 3};
  // The same four targets go with each report in this test. A target that no list in the report
  // mentions gets no line of its own, so the expected lines name only missions the report itself
  // names.
  const std::vector<SwitchTarget> targets = {{&a, SwitchDirection::Disable},
                                             {&b, SwitchDirection::Disable},
                                             {&c, SwitchDirection::Enable},
                                             {&d, SwitchDirection::Disable}};
  const FileFailure noSpace{FileOperation::Write, FileErrorKind::NoSpace, kPath,
                            "No space left on device"};

  // A successful switch is no problem and must give no lines here; its words come from
  // SwitchedLine, tested further down.
  SwitchReport clean;
  clean.switched = {{"A.BMS", SwitchDirection::Disable}};
  EXPECT_TRUE(SwitchProblemLines(kPath, clean, targets).empty());

  SwitchReport changed;
  changed.archiveChanged = true;
  EXPECT_EQ(SwitchProblemLines(kPath, changed, targets),
            std::vector<std::string>{
                "/srv/game/missions.pff has changed since it was read; nothing was written"});

  // A failure gives its own text first and then a line on what became of the archive. With nothing
  // switched and no roll back recorded, that second line is "nothing was written".
  SwitchReport readOnly;
  readOnly.failure = FileFailure{FileOperation::OpenForWriting, FileErrorKind::ReadOnly, kPath, ""};
  EXPECT_EQ(SwitchProblemLines(kPath, readOnly, targets),
            (std::vector<std::string>{"/srv/game/missions.pff is read-only",
                                      "/srv/game/missions.pff: nothing was written"}));

  // A refused; the failure came after the first write, and the batch was put back.
  SwitchReport putBack;
  // Lines come in a fixed order: refused missions, then the failure, then the outcome.
  putBack.refused = {{"A.BMS", RefusalReason::OverlapsDirectory}};
  // This flag turns the outcome from "nothing was written" into "put back": bytes did reach the
  // archive here and were then restored, and the user has to be told so.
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
  // Here the outcome must not claim the archive is whole. The last line names the interrupted
  // mission, C.BMS, and says when the batch will be restored; only that line is compared.
  pending.rollBackPending = true;
  pending.interrupted = "C.BMS";
  pending.failure = noSpace;
  EXPECT_EQ(SwitchProblemLines(kPath, pending, targets).back(),
            "/srv/game/missions.pff: C.BMS may be only partly switched; the next command on this "
            "archive puts the whole batch back");

  // The path inside the failure is the record's and not the archive's. The closing line must still
  // begin with the archive's path, which is passed separately.
  SwitchReport unwritten;
  unwritten.journalFailed = true;
  unwritten.failure =
      FileFailure{FileOperation::OpenForWriting, FileErrorKind::AccessDenied,
                  "/home/host/.local/state/dravik/switches/x.pending", "Permission denied"};
  EXPECT_EQ(SwitchProblemLines(kPath, unwritten, targets).back(),
            "/srv/game/missions.pff: the switch could not be written down first; nothing was "
            "written");

  // The batch stands, and a failure came after it: listed or only counted,
  // what was switched is said by its number.
  for (const bool listed : {true, false}) {
    SwitchReport late;
    if (listed)
      late.switched = {{"A.BMS", SwitchDirection::Disable}, {"C.BMS", SwitchDirection::Enable}};
    // One and one make the "2 missions" of the expected line. When the missions are listed as
    // well, the list and the counts describe the same two, so adding them up to 4 would be wrong.
    late.counts = {1, 1};
    late.failure = noSpace;
    EXPECT_EQ(SwitchProblemLines(kPath, late, targets).back(),
              "/srv/game/missions.pff: the 2 missions printed were switched and saved before "
              "the failure");
  }

  SwitchReport undone;
  undone.nothingToUndo = true;
  // A mission left alone is explained before the outcome. The same list is worded differently when
  // the failure is CutShort, as the test of records below shows.
  undone.leftAlone = {"B.BMS"};
  EXPECT_EQ(SwitchProblemLines(kPath, undone, targets),
            (std::vector<std::string>{"/srv/game/missions.pff: B.BMS was changed by another "
                                      "program since the last switch; left as it is",
                                      "/srv/game/missions.pff: nothing to undo"}));

  SwitchReport overwritten;
  overwritten.switched = {{"A.BMS", SwitchDirection::Disable}};
  // A.BMS is in both lists, and only this one produces a line: the write went through, but reading
  // it again did not show the switch.
  overwritten.notAsWritten = {"A.BMS"};
  EXPECT_EQ(SwitchProblemLines(kPath, overwritten, targets),
            std::vector<std::string>{"/srv/game/missions.pff: A.BMS does not read as switched "
                                     "after writing; another program may be changing the "
                                     "archive"});

  // The name is printed in the case it was given. The second argument, when true, changes what was
  // done into what would be done.
  EXPECT_EQ(SwitchedLine({"A.BMS", SwitchDirection::Disable}), "disabled A.BMS");
  EXPECT_EQ(SwitchedLine({"c.bms", SwitchDirection::Enable}), "enabled c.bms");
  EXPECT_EQ(SwitchedLine({"A.BMS", SwitchDirection::Disable}, true), "would disable A.BMS");
  // The hex escape in this literal ends at the dot because a dot is no hex digit; a letter from a
  // to f straight after it would be read as part of the escape.
  EXPECT_EQ(SwitchedLine({"c\x1B.bms", SwitchDirection::Enable}, true), "would enable c\\e.bms");

  // Names from the archive are shown, so a report stays one line each.
  SwitchReport odd;
  odd.refused = {{"A\nB.BMS", RefusalReason::PastEndOfArchive}};
  EXPECT_EQ(SwitchProblemLines(kPath, odd, targets),
            std::vector<std::string>{"/srv/game/missions.pff: A\\nB.BMS was left as it was: its "
                                     "header would run past the end of the archive"});
}

// What a recovery or a batch says when a record could not be used, or the
// disk was full: each line says what happened and what became of the record.
TEST(CliWords, RecordsSetAsideAndFailedWritesAreSaidAsTheyHappened) {
  const std::filesystem::path record = "/s/x.pending";
  // This starts with a semicolon because it is appended to the reason in each case where the
  // record was moved.
  const std::string kept = "; nothing was written for it; it was set aside as /s/x.pending.kept";
  // Builds a record that was set aside successfully; the cases that need more change their own
  // copy afterwards.
  const auto unusable = [&](RecordProblem problem) {
    UnusableRecord u = Unusable(problem);
    u.record = record;
    u.keptAs = "/s/x.pending.kept";
    return u;
  };
  // The problem is the same NotAFile as in the case after it. The failure's kind, IsFolder, is
  // what selects the more exact words about a folder.
  UnusableRecord folder = unusable(RecordProblem::NotAFile);
  folder.failure = FileFailure{FileOperation::Open, FileErrorKind::IsFolder, record, ""};
  UnusableRecord shorter = unusable(RecordProblem::LengthChanged);
  shorter.recordedLength = 5000;
  shorter.length = 1200;
  UnusableRecord stuck = unusable(RecordProblem::Damaged);
  // With no kept name and a failed move, the line must not say the record was set aside. It gives
  // the move's own failure text in brackets instead.
  stuck.keptAs.clear();
  stuck.moveFailure = FileFailure{FileOperation::Save, FileErrorKind::AccessDenied,
                                  "/s/x.pending.kept", "Permission denied"};
  const std::string head =
      "/srv/game/missions.pff: the record of an interrupted switch /s/x.pending cannot be used: ";
  struct Case {
    UnusableRecord unusable;
    // When true, nothing has been moved yet, so the line says the record "will be" set aside.
    bool planned;
    std::string line;
  };
  const Case cases[] = {
      {folder, false, head + "a folder stands in its place" + kept},
      {unusable(RecordProblem::NotAFile), false,
       head + "something that is not a file (a link, a pipe or a device) stands in its place" +
           kept},
      {unusable(RecordProblem::TooLarge), false,
       head + "it is larger than any switch of this archive can need" + kept},
      {shorter, false,
       head + "the archive has been cut short since, from 5000 to 1200 bytes" + kept},
      {unusable(RecordProblem::NotItsHeaders), true,
       head + "it names places that are not mission headers of this archive; nothing was written "
              "for it; it will be set aside as /s/x.pending.kept"},
      {stuck, false,
       head + "it is damaged: cut short, or a byte changed; nothing was written for it; it could "
              "not be set aside (cannot save /s/x.pending.kept: Permission denied)"},
  };
  for (const Case& c : cases) {
    RecoveryReport report;
    report.planned = c.planned;
    report.unusable = c.unusable;
    EXPECT_EQ(RecoveryLines(kPath, report), std::vector<std::string>{c.line});
  }

  // The archive cut short under a batch: no promise that the next command puts it back.
  SwitchReport cut;
  cut.failure = FileFailure{FileOperation::Write, FileErrorKind::CutShort, kPath, ""};
  cut.leftAlone = {"C.BMS"};
  // The same record as above is now reported by the switch that wrote it, so the line says "this
  // switch" where a recovery says "an interrupted switch". It comes last, after the note on the
  // missions that were put back.
  cut.unusableRecord = shorter;
  EXPECT_EQ(SwitchProblemLines(kPath, cut, {}),
            (std::vector<std::string>{
                "/srv/game/missions.pff: C.BMS lay past the end of the archive cut short, and "
                "could not be put back",
                "cannot write to /srv/game/missions.pff: another program cut it short while it "
                "was being written",
                "/srv/game/missions.pff: the missions still inside it were put back",
                "/srv/game/missions.pff: the record of this switch /s/x.pending cannot be used: "
                "the archive has been cut short since, from 5000 to 1200 bytes" +
                    kept}));

  // A full disk: the write is what failed, not the opening.
  SwitchReport full;
  // Compare the earlier report whose record could not be opened: the flag is the same, and the
  // operation in the failure alone decides between "cannot open" and "cannot write to".
  full.journalFailed = true;
  full.failure =
      FileFailure{FileOperation::Write, FileErrorKind::NoSpace, record, "No space left on device"};
  EXPECT_EQ(SwitchProblemLines(kPath, full, {}).front(),
            "cannot write to /s/x.pending: No space left on device");
}

TEST(CliWords, ShownMakesEveryControlCharacterVisible) {
  struct Case {
    std::string text;
    std::string shown;
    std::string controlsOnly;  // backslashes left alone
  };
  // Shown doubles backslashes, so a real newline and a typed backslash with an n stay distinct;
  // ControlsShown leaves them, which keeps Windows paths readable. The string holding a NUL is
  // built with its length, 10, since the constructor would otherwise stop at the NUL. A two-byte
  // control such as C2 85 appears as its code point, \x85, while malformed bytes appear one by
  // one.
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
    // The trace prints the raw input with a failure, which tells the cases apart, as both checks
    // share one loop.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Shown(c.text), c.shown);
    EXPECT_EQ(ControlsShown(c.text), c.controlsOnly);
  }
}

}  // namespace
}  // namespace dravik::cli
