/*
 * Checks the way from the text of a preset to the switches it causes in an archive. The first
 * tests work on literals alone: bytes become names with line numbers, and names are looked up in a
 * small table. The Census tests build an archive, write it to a temporary directory and take a
 * census of it, and that census feeds both the export list and the plan for a preset. The last
 * test closes the circle by carrying out plans, reading the archive again and expecting nothing
 * left to switch. In the fixture, Write has to come before Take, which reads the path that Write
 * sets.
 */
#include "catalogue/preset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pff_builder.h"

namespace dravik {
namespace {

using test::Bytes;
using test::PffBuilder;

// Joins each name to its line, as in "echo.bms@3", so that one comparison covers spelling, order
// and line number together.
std::vector<std::string> NamesOf(const PresetText& text) {
  std::vector<std::string> out;
  for (const GivenName& g : text.names) out.push_back(g.name + "@" + std::to_string(g.line));
  return out;
}

TEST(PresetText, ReadsNamesAsTheToolAlwaysHas) {
  // The text mixes both line endings and leaves its last line without one. The byte-order mark
  // stands before the first '#', so that line counts as a comment only if the mark is taken off
  // first.
  const PresetText text = ParsePreset(
      "\xEF\xBB\xBF# the Friday rotation\r\n"
      "\r\n"
      "   echo.bms  \r\n"
      "\tAlpha.Bms\r\n"
      "  # BRAVO.BMS\n"
      "SPACE IN.BMS\n"
      "caf\xC3\xA9.bms\n"
      "a#b.BMS\n"
      "alpha.bms");
  EXPECT_FALSE(text.problem);
  EXPECT_EQ(NamesOf(text),
            (std::vector<std::string>{"echo.bms@3", "Alpha.Bms@4", "SPACE IN.BMS@6",
                                      "caf\xC3\xA9.bms@7", "a#b.BMS@8", "alpha.bms@9"}));
}

TEST(PresetText, RefusesWhatIsNoPresetAsAWhole) {
  // 1023 letters and a line feed make 1024 bytes, so that the text at the limit can be cut into
  // lines of one known size.
  const std::string fullLine = std::string(1023, 'A') + "\n";
  std::string atLimit;
  while (atLimit.size() < kPresetMaxBytes) atLimit += fullLine;
  // The loop may end beyond the limit, and this cuts the text to exactly the limit, so that a
  // single 'A' more is too much.
  atLimit.resize(kPresetMaxBytes);
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<PresetProblem> problem;
    // Counted from 1; 0 goes with a text that is accepted or whose problem belongs to no single
    // line, such as its size or its encoding.
    std::size_t line;
  };
  // Texts with a NUL inside give their length, because a string built from the bare literal would
  // end at the first NUL: "A.BMS\nB.BMS\nC\0.BMS\n" is 6 + 6 + 7 = 19 bytes. The little-endian
  // literal is split after its mark since a hex escape takes in every hex digit that follows, and
  // the 'A' would become part of it.
  const Case cases[] = {
      {"empty", "", PresetProblem::NamesNoMission, 0},
      {"comments and blanks", "# nothing yet\n\n   \r\n\t# still nothing\n",
       PresetProblem::NamesNoMission, 0},
      {"a byte-order mark alone", "\xEF\xBB\xBF\n", PresetProblem::NamesNoMission, 0},
      {"at the limit", atLimit, std::nullopt, 0},
      {"one byte beyond", atLimit + "A", PresetProblem::TooLarge, 0},
      {"UTF-16 little-endian",
       std::string("\xFF\xFE"
                   "A\0.\0B\0M\0S\0",
                   12),
       PresetProblem::Utf16, 0},
      {"UTF-16 big-endian", std::string("\xFE\xFF\0A\0.", 6), PresetProblem::Utf16, 0},
      {"UTF-16 without a mark", std::string("A\0.\0B\0M\0S\0", 10), PresetProblem::NulByte, 1},
      {"a NUL on line 3", std::string("A.BMS\nB.BMS\nC\0.BMS\n", 19), PresetProblem::NulByte, 3},
      {"Latin-1", "A.BMS\nCAF\xC9.BMS\n", PresetProblem::InvalidUtf8, 2},
      {"an overlong slash", "\xC0\xAF.BMS", PresetProblem::InvalidUtf8, 1},
      {"a surrogate", "\xED\xA0\x80.BMS", PresetProblem::InvalidUtf8, 1},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80.BMS", PresetProblem::InvalidUtf8, 1},
      {"cut short at the end", "A.BMS\n\n\nB\xE2\x82", PresetProblem::InvalidUtf8, 4},
      {"a lone continuation byte", "\x80", PresetProblem::InvalidUtf8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PresetText text = ParsePreset(c.bytes);
    EXPECT_EQ(text.problem, c.problem);
    EXPECT_EQ(text.problemLine, c.line);
    // A refused text gives no names at all, not even those before the bad line, such as A.BMS in
    // the Latin-1 case. Only the text at the limit is accepted, so the else branch can expect its
    // count; another accepted case would need a count of its own. The division is right while the
    // limit is a multiple of 1024, as a remainder would add one cut-off name.
    if (c.problem)
      EXPECT_TRUE(text.names.empty());
    else
      EXPECT_EQ(text.names.size(), kPresetMaxBytes / fullLine.size());
  }
  // Four-byte and three-byte letters are text.
  EXPECT_FALSE(ParsePreset("\xF0\x9F\x8E\xAE.BMS\n\xE2\x82\xAC.BMS").problem);
}

// The refused names are those that reading a line would change or lose: a leading '#' makes a
// comment, outer spaces are trimmed and a line feed splits the name in two.
TEST(PresetText, TellsWhichNamesNoLineCanGiveBack) {
  EXPECT_EQ(PresetLineProblemOf("PLAIN.BMS"), std::nullopt);
  EXPECT_EQ(PresetLineProblemOf("IN#SIDE.BMS"), std::nullopt);
  EXPECT_EQ(PresetLineProblemOf("BACK\\SLASH.BMS"), std::nullopt);
  EXPECT_EQ(PresetLineProblemOf("#HASH.BMS"), PresetLineProblem::StartsWithHash);
  EXPECT_EQ(PresetLineProblemOf(" LEAD.BMS"), PresetLineProblem::SurroundingSpace);
  EXPECT_EQ(PresetLineProblemOf("TRAIL.BMS "), PresetLineProblem::SurroundingSpace);
  EXPECT_EQ(PresetLineProblemOf("LINE\nFEED.BMS"), PresetLineProblem::ControlCharacter);
  EXPECT_EQ(PresetLineProblemOf("ESC\x1B.BMS"), PresetLineProblem::ControlCharacter);
  EXPECT_EQ(PresetLineProblemOf("DEL\x7F.BMS"), PresetLineProblem::ControlCharacter);
  // C2 9D is the UTF-8 form of U+009D, a control character that a check of single bytes below 0x20
  // and of 0x7F would miss.
  EXPECT_EQ(PresetLineProblemOf("C1\xC2\x9D.BMS"), PresetLineProblem::ControlCharacter);
  // Every name a preset line gives back reads as that name.
  for (const char* name : {"PLAIN.BMS", "IN#SIDE.BMS", "caf\xC3\xA9.bms"}) {
    const PresetText text = ParsePreset(std::string(name) + "\n");
    ASSERT_EQ(text.names.size(), 1u);
    EXPECT_EQ(text.names[0].name, name);
  }
}

// The switched missions no list shows, whatever order they come in and
// whichever of them the census has: the same as asking of each alone.
TEST(UnlistedAmong, NamesTheNeverListedInTheOrderGiven) {
  // Every third entry is never listed; entries 5 and 12 are no mission.
  ArchiveCensus census;
  // With entries 5 and 12 left out, a mission's place in the census is no longer its directory
  // index: entry 6 stands at place 5 and entry 13 at place 11. Taking one for the other gives
  // wrong answers in the cases below.
  for (std::uint64_t index = 0; index < 40; ++index) {
    if (index == 5 || index == 12) continue;
    CensusMission m;
    m.entry.name = "M" + std::to_string(index) + ".BMS";
    m.entry.directoryIndex = index;
    // "F0" makes a mission that no list shows, "01" one that a list does show.
    m.entry.typeDigits = index % 3 == 0 ? "F0" : "01";
    census.missions.push_back(m);
  }
  // Makes a switched mission for any index, including 5, 12 and 40, which the census does not
  // have, so that the search also meets indexes it cannot find.
  const auto switched = [](std::vector<std::uint64_t> indexes) {
    std::vector<SwitchedMission> out;
    for (const std::uint64_t i : indexes)
      out.emplace_back("M" + std::to_string(i) + ".BMS", SwitchDirection::Disable, i);
    return out;
  };
  // Each pair holds the indexes given and those expected back. In the mixed case 12 is a multiple
  // of three but not in the census, so it is left out like 40, and 21, 24, 36 and 0 remain in the
  // order given. A repeated index comes back as often as it was given.
  const std::vector<std::pair<std::vector<std::uint64_t>, std::vector<std::uint64_t>>> cases = {
      {{}, {}},
      {{0, 1, 2, 3, 4, 6}, {0, 3, 6}},                 // in order, next to each other
      {{3, 30, 33, 39}, {3, 30, 33, 39}},              // in order, far apart
      {{39, 33, 3, 0}, {39, 33, 3, 0}},                // backwards
      {{21, 2, 24, 5, 12, 36, 1, 40, 0}, {21, 24, 36, 0}},  // any order, some not in it
      {{6, 6, 7, 6}, {6, 6, 6}},                       // one twice
  };
  for (const auto& [given, unlisted] : cases) {
    std::vector<std::uint64_t> got;
    for (const SwitchedMission& m : UnlistedAmong(census, switched(given)))
      got.push_back(m.directoryIndex);
    EXPECT_EQ(got, unlisted) << ::testing::PrintToString(given);
  }
}

TEST(NameLookup, FindsInAnyLetterCaseAndSuggestsTheEnding) {
  // The second argument is the caller's own index, which Find hands back. Two spellings of one
  // name keep both indexes, so a single name can stand for several missions.
  NameLookup lookup;
  lookup.Add("DESERT.BMS", 0);
  lookup.Add("desert.bms", 4);
  lookup.Add("Caf\xC3\xA9.BMS", 2);
  lookup.Add("XBMS", 3);
  const auto desert = lookup.Find("Desert.Bms");
  EXPECT_EQ(std::vector<std::size_t>(desert.begin(), desert.end()),
            (std::vector<std::size_t>{0, 4}));
  EXPECT_EQ(lookup.Find("caf\xC3\xA9.bms").size(), 1u);
  // Only ASCII letters fold, as in the game.
  EXPECT_TRUE(lookup.Find("CAF\xC3\x89.BMS").empty());
  // A suggestion completes a name that lacks all or part of its ending, and gives the spelling
  // added first: DESERT.BMS, not desert.bms.
  EXPECT_EQ(lookup.Suggestion("desert"), "DESERT.BMS");
  EXPECT_EQ(lookup.Suggestion("DESERT."), "DESERT.BMS");
  EXPECT_EQ(lookup.Suggestion("desert.bms"), std::nullopt);  // has its ending: nothing to add
  EXPECT_EQ(lookup.Suggestion("ISLAND"), std::nullopt);
  EXPECT_EQ(lookup.Suggestion(""), std::nullopt);

  const std::vector<GivenName> given = {
      {"desert.BMS", 1}, {"ghost", 2}, {"DESERT.bms", 3}, {"desert", 4}};
  const NameResolution r = ResolveNames(lookup, given);
  EXPECT_EQ(r.found, (std::vector<std::size_t>{0, 4}));
  ASSERT_EQ(r.missing.size(), 2u);
  EXPECT_EQ(r.missing[0].given.name, "ghost");
  EXPECT_EQ(r.missing[0].given.line, 2u);
  EXPECT_EQ(r.missing[0].suggestion, std::nullopt);
  EXPECT_EQ(r.missing[1].given.line, 4u);
  EXPECT_EQ(r.missing[1].suggestion, "DESERT.BMS");
}

// A mission whose data is shorter than a header, as a packed file of its own.
Bytes ShortMission(std::size_t size) {
  // The size has to be at least 3 to hold the magic. A size below the 128 bytes of a header, such
  // as 40, makes the header reach into whatever follows the file.
  Bytes data(size, 0);
  data[0] = 'B';
  data[1] = 'M';
  data[2] = 'S';
  return data;
}

class Census : public ::testing::Test {
protected:
  std::filesystem::path Write(const PffBuilder& b) {
    // A copy is kept because tests also pass a temporary builder, and later ask this one for the
    // offsets of the archive on disk.
    builder = b;
    original = b.Build();
    return path = dir.Write("missions.pff", original);
  }
  ArchiveCensus Take() {
    CensusResult r = TakeCensus(path);
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that
    // returns void. After a failure the test goes on with whatever census came back.
    EXPECT_FALSE(r.failure);
    return r.census;
  }

  test::TempDir dir;
  PffBuilder builder;
  // The archive as Write left it, used to show that nothing was written and to start again after a
  // switch.
  Bytes original;
  std::filesystem::path path;
};

TEST_F(Census, HasEveryMissionWhateverItsTypesAndWhereItsHeaderCannotBePatched) {
  PffBuilder b;
  b.AddMission("ALPHA.BMS", "BMS", "First", 0x00, 0x01);          // 0
  b.AddFile("NOTES.TXT", Bytes(200, 'n'));                        // 1: not a mission
  b.AddMission("UNDECODABLE.BMS", "bms", "F types", 0x01, 0x00);  // 2: never listed
  b.AddMission("OFF.BMS", "qEl", "Disabled", 0x00, 0x10);         // 3
  b.AddMission("ODD.BMS", "XYZ", "Neither", 0x00, 0x01);          // 4: no mission
  b.AddFile("SHORT.BMS", ShortMission(40));                       // 5: the next file is too near
  b.AddFile("NEXT.TXT", Bytes(200, 'x'));                         // 6
  b.AddFile("LAST.BMS", ShortMission(40));                        // 7: the directory is too near
  // Entries added from here on bring no data of their own, so the directory stays at this offset.
  const std::uint32_t directory = b.DirectoryOffset();
  b.AddEntry("ALIAS.BMS", b.DataOffset(0));            // 8: ALPHA's header again
  // A directory entry takes 32 bytes with its name 16 bytes in, so entry 9 has its name at 9 * 32
  // + 16 = 304. The letters BMS found there read as an enabled magic, and a header of 128 bytes
  // from that point runs past the end of the archive.
  b.AddEntry("BMSNAME.BMS", directory + 9 * 32 + 16);  // 9: its own name as its header
  Write(b);

  const ArchiveCensus census = Take();
  struct Expected {
    std::string name;
    bool enabled;
    std::optional<std::string> digits;  // nothing: made of whatever bytes follow
    std::size_t file;
    std::optional<RefusalReason> refusal;
  };
  // Seven of the ten entries are missions, so the file number, not the place in this table, ties a
  // row to the archive. ALIAS.BMS has ALPHA's digits because both read one header, but it counts
  // as a mission of its own.
  const Expected expected[] = {
      {"ALPHA.BMS", true, "1", 0, std::nullopt},
      {"UNDECODABLE.BMS", true, "F85369421", 2, std::nullopt},
      {"OFF.BMS", false, "6", 3, std::nullopt},
      {"SHORT.BMS", true, std::nullopt, 5, RefusalReason::OverlapsOtherFile},
      {"LAST.BMS", true, std::nullopt, 7, RefusalReason::OverlapsDirectory},
      {"ALIAS.BMS", true, "1", 8, std::nullopt},
      {"BMSNAME.BMS", true, std::nullopt, 9, RefusalReason::PastEndOfArchive},
  };
  ASSERT_EQ(census.missions.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const CensusMission& m = census.missions[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(m.entry.name, e.name);
    EXPECT_EQ(m.enabled, e.enabled);
    if (e.digits) {
      EXPECT_EQ(m.entry.typeDigits, *e.digits);
    }
    EXPECT_EQ(m.entry.directoryIndex, e.file);
    EXPECT_EQ(m.entry.dataOffset, builder.DataOffset(e.file));
    EXPECT_EQ(m.refusal, e.refusal);
    // The switch refuses exactly these, for the same reason.
    const SwitchTarget target{&m.entry,
                              m.enabled ? SwitchDirection::Disable : SwitchDirection::Enable};
    // The target asks for the opposite of the present state, so that the switch has something to
    // do and must check the header. It is a dry run, which lets one archive serve every row and
    // still equal the original at the end.
    const SwitchReport report =
        SwitchMissions(path, census.file, std::span(&target, 1), OpenSystemFile,
                       {true, nullptr, kLockPatience, nullptr, nullptr, {}});
    // A refusal is compared below; a problem without one, such as a failed read or a changed
    // archive, ends the test here.
    ASSERT_FALSE(report.HasProblems() && report.refused.empty());
    if (e.refusal) {
      ASSERT_EQ(report.refused.size(), 1u);
      EXPECT_EQ(report.refused[0].reason, *e.refusal);
    } else {
      EXPECT_TRUE(report.refused.empty());
    }
  }
  EXPECT_EQ(census.missions[0].entry.description, "First");
  EXPECT_EQ(test::ReadBytes(path), original);
}

TEST_F(Census, FailsAsTheScanDoes) {
  const auto nine = dir.Write("nine.pff", Bytes(9, 'P'));
  Bytes outside = PffBuilder().Build();
  // Writing 1000 at offset 16 of an archive without entries puts its directory outside the file.
  PutLong(outside, 16, 1000);
  const auto far = dir.Write("far.pff", outside);
  const auto missing = dir.Path() / "missing.pff";
  struct Case {
    std::filesystem::path path;
    ScanProblem problem;
  };
  // A directory given as the path fails in the same way as a missing file. Only these two carry
  // details of a file failure; the other two files can be read but make no sense as archives.
  for (const Case& c :
       {Case{nine, ScanProblem::TooShort}, Case{far, ScanProblem::DirectoryOutsideFile},
        Case{missing, ScanProblem::FileFailed}, Case{dir.Path(), ScanProblem::FileFailed}}) {
    SCOPED_TRACE(PathText(c.path));
    const CensusResult r = TakeCensus(c.path);
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->problem, c.problem);
    EXPECT_EQ(r.failure->path, c.path);
    EXPECT_EQ(r.failure->file.has_value(), c.problem == ScanProblem::FileFailed);
    EXPECT_TRUE(r.census.missions.empty());
  }
  // Taking a census must not create the file it fails to find.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(Census, ExportNamesEveryEnabledMissionOnceAndTellsWhichItCannot) {
  PffBuilder b;
  b.AddMission("ALPHA.BMS", "BMS", "", 0x00, 0x01);
  b.AddMission("OFF.BMS", "Qel", "", 0x00, 0x01);
  b.AddMission("UNDECODABLE.BMS", "BMS", "", 0xFF, 0xFF);
  b.AddMission("#HASH.BMS", "BMS", "", 0x00, 0x01);
  b.AddMission("alpha.bms", "BMS", "", 0x00, 0x02);  // a second ALPHA in another case
  b.AddMission(" LEAD.BMS", "BMS", "", 0x00, 0x01);
  b.AddMission("ESC\x1B.BMS", "BMS", "", 0x00, 0x01);
  b.AddMission("BACK\\SL.BMS", "BMS", "", 0x00, 0x01);
  b.AddEntry("ALIAS.BMS", b.DataOffset(0));
  Write(b);
  const ArchiveCensus census = Take();
  const ExportList list = ListForExport(census);
  // alpha.bms gets no line of its own, because names are matched without regard to ASCII case and
  // ALPHA.BMS already covers it. ALIAS.BMS does get one, since a shared header is no shared name.
  // The order is that of the archive.
  EXPECT_EQ(list.names, (std::vector<std::string>{"ALPHA.BMS", "UNDECODABLE.BMS", "BACK\\SL.BMS",
                                                  "ALIAS.BMS"}));
  // Only enabled missions are told of as left out, so the disabled OFF.BMS appears in neither
  // list.
  ASSERT_EQ(list.leftOut.size(), 3u);
  EXPECT_EQ(list.leftOut[0].entry->name, "#HASH.BMS");
  EXPECT_EQ(list.leftOut[0].problem, PresetLineProblem::StartsWithHash);
  EXPECT_EQ(list.leftOut[1].problem, PresetLineProblem::SurroundingSpace);
  EXPECT_EQ(list.leftOut[2].problem, PresetLineProblem::ControlCharacter);
}

std::vector<std::string> Planned(const PresetPlan& plan) {
  std::vector<std::string> out;
  // Writes each target as its new state and name, "+BRAVO.BMS" for on and "-UNDECODABLE.BMS" for
  // off, in the order of the plan.
  for (const SwitchTarget& t : plan.targets)
    out.push_back((t.direction == SwitchDirection::Enable ? "+" : "-") + std::string(t.name));
  return out;
}

std::vector<GivenName> Given(std::initializer_list<const char*> names) {
  std::vector<GivenName> out;
  std::size_t line = 0;
  for (const char* n : names) out.push_back({n, ++line});
  return out;
}

// The same archive as the tool's users meet it: a second name for one
// header, a mission the lists never show, one no preset line can name, a
// name in both states, and a header that cannot be patched.
PffBuilder Awkward() {
  PffBuilder b;
  b.AddMission("ALPHA.BMS", "BMS", "", 0x00, 0x01);        // 0
  b.AddMission("BRAVO.BMS", "Qel", "", 0x00, 0x01);        // 1
  b.AddMission("UNDECODABLE.BMS", "BMS", "", 0x01, 0x00);  // 2
  b.AddMission("#HASH.BMS", "BMS", "", 0x00, 0x01);        // 3
  b.AddMission("TWIN.BMS", "BMS", "", 0x00, 0x01);         // 4
  b.AddMission("twin.bms", "Qel", "", 0x00, 0x01);         // 5
  b.AddMission("CHARLIE.BMS", "Qel", "", 0x00, 0x01);      // 6
  // This has to stay the last file with data: the directory then begins 40 bytes after its header
  // does. Data added behind it would change the refusal to an overlap with another file.
  b.AddFile("SHORT.BMS", ShortMission(40));                // 7: next to the directory
  b.AddEntry("ALIAS.BMS", b.DataOffset(0));                // 8: ALPHA's header
  b.AddEntry("BRAVO2.BMS", b.DataOffset(1));               // 9: BRAVO's header
  return b;
}

TEST_F(Census, PlanEnablesExactlyThePresetAndHoldsWhatItCannotSwitch) {
  Write(Awkward());
  const ArchiveCensus census = Take();

  // The names cover a second name for a header that is on, one for a header that is off, a name of
  // nothing, a name in both states and a name without its ending.
  const auto names = Given({"alias.bms", "BRAVO2.BMS", "ghost", "TWIN.BMS", "charlie"});
  const PresetPlan plan = PlanPreset(census, names);
  EXPECT_TRUE(plan.namesAMission);
  // ALPHA stays on through its second name; BRAVO comes on once through its
  // second; UNDECODABLE goes off although no list shows it; SHORT cannot.
  EXPECT_EQ(Planned(plan), (std::vector<std::string>{"+BRAVO.BMS", "-UNDECODABLE.BMS"}));
  ASSERT_EQ(plan.missing.size(), 2u);
  EXPECT_EQ(plan.missing[0].given.name, "ghost");
  EXPECT_EQ(plan.missing[0].given.line, 3u);
  EXPECT_EQ(plan.missing[1].given.name, "charlie");
  EXPECT_EQ(plan.missing[1].suggestion, "CHARLIE.BMS");
  // Held missions keep their state and are not among the targets. #HASH.BMS is on and unnamed, but
  // no line could have named it, so its absence says nothing. TWIN.BMS also matches the disabled
  // twin.bms, which is held rather than enabled.
  ASSERT_EQ(plan.held.size(), 3u);
  EXPECT_EQ(plan.held[0].entry->name, "#HASH.BMS");
  EXPECT_EQ(plan.held[0].wanted, SwitchDirection::Disable);
  EXPECT_EQ(plan.held[0].reason, HoldReason::NameNotOnALine);
  EXPECT_EQ(plan.held[0].lineProblem, PresetLineProblem::StartsWithHash);
  EXPECT_EQ(plan.held[1].entry->name, "twin.bms");
  EXPECT_EQ(plan.held[1].wanted, SwitchDirection::Enable);
  EXPECT_EQ(plan.held[1].reason, HoldReason::NameInBothStates);
  EXPECT_EQ(plan.held[2].entry->name, "SHORT.BMS");
  EXPECT_EQ(plan.held[2].reason, HoldReason::HeaderRefused);
  EXPECT_EQ(plan.held[2].refusal, RefusalReason::OverlapsDirectory);

  // Names of no mission at all, and a name that only a non-mission has.
  const PresetPlan none = PlanPreset(census, Given({"GHOST.BMS", "NOTES.TXT"}));
  // No name was found, which this flag tells apart from a preset that does name missions here.
  EXPECT_FALSE(none.namesAMission);
  EXPECT_EQ(none.missing.size(), 2u);
}

// Applies a plan's targets as the tool does, and reads the archive again.
ArchiveCensus Applied(const std::filesystem::path& path, const ArchiveCensus& census,
                      const PresetPlan& plan) {
  const SwitchReport report = SwitchMissions(path, census.file, plan.targets);
  EXPECT_FALSE(report.HasProblems());
  // A target already in the wanted state would be reported as unchanged and not as switched, so
  // equal counts show that the plan held no needless target.
  EXPECT_EQ(report.switched.size(), plan.targets.size());
  CensusResult again = TakeCensus(path);
  EXPECT_FALSE(again.failure);
  return again.census;
}

TEST_F(Census, ExportThenApplyAndApplyingTwiceChangeNothing) {
  Write(Awkward());
  const ArchiveCensus census = Take();
  const ExportList exported = ListForExport(census);
  std::vector<GivenName> names;
  // Only the name is given, as a plan depends on names and not on their lines.
  for (const std::string& n : exported.names) names.push_back({n});
  const PresetPlan back = PlanPreset(census, names);
  EXPECT_TRUE(back.targets.empty()) << ::testing::PrintToString(Planned(back));

  // Presets that switch something, each applied twice.
  const std::vector<GivenName> presets[] = {
      Given({"ALPHA.BMS"}),              // ALIAS is the same header
      Given({"BRAVO.BMS", "twin.bms"}),  // TWIN's name in both states
      Given({"TWIN.BMS", "CHARLIE.BMS", "UNDECODABLE.BMS"}),
      Given({"BRAVO2.BMS"}),
  };
  for (const auto& preset : presets) {
    SCOPED_TRACE(::testing::PrintToString(preset.front().name));
    // Each preset starts from the same bytes, and the census is taken after they are restored, so
    // that plan and file agree.
    test::WriteBytes(path, original);
    ArchiveCensus now = Take();
    const PresetPlan first = PlanPreset(now, preset);
    // Without this, an empty second plan would prove nothing. ALPHA.BMS alone, for example, has to
    // turn UNDECODABLE.BMS off.
    EXPECT_FALSE(first.targets.empty());
    // The census is replaced by one of the switched archive, which the second plan needs. From
    // here on only the number of missions held by the first plan is read.
    now = Applied(path, now, first);
    const Bytes once = test::ReadBytes(path);
    const PresetPlan second = PlanPreset(now, preset);
    EXPECT_TRUE(second.targets.empty()) << ::testing::PrintToString(Planned(second));
    // What holds a mission back lies in its name or the place of its header, which a switch does
    // not alter, so the same number is held again.
    EXPECT_EQ(second.held.size(), first.held.size());
    EXPECT_EQ(test::ReadBytes(path), once);
    // And what export makes of the result gives it back.
    std::vector<GivenName> again;
    for (const std::string& n : ListForExport(now).names) again.push_back({n});
    EXPECT_TRUE(PlanPreset(now, again).targets.empty());
  }
}

}  // namespace
}  // namespace dravik
