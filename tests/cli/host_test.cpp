// dravik-cli as an unattended host runs it: presets that are empty, huge or
// no text, archives whose bytes would steer a terminal, missions no list
// shows, closed pipes, shared logs, check and --allow-missing, and the
// README's own host scripts against a fake server.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/preset.h"
#include "cli/cli_support.h"
#include "support/write_refusal.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Cli;
using test::PffBuilder;
using test::RunCli;
using test::SplitLines;
using test::Utf8;
using test::WriteRefusal;

// The tail of the message, put after the preset's path or "standard input". It is a std::string so
// that a literal can be joined to it with +.
const std::string kNoMission =
    " names no mission; nothing was written (to disable every mission use disable --all)";

// No raw control character but the line feeds between lines: nothing that a
// terminal would act on.
void ExpectOnlyVisibleText(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, a byte such as 0xC3 would be negative and pass for a control below
    // 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') continue;
    EXPECT_FALSE(c < 0x20 || c == 0x7F) << "byte " << int(c) << " at " << i << " of: " << text;
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      EXPECT_FALSE(next >= 0x80 && next < 0xA0) << "C1 control at " << i << " of: " << text;
    }
  }
}

TEST_F(Cli, APresetThatNamesNoMissionIsRefused) {
  // Nothing at all, only comments and blank lines, and only a byte order mark with a line end:
  // each leaves no name. Taken literally, such a preset would disable every mission.
  const std::vector<std::string> presets = {
      Preset("empty.txt", ""),
      Preset("comments.txt", "# the rotation\n\n   \r\n# nothing else\n"),
      Preset("bom.txt", "\xEF\xBB\xBF\r\n"),
  };
  WriteRefusal refusal(path);  // where the system has it, a write could not even start
  // check must refuse what apply refuses, in the same words, or a host that checks first would be
  // told something else than the apply then does.
  for (const std::string verb : {"apply", "check"}) {
    for (const std::string& preset : presets) {
      SCOPED_TRACE(verb + " " + preset);
      const ChildResult r = RunCli({verb, archive, preset});
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "dravik-cli: " + preset + kNoMission + "\n");
    }
    // An empty pipe is what a failed command upstream leaves behind. --allow-missing excuses names
    // the archive lacks, not a preset without names.
    const ChildResult piped = RunCli({verb, archive, "-", "--allow-missing"}, "");
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_EQ(piped.err, "dravik-cli: standard input" + kNoMission + "\n");
  }
  EXPECT_EQ(Now(), original);

  // Names none of which the archive has: the wrong archive, most likely.
  const ChildResult none = RunCli({"apply", archive, "-", "--allow-missing"}, "GHOST.BMS\n");
  // This preset does name a mission, so it is status 3, a name not found, rather than 1. With its
  // only name skipped it would otherwise come down to disabling everything.
  EXPECT_EQ(none.exitCode, 3);
  EXPECT_NE(
      none.err.find("standard input names no mission of " + archive + "; nothing was written"),
      std::string::npos)
      << none.err;
  EXPECT_EQ(Now(), original);
}

TEST_F(Cli, APresetThatIsNoTextOrTooLargeIsRefusedBeforeTheArchiveIsOpened) {
  // Names the archive has, so that only the limit stands in the way.
  std::string huge;
  while (huge.size() <= kPresetMaxBytes) huge += "ALPHA.BMS\n";
  // A path that exists but cannot be read as a file, which must be told apart from one that is
  // absent.
  const fs::path folder = dir.Path() / "rotation.d";
  fs::create_directory(folder);
  struct Case {
    std::string what;
    std::string preset;
    std::string message;  // what err holds, after "dravik-cli: "
  };
  // Each line is 10 bytes, and the loop stops at the first size past the limit: with the 4 MiB
  // that the message gives, that is 419431 lines, 6 bytes too many.
  const std::string hugePath = Preset("huge.txt", huge);
  // The length is given because a string built from the bare literal would end at the NUL. The 20
  // bytes are 10 for the first line and 10 for the second, its NUL included.
  const std::string nulPath = Preset("binary.txt", std::string("ALPHA.BMS\nECHO\0.BMS\n", 20));
  // The literal is split after the mark because a hex escape takes every hex digit that follows,
  // and the A would be read as part of \xFE.
  const std::string utf16Path = Preset("utf16.txt", std::string("\xFF\xFE"
                                                                "A\0.\0B\0M\0S\0",
                                                                12));
  const std::string bareUtf16 = Preset("bare16.txt", std::string("E\0C\0H\0O\0\n\0", 10));
  // The bad byte stands in a comment line, so this also holds the tool to checking the whole text
  // and not only the names. E9 opens a three-byte sequence in UTF-8, and a line feed cannot
  // continue it.
  const std::string latinPath = Preset("latin.txt", "ALPHA.BMS\n# caf\xE9\n");
  const std::string missing = Utf8(dir.Path() / "absent.txt");
  // A message that ends in a colon and a space is followed by the system's own reason, which
  // differs between platforms; the other messages are fixed.
  const Case cases[] = {
      {"huge", hugePath, hugePath + " is not a preset: it is larger than 4 MiB"},
      {"binary", nulPath, nulPath + " is not a preset: line 2 holds a NUL byte, so it is no text"},
      {"UTF-16", utf16Path, utf16Path + " is not a preset: it is UTF-16 text; save it as UTF-8"},
      {"UTF-16 without a mark", bareUtf16,
       bareUtf16 + " is not a preset: line 1 holds a NUL byte, so it is no text"},
      {"Latin-1", latinPath,
       latinPath + " is not a preset: line 2 is not UTF-8 text; save it as UTF-8"},
      {"missing", missing, "cannot read the preset " + missing + ": "},
      {"a folder", Utf8(folder), "cannot read the preset " + Utf8(folder) + ": "},
  };
  WriteRefusal refusal(path);
  for (const std::string verb : {"apply", "check"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(verb + " " + c.what);
      // --allow-missing is given so that a refusal cannot come from a name the archive lacks.
      const ChildResult r = RunCli({verb, archive, c.preset, "--allow-missing"});
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, "");
      const auto lines = SplitLines(r.err);
      // An assertion that ends the test, since lines[0] is read next.
      ASSERT_EQ(lines.size(), 1u) << r.err;
      EXPECT_EQ(lines[0].rfind("dravik-cli: " + c.message, 0), 0u) << r.err;
      // A file that cannot be read says why, in the system's words.
      if (c.message.ends_with(": ")) {
        // The prefix "dravik-cli: " takes 12 characters, so a line more than 14 longer than the
        // message has a reason of at least 3.
        EXPECT_GT(lines[0].size(), c.message.size() + 14) << r.err;
      }
    }
  }
#ifdef __linux__
  // Linux's wording is known, so here the whole message can be compared.
  EXPECT_EQ(RunCli({"apply", archive, missing}).err,
            "dravik-cli: cannot read the preset " + missing + ": No such file or directory\n");
  EXPECT_EQ(RunCli({"apply", archive, Utf8(folder)}).err,
            "dravik-cli: cannot read the preset " + Utf8(folder) + ": Is a directory\n");
#endif
  EXPECT_EQ(Now(), original);
}

#ifdef __linux__
TEST_F(Cli, ADeviceThatNeverEndsIsReadNoFurtherThanThePresetLimit) {
  ChildOptions options;
  // A tool that read on to the end would never return; the limit turns that into a failed test
  // instead of a hung one.
  options.timeoutSeconds = 20;
  const ChildResult r = RunCli({"apply", archive, "/dev/zero"}, options);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  // Every byte of the device is NUL, yet the size is what gets reported: the limit is applied
  // before the content is judged.
  EXPECT_EQ(r.err, "dravik-cli: /dev/zero is not a preset: it is larger than 4 MiB\n");
  // The limit and a little: the tool itself, the buffer, and the sanitizers' share.
  EXPECT_LT(r.peakMemoryBytes, std::uint64_t{96} << 20);
  EXPECT_EQ(Now(), original);
}
#endif

// The same four missions serve every command below, and the switches among them are real, so the
// later expectations depend on the order of the calls.
TEST(CliText, ArchiveBytesNeverReachTheTerminalRaw) {
  test::TempDir dir;
  PffBuilder b;
  // A description that forged a whole line under --disabled, and one that
  // set the window's title and cleared the screen.
  b.AddMission("EVIL.BMS", "Qel", "x\nenabled  EVIL.BMS ------- spoofed", 0x00, 0x01);
  b.AddMission("TITLE.BMS", "BMS", "\x1B]0;owned\x07\x1B[2J", 0x00, 0x01);
  b.AddMission("TAB\tNAME.BMS", "BMS", "back\\slash \x7F del", 0x00, 0x01);
  b.AddMission("C1\x9D.BMS", "BMS", "\r\x81 done", 0x00, 0x01);  // 0x81 and 0x9D: C1 controls
  const std::string archive = Utf8(dir.Write("evil.pff", b.Build()));

  const std::string evil = "disabled EVIL.BMS -------- x\\nenabled  EVIL.BMS ------- spoofed";
  const std::string title = "enabled  TITLE.BMS ------- \\e]0;owned\\x07\\e[2J";
  // A backslash in the text is doubled, so that a tab shown as \t cannot be confused with a name
  // that really holds a backslash and a t.
  const std::string tab = "enabled  TAB\\tNAME.BMS ---- back\\\\slash \\x7F del";
  // The archive holds 9D and 81 as single bytes, not as UTF-8 pairs, and they are shown by their
  // hex value because they have no short escape.
  const std::string c1 = "enabled  C1\\x9D.BMS --------- \\r\\x81 done";
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> lines;
  };
  // The forged text says enabled, so the filters must go by the mission's state: EVIL.BMS is shown
  // under --disabled and is absent under --enabled.
  const Case cases[] = {
      {{}, {evil, title, tab, c1}},
      {{"--disabled"}, {evil}},
      {{"--enabled"}, {title, tab, c1}},
      {{"--show-only", "1"}, {evil, title, tab, c1}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"list", archive};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(::testing::PrintToString(c.options));
    const ChildResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(SplitLines(r.out), c.lines);  // one mission, one line
    ExpectOnlyVisibleText(r.out);
  }

  // Names in the lines of a switch and of a dry run, and in messages.
  ChildResult r = RunCli({"disable", archive, "tab\tname.bms", "C1\xC2\x9D.BMS", "--dry-run"});
  // On the command line the control is the UTF-8 pair C2 9D, and it still finds the archive's
  // single byte 9D. The tab name is found whatever its case.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "would disable TAB\\tNAME.BMS\nwould disable C1\\x9D.BMS\n");
  r = RunCli({"enable", archive, "--all"});
  // Only EVIL.BMS was off, which also shows that the dry run before it left the other two on.
  EXPECT_EQ(r.out, "enabled EVIL.BMS\n");
  r = RunCli({"disable", archive, "GHOST\x1B[2J.BMS", "\x1B]0;x\x07"});
  EXPECT_EQ(r.exitCode, 3);
  // Each unknown name gets its own line, then one line says that the command as a whole wrote
  // nothing.
  EXPECT_EQ(SplitLines(r.err), (std::vector<std::string>{
                                   "dravik-cli: " + archive + " lists no mission GHOST\\e[2J.BMS",
                                   "dravik-cli: " + archive + " lists no mission \\e]0;x\\x07",
                                   "dravik-cli: " + archive + ": nothing was written"}));
  r = RunCli({"apply", archive, "-", "--allow-missing"}, "TITLE.BMS\nNO\\PE\x1B.BMS\n");
  // EVIL.BMS is not in the preset and is switched off, so the work that can be done is done, and
  // the status still tells the host that the archive does not match the preset.
  EXPECT_EQ(r.exitCode, 4) << r.err;  // TAB's and C1's names cannot be named: left enabled
  ExpectOnlyVisibleText(r.out + r.err);
  EXPECT_NE(r.err.find("has no mission NO\\\\PE\\e.BMS; skipped"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("TAB\\tNAME.BMS cannot be disabled: no preset line can name it, as it "
                       "holds a control character"),
            std::string::npos)
      << r.err;
  r = RunCli({"export", archive});
  // TITLE.BMS is the one mission still on whose name can stand in a preset. The two messages are
  // for the tab and C1 names, which are on but have to be left out.
  EXPECT_EQ(r.out, "TITLE.BMS\n");
  EXPECT_EQ(SplitLines(r.err).size(), 2u) << r.err;
  ExpectOnlyVisibleText(r.err);
  r = RunCli({"\x1B]0;title\x07"});
  EXPECT_EQ(r.exitCode, 1);
  // at() throws if the tool said nothing, where an index would read past the end.
  EXPECT_EQ(SplitLines(r.err).at(0), "dravik-cli: unknown command '\\e]0;title\\x07'");
  r = RunCli({"list", archive, "--colour\x1B[31m"});
  EXPECT_EQ(r.exitCode, 1);
  ExpectOnlyVisibleText(r.err);

  // JSON has its own escapes, and keeps the texts as they are.
  r = RunCli({"list", archive, "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The parser rejects text that is not UTF-8, so getting past this line also shows that the lone
  // 9D and 81 bytes were converted on the way out.
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["missions"][1]["description"], "\x1B]0;owned\x07\x1B[2J");
  EXPECT_EQ(doc["missions"][2]["name"], "TAB\tNAME.BMS");
}

// An entry is a name that points at a header, and the header holds the state. Two entries may
// share one header, so a switch has to be decided for each header and not for each name.
TEST(CliPresets, ExportAndApplyCoverEveryMissionAndEachHeaderOnce) {
  test::TempDir dir;
  PffBuilder b;
  b.AddMission("ALPHA.BMS", "BMS", "", 0x00, 0x01);
  // Its type bytes make it a mission that no list shows, but it is on, so a preset has to account
  // for it.
  b.AddMission("STRANGE.BMS", "BMS", "types no list shows", 0x01, 0x00);
  b.AddMission("OFF.BMS", "Qel", "", 0x00, 0x01);
  b.AddEntry("ALIAS.BMS", b.DataOffset(0));  // a second name for ALPHA's header
  const Bytes original = b.Build();
  const fs::path path = dir.Write("missions.pff", original);
  const std::string archive = Utf8(path);

  ChildResult r = RunCli({"export", archive});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Both names of the shared header are exported, in the order of the entries; OFF.BMS is disabled
  // and left out.
  EXPECT_EQ(r.out, "ALPHA.BMS\nSTRANGE.BMS\nALIAS.BMS\n");
  const std::string exported = r.out;
  // What export writes must describe the archive exactly, so feeding it back may neither report
  // nor change anything.
  r = RunCli({"check", archive, "-"}, exported);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  r = RunCli({"apply", archive, "-"}, exported);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(test::ReadBytes(path), original);

  // One name of a shared header keeps it on, run after run: it used to flip.
  PffBuilder pair;
  pair.AddMission("ALPHA.BMS", "BMS", "", 0x00, 0x01);
  pair.AddMission("OFF.BMS", "Qel", "", 0x00, 0x01);
  pair.AddEntry("ALIAS.BMS", pair.DataOffset(0));
  const Bytes pairBytes = pair.Build();
  const fs::path pairPath = dir.Write("pair.pff", pairBytes);
  // The preset lists ALPHA.BMS and not ALIAS.BMS. Judged name by name, the shared header would be
  // wanted both on and off; one listed name is enough to keep it on, and repeated runs leave the
  // same bytes.
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    r = RunCli({"apply", Utf8(pairPath), "-"}, "ALPHA.BMS\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test::ReadBytes(pairPath), pairBytes);
  }
  // Either name switches it, once, and both names show it switched.
  r = RunCli({"apply", Utf8(pairPath), "-"}, "off.bms\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Now neither name of the shared header is listed, so it goes off. It is reported once, under
  // the first of its names.
  EXPECT_EQ(r.out, "disabled ALPHA.BMS\nenabled OFF.BMS\n");
  r = RunCli({"list", Utf8(pairPath), "--disabled"});
  // ALPHA.BMS and ALIAS.BMS, as each entry shows the state of the header it points at.
  EXPECT_EQ(SplitLines(r.out).size(), 2u) << r.out;

  // A preset without the unlisted mission switches it off, once.
  r = RunCli({"apply", archive, "-"}, "alias.bms\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Listing ALIAS.BMS keeps ALPHA's header on and OFF.BMS was off already, which leaves one
  // change.
  EXPECT_EQ(r.out, "disabled STRANGE.BMS\n");
  const Bytes once = test::ReadBytes(path);
  // A disabled header starts with Qel where an enabled one starts with BMS, so its first byte
  // tells the state.
  EXPECT_EQ(once[b.DataOffset(1)], 'Q');
  {
    // The inner block ends the refusal before the enable further down, which has to write.
    WriteRefusal refusal(path);
    // Where writing cannot be refused the run would prove nothing. The skip returns from the whole
    // test, so the checks after this block do not run either.
    if (refusal.WhyNot()) GTEST_SKIP() << *refusal.WhyNot();
    // A second apply finds nothing to do and never opens the archive for writing.
    r = RunCli({"apply", archive, "-"}, "alias.bms\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    r = RunCli({"check", archive, "-"}, "alias.bms\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  EXPECT_EQ(test::ReadBytes(path), once);
  r = RunCli({"enable", archive, "--all"});
  // STRANGE.BMS is off as well, but --all covers only what the lists show, so enabling it again
  // takes a preset that names it.
  EXPECT_EQ(r.out, "enabled OFF.BMS\n");  // the lists still show what the window shows
}

TEST_F(Cli, CheckSaysWhatApplyWouldChangeAndWritesNothing) {
  struct Case {
    std::string preset;
    std::vector<std::string> options;
    int status;
    std::vector<std::string> lines;
    std::string message;  // a part of err; "" for none at all
  };
  // The archive starts with ALPHA, BRAVO, delta and FOXTROT on and ECHO off. A preset is the full
  // set of missions to have on: naming ECHO and ALPHA means three to disable and one to enable.
  // Status 0 is a match, 5 a difference, and 3 a name not found, for which nothing is compared.
  const Case cases[] = {
      {"ALPHA.BMS\nbravo.bms\nDELTA.BMS\nFOXTROT.BMS\n", {}, 0, {}, ""},
      {"ECHO.BMS\nALPHA.BMS\n",
       {},
       5,
       {"would disable BRAVO.BMS", "would disable delta.bms", "would enable ECHO.BMS",
        "would disable FOXTROT.BMS"},
       // No list shows FOXTROT, so it is named once more.
       archive + ": would disable 1 mission that no list shows, as its game types cannot be "
                 "decoded: FOXTROT.BMS"},
      {"ALPHA.BMS\nGHOST.BMS\n", {}, 3, {}, "give --allow-missing to compare the rest"},
      {"ALPHA.BMS\nBRAVO.BMS\ndelta.bms\nFOXTROT.BMS\nGHOST.BMS\n",
       {"--allow-missing"},
       0,
       {},
       "standard input:5: " + archive + " has no mission GHOST.BMS; skipped"},
      {"alpha\nALPHA.BMS\nBRAVO.BMS\n",
       {"--allow-missing"},
       5,
       {"would disable delta.bms", "would disable FOXTROT.BMS"},
       "has no mission alpha; did you mean ALPHA.BMS?; skipped"},
  };
  WriteRefusal refusal(path);  // where it can: check opens for reading only
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    std::vector<std::string> args{"check", archive, "-"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ChildResult r = RunCli(args, c.preset);
    EXPECT_EQ(r.exitCode, c.status) << r.err;
    EXPECT_EQ(SplitLines(r.out), c.lines);
    // An empty string is found in any text, so the case without a message needs a comparison of
    // its own.
    if (c.message.empty())
      EXPECT_EQ(r.err, "");
    else
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Now(), original);
  }
}

TEST_F(Cli, AllowMissingAppliesTheRestAndSaysWhatItSkipped) {
  // Two names the archive lacks, one of them only short of its extension: alpha is not taken for
  // ALPHA.BMS but answered with a suggestion.
  const std::string preset = "ECHO.BMS\nghost.bms\nalpha\nALPHA.BMS\n";
  ChildResult r = RunCli({"apply", archive, "-"}, preset);
  EXPECT_EQ(r.exitCode, 3);
  // Both missing names are reported with their line in the preset, so the user can mend them in
  // one go.
  EXPECT_EQ(SplitLines(r.err),
            (std::vector<std::string>{
                "dravik-cli: standard input:2: " + archive + " has no mission ghost.bms",
                "dravik-cli: standard input:3: " + archive +
                    " has no mission alpha; did you mean ALPHA.BMS?",
                "dravik-cli: " + archive +
                    ": nothing was written; give --allow-missing to apply the rest"}));
  EXPECT_EQ(Now(), original);

  r = RunCli({"apply", archive, "-", "--allow-missing"}, preset);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The changes follow the order of the archive, not of the preset, where ECHO.BMS came first.
  EXPECT_EQ(SplitLines(r.out),
            (std::vector<std::string>{"disabled BRAVO.BMS", "disabled delta.bms",
                                      "enabled ECHO.BMS", "disabled FOXTROT.BMS"}));
  EXPECT_EQ(SplitLines(r.err),
            (std::vector<std::string>{
                "dravik-cli: standard input:2: " + archive + " has no mission ghost.bms; skipped",
                "dravik-cli: standard input:3: " + archive +
                    " has no mission alpha; did you mean ALPHA.BMS?; skipped",
                "dravik-cli: " + archive +
                    ": disabled 1 mission that no list shows, as its game types cannot be "
                    "decoded: FOXTROT.BMS"}));
  // The number is the entry's place in the archive and true means disabled: BRAVO, delta and
  // FOXTROT go off, and ECHO comes on.
  EXPECT_EQ(Now(), Switched({{1, true}, {4, true}, {5, false}, {6, true}}));
  // check agrees that nothing is left to do.
  r = RunCli({"check", archive, "-", "--allow-missing"}, preset);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
}

TEST_F(Cli, AClosedPipeNeverCutsACommandShort) {
  const std::string preset = Preset("rotation.txt", "ECHO.BMS\nALPHA.BMS\nGHOST.BMS\n");
  struct Case {
    std::vector<std::string> args;
    bool outputClosed;
    bool errorClosed;
    int status;
    Bytes after;
  };
  // For a switch the archive is the result and the output only a report, so a closed pipe may not
  // change the bytes or the status. disable --all leaves FOXTROT, entry 6, alone as no list shows
  // it, while apply switches it off.
  const Case cases[] = {
      {{"disable", archive, "--all"}, true, false, 0, Switched({{0, true}, {1, true}, {4, true}})},
      {{"disable", archive, "--all"}, true, true, 0, Switched({{0, true}, {1, true}, {4, true}})},
      {{"apply", archive, preset, "--allow-missing"},
       true,
       true,
       0,
       Switched({{1, true}, {4, true}, {5, false}, {6, true}})},
      {{"disable", archive, "NOSUCH.BMS"}, false, true, 3, original},
      {{"list", archive}, true, false, 0, original},
      {{"list", archive, "--json"}, true, false, 0, original},
      {{"check", archive, preset, "--allow-missing"}, true, true, 5, original},
      // Its output is the result: a preset cut short is a failure.
      {{"export", archive}, true, false, 4, original},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + (c.outputClosed ? " >closed" : "") +
                 (c.errorClosed ? " 2>closed" : ""));
    // Earlier cases switch missions, and each expectation is counted from the original bytes.
    test::WriteBytes(path, original);
    ChildOptions options;
    options.outputClosed = c.outputClosed;
    options.errorClosed = c.errorClosed;
    const ChildResult r = RunCli(c.args, options);
    // On POSIX, writing to a closed pipe raises SIGPIPE, which by default kills the process,
    // possibly halfway through its work. No signal means the tool outlived the write.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, c.status) << r.err;
    EXPECT_EQ(Now(), c.after);
    if (c.args[0] == "list") {
      EXPECT_EQ(r.err, "");  // stops quietly
    }
    if (c.args[0] == "export") {
      // Standard error stays open in this case, so the reason can be read.
      EXPECT_EQ(r.err, "dravik-cli: cannot write the preset to standard output: it was closed\n");
    }
  }
}

#ifndef _WIN32
// Each write of the tool's standard error, as the system saw it: a socket
// that keeps the bounds of every write.
std::vector<std::string> ErrorWrites(const std::vector<std::string>& args, const std::string& input,
                                     int& status) {
  int ends[2];
  // SOCK_SEQPACKET keeps record bounds, so one recv returns what one write sent. A pipe or a
  // stream socket would run the writes together and hide how many there were.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0) throw std::runtime_error("socketpair");
  ChildOptions options;
  options.input = input;
  options.errorDescriptor = ends[1];
  // The tool has ended before anything is read, so its messages wait in the socket's buffer.
  status = RunCli(args, options).exitCode;
  close(ends[1]);
  std::vector<std::string> writes;
  char buffer[65536];
  // MSG_DONTWAIT makes recv return at once when nothing is queued, so the loop ends instead of
  // blocking. A record longer than the buffer would be cut.
  for (ssize_t n; (n = recv(ends[0], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
    writes.emplace_back(buffer, static_cast<std::size_t>(n));
  close(ends[0]);
  return writes;
}

TEST_F(Cli, EachMessageGoesOutInOneWrite) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::size_t lines;
  };
  // The first case has two unknown names and the closing line that nothing was written, which
  // makes 3.
  const Case cases[] = {
      {{"disable", archive, "GHOST.BMS", "alpha", "--dry-run"}, "", 3, 3},
      // Three names skipped, and FOXTROT, which no list shows, disabled.
      {{"apply", archive, "-", "--allow-missing"}, "ECHO.BMS\nA.BMS\nB.BMS\nC.BMS\n", 0, 4},
      {{"frobnicate"}, "", 1, 13},  // what was wrong, "usage:", a line a verb, the hint
      {{"list", archive, "--colour"}, "", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The apply case changes the archive, so each case starts afresh.
    test::WriteBytes(path, original);
    // No case expects -1, so a status that was never filled in cannot pass.
    int status = -1;
    const std::vector<std::string> writes = ErrorWrites(c.args, c.input, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(writes.size(), c.lines);
    // One line feed, at the end, rules out both a line sent in pieces and two lines sent as one.
    // That is what keeps runs that share a log from breaking into each other's lines.
    for (const std::string& w : writes) {
      EXPECT_TRUE(w.ends_with("\n")) << w;
      EXPECT_EQ(std::count(w.begin(), w.end(), '\n'), 1) << w;
    }
  }
}
#endif

TEST_F(Cli, MessagesANewcomerCanActOn) {
  ChildResult r = RunCli({"frobnicate", archive});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  const auto lines = SplitLines(r.err);
  // The line saying what was wrong and one for each of the six verbs looked for below.
  ASSERT_GE(lines.size(), 7u) << r.err;
  EXPECT_EQ(lines[0], "dravik-cli: unknown command 'frobnicate'");
  for (const char* verb : {"list", "disable", "enable", "apply", "check", "export"})
    EXPECT_NE(r.err.find("dravik-cli " + std::string(verb) + " "), std::string::npos) << verb;

  r = RunCli({"enable", archive, "charlie", "ECHO"});
  EXPECT_EQ(r.exitCode, 3);
  // A name without its extension is refused, not completed, and every such name gets its own
  // suggestion.
  EXPECT_EQ(SplitLines(r.err),
            (std::vector<std::string>{
                "dravik-cli: " + archive + " lists no mission charlie; did you mean CHARLIE.BMS?",
                "dravik-cli: " + archive + " lists no mission ECHO; did you mean ECHO.BMS?",
                "dravik-cli: " + archive + ": nothing was written"}));
  EXPECT_EQ(Now(), original);

  // Each verb's help has the notes it needs, and no others.
  struct Help {
    std::string verb;
    bool filter;
    bool preset;
  };
  // The type is spelled out on each element because a bare braced list gives the loop nothing to
  // deduce it from.
  for (const Help& h :
       {Help{"list", true, false}, Help{"disable", true, false}, Help{"apply", false, true},
        Help{"check", false, true}, Help{"export", false, false}}) {
    SCOPED_TRACE(h.verb);
    r = RunCli({h.verb, "--help"});
    EXPECT_EQ(r.exitCode, 0);
    // The search result is compared with the flag, so a note that is missing and one that does not
    // belong both fail.
    EXPECT_EQ(r.out.find("FILTER:") != std::string::npos, h.filter) << r.out;
    EXPECT_EQ(r.out.find("TYPES:") != std::string::npos, h.filter) << r.out;
    EXPECT_EQ(r.out.find("A PRESET is") != std::string::npos, h.preset) << r.out;
    EXPECT_NE(r.out.find("Exit status:"), std::string::npos) << r.out;
  }
}

#ifdef DRAVIK_README
std::string ReadmeText() {
  // Read as binary, so that line ends arrive as they are in the file. A file that cannot be opened
  // gives an empty text, which the callers notice as a missing block.
  std::ifstream in(DRAVIK_README, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fenced block that follows the marker in the README.
std::string ReadmeBlock(const std::string& marker) {
  const std::string readme = ReadmeText();
  // Only the start of the marker is matched, so the comment in the README may say more after it.
  const auto at = readme.find("<!-- " + marker);
  if (at == std::string::npos) return {};
  const auto open = readme.find("```", at);
  // The rest of the fence's line, such as a language name, is skipped. The closing fence is looked
  // for with the line feed before it, and that line feed is kept: a fence holding the one line ab
  // gives "ab" and its line end, 3 characters.
  const auto body = readme.find('\n', open) + 1;
  const auto close = readme.find("\n```", body);
  return readme.substr(body, close + 1 - body);
}

TEST(CliReadme, ExitStatusIsTheOneTheHelpGives) {
  const std::string readme = ReadmeBlock("exit status");
  // Without this, a lost marker would show up only as a puzzling difference further down.
  ASSERT_NE(readme, "");
  const ChildResult help = RunCli({"--help"});
  ASSERT_EQ(help.exitCode, 0);
  const auto at = help.out.find("Exit status:");
  ASSERT_NE(at, std::string::npos) << help.out;
  // Everything from the heading to the end is compared, so a section added to the help after it
  // would fail here too.
  std::string tail = help.out.substr(at);
  if (!tail.ends_with("\n")) tail += '\n';
  EXPECT_EQ(tail, readme);
}

TEST(CliReadme, TheJsonExamplesHoldToTheirSchemas) {
  if (!test::CanCheckReports()) GTEST_SKIP() << "Python's jsonschema is not at hand here";
  const std::vector<std::string> examples = SplitLines(ReadmeBlock("json examples"));
  // The count is fixed so that a block cut short, or not found, cannot pass by having fewer
  // examples to check.
  ASSERT_EQ(examples.size(), 10u);
  for (const std::string& example : examples) {
    // The report names its own command, and that picks the schema it is held to.
    const std::string verb = nlohmann::json::parse(example).at("command");
    SCOPED_TRACE(verb);
    const ChildResult r = test::CheckReport(verb, example);
    EXPECT_EQ(r.out, "holds\n") << r.err;
  }
}

#ifndef _WIN32
// The README's host scripts, run with /bin/sh in a folder of their own that
// stands in for /srv/game, the dravik-cli just built first on the PATH, and a
// fake server that notes when it is stopped and started and keeps a copy of
// the archive as it was when the server started.
class HostScripts : public Cli {
protected:
  void SetUp() override {
    // The base class makes the archive and sets path, so it has to run before the archive is
    // moved. Both path and archive must then follow the move, as the tests and the commands they
    // run go by them.
    Cli::SetUp();
    game = dir.Path() / "game";
    fs::create_directory(game);
    fs::rename(path, game / "missions.pff");
    path = game / "missions.pff";
    archive = Utf8(path);
    Script("stop-server", "#!/bin/sh\necho stop >>\"$GAME/events\"\n");
    Script("start-server",
           "#!/bin/sh\necho start >>\"$GAME/events\"\n"
           "cp \"$GAME/missions.pff\" \"$GAME/at-start.pff\" 2>/dev/null\nexit 7\n");
  }
  void Script(const std::string& name, const std::string& text) {
    test::WriteBytes(game / name, Bytes(text.begin(), text.end()));
    // A file just written need not be executable, and the scripts may call each other as programs.
    fs::permissions(game / name, fs::perms::owner_all);
  }
  ChildResult RunScript(const std::string& name) {
    const std::string text = ReadmeBlock("host script: " + name);
    // An EXPECT, because the fatal assertions return without a value and cannot stand in a
    // function that returns one.
    EXPECT_NE(text, "") << name;
    Script(name, text);
    // The word sh after the command fills $0, and the three paths become $1 to $3. Passed as
    // arguments and quoted, they survive spaces, and GAME tells the fake server where to write.
    return RunChild("/bin/sh",
                    {"-c", "PATH=\"$1:$PATH\" GAME=\"$2\" exec /bin/sh \"$3\"", "sh",
                     Utf8(test::CliProgram().parent_path()), Utf8(game), Utf8(game / name)});
  }
  std::string Read(const std::string& name) const {
    const Bytes bytes = test::ReadBytes(game / name);
    return std::string(bytes.begin(), bytes.end());
  }

  fs::path game;
};

TEST_F(HostScripts, RestartPutsTheRotationBackAndAlwaysStartsTheServer) {
  struct Case {
    std::string what;
    std::optional<std::string> rotation;  // nothing: no rotation file
    bool archivePresent;
    Bytes atStart;
    std::vector<std::string> logged;
    int applyStatus;
  };
  // Whatever goes wrong with the rotation, the server must still start, with the archive as it
  // was. The last column is the status of apply alone, which the script logs and does not return.
  const Case cases[] = {
      {"a rotation",
       "ALPHA.BMS\nECHO.BMS\n",
       true,
       Switched({{1, true}, {4, true}, {5, false}, {6, true}}),
       // One line for the batch, and one naming FOXTROT, which no list shows.
       {"\nenabled 1 mission, disabled 3 missions\n",
        "disabled 1 mission that no list shows, as its game types cannot be decoded: "
        "FOXTROT.BMS\n"},
       0},
      {"a mission gone from the archive",
       "ALPHA.BMS\nBRAVO.BMS\nGHOST.BMS\ndelta.bms\nFOXTROT.BMS\n",
       true,
       original,
       {"has no mission GHOST.BMS; skipped"},
       0},
      {"the empty rotation of a failed export", "", true, original, {"names no mission"}, 1},
      {"no rotation", std::nullopt, true, original, {"cannot read the preset"}, 1},
      {"no archive", "ALPHA.BMS\n", false, {}, {"cannot open"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fake server appends to its events, and a leftover copy or log could make a later case
    // pass on an earlier one's result.
    for (const char* name : {"events", "rotation.log", "at-start.pff", "rotation.txt"})
      fs::remove(game / name);
    if (c.archivePresent)
      test::WriteBytes(path, original);
    else
      fs::remove(path);
    if (c.rotation)
      test::WriteBytes(game / "rotation.txt", Bytes(c.rotation->begin(), c.rotation->end()));

    const ChildResult r = RunScript("restart-server");
    // The fake server exits with 7, a status that none of these applies gives, so it can only have
    // come from the server.
    EXPECT_EQ(r.exitCode, 7) << r.out << r.err;  // the server's own status
    // The order matters: the switch belongs between the two, while no server holds the archive.
    EXPECT_EQ(Read("events"), "stop\nstart\n");
    // Without an archive the fake server's copy fails quietly and there is nothing to compare.
    if (c.archivePresent) {
      EXPECT_EQ(test::ReadBytes(game / "at-start.pff"), c.atStart);
    }
    const std::string log = Read("rotation.log");
    for (const std::string& part : c.logged) EXPECT_NE(log.find(part), std::string::npos) << log;
    EXPECT_NE(log.find("apply: exit status " + std::to_string(c.applyStatus) + "\n"),
              std::string::npos)
        << log;
  }
  // A second run changes nothing more.
  test::WriteBytes(path, original);
  test::WriteBytes(game / "rotation.txt", Bytes{'E', 'C', 'H', 'O', '.', 'B', 'M', 'S', '\n'});
  RunScript("restart-server");
  const Bytes once = Now();
  // Removed so that the lines counted below come from the second run alone.
  fs::remove(game / "rotation.log");
  RunScript("restart-server");
  EXPECT_EQ(Now(), once);
  const std::vector<std::string> logged = SplitLines(Read("rotation.log"));
  ASSERT_EQ(logged.size(), 3u) << Read("rotation.log");
  EXPECT_EQ(logged[1], "nothing changed");
}

TEST_F(HostScripts, CheckTellsWhetherTheRestMatchesWhenAMissionIsRetired) {
  // Every mission that is on, and one the archive no longer has.
  const std::string rotation = "ALPHA.BMS\nBRAVO.BMS\nRETIRED.BMS\ndelta.bms\nFOXTROT.BMS\n";
  test::WriteBytes(game / "rotation.txt", Bytes(rotation.begin(), rotation.end()));
  ChildResult r = RunScript("check-rotation");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "nothing would change\n");
  EXPECT_NE(r.err.find("has no mission RETIRED.BMS; skipped"), std::string::npos) << r.err;
  // One real difference, so the script must pass on check's status 5 and not hide it behind the
  // skipped name.
  ASSERT_EQ(RunCli({"disable", archive, "ALPHA.BMS"}).exitCode, 0);
  r = RunScript("check-rotation");
  EXPECT_EQ(r.exitCode, 5) << r.err;
  EXPECT_EQ(r.out, "would enable 1 mission\n");
}

TEST_F(HostScripts, SaveReplacesTheRotationOnlyWhenExportSucceeded) {
  const std::string old = "ECHO.BMS\n";
  test::WriteBytes(game / "rotation.txt", Bytes(old.begin(), old.end()));
  fs::rename(path, game / "elsewhere.pff");  // as good as a mistyped path
  ChildResult r = RunScript("save-rotation");
  // Status 2 is export's own, for an archive it could not read, and it has to come through the
  // script.
  EXPECT_EQ(r.exitCode, 2) << r.err;
  // Had the script sent the output straight to the rotation, the shell would have emptied the file
  // before export ran.
  EXPECT_EQ(Read("rotation.txt"), old);
  EXPECT_FALSE(fs::exists(game / "rotation.txt.new"));

  fs::rename(game / "elsewhere.pff", path);
  r = RunScript("save-rotation");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The names come in the archive's order with the case they have there, and include FOXTROT.BMS,
  // which no list shows.
  EXPECT_EQ(Read("rotation.txt"), "ALPHA.BMS\nBRAVO.BMS\ndelta.bms\nFOXTROT.BMS\n");
  EXPECT_FALSE(fs::exists(game / "rotation.txt.new"));
  // What it saved is what the archive holds.
  EXPECT_EQ(RunCli({"check", archive, Utf8(game / "rotation.txt")}).exitCode, 0);
}
#endif
#endif

#ifdef _WIN32
// The fixture of this name is compiled only elsewhere, so this plain test can take it, and a
// Windows run reports the scripts as skipped rather than leaving them out silently.
TEST(HostScripts, NeedAPosixShell) {
  GTEST_SKIP() << "the README's host scripts are /bin/sh scripts, and Windows has no /bin/sh";
}
#endif

}  // namespace
}  // namespace dravik
