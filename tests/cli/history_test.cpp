// history, undo --steps/--to and redo through the real tool: each step
// checked against the archive's bytes and its report against its schema.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_support.h"

namespace dravik {
namespace {

using nlohmann::json;
using test::Bytes;
using test::Cli;
using test::RunCli;

// 'd' for a step done, 'u' for one undone, newest first.
std::string Steps(const json& history) {
  // The order of the letters is the order of the report, so a newest step undone above one still
  // done reads "ud".
  std::string steps;
  for (const auto& step : history.at("steps")) steps += step.at("undone").get<bool>() ? 'u' : 'd';
  return steps;
}

// The rows share one archive and one history, and each starts from what the row before it left, so
// they cannot be reordered or run alone.
TEST_F(Cli, HistoryUndoAndRedoStepThroughEverySwitchOfTheArchive) {
  const std::string rotation = Preset("rotation.txt", "ECHO.BMS\nALPHA.BMS\n");
  const Bytes one = Switched({{0, true}, {1, true}});
  // The second argument is the state the switch starts from: two and three each build on one, not
  // on the original.
  const Bytes two = Switched({{4, true}}, one);
  const Bytes three = Switched({{5, false}}, one);
  struct Row {
    std::vector<std::string> args;
    int status;
    const Bytes* after;
    std::string history;
    std::size_t switched;
  };
  // An undone step stays in the history as 'u' until a new switch drops it. From "ud", enabling
  // ECHO.BMS discards the undone delta step and adds its own, giving "dd" with nothing left to
  // redo. Asking for 9 steps when two can be redone takes both: 2 + 1 missions.
  const Row rows[] = {
      {{"disable", archive, "ALPHA.BMS", "BRAVO.BMS"}, 0, &one, "d", 2},
      {{"disable", archive, "delta.bms"}, 0, &two, "dd", 1},
      {{"undo", archive, "--dry-run"}, 0, &two, "dd", 1},
      {{"undo", archive, "--steps", "2"}, 0, &original, "uu", 3},
      {{"undo", archive}, 3, &original, "uu", 0},
      {{"redo", archive}, 0, &one, "ud", 2},
      {{"enable", archive, "ECHO.BMS"}, 0, &three, "dd", 1},  // the undone step goes
      {{"redo", archive}, 3, &three, "dd", 0},
      {{"redo", archive, "--dry-run"}, 3, &three, "dd", 0},
      {{"undo", archive, "--to", "OLDEST"}, 0, &original, "uu", 3},
      {{"redo", archive, "--steps", "9"}, 0, &three, "dd", 3},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = row.args;
    // The id exists only once the tool has recorded the step, so the row holds a placeholder in
    // last place, and --json must be added after it is replaced.
    if (args.back() == "OLDEST") {
      const json history = json::parse(RunCli({"history", archive, "--json"}).out);
      args.back() = std::to_string(history.at("steps").back().at("id").get<std::uint64_t>());
    }
    SCOPED_TRACE(::testing::PrintToString(args));
    args.push_back("--json");
    const ChildResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, row.status) << r.err;
    const json report = json::parse(r.out);
    EXPECT_EQ(report.at("switched").size(), row.switched);
    if (args[0] == "undo" || args[0] == "redo") {
      // The steps it takes, or would take on a dry run.
      EXPECT_EQ(report.at("steps").empty(), row.status != 0);
      // Status 3 here means there was no step to take, and the report is still written, with empty
      // lists.
      if (row.status == 3) {
        EXPECT_NE(r.err.find(args[0] == "undo" ? "nothing to undo" : "nothing to redo"),
                  std::string::npos)
            << r.err;
      }
    }
    // For a dry run or a refusal the row points at the same bytes as the row before.
    EXPECT_EQ(Now(), *row.after);
    const ChildResult history = RunCli({"history", archive, "--json"});
    EXPECT_EQ(history.exitCode, 0) << history.err;
    EXPECT_EQ(Steps(json::parse(history.out)), row.history);
  }

  // Who, from where, and the preset's name, newest first in the text too.
  ASSERT_EQ(RunCli({"apply", archive, rotation, "--quiet"}).exitCode, 0);
  const json history = json::parse(RunCli({"history", archive, "--json"}).out);
  // The two steps the rows left done, and the apply.
  ASSERT_EQ(history.at("steps").size(), 3u);
  const json& newest = history.at("steps")[0];
  EXPECT_EQ(newest.at("frontEnd"), "tool");
  EXPECT_EQ(newest.at("preset"), "rotation.txt");
  EXPECT_FALSE(newest.at("account").get<std::string>().empty());
  // A step made by naming missions has the key with a null value; at() would throw if it were
  // missing.
  EXPECT_EQ(history.at("steps")[1].at("preset"), nullptr);
  // The rows left ECHO on and ALPHA off, so the rotation has only ALPHA to enable.
  EXPECT_EQ(newest.at("enabled"), 1);  // ECHO.BMS
  const std::vector<std::string> lines = test::SplitLines(RunCli({"history", archive}).out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("tool (rotation.txt)"), std::string::npos) << lines[0];
  // Searching backwards from position 0 can match only at the start of the line.
  EXPECT_EQ(lines[0].rfind(std::to_string(newest.at("id").get<int>()) + "  ", 0), 0u) << lines[0];
}

// An archive that cannot be read is status 2, and even with --json no half report reaches standard
// output.
TEST_F(Cli, HistoryOfAnArchiveThatIsNotThereIsUnreadable) {
  const ChildResult r = RunCli({"history", archive + ".gone", "--json"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.out.empty());
}

}  // namespace
}  // namespace dravik
