// dravik-cli as schedulers and configuration tools run it: a JSON report
// from every verb, --quiet's one line, a lock wait of the caller's choosing,
// status, and the missions a preset switches that no list shows.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/archive_lock.h"
#include "catalogue/journal_store.h"
#include "catalogue/switch_record.h"
#include "cli/cli_support.h"
#include "support/thread_failures.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Bytes;
using test::Cli;
using test::PffBuilder;
using test::RunCli;
using test::SplitLines;
using test::Utf8;

// The one object on standard output, or a failure that says why not.
json Report(const ChildResult& r) {
  EXPECT_TRUE(r.out.ends_with("}\n")) << r.out;
  return json::parse(r.out);  // throws on anything but one JSON value
}

// name, before, after of each switched mission, as the report has them.
std::vector<std::string> Switches(const json& list) {
  std::vector<std::string> out;
  for (const auto& m : list)
    out.push_back(m.at("name").get<std::string>() + " " + m.at("before").get<std::string>() + ">" +
                  m.at("after").get<std::string>());
  return out;
}

std::vector<std::string> Names(const json& list) {
  std::vector<std::string> out;
  for (const auto& m : list)
    out.push_back(m.is_string() ? m.get<std::string>() : m.at("name").get<std::string>());
  return out;
}

// The state the bytes give the mission whose data starts at d.
std::string StateAt(const Bytes& bytes, std::size_t d) {
  const std::string magic(bytes.begin() + static_cast<std::ptrdiff_t>(d),
                          bytes.begin() + static_cast<std::ptrdiff_t>(d + 3));
  return magic == "Qel" ? "disabled" : "enabled";
}

// The fixture's missions by the packed file they are.
const std::map<std::string, std::size_t> kFileOf = {{"ALPHA.BMS", 0},   {"BRAVO.BMS", 1},
                                                    {"CHARLIE.BMS", 3}, {"delta.bms", 4},
                                                    {"ECHO.BMS", 5},    {"FOXTROT.BMS", 6}};

TEST_F(Cli, EveryVerbReportsInJsonWhatTheArchiveThenHolds) {
  const std::string rotation = Preset("rotation.txt", "ECHO.BMS\nALPHA.BMS\n");
  const std::string ghostly = Preset("ghostly.txt", "ECHO.BMS\nGHOST.BMS\nALPHA.BMS\n");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> first;  // run before, without --json
    int status;
    std::vector<std::string> switched;  // "NAME before>after"; for check, the differences
    Bytes after;
    std::vector<std::string> missing;
    std::vector<std::string> unlisted;
    std::string error;  // a part of "error"; "" when there is none
    std::vector<std::string> leftAlone;
  };
  const std::string kBravoOff = "BRAVO.BMS enabled>disabled",
                    kDeltaOff = "delta.bms enabled>disabled", kEchoOn = "ECHO.BMS disabled>enabled",
                    kFoxOff = "FOXTROT.BMS enabled>disabled";
  const Bytes applied = Switched({{1, true}, {4, true}, {5, false}, {6, true}});
  const Case cases[] = {
      {{"disable", archive, "alpha.bms", "delta.bms"},
       {},
       0,
       {"ALPHA.BMS enabled>disabled", kDeltaOff},
       Switched({{0, true}, {4, true}}),
       {},
       {},
       "",
       {}},
      {{"disable", archive, "alpha.bms", "delta.bms", "--dry-run"},
       {},
       0,
       {"ALPHA.BMS enabled>disabled", kDeltaOff},
       original,
       {},
       {},
       "",
       {}},
      {{"enable", archive, "--all"},
       {},
       0,
       {"CHARLIE.BMS disabled>enabled", kEchoOn},
       Switched({{3, false}, {5, false}}),
       {},
       {},
       "",
       {}},
      {{"disable", archive, "ALPHA.BMS", "NOSUCH.BMS"},
       {},
       3,
       {},
       original,
       {"NOSUCH.BMS"},
       {},
       "lists no mission NOSUCH.BMS",
       {}},
      {{"apply", archive, rotation},
       {},
       0,
       {kBravoOff, kDeltaOff, kEchoOn, kFoxOff},
       applied,
       {},
       {"FOXTROT.BMS"},
       "",
       {}},
      {{"apply", archive, rotation, "--dry-run"},
       {},
       0,
       {kBravoOff, kDeltaOff, kEchoOn, kFoxOff},
       original,
       {},
       {"FOXTROT.BMS"},
       "",
       {}},
      {{"apply", archive, ghostly},
       {},
       3,
       {},
       original,
       {"GHOST.BMS"},
       {},
       "nothing was written",
       {}},
      {{"apply", archive, ghostly, "--allow-missing"},
       {},
       0,
       {kBravoOff, kDeltaOff, kEchoOn, kFoxOff},
       applied,
       {"GHOST.BMS"},
       {"FOXTROT.BMS"},
       "",
       {}},
      {{"check", archive, rotation},
       {},
       5,
       {kBravoOff, kDeltaOff, kEchoOn, kFoxOff},
       original,
       {},
       {"FOXTROT.BMS"},
       "",
       {}},
      {{"undo", archive},
       {"disable", archive, "BRAVO.BMS"},
       0,
       {"BRAVO.BMS disabled>enabled"},
       original,
       {},
       {},
       "",
       {}},
      // The step before it, whose missions the archive written anew no longer holds.
      {{"undo", archive},
       {},
       3,
       {},
       original,
       {},
       {},
       "nothing to undo",
       {"BRAVO.BMS", "delta.bms", "ECHO.BMS", "FOXTROT.BMS"}},
      {{"export", archive}, {}, 0, {}, original, {}, {}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    test::WriteBytes(path, original);
    if (!c.first.empty()) {
      ASSERT_EQ(RunCli(c.first).exitCode, 0);
    }
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    const ChildResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, c.status) << r.err;
    const json doc = Report(r);
    const Bytes now = Now();
    EXPECT_EQ(now, c.after);
    EXPECT_EQ(doc.at("version"), 1);
    EXPECT_EQ(doc.at("command"), c.args[0]);
    EXPECT_EQ(doc.at("archive"), archive);
    EXPECT_TRUE(doc.at("recovery").is_null());
    EXPECT_EQ(doc.contains("error"), !c.error.empty()) << doc.dump();
    if (!c.error.empty()) {
      EXPECT_NE(doc["error"].get<std::string>().find(c.error), std::string::npos) << doc.dump();
    }
    const std::string verb = c.args[0];
    if (verb == "export") {
      EXPECT_EQ(Names(doc.at("names")),
                (std::vector<std::string>{"ALPHA.BMS", "BRAVO.BMS", "delta.bms", "FOXTROT.BMS"}));
      continue;
    }
    if (verb == "check") {
      EXPECT_EQ(doc.at("matches"), false);
      EXPECT_EQ(Switches(doc.at("differences")), c.switched);
    } else {
      const bool dry = doc.at("dryRun").get<bool>();
      EXPECT_EQ(dry, std::find(args.begin(), args.end(), "--dry-run") != args.end());
      EXPECT_EQ(Switches(doc.at("switched")), c.switched);
      // Each mission reported reads, in the archive's bytes, as the report says it now is.
      for (const auto& m : doc["switched"]) {
        const std::size_t file = kFileOf.at(m["name"].get<std::string>());
        EXPECT_EQ(StateAt(now, builder.DataOffset(file)), m[dry ? "before" : "after"]) << m;
      }
      std::vector<std::string> leftAlone;
      for (const auto& m : doc.at("leftAlone")) leftAlone.push_back(m.at("name"));
      EXPECT_EQ(leftAlone, c.leftAlone);
      EXPECT_EQ(doc.at("refused"), json::array());
    }
    if (verb == "apply" || verb == "check" || verb == "disable") {
      EXPECT_EQ(Names(doc.at("missing")), c.missing);
    }
    if (verb == "apply" || verb == "check") {
      EXPECT_EQ(Names(doc.at("unlisted")), c.unlisted);
      EXPECT_EQ(doc.at("preset"), c.args[2]);
    }
  }
  // The line a preset's missing name stands on, with the hint for a name without its ending.
  const ChildResult hinted = RunCli({"check", archive, "-", "--allow-missing", "--json"},
                                    "# rotation\nalpha\nALPHA.BMS\n");
  const json missing = Report(hinted).at("missing");
  EXPECT_EQ(missing, json::parse(R"([{"name": "alpha", "line": 2, "suggestion": "ALPHA.BMS"}])"));
}

// Every report the tests get is checked against its schema (cli_support.h);
// here the check itself, on reports the tool printed and then spoilt.
TEST_F(Cli, TheSchemaCheckRefusesWhatTheSchemasDoNotDescribe) {
  if (!test::CanCheckReports()) GTEST_SKIP() << "Python's jsonschema is not at hand here";
  const json list = Report(RunCli({"list", archive, "--json"}));
  const json status = Report(RunCli({"status", archive, "--json"}));
  const json apply =
      Report(RunCli({"apply", archive, "-", "--dry-run", "--json"}, "GHOST.BMS\nECHO.BMS\n"));
  ASSERT_EQ(test::CheckReport("list", list.dump(2)).out, "holds\n");
  struct Case {
    const char* verb;
    json report;
    const char* change;  // a JSON pointer, or "-" + pointer to remove it
    json value;
  };
  const Case cases[] = {
      {"list", list, "/missions/0/state", "on"},
      {"list", list, "/missions/0/offset", "20"},
      {"list", list, "/missions/0/types/0", "Coop"},
      {"list", list, "/missions/0/colour", "red"},  // a field no schema names
      {"list", list, "-/missions/0/description", nullptr},
      {"list", list, "/version", 2},
      {"list", list, "/command", "status"},
      {"list", list, "-/recovery", nullptr},
      {"list", list, "/recovery", json::object({{"restored", json::array()}})},
      {"status", status, "-/undoMissions", nullptr},
      {"status", status, "/enabled", -1},
      {"status", status, "/error", json::array()},
      {"apply", apply, "/missing/0/line", 0},
      {"apply", apply, "/switched/0/after", "gone"},
      {"apply", apply, "-/unlisted", nullptr},
      {"check", apply, "", nullptr},  // apply's report is not check's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.verb) + " " + c.change);
    json spoilt = c.report;
    const std::string change = c.change;
    if (change.starts_with("-")) {
      const json::json_pointer at(change.substr(1));
      spoilt[at.parent_pointer()].erase(at.back());
    } else if (!change.empty()) {
      spoilt[json::json_pointer(change)] = c.value;
    }
    const ChildResult r = test::CheckReport(c.verb, spoilt.dump(2));
    EXPECT_TRUE(r.out.starts_with(std::string(c.verb) + ": ")) << r.out << r.err << spoilt.dump();
    EXPECT_EQ(r.out.find("holds\n"), std::string::npos) << r.out;
  }
}

TEST_F(Cli, ProblemsAndFailuresAreInTheReportOnStandardOutput) {
  // A header that would run past the end of the archive is refused, the rest switched.
  PffBuilder tight;
  tight.AddMission("GOOD.BMS", "BMS", "Fine", 0x00, 0x01);
  Bytes shortHeader(40, 0);
  std::copy_n("BMS", 3, shortHeader.begin());
  tight.AddFile("SHORT.BMS", shortHeader);
  const fs::path tightPath = dir.Write("tight.pff", tight.Build());
  ChildResult r = RunCli({"disable", Utf8(tightPath), "--all", "--json"});
  EXPECT_EQ(r.exitCode, 4);
  json doc = Report(r);
  EXPECT_EQ(Switches(doc.at("switched")), (std::vector<std::string>{"GOOD.BMS enabled>disabled"}));
  EXPECT_EQ(doc.at("refused"),
            json::parse(R"([{"name": "SHORT.BMS", "reason": "pastEndOfArchive"}])"));
  EXPECT_EQ(doc.at("error"), Utf8(tightPath) +
                                 ": SHORT.BMS was left as it was: its header would run past the "
                                 "end of the archive");
  EXPECT_EQ(StateAt(test::ReadBytes(tightPath), tight.DataOffset(0)), "disabled");
  // The messages stay on standard error, as without --json.
  EXPECT_NE(r.err.find("SHORT.BMS was left as it was"), std::string::npos) << r.err;

  // A name is exact text in JSON: no escapes of the terminal's, a backslash is one.
  PffBuilder odd;
  odd.AddMission("TAB\tB\\S.BMS", "BMS", "", 0x00, 0x01);
  const fs::path oddPath = dir.Write("odd.pff", odd.Build());
  r = RunCli({"disable", Utf8(oddPath), "tab\tb\\s.bms", "ghost\x1B.bms", "--json"});
  EXPECT_EQ(r.exitCode, 3);
  doc = Report(r);
  EXPECT_EQ(doc.at("missing")[0].at("name"), "ghost\x1B.bms");
  EXPECT_EQ(doc.at("error"), Utf8(oddPath) + " lists no mission ghost\x1B.bms\n" + Utf8(oddPath) +
                                 ": nothing was written");
  EXPECT_NE(r.err.find("ghost\\e.bms"), std::string::npos) << r.err;
  // With --quiet too: the report lists what was switched all the same.
  r = RunCli({"disable", Utf8(oddPath), "--all", "--json", "--quiet"});
  EXPECT_EQ(Report(r).at("switched")[0].at("name"), "TAB\tB\\S.BMS");

  // Not an archive: opened, so the report says why. Not there: nothing to report on.
  const fs::path nine = dir.Write("nine.pff", Bytes(9, 'P'));
  for (const std::string verb : {"list", "disable", "apply", "check", "export", "undo", "status"}) {
    SCOPED_TRACE(verb);
    std::vector<std::string> args{verb, Utf8(nine)};
    if (verb == "disable") args.push_back("--all");
    if (verb == "apply" || verb == "check") args.push_back("-");
    args.push_back("--json");
    r = RunCli(args, "A.BMS\n");
    // undo reads no directory: a file that is no archive has nothing to undo.
    EXPECT_EQ(r.exitCode, verb == "undo" ? 3 : 2);
    doc = Report(r);
    if (verb != "undo") {
      EXPECT_EQ(doc.at("error"), Utf8(nine) + " is not a PFF archive: it is too short");
    }
    args[1] = Utf8(dir.Path() / "gone.pff");
    r = RunCli(args, "A.BMS\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Now(), original);
}

TEST_F(Cli, QuietGivesOneSummaryLineAndTheSameExitStatus) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string line;
  };
  PffBuilder tight;
  tight.AddMission("GOOD.BMS", "BMS", "Fine", 0x00, 0x01);
  tight.AddFile("SHORT.BMS", Bytes{'B', 'M', 'S', 0, 0, 0, 0, 0});
  const std::string tightArchive = Utf8(dir.Write("tight.pff", tight.Build()));
  const Case cases[] = {
      {{"check", archive, "-"},
       "ECHO.BMS\n",
       5,
       "would enable 1 mission, would disable 4 missions"},
      {{"check", archive, "-", "--allow-missing"},
       "ALPHA.BMS\nBRAVO.BMS\ndelta.bms\nFOXTROT.BMS\nRETIRED.BMS\n",
       0,
       "nothing would change"},
      // The preset is export's output: --quiet is accepted and leaves it whole.
      {{"export", archive}, "", 0, "ALPHA.BMS\nBRAVO.BMS\ndelta.bms\nFOXTROT.BMS"},
      {{"disable", archive, "--all", "--dry-run"}, "", 0, "would disable 3 missions"},
      {{"disable", archive, "--all"}, "", 0, "disabled 3 missions"},
      {{"disable", archive, "--all"}, "", 0, "nothing changed"},
      {{"enable", archive, "ALPHA.BMS"}, "", 0, "enabled 1 mission"},
      {{"apply", archive, "-"}, "ECHO.BMS\n", 0, "enabled 1 mission, disabled 2 missions"},
      {{"apply", archive, "-", "--dry-run"}, "ECHO.BMS\n", 0, "nothing would change"},
      {{"undo", archive}, "", 0, "enabled 2 missions, disabled 1 mission"},
      {{"disable", tightArchive, "--all"}, "", 4, "disabled 1 mission, left 1 alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.push_back("--quiet");
    const ChildResult r = RunCli(args, c.input);
    EXPECT_EQ(r.exitCode, c.status) << r.err;
    EXPECT_EQ(r.out, c.line + "\n");
  }
  // apply enabled ECHO and disabled delta and FOXTROT; undo put them back.
  EXPECT_EQ(Now(), Switched({{0, true}, {1, true}, {4, true}, {0, false}}));
}

TEST_F(Cli, APresetThatSwitchesMissionsNoListShowsNamesThemInOneLine) {
  PffBuilder b;
  b.AddMission("SHOWN.BMS", "BMS", "", 0x00, 0x01);
  b.AddMission("ODD.BMS", "Qel", "", 0x01, 0x00);      // "F" digits, disabled
  b.AddMission("STRANGE.BMS", "BMS", "", 0xFF, 0xFF);  // "F" digits, enabled
  const std::string odd = Utf8(dir.Write("odd.pff", b.Build()));
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string line;  // "" for none
  };
  const Case cases[] = {
      {{"check", odd, "-"},
       "SHOWN.BMS\nODD.BMS\n",
       odd + ": would switch 2 missions that no list shows, as their game types cannot be "
             "decoded: ODD.BMS, STRANGE.BMS"},
      {{"apply", odd, "-", "--quiet"},
       "SHOWN.BMS\nSTRANGE.BMS\nODD.BMS\n",
       odd + ": enabled 1 mission that no list shows, as its game types cannot be decoded: "
             "ODD.BMS"},
      // Only what the lists show: no such line.
      {{"apply", odd, "-"}, "ODD.BMS\nSTRANGE.BMS\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ChildResult r = RunCli(c.args, c.input);
    const std::vector<std::string> lines = SplitLines(r.err);
    if (c.line.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      ASSERT_EQ(lines.size(), 1u) << r.err;
      EXPECT_EQ(lines[0], "dravik-cli: " + c.line);
    }
  }
  EXPECT_EQ(RunCli({"list", odd}).out, "disabled SHOWN.BMS ------- \n");
}

// Holds the archive's lock as another program's switch would, until released.
class LockHolder {
public:
  explicit LockHolder(const fs::path& path) {
    FileFailure failure;
    held_ =
        OpenLockedArchive(archive_, path, OpenSystemFile, std::chrono::milliseconds(0), failure);
  }
  bool Held() const { return held_; }
  // As the other program's switch would: through the file it holds, which
  // on Windows no other opening may write.
  void Write(const Bytes& bytes) {
    archive_->WriteAt(0, bytes);
    archive_->Flush();
  }
  void Release() {
    if (archive_) archive_->Close();
    archive_.reset();
  }

private:
  std::optional<ArchiveFile> archive_;
  bool held_ = false;
};

const char* kWaiting = "is in use by another program; waiting for it";

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(Cli, WaitZeroGivesUpAtOnceWithNothingWritten) {
  ASSERT_EQ(RunCli({"disable", archive, "ALPHA.BMS"}).exitCode, 0);  // something to undo
  const Bytes before = Now();
  LockHolder other(path);
  ASSERT_TRUE(other.Held());
  const std::vector<std::string> verbs[] = {
      {"disable", archive, "--all"},
      {"enable", archive, "ALPHA.BMS"},
      {"apply", archive, "-"},
      {"undo", archive},
  };
  for (const auto& verb : verbs) {
    SCOPED_TRACE(::testing::PrintToString(verb));
    std::vector<std::string> args = verb;
    for (const char* more : {"--wait", "0", "--json"}) args.push_back(more);
    const ChildResult r = RunCli(args, "ECHO.BMS\n");
    EXPECT_EQ(r.exitCode, 4) << r.err;
    // The default wait is five seconds; this one does not wait at all.
    EXPECT_LT(r.seconds, 3.0);
    EXPECT_EQ(Count(r.err, kWaiting), 0u) << r.err;
    EXPECT_NE(Report(r).at("error").get<std::string>().find("nothing was written"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Now(), before);
  }
  // status reads only: it never waits for the lock.
  const ChildResult status = RunCli({"status", archive});
  EXPECT_EQ(status.exitCode, 0) << status.err;
  EXPECT_LT(status.seconds, 3.0);
}

// A mission left half switched (the enabled magic, zeros in its own mask
// place, its mask in the other) is named by status and refused by name by a
// switch, which would otherwise carry the zeros and lose its game types.
TEST_F(Cli, AHalfSwitchedMissionIsNamedAndNeverLosesItsGameTypes) {
  Bytes half = original;
  const std::size_t d = builder.DataOffset(1);  // BRAVO, mask 00 03
  half[d + 126] = half[d + 122];
  half[d + 127] = half[d + 123];
  half[d + 122] = half[d + 123] = 0;
  test::WriteBytes(path, half);
  ChildResult r = RunCli({"status", archive});
  EXPECT_NE(r.out.find("half switched, refused by every switch until set right: BRAVO.BMS\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Report(RunCli({"status", archive, "--json"})).at("halfSwitched"),
            json::parse(R"(["BRAVO.BMS"])"));
  r = RunCli({"list", archive});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "dravik-cli: " + archive +
                       ": BRAVO.BMS is half switched: its game types stand in the other state's "
                       "place; every switch refuses it until it is set right\n");
  r = RunCli({"disable", archive, "--all"});
  EXPECT_NE(r.err.find("BRAVO.BMS was left as it was: its header is half switched"),
            std::string::npos)
      << r.err;
  const Bytes after = Now();
  EXPECT_EQ(std::vector<std::uint8_t>(after.begin() + static_cast<std::ptrdiff_t>(d),
                                      after.begin() + static_cast<std::ptrdiff_t>(d + 128)),
            std::vector<std::uint8_t>(half.begin() + static_cast<std::ptrdiff_t>(d),
                                      half.begin() + static_cast<std::ptrdiff_t>(d + 128)));
}

#ifndef _WIN32
// Under a file-size limit the journal cannot be written: said as such, exit
// 4, nothing switched, and the tool is not killed by SIGXFSZ on the way.
TEST_F(Cli, AFileSizeLimitIsACannotWriteWithNothingWritten) {
  // The limit for the tool alone: its messages come back through a pipe,
  // which the limit does not reach, rather than the file the test catches them in.
  const ChildResult r = RunChild(
      "/bin/sh",
      {"-c",
       "said=$( (ulimit -f 0 && exec \"$0\" disable \"$1\" ALPHA.BMS) 2>&1 ); status=$?; "
       "printf '%s\\n' \"$said\" >&2; exit $status",
       Utf8(test::CliProgram()), archive});
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
  EXPECT_EQ(Now(), original);
  // The next command finds nothing to put back.
  const ChildResult status = RunCli({"status", archive, "--json"});
  EXPECT_FALSE(Report(status).at("interruptedSwitch").get<bool>()) << status.out;
}
#endif

TEST_F(Cli, AWaitThatEndsInTimeSaysOnceThatItWaits) {
  LockHolder other(path);
  ASSERT_TRUE(other.Held());
  ChildOptions options;
  options.errorFile = dir.Path() / "tool.err";
  test::WriteBytes(options.errorFile, {});  // there to be read before the tool has begun
  ChildResult r;
  test::ThreadFailures thrown;
  std::thread tool(thrown.Caught([&] {
    r = RunCli({"disable", archive, "--all", "--wait", "60"}, options);
  }));
  // The lock goes only once the tool says it waits, however slowly it started.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(50);
  bool told = false;
  while (!told && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const Bytes said = test::ReadBytes(options.errorFile);
    told = Count(std::string(said.begin(), said.end()), kWaiting) > 0;
  }
  const auto released = std::chrono::steady_clock::now();
  other.Release();
  tool.join();
  thrown.Report();
  const double afterRelease =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - released).count();
  ASSERT_TRUE(told) << "the tool never said it waits";
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Told after a second of waiting, not at once; and the lock was taken
  // when it was let go, well before the wait would have run out.
  EXPECT_GE(r.seconds, 1.0);
  EXPECT_LT(afterRelease, 30.0);
  EXPECT_EQ(r.err, "dravik-cli: " + archive + " " + kWaiting + ", up to 60 s\n");
  EXPECT_EQ(Now(), Switched({{0, true}, {1, true}, {4, true}}));
}

// Two hosts' runs of the same command at once: the second plans from the
// archive as it was, waits for the first's lock, then finds its missions
// switched already, and says so rather than sound like a failure.
TEST_F(Cli, MissionsASecondRunFindsSwitchedAlreadyAreSaidToBeSo) {
  const std::string rotation = Preset("rotation.txt", "ECHO.BMS\nALPHA.BMS\n");
  struct Case {
    std::vector<std::string> args;
    Bytes byTheFirst;  // what the first run wrote while the second waited
    std::string line;
  };
  const Case cases[] = {
      {{"apply", archive, rotation},
       Switched({{1, true}, {4, true}, {5, false}, {6, true}}),
       "left 4 alone (already as the preset wants)"},
      {{"disable", archive, "--all"},
       Switched({{0, true}, {1, true}}),
       "disabled 1 mission, left 2 alone (already disabled)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    test::WriteBytes(path, original);
    LockHolder first(path);
    ASSERT_TRUE(first.Held());
    std::thread finish([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      first.Write(c.byTheFirst);
      first.Release();
    });
    std::vector<std::string> args = c.args;
    for (const char* more : {"--quiet", "--wait", "20"}) args.push_back(more);
    const ChildResult r = RunCli(args);
    finish.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.line + "\n");
  }
}

// A switch cut short as a killed program leaves it: its journal written, the
// first of its two missions patched and the second (to be enabled) not yet.
// (A journal whose every mission is patched is a batch written whole.)
void Interrupt(const fs::path& path, std::size_t dataOffset, const std::string& name,
               std::size_t nextOffset, const std::string& next) {
  ArchiveFile archive(path, OpenMode::ReadWrite, OpenSystemFile);
  const auto recorded = [&](std::size_t offset, const std::string& missionName,
                            SwitchDirection direction) {
    RecordedMission m;
    m.dataOffset = offset;
    m.directoryIndex = kFileOf.at(missionName);
    m.name = missionName;
    const auto read = [&](std::size_t at, std::size_t n, std::size_t to) {
      archive.ReadAt(offset + at, std::span(m.before).subspan(to, n));
    };
    read(0, 3, 0);
    read(122, 2, 3);
    read(126, 2, 5);
    m.after = SwitchedBytes(m.before, direction);
    return m;
  };
  const RecordedMission m = recorded(dataOffset, name, SwitchDirection::Disable);
  SwitchRecord record;
  record.archivePath = ArchiveKey(path);
  record.identity = archive.Identity();
  record.length = archive.Length();
  record.missions = {m, recorded(nextOffset, next, SwitchDirection::Enable)};
  UserJournal()->Write(PendingRecordName(record.identity), EncodeRecord(record));
  archive.WriteAt(dataOffset, std::span(m.after).first(3));
  archive.WriteAt(dataOffset + 122, std::span(m.after).subspan(3, 2));
  archive.WriteAt(dataOffset + 126, std::span(m.after).subspan(5, 2));
  archive.Flush();
  archive.Close();
}

TEST_F(Cli, StatusTellsOfAnInterruptedSwitchWithoutPuttingItBack) {
  ChildResult r = RunCli({"status", archive});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "missions: 6\nenabled: 3\ndisabled: 2\nnot listed: 1\ninterrupted switch: none\n"
            "undo: nothing to undo\n");
  EXPECT_EQ(r.err, "");

  ASSERT_EQ(RunCli({"disable", archive, "BRAVO.BMS", "delta.bms"}).exitCode, 0);
  Interrupt(path, builder.DataOffset(0), "ALPHA.BMS", builder.DataOffset(1), "BRAVO.BMS");
  const Bytes interrupted = Now();
  r = RunCli({"status", archive, "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Report(r), json::parse(R"({"version": 1, "command": "status", "archive": )" +
                                   json(archive).dump() + R"(,
      "missions": 6, "enabled": 1, "disabled": 4, "notListed": 1,
      "interruptedSwitch": true, "interruptedMissions": 1, "switchInProgress": false,
      "halfSwitched": [], "undoMissions": 2})"));
  r = RunCli({"status", archive});
  EXPECT_NE(r.out.find("interrupted switch: 1 mission, put back by the next command on this "
                       "archive\nundo: 2 missions to restore\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Now(), interrupted);  // status put nothing back
  // A dry run tells of the recovery it would make first, as planned, and writes nothing.
  r = RunCli({"enable", archive, "--all", "--dry-run", "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Report(r).at("recovery"),
            json::parse(R"({"restored": ["ALPHA.BMS"], "leftAlone": [], "planned": true})"));
  EXPECT_EQ(Now(), interrupted);

  // While a switch holds the lock its journal is of a switch running, not an
  // interrupted one: every command says so at once (status) or after its
  // wait, reads the archive as it stands and writes nothing.
  {
    LockHolder other(path);
    ASSERT_TRUE(other.Held());
    r = RunCli({"list", archive, "--wait", "0", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(r.seconds, 3.0);
    EXPECT_NE(r.err.find("another program is switching missions in this archive just now"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("interrupted"), std::string::npos) << r.err;
    EXPECT_EQ(Report(r).at("recovery").value("inProgress", false), true) << r.out;
    r = RunCli({"enable", archive, "--all", "--dry-run", "--wait", "0", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(r.seconds, 3.0);
    EXPECT_EQ(r.err.find("interrupted"), std::string::npos) << r.err;
    r = RunCli({"status", archive, "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(r.seconds, 3.0);  // no lock taken, no wait
    EXPECT_EQ(Report(r).at("interruptedSwitch"), false) << r.out;
    EXPECT_EQ(Report(r).at("switchInProgress"), true) << r.out;
    EXPECT_EQ(Now(), interrupted);
  }

  // The next command that reads puts it back, and status then has nothing to tell.
  r = RunCli({"list", archive, "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Report(r).at("recovery"),
            json::parse(R"({"restored": ["ALPHA.BMS"], "leftAlone": [], "planned": false})"));
  EXPECT_NE(r.err.find("was interrupted and has been undone"), std::string::npos) << r.err;
  EXPECT_EQ(Now(), Switched({{1, true}, {4, true}}));
  r = RunCli({"status", archive, "--json"});
  const json after = Report(r);
  EXPECT_EQ(after.at("interruptedSwitch"), false);
  EXPECT_EQ(after.at("enabled"), 1);

  // Not there, or not an archive.
  for (const fs::path& bad : {dir.Path() / "gone.pff", dir.Write("nine.pff", Bytes(9, 'P'))}) {
    r = RunCli({"status", Utf8(bad)});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(SplitLines(r.err).size(), 1u) << r.err;
  }
}

}  // namespace
}  // namespace dravik
