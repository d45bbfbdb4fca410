// list --json's printer when the walk fails on the way: the report must stay
// one JSON object that holds to its schema, whatever had gone out already.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <nlohmann/json.hpp>

#include "catalogue/mission_listing.h"
#include "cli/cli_support.h"
#include "cli/collecting_window.h"
#include "cli/json_list_printer.h"
#include "support/faulty_file.h"

namespace dravik {
namespace {

using test::Bytes;
using test::PffBuilder;

// What the printer writes to standard output, caught in a file: the
// listing of archive, a read of it failing at failRead (from 0), and the
// report ended as a failed command ends it.
std::string PrintedReport(const std::filesystem::path& archive, int failRead,
                          const std::filesystem::path& caught) {
  const int file = ::open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(file, STDOUT_FILENO);
  {
    test::FaultPlan plan;
    plan.failOp = test::FaultPlan::Op::Read;
    plan.failAt = failRead;
    MissionWorkspace workspace;
    workspace.opener = plan.Opener();
    cli::CollectingWindow window;
    cli::StdStream out(cli::StdStream::Which::Output);
    cli::Json doc = cli::ReportHead("list", archive);
    doc["recovery"] = nullptr;
    cli::JsonListPrinter printer(out, cli::StateChoice::Both, doc);
    EXPECT_FALSE(ListArchiveMissions(archive, workspace, window, printer));
    doc["error"] = "cannot read it";
    printer.End(doc);
    out.Flush();
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(file);
  const Bytes bytes = test::ReadBytes(caught);
  return std::string(bytes.begin(), bytes.end());
}

TEST(JsonListPrinter, AWalkThatFailsLeavesOneReportThatHoldsToItsSchema) {
  test::TempDir dir;
  PffBuilder b;
  for (int k = 0; k < 2000; ++k)
    b.AddMission("M" + std::to_string(k) + ".BMS", "BMS", "Mission " + std::to_string(k), 0, 1);
  const std::filesystem::path archive = dir.Write("many.pff", b.Build());
  // How many reads a whole walk makes: the last is of the last run of headers.
  test::FaultPlan count;
  {
    MissionWorkspace workspace;
    workspace.opener = count.Opener();
    cli::CollectingWindow window;
    struct : ListingSink {
      void Mission(const ListedMission&) override {}
    } nothing;
    ASSERT_TRUE(ListArchiveMissions(archive, workspace, window, nothing));
  }
  const int reads = count.Count(test::FaultPlan::Op::Read);
  ASSERT_GE(reads, 3);

  // Late: the missions that went out, in order, then the error.
  const std::string late = PrintedReport(archive, reads - 1, dir.Path() / "late.json");
  const auto doc = nlohmann::ordered_json::parse(late);
  const auto& missions = doc.at("missions");
  ASSERT_GT(missions.size(), 0u);
  EXPECT_LT(missions.size(), 2000u);
  for (std::size_t k = 0; k < missions.size(); ++k)
    EXPECT_EQ(missions[k].at("name"), "M" + std::to_string(k) + ".BMS");
  EXPECT_EQ(doc.back(), "cannot read it");
  EXPECT_EQ(test::CheckReport("list", late).out, test::CanCheckReports() ? "holds\n" : "");

  // Early, before a block went out: the report of a list that failed, as one document.
  const std::string early = PrintedReport(archive, 1, dir.Path() / "early.json");
  cli::Json whole = cli::ReportHead("list", archive);
  whole["recovery"] = nullptr;
  whole["error"] = "cannot read it";
  EXPECT_EQ(early, cli::Dumped(whole));
}

}  // namespace
}  // namespace dravik
#endif
