// Runs the real dravik-cli as a host's script would: archives made here, the
// program started as a process, its output, messages, exit status and the
// archive's bytes checked afterwards.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_switch.h"
#include "catalogue/window_commands.h"
#include "cli/cli_support.h"
#include "cli/collecting_window.h"
#include "cli/commands.h"
#include "cli/json_report.h"
#include "support/faulty_file.h"
#include "support/recording_window.h"
#include "support/write_refusal.h"
#include "testing/background_process.h"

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

// Each list line is the name, a space, dashes and a space, with the description starting at column
// 19: ALPHA.BMS has 9 letters and 7 dashes, CHARLIE.BMS has 11 and 5. The state word in front is
// added by the cases below.
const std::string kAlpha = "ALPHA.BMS ------- First";
const std::string kBravo = "BRAVO.BMS ------- Second";
const std::string kCharlie = "CHARLIE.BMS ----- Flags";
const std::string kDelta = "delta.bms ------- Ball";
const std::string kEcho = "ECHO.BMS -------- No type";

TEST_F(Cli, ListFollowsTheScanInDirectoryOrderUnderEachFilter) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{},
       {"enabled  " + kAlpha, "enabled  " + kBravo, "disabled " + kCharlie, "enabled  " + kDelta,
        "disabled " + kEcho}},
      {{"--enabled"}, {"enabled  " + kAlpha, "enabled  " + kBravo, "enabled  " + kDelta}},
      {{"--disabled"}, {"disabled " + kCharlie, "disabled " + kEcho}},
      // Names in any letter case, digits, and spaces after the commas.
      {{"--filter-out", "deathmatch, 9"},
       {"enabled  " + kAlpha, "disabled " + kCharlie, "disabled " + kEcho}},
      {{"--show-only", "COOPERATIVE,2"},
       {"enabled  " + kAlpha, "enabled  " + kBravo, "disabled " + kEcho}},
      {{"--show-only", "1"}, {"enabled  " + kAlpha, "disabled " + kEcho}},
      // No type ticked: only the missions without a type.
      {{"--show-only", ""}, {"disabled " + kEcho}},
      {{"--disabled", "--filter-out", "Capture the flag"}, {"disabled " + kEcho}},
      // The game types in brackets, in the order of the check boxes.
      {{"--types"},
       {"enabled  [Cooperative] " + kAlpha, "enabled  [Cooperative, Deathmatch] " + kBravo,
        "disabled [Capture the Flag] " + kCharlie, "enabled  [Flagball] " + kDelta,
        "disabled [] " + kEcho}},
      {{"--enabled", "--types", "--show-only", "1,2"},
       {"enabled  [Cooperative] " + kAlpha, "enabled  [Cooperative, Deathmatch] " + kBravo}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"list", archive};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ChildResult r = RunCli(args);
    SCOPED_TRACE(::testing::PrintToString(c.options));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(SplitLines(r.out), c.lines);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(Now(), original);
}

TEST_F(Cli, ListShowsOddBytesEscapedWithTheDescriptionAtColumnEighteen) {
  // Letters of two UTF-8 bytes count as one column; control bytes, C1 bytes
  // and backslashes are shown escaped, in the name and in the description.
  struct Case {
    std::string name, description, line;
  };
  const Case cases[] = {
      {"CAF\xC9.BMS", "caf\xE9 \x80", "CAF\xC3\x89.BMS -------- caf\xC3\xA9 \xE2\x82\xAC"},
      {"A\x01\\.BMS", "tab\there\x1B\x81\\", "A\\x01\\\\.BMS --------- tab\\there\\e\\x81\\\\"},
      {"\xC0\xC1\xC2\xC3\xC4\xC5\xC6.BMS", "", "\xC3\x80\xC3\x81\xC3\x82\xC3\x83\xC3\x84\xC3\x85\xC3\x86.BMS ----- "},
      // A name that fills its field has no NUL and no hyphens.
      {"SIXTEEN_CHAR.BMS", "full", "SIXTEEN_CHAR.BMS  full"},
  };
  PffBuilder odd;
  for (const Case& c : cases) odd.AddMission(c.name, "BMS", c.description, 0x00, 0x01);
  const ChildResult r = RunCli({"list", Utf8(dir.Write("odd.pff", odd.Build()))});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> expected;
  for (const Case& c : cases) expected.push_back("enabled  " + c.line);
  EXPECT_EQ(SplitLines(r.out), expected);
}

TEST_F(Cli, ListAsJsonIsValidForAnyBytes) {
  // Quotes, a backslash, control characters and Windows-1252 letters.
  PffBuilder odd;
  // The mask bytes go in high byte first: 0x80 and 0x21 make the 0x8021 checked below. The name
  // and the description each carry a byte above 0x7F, which is not valid UTF-8 by itself and has
  // to be converted before it can stand in JSON.
  odd.AddMission("CAF\xC9.BMS", "BMS", "say \"hi\"\\\t\x01\x1F end \x80", 0x80, 0x21);
  // The magic is in mixed case and must still read as disabled. The empty description and the zero
  // mask must come out as an empty string and an empty array, not as null or a missing key.
  odd.AddMission("Q.BMS", "qEl", "", 0x00, 0x00);
  const fs::path oddPath = dir.Write("odd.pff", odd.Build());
  const ChildResult r = RunCli({"list", Utf8(oddPath), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);  // throws on anything but valid JSON
  EXPECT_EQ(doc.at("archive"), Utf8(oddPath));
  ASSERT_EQ(doc.at("missions").size(), 2u);
  const auto& first = doc["missions"][0];
  // Windows-1252 0xC9 is U+00C9, two bytes in UTF-8. The 0x80 in the description is the euro sign,
  // U+20AC, and takes three.
  EXPECT_EQ(first.at("name"), "CAF\xC3\x89.BMS");
  EXPECT_EQ(first.at("state"), "enabled");
  // Mask 0x8021: Attack and Defend, Team Deathmatch, Cooperative, in check-box order.
  EXPECT_EQ(first.at("types"),
            nlohmann::json::array({"Cooperative", "Team Deathmatch", "Attack and Defend"}));
  EXPECT_EQ(first.at("description"), "say \"hi\"\\\t\x01\x1F end \xE2\x82\xAC");
  // The offset is where the mission's own data begins in the archive, the same place Switched
  // patches from.
  EXPECT_EQ(first.at("offset"), odd.DataOffset(0));
  const auto& second = doc["missions"][1];
  EXPECT_EQ(second.at("state"), "disabled");
  EXPECT_EQ(second.at("types"), nlohmann::json::array());
  EXPECT_EQ(second.at("description"), "");

  // The filter and the state choice apply as to the lines.
  const ChildResult filtered =
      RunCli({"list", archive, "--json", "--enabled", "--show-only", "1,2"});
  // ECHO passes the type filter, having no type, but is dropped by --enabled. delta is enabled but
  // dropped by the filter. That leaves ALPHA and BRAVO, so both options must have been applied.
  ASSERT_EQ(filtered.exitCode, 0) << filtered.err;
  std::vector<std::string> names;
  const auto filteredDoc = nlohmann::json::parse(filtered.out);
  for (const auto& m : filteredDoc.at("missions")) names.push_back(m.at("name"));
  EXPECT_EQ(names, (std::vector<std::string>{"ALPHA.BMS", "BRAVO.BMS"}));
}

// list --json as it was made before it streamed: the scan's catalogue merged
// back into directory order, the whole report built as one document and dumped.
std::string ListReportAsOneDocument(const fs::path& archive,
                                    const std::vector<std::string>& options) {
  std::string types, unknown;
  FilterMode mode = FilterMode::None;
  int only = -1;  // 1 enabled, 0 disabled
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i] == "--enabled") only = 1;
    if (options[i] == "--disabled") only = 0;
    if (options[i] == "--filter-out" || options[i] == "--show-only") {
      mode = options[i] == "--show-only" ? FilterMode::ShowOnly : FilterMode::FilterOut;
      types = options[++i];
    }
  }
  MissionWorkspace workspace;
  workspace.archivePath = archive;
  workspace.filter = {mode != FilterMode::None, mode};
  cli::CollectingWindow window(*cli::ParseTypes(types, unknown));
  EXPECT_TRUE(OpenPffAndGetFileDescription(archive, workspace, window));
  const MissionCatalogue& c = workspace.catalogue;
  cli::Json missions = cli::Json::array();
  for (std::size_t e = 0, d = 0; e < c.enabled.size() || d < c.disabled.size();) {
    const bool enabled =
        d == c.disabled.size() ||
        (e < c.enabled.size() && c.enabled[e].directoryIndex < c.disabled[d].directoryIndex);
    const MissionEntry& m = enabled ? c.enabled[e++] : c.disabled[d++];
    if (only != -1 && enabled != (only == 1)) continue;
    cli::Json typeNames = cli::Json::array();
    for (const GameType& type : kGameTypes)
      if (m.typeDigits.find(type.digit) != TypeDigits::npos)
        typeNames.push_back(std::string(type.caption));
    missions.push_back({{"name", m.name},
                        {"state", enabled ? "enabled" : "disabled"},
                        {"types", typeNames},
                        {"description", m.description},
                        {"offset", m.dataOffset}});
  }
  cli::Json doc = cli::ReportHead("list", archive);
  doc["recovery"] = nullptr;
  doc["missions"] = std::move(missions);
  return cli::Dumped(doc);
}

TEST_F(Cli, ListAsJsonStreamsByteForByteWhatTheWholeDocumentGave) {
  // Every byte a code page decodes to, in names and descriptions, and enough
  // missions that the report goes out in many blocks.
  PffBuilder odd;
  for (int k = 0; k < 256; ++k) {
    std::string text(1, static_cast<char>(k == 0 ? ' ' : k));
    odd.AddMission("B" + std::to_string(k) + text + ".BMS", k % 3 ? "BMS" : "Qel",
                   "d " + text + "\"\\ " + text, static_cast<std::uint8_t>(k & 0x80),
                   static_cast<std::uint8_t>(k));
  }
  PffBuilder many;
  for (int k = 0; k < 700; ++k)
    many.AddMission("M" + std::to_string(k) + ".BMS", k % 5 ? "BMS" : "Qel",
                    "Mission number " + std::to_string(k), 0x00, static_cast<std::uint8_t>(k % 64));
  PffBuilder none;
  none.AddFile("NOTES.TXT", Bytes(10, 'n'));
  const fs::path archives[] = {path, dir.Write("odd.pff", odd.Build()),
                               dir.Write("many.pff", many.Build()),
                               dir.Write("none.pff", none.Build())};
  const std::vector<std::string> choices[] = {
      {}, {"--enabled"}, {"--disabled", "--show-only", "1,2,4"}, {"--filter-out", "Deathmatch"}};
  for (const fs::path& listed : archives) {
    for (const std::vector<std::string>& options : choices) {
      SCOPED_TRACE(Utf8(listed.filename()) + " " + ::testing::PrintToString(options));
      std::vector<std::string> args{"list", Utf8(listed), "--json"};
      args.insert(args.end(), options.begin(), options.end());
      const ChildResult r = RunCli(args);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      const std::string whole = ListReportAsOneDocument(listed, options);
      ASSERT_EQ(r.out.size(), whole.size());
      if (listed == archives[2] && options.empty()) {
        EXPECT_GT(r.out.size(), 2u << 16) << "it should go out in several blocks";
      }
      EXPECT_TRUE(r.out == whole);  // not printed: megabytes
    }
  }
}

TEST_F(Cli, DisableAndEnableByNameInAnyLetterCase) {
  // The output gives the names as the archive spells them, not as they were typed: "Delta.BMS" is
  // reported as delta.bms.
  ChildResult r = RunCli({"disable", archive, "alpha.bms", "Delta.BMS"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(SplitLines(r.out),
            (std::vector<std::string>{"disabled ALPHA.BMS", "disabled delta.bms"}));
  EXPECT_EQ(r.err, "");
  // Switched counts directory entries, NOTES.TXT included, so delta is 4 and not 3.
  EXPECT_EQ(Now(), Switched({{0, true}, {4, true}}));

  // Already enabled, and one to enable: only CHARLIE is written.
  const Bytes before = Now();
  // The names are looked up among the missions the filter lets through. Type 6 is Capture the
  // Flag, so CHARLIE can be found here; BRAVO is found too but prints no line, as nothing changes
  // for it.
  r = RunCli({"enable", archive, "charlie.bms", "BRAVO.BMS", "--show-only", "1,2,6"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(SplitLines(r.out), (std::vector<std::string>{"enabled CHARLIE.BMS"}));
  r = RunCli({"disable", archive, "ALPHA.BMS"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Compared with the bytes taken before the two runs, so a needless rewrite of BRAVO or ALPHA
  // that altered anything would show.
  EXPECT_EQ(Now(), Switched({{3, false}}, before));

  // Back again: the original bytes.
  r = RunCli({"enable", archive, "ALPHA.BMS", "DELTA.BMS"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = RunCli({"disable", archive, "CHARLIE.BMS"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // All as it was, but that the magics now have the case the tool writes.
  EXPECT_EQ(Now(), Switched({{4, true}, {4, false}}));
}

// Names and types are checked before the first write. Several cases put a good name beside the bad
// one, and the good one must stay unswitched too.
TEST_F(Cli, ANameNotListedFailsTheWholeCommandWithNothingWritten) {
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  // In the fourth case ECHO could be enabled, but the filter hides CHARLIE, and a hidden mission
  // counts as not listed. A bad type gives the same exit status as a bad name; the last case shows
  // that type numbers start at 1, and that the message quotes the faulty part alone.
  const Case cases[] = {
      {{"disable", archive, "ALPHA.BMS", "NOSUCH.BMS"}, "NOSUCH.BMS"},
      {{"disable", archive, "NOTES.TXT"}, "NOTES.TXT"},      // not a mission
      {{"disable", archive, "FOXTROT.BMS"}, "FOXTROT.BMS"},  // never listed
      {{"enable", archive, "CHARLIE.BMS", "ECHO.BMS", "--filter-out", "6"},
       "CHARLIE.BMS"},                                                           // hidden
      {{"disable", archive, "ALPHA.BMS", "--show-only", "Mystery"}, "Mystery"},  // no such type
      {{"list", archive, "--filter-out", "1,0"}, "\"0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ChildResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(Now(), original);
  }
}

TEST_F(Cli, AllSwitchesTheListedMissionsOfTheOtherStateOnly) {
  // The filter lists ALPHA, BRAVO and ECHO. ECHO is disabled already, so it gets no line and no
  // write.
  ChildResult r = RunCli({"disable", archive, "--all", "--show-only", "1,2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(SplitLines(r.out),
            (std::vector<std::string>{"disabled ALPHA.BMS", "disabled BRAVO.BMS"}));
  EXPECT_EQ(Now(), Switched({{0, true}, {1, true}}));
  // Without a filter, --all reaches CHARLIE and ECHO as well, which were disabled from the start.
  // ALPHA and BRAVO return to their original bytes, so the expected difference is entries 3 and 5
  // alone.
  r = RunCli({"enable", archive, "--all"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(SplitLines(r.out),
            (std::vector<std::string>{"enabled ALPHA.BMS", "enabled BRAVO.BMS",
                                      "enabled CHARLIE.BMS", "enabled ECHO.BMS"}));
  // FOXTROT is never listed, so never switched.
  EXPECT_EQ(Now(), Switched({{3, false}, {5, false}}));
}

TEST_F(Cli, DryRunPrintsWhatWouldChangeAndOpensForReadingOnly) {
  // With ECHO as its one name, the preset makes apply switch in both directions: ECHO on, the
  // enabled missions off.
  const std::string preset =
      Utf8(dir.Write("p.txt", Bytes{'E', 'C', 'H', 'O', '.', 'B', 'M', 'S', '\n'}));
  const std::vector<std::string> verbs[] = {
      {"disable", archive, "bravo.bms", "ALPHA.BMS"},
      {"enable", archive, "--all", "--filter-out", "Capture the Flag"},
      {"apply", archive, preset},
  };
  for (const auto& args : verbs) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<std::string> dry = args;
    dry.push_back("--dry-run");
    ChildResult wouldBe;
    {
      // Opened for reading only, so a file that refuses writes is no obstacle.
      WriteRefusal refusal(path);
      // GTEST_SKIP returns from the whole test, so where writes cannot be refused the remaining
      // verbs are not tried either.
      if (refusal.WhyNot()) GTEST_SKIP() << *refusal.WhyNot();
      // The result is declared outside this block because the refusal has to end before the real
      // run below, which must be able to write.
      wouldBe = RunCli(dry);
    }
    EXPECT_EQ(wouldBe.exitCode, 0) << wouldBe.err;
    EXPECT_NE(wouldBe.out, "");
    EXPECT_EQ(Now(), original);
    // The real run prints the same missions, as done.
    const ChildResult real = RunCli(args);
    EXPECT_EQ(real.exitCode, 0) << real.err;
    std::vector<std::string> done;
    for (const std::string& line : SplitLines(wouldBe.out)) {
      // rfind with position 0 is a "starts with" test. The prefixes are 14 and 13 characters long,
      // trailing space included, so substr leaves the bare name.
      if (line.rfind("would disable ", 0) == 0)
        done.push_back("disabled " + line.substr(14));
      else if (line.rfind("would enable ", 0) == 0)
        done.push_back("enabled " + line.substr(13));
      else
        ADD_FAILURE() << "not a dry run's line: " << line;
    }
    EXPECT_EQ(SplitLines(real.out), done);
    // Puts the original back, so that the next verb starts from the same state and its dry run can
    // be compared with the original again.
    test::WriteBytes(path, original);
  }
}

TEST_F(Cli, ExportThenApplyGivesBackTheSameBytes) {
  const ChildResult exported = RunCli({"export", archive});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  // FOXTROT too: no list shows it, but it is enabled.
  EXPECT_EQ(exported.out, "ALPHA.BMS\nBRAVO.BMS\ndelta.bms\nFOXTROT.BMS\n");
  const fs::path preset = dir.Path() / "preset.txt";
  test::WriteBytes(preset, Bytes(exported.out.begin(), exported.out.end()));

  // FOXTROT is not listed, so --all leaves it enabled, and the apply below has no line to print
  // for it.
  ASSERT_EQ(RunCli({"disable", archive, "--all"}).exitCode, 0);
  // Gives apply something to disable: CHARLIE is not in the preset, so it has to go while the
  // other three come back.
  ASSERT_EQ(RunCli({"enable", archive, "CHARLIE.BMS"}).exitCode, 0);
  const ChildResult applied = RunCli({"apply", archive, Utf8(preset)});
  EXPECT_EQ(applied.exitCode, 0) << applied.err;
  // One batch both ways, in directory order.
  EXPECT_EQ(SplitLines(applied.out),
            (std::vector<std::string>{"enabled ALPHA.BMS", "enabled BRAVO.BMS",
                                      "disabled CHARLIE.BMS", "enabled delta.bms"}));
  // delta went off and on again, which leaves its magic in upper case. The other missions had the
  // tool's own spelling from the start and match the original exactly.
  EXPECT_EQ(Now(), Switched({{4, true}, {4, false}}));

  // A name that a preset line could not give back is left out, and said so.
  PffBuilder odd;
  // Read back from a preset, this line would be taken for a comment, and the next name would lose
  // its leading space.
  odd.AddMission("#HASH.BMS", "BMS", "", 0, 0);
  odd.AddMission(" LEAD.BMS", "BMS", "", 0, 0);
  odd.AddMission("PLAIN.BMS", "BMS", "", 0, 0);
  const ChildResult partial = RunCli({"export", Utf8(dir.Write("odd.pff", odd.Build()))});
  // Leaving names out is a warning, not a failure. The warnings go to standard error, so standard
  // output can still be saved as a preset as it is.
  EXPECT_EQ(partial.exitCode, 0);
  EXPECT_EQ(partial.out, "PLAIN.BMS\n");
  const auto warnings = SplitLines(partial.err);
  ASSERT_EQ(warnings.size(), 2u) << partial.err;
  EXPECT_NE(warnings[0].find("\"#HASH.BMS\" cannot stand on a preset line, as it begins with #"),
            std::string::npos)
      << partial.err;
  EXPECT_NE(warnings[1].find("\" LEAD.BMS\" cannot stand on a preset line, as it begins or ends "
                             "with a space"),
            std::string::npos)
      << partial.err;
}

TEST_F(Cli, ApplyReadsCommentsBlankLinesSpacesAndAnyCaseFromAFileOrStandardInput) {
  // Packs the odd forms into one text: a byte order mark before the first comment, both line
  // endings, a blank line, spaces and a tab around names, a name given twice, and a last line with
  // no newline.
  const std::string text =
      "\xEF\xBB\xBF# the Friday rotation\r\n"
      "\r\n"
      "   echo.bms  \r\n"
      "\tAlpha.Bms\r\n"
      "# BRAVO.BMS\n"
      "alpha.bms";
  const fs::path preset = dir.Path() / "friday.txt";
  test::WriteBytes(preset, Bytes(text.begin(), text.end()));
  ChildResult r = RunCli({"apply", archive, Utf8(preset)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // ALPHA is wanted and enabled, CHARLIE unwanted and disabled, so neither has a line. BRAVO
  // stands behind a # and is therefore switched off. FOXTROT is switched and reported although no
  // list shows it: apply works on the missions the game loads, not on the listed ones.
  EXPECT_EQ(SplitLines(r.out),
            (std::vector<std::string>{"disabled BRAVO.BMS", "disabled delta.bms",
                                      "enabled ECHO.BMS", "disabled FOXTROT.BMS"}));
  EXPECT_EQ(Now(), Switched({{1, true}, {4, true}, {5, false}, {6, true}}));

  // A dash in place of the preset's path reads it from standard input. These are the missions
  // enabled at the start, so ECHO goes off again and the others come back.
  r = RunCli({"apply", archive, "-"}, "ALPHA.BMS\nBRAVO.BMS\ndelta.bms\nFOXTROT.BMS\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Now(), Switched({{4, true}, {4, false}, {6, true}, {6, false}}));
}

TEST_F(Cli, ApplyWithANameNotInTheArchiveWritesNothing) {
  // ECHO could be enabled but must not be, as the other two names fail. Both failing names have to
  // be in the message, so the check cannot stop at the first.
  const ChildResult r = RunCli({"apply", archive, "-"}, "ECHO.BMS\nGHOST.BMS\nNOTES.TXT\n");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("GHOST.BMS"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("NOTES.TXT"), std::string::npos) << r.err;
  EXPECT_EQ(Now(), original);
  const ChildResult missing = RunCli({"apply", archive, Utf8(dir.Path() / "absent.txt")});
  // A preset that cannot be read exits with 1, unlike an archive that cannot be read, which exits
  // with 2.
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("absent.txt"), std::string::npos) << missing.err;
}

TEST_F(Cli, ApplyingTheSamePresetTwiceDoesNotOpenTheArchiveForWriting) {
  const std::string preset = "CHARLIE.BMS\nECHO.BMS\n";
  ChildResult r = RunCli({"apply", archive, "-"}, preset);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Bytes once = Now();
  // Makes sure the first run did write; otherwise the comparisons with these bytes below would
  // prove nothing.
  EXPECT_NE(once, original);

  // An open for writing would now fail, and the run would say so.
  WriteRefusal refusal(path);
  if (refusal.WhyNot()) GTEST_SKIP() << *refusal.WhyNot();
  r = RunCli({"apply", archive, "-"}, preset);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Now(), once);
  // Asking for a mission already in its state is no write either.
  r = RunCli({"disable", archive, "ALPHA.BMS", "BRAVO.BMS"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Now(), once);
}

TEST_F(Cli, AnArchiveThatRefusesWritesFailsWithNothingWritten) {
  WriteRefusal refusal(path);
  if (refusal.WhyNot()) GTEST_SKIP() << *refusal.WhyNot();
  const ChildResult r = RunCli({"disable", archive, "--all"});
  // Status 4 is for a write that failed, as opposed to 3, where the request itself could not be
  // met.
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.out, "");
  const auto lines = SplitLines(r.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find(archive), std::string::npos) << r.err;
#ifdef __linux__
  EXPECT_EQ(lines[0], "dravik-cli: " + archive + " is read-only");
#endif
  EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
  EXPECT_EQ(Now(), original);
  // Reading still works.
  EXPECT_EQ(RunCli({"list", archive}).exitCode, 0);
}

TEST_F(Cli, AHeaderThatWouldReachPastTheArchiveIsRefusedAndTheRestWritten) {
  PffBuilder tight;
  tight.AddMission("GOOD.BMS", "BMS", "Fine", 0x00, 0x01);
  // Long enough for the magic but not for the mask, which sits at 122 or 126 bytes from the start
  // of the data. The magic makes --all take it for an enabled mission and try to switch it.
  Bytes shortHeader(40, 0);
  shortHeader[0] = 'B';
  shortHeader[1] = 'M';
  shortHeader[2] = 'S';
  // The directory follows 40 bytes on, and the file ends before its mask.
  tight.AddFile("SHORT.BMS", shortHeader);
  const Bytes before = tight.Build();
  const fs::path tightPath = dir.Write("tight.pff", before);
  const ChildResult r = RunCli({"disable", Utf8(tightPath), "--all"});
  // The run fails as a whole, yet GOOD is written and reported. This differs from a wrong name,
  // which stops the command before it writes.
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.out, "disabled GOOD.BMS\n");
  EXPECT_NE(r.err.find("SHORT.BMS"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("was left as it was"), std::string::npos) << r.err;
  const Bytes after = test::ReadBytes(tightPath);
  // Must hold before the comparison below, which reads as many bytes from the old contents as the
  // new ones have.
  ASSERT_EQ(after.size(), before.size());
  // Runs from the short entry's data to the end of the file, so it covers the directory behind it
  // as well. A mask moved there blindly would have overwritten directory bytes.
  EXPECT_TRUE(std::equal(after.begin() + tight.DataOffset(1), after.end(),
                         before.begin() + tight.DataOffset(1)));
}

TEST_F(Cli, AnUnreadableArchiveExitsTwo) {
  const fs::path nine = dir.Write("nine.pff", Bytes(9, 'P'));
  const fs::path missing = dir.Path() / "missing.pff";
  struct Case {
    fs::path target;
    std::string message;
  };
  // Three ways to fail: no such file, a file too small to be an archive, and a folder. The
  // messages are compared as beginnings, since the system's reason may follow.
  const Case cases[] = {
      {missing, "cannot open " + Utf8(missing) + ": "},
      {nine, Utf8(nine) + " is not a PFF archive"},
      {dir.Path(), "cannot open " + Utf8(dir.Path())},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list", Utf8(c.target)},
                                                 {"disable", Utf8(c.target), "--all"},
                                                 {"export", Utf8(c.target)},
                                                 {"apply", Utf8(c.target), "-"}}) {
      SCOPED_TRACE(::testing::PrintToString(args));
      // The input is there for apply, which reads its preset from it. With a usable preset the
      // archive is the one thing left to fail.
      const ChildResult r = RunCli(args, "A.BMS\n");
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.out, "");
      const auto lines = SplitLines(r.err);
      ASSERT_EQ(lines.size(), 1u) << r.err;
      EXPECT_EQ(lines[0].rfind("dravik-cli: " + c.message, 0), 0u) << r.err;
    }
  }
#ifdef __linux__
  EXPECT_EQ(RunCli({"list", Utf8(missing)}).err,
            "dravik-cli: cannot open " + Utf8(missing) + ": No such file or directory\n");
#endif
  // None of the verbs, the writing ones included, may create the archive it was asked to open.
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(test::ReadBytes(nine), Bytes(9, 'P'));
}

TEST_F(Cli, PathsOutsideAsciiWork) {
  // Some of these characters are not in Windows-1252, so a path that passed through that code page
  // on its way to the program or back would not survive.
  const fs::path folder = dir.Path() / fs::path(u8"Serveur d\u2019\u00e9t\u00e9 \u4e16\u754c");
  fs::create_directory(folder);
  const fs::path file = folder / fs::path(u8"\u00c4rchiv \u0436 \u2713.pff");
  test::WriteBytes(file, original);
  const std::string name = Utf8(file);
  ChildResult r = RunCli({"list", name, "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The path has to come back as the same UTF-8 text that was passed in.
  EXPECT_EQ(nlohmann::json::parse(r.out).at("archive"), name);
  r = RunCli({"disable", name, "ALPHA.BMS"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::ReadBytes(file), Switched({{0, true}}));
  // A preset under such a path, and the message for a missing one.
  const fs::path preset = folder / fs::path(u8"r\u00e9glage.txt");
  test::WriteBytes(preset, Bytes{'A', 'L', 'P', 'H', 'A', '.', 'B', 'M', 'S'});
  r = RunCli({"apply", name, Utf8(preset)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The message must carry the full path, folder included, in the same encoding as the argument.
  r = RunCli({"list", Utf8(folder / fs::path(u8"\u00e9.pff"))});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find(Utf8(folder / fs::path(u8"\u00e9.pff"))), std::string::npos) << r.err;
}

TEST_F(Cli, WrongUsageExitsOneAndHelpAndVersionExitZero) {
  const std::vector<std::string> wrong[] = {
      {},
      {"frobnicate", archive},
      {"list"},
      {"list", archive, "--enabled", "--disabled"},
      {"list", archive, "--filter-out", "1", "--show-only", "2"},
      {"list", archive, "--colour"},
      {"disable", archive},
      {"enable", archive, "ALPHA.BMS", "--all"},
      {"apply", archive},
      {"export", archive, "extra"},
      {"list", ""},
      {"list", archive, "--wait", "nan"},
      {"list", archive, "--wait", "inf"},
      {"list", archive, "--wait", "-1"},
      {"disable", archive, "--all", "--wait", "86401"},
  };
  for (const auto& args : wrong) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ChildResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
  EXPECT_EQ(Now(), original);

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"apply", "--help"}}) {
    const ChildResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("ARCHIVE"), std::string::npos) << r.out;
  }
  EXPECT_NE(RunCli({"-h"}).out.find("--show-only"), std::string::npos);
  const ChildResult version = RunCli({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("dravik-cli ") + DRAVIK_VERSION + "\n");
}

// The window's commands, run through the core as the window runs them.
class WindowCommands {
public:
  // Takes the filter and the nine type check boxes, in the order of the type numbers, and opens
  // the archive at once. Both are set before the open, so that it already finds them in place.
  explicit WindowCommands(const fs::path& path, TypeFilter filter = {},
                          std::array<int, 9> boxes = {}) {
    workspace.archivePath = path;
    workspace.filter = filter;
    window.boxes = boxes;
    OpenPffAndGetFileDescription(path, workspace, window);
  }
  void DisableLine(const std::string& name) {
    Select(MissionList::Enabled, name);
    DisableSelected(workspace, window);
  }
  void EnableLine(const std::string& name) {
    Select(MissionList::Disabled, name);
    EnableSelected(workspace, window);
  }

  MissionWorkspace workspace;
  test::RecordingWindow window;

private:
  // Marks a line by its position in the current list, at index 0 for the enabled list and 1 for
  // the disabled one. The name must match exactly, letter case included, unlike on the command
  // line. If it is not found, the selection stays as it was.
  void Select(MissionList list, const std::string& name) {
    const auto& entries =
        list == MissionList::Enabled ? workspace.catalogue.enabled : workspace.catalogue.disabled;
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].name == name)
        window.selected[list == MissionList::Enabled ? 0 : 1] = static_cast<int>(i);
  }
};

// Does the same five steps twice on copies of one archive, once through the window's commands and
// once through the tool, and compares the bytes. Each block opens the archive anew, as a window
// with another filter would.
TEST_F(Cli, TheToolAndTheWindowWriteTheSameBytes) {
  const fs::path byWindow = dir.Write("window.pff", original);
  {
    WindowCommands w(byWindow);
    w.DisableLine("BRAVO.BMS");
    w.EnableLine("ECHO.BMS");
  }
  {
    // Boxes 1, 2 and 6 are ticked, matching --show-only 1,2,6 below. The second command has to
    // bring back what the first has just disabled, so it depends on the lists being up to date
    // after the first.
    WindowCommands w(byWindow, {true, FilterMode::ShowOnly}, {1, 1, 0, 0, 0, 1, 0, 0, 0});
    DisableAllOnList(w.workspace, w.window);
    EnableAllOnList(w.workspace, w.window);
  }
  {
    // Hides the Cooperative missions ALPHA and BRAVO, so CHARLIE, delta and ECHO end up disabled.
    WindowCommands w(byWindow, {true, FilterMode::FilterOut}, {1, 0, 0, 0, 0, 0, 0, 0, 0});
    DisableAllOnList(w.workspace, w.window);
  }
  ASSERT_EQ(RunCli({"disable", archive, "bravo.bms"}).exitCode, 0);
  ASSERT_EQ(RunCli({"enable", archive, "echo.bms"}).exitCode, 0);
  ASSERT_EQ(RunCli({"disable", archive, "--all", "--show-only", "1,2,6"}).exitCode, 0);
  ASSERT_EQ(RunCli({"enable", archive, "--all", "--show-only", "1,2,6"}).exitCode, 0);
  ASSERT_EQ(RunCli({"disable", archive, "--all", "--filter-out", "1"}).exitCode, 0);
  const Bytes cliBytes = Now();
  // Guards against both sides having done nothing. After the five steps delta is the one mission
  // whose state differs from the start, so this check rests on the last step.
  EXPECT_NE(cliBytes, original);
  EXPECT_EQ(cliBytes, test::ReadBytes(byWindow));
}

// A program that cannot be started says why, in the system's own terms.
TEST(ChildProcess, AStartThatFailsNamesTheSystemsError) {
  const fs::path missing = ThisProgramFolder() / "no-such-program.exe";
#ifdef _WIN32
  const std::string expected = "(error 2)";  // ERROR_FILE_NOT_FOUND
#else
  const std::string expected = std::strerror(ENOENT);
#endif
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    try {
      if (which == 0)
        RunChild(missing, {});
      else
        BackgroundProcess background(missing, {});
      ADD_FAILURE() << "it started";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
    }
  }
}

// The real file, with another program's write at a moment of a batch: as
// the batch takes its lock (the lock-th taken for writing, from 1; a switch
// that came between the plan and the lock), through the batch's own handle
// once its writes are durable (a program that ignores the lock), or just
// after the batch let the lock go (a second switch, which puts every mission
// back as it was).
struct OtherSwitch {
  enum class When { AtLock, WhileLocked, AfterRelease };
  When when = When::AfterRelease;
  int lock = 0;   // AtLock
  int locks = 0;  // taken for writing so far
  std::uint64_t at = 0;  // AtLock, WhileLocked: the header whose magic it writes
  std::string magic;
  std::filesystem::path path;
  Bytes original;  // AfterRelease: what it writes
  // The first lock for writing is found held, as while another switch runs:
  // the command then reads the archive before it takes the lock.
  bool busyFirst = false;
  bool foundBusy = false;
};

class OtherWriter final : public FileHandle {
public:
  OtherWriter(std::unique_ptr<FileHandle> inner, OtherSwitch& other)
      : inner_(std::move(inner)), other_(other) {}

  std::uint64_t Size() override { return inner_->Size(); }
  FileIdentity Identity() override { return inner_->Identity(); }
  std::optional<std::filesystem::file_time_type> WrittenAt() override {
    return inner_->WrittenAt();
  }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    return inner_->ReadAt(offset, buffer);
  }
  bool CheapSmallReads() override { return inner_->CheapSmallReads(); }
  void PrepareWrites(std::uint64_t begin, std::uint64_t end) override {
    inner_->PrepareWrites(begin, end);
  }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    written_ = true;
    inner_->WriteAt(offset, bytes);
  }
  void ReadRuns(std::span<const ReadRun> runs) override { inner_->ReadRuns(runs); }
  void WriteRuns(std::span<const WriteRun> runs, std::size_t& done) override {
    written_ = true;
    inner_->WriteRuns(runs, done);
  }
  void Flush() override {
    inner_->Flush();
    if (written_ && other_.when == OtherSwitch::When::WhileLocked) Meddle();
  }
  bool TryLock() override {
    if (other_.busyFirst && !other_.foundBusy) {
      other_.foundBusy = true;
      return false;
    }
    const bool taken = inner_->TryLock();
    if (taken && ++other_.locks == other_.lock && other_.when == OtherSwitch::When::AtLock)
      Meddle();
    return taken;
  }
  void Close() override {
    inner_->Close();
    if (written_ && other_.when == OtherSwitch::When::AfterRelease)
      test::WriteBytes(other_.path, other_.original);
  }

private:
  // A whole switch, as another program's would be: the magic, and the mask
  // moved to the place that magic keeps it.
  void Meddle() {
    const std::span<const std::uint8_t> bytes(
        reinterpret_cast<const std::uint8_t*>(other_.magic.data()), other_.magic.size());
    const bool disabling = other_.magic == "Qel";
    const std::uint64_t from = other_.at + (disabling ? 122 : 126);
    const std::uint64_t to = other_.at + (disabling ? 126 : 122);
    std::array<std::uint8_t, 2> mask{};
    inner_->ReadAt(from, mask);
    const std::array<std::uint8_t, 2> zero{};
    inner_->WriteAt(other_.at, bytes);
    inner_->WriteAt(from, zero);
    inner_->WriteAt(to, mask);
    inner_->Flush();
  }

  std::unique_ptr<FileHandle> inner_;
  OtherSwitch& other_;
  bool written_ = false;
};

// A switch, and an applied preset, check what they wrote before they let the
// lock go: a switch that follows at once cannot make them fail, and only one
// that came between their reading and their lock, or a write that ignores
// the lock, can. An apply that gets the lock at once reads under it, and
// plans with another program's switch in view.
TEST_F(Cli, ASwitchIsConfirmedUnderItsOwnLock) {
  const std::string preset = Preset("only-alpha.txt", "ALPHA.BMS\n");
  struct Case {
    cli::Verb verb;
    OtherSwitch::When when;
    bool busyFirst;
    int exitCode;
  };
  using When = OtherSwitch::When;
  for (const Case c : {Case{cli::Verb::Disable, When::AfterRelease, false, 0},
                       Case{cli::Verb::Disable, When::WhileLocked, false, 4},
                       Case{cli::Verb::Apply, When::AfterRelease, false, 0},
                       Case{cli::Verb::Apply, When::AtLock, false, 0},
                       Case{cli::Verb::Apply, When::AtLock, true, 4}}) {
    SCOPED_TRACE(::testing::Message() << (c.verb == cli::Verb::Apply ? "apply " : "disable ")
                                      << static_cast<int>(c.when) << (c.busyFirst ? " busy" : ""));
    cli::Command command;
    command.verb = c.verb;
    command.archive = path;
    if (c.verb == cli::Verb::Apply)
      command.preset = Utf8Path(preset);
    else
      command.names = {"ALPHA.BMS"};
    // A run left alone tells which lock is the batch's: the last taken for writing.
    auto run = [&](OtherSwitch& other) {
      test::WriteBytes(path, original);
      const FileOpener opener = [&](const fs::path& p, OpenMode mode) {
        return std::unique_ptr<FileHandle>(
            std::make_unique<OtherWriter>(OpenSystemFile(p, mode), other));
      };
      cli::StdStream out(cli::StdStream::Which::Output), err(cli::StdStream::Which::Error);
      return cli::Run(command, out, err, opener);
    };
    OtherSwitch alone;
    alone.when = When::AtLock;  // at no lock: alone.lock is 0
    alone.busyFirst = c.busyFirst;
    ASSERT_EQ(run(alone), 0);
    const Bytes leftAlone = Now();
    // ALPHA stays enabled either way: "Qel" over it is a switch of a mission
    // that the batch never touches (apply), or over what it wrote (disable).
    OtherSwitch other{c.when,          alone.locks, 0, builder.DataOffset(0),
                      c.verb == cli::Verb::Apply ? "Qel" : "BMS", path, original, c.busyFirst};
    EXPECT_EQ(run(other), c.exitCode);
    if (c.when == When::AfterRelease) {
      EXPECT_EQ(Now(), original);
    }
    // Read under the lock, the other switch is one more the preset undoes.
    if (c.verb == cli::Verb::Apply && c.when == When::AtLock && !c.busyFirst) {
      EXPECT_EQ(Now(), leftAlone);
    }
  }
}

// disable and enable open the archive once, for writing under its lock, for
// the walk that finds their missions and the batch alike; also when nothing
// is left to switch.
TEST_F(Cli, ASwitchOpensTheArchiveOnce) {
  struct Case {
    cli::Verb verb;
    std::vector<std::string> names;  // none: --all
  };
  for (const Case& c : {Case{cli::Verb::Disable, {}}, Case{cli::Verb::Enable, {}},
                        Case{cli::Verb::Enable, {}}, Case{cli::Verb::Disable, {"ALPHA.BMS"}}}) {
    SCOPED_TRACE(::testing::PrintToString(c.names));
    test::FaultPlan plan;
    cli::Command command;
    command.verb = c.verb;
    command.archive = path;
    command.names = c.names;
    command.all = c.names.empty();
    command.quiet = true;
    cli::StdStream out(cli::StdStream::Which::Output), err(cli::StdStream::Which::Error);
    EXPECT_EQ(cli::Run(command, out, err, plan.Opener()), 0);
    std::vector<std::string> opens;
    for (const std::string& entry : plan.log)
      if (entry.rfind("open", 0) == 0) opens.push_back(entry);
    EXPECT_EQ(opens, std::vector<std::string>{"open rw"});
  }
}

}  // namespace
}  // namespace dravik
