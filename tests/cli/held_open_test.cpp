// Windows: the game holds the archive open and lets others read it but not
// write it. A switch then waits for it like for another switch's lock, and
// fails as "in use" with the advice to close the game, not with a bare file
// error; the tool still lists the archive.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <utility>

#include "catalogue/mission_switch.h"
#include "cli/words.h"
#include "cli_support.h"
#include "support/recording_window.h"

namespace dravik::test {
namespace {

constexpr const char* kAdvice =
    "close the game or the other program that has the archive open, then try again";

class HeldByTheGame : public Cli {
protected:
  void Hold() {
    held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
  }
  void TearDown() override {
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  }
  HANDLE held = INVALID_HANDLE_VALUE;
};

TEST_F(HeldByTheGame, TheSwitchFailsAsInUseWithTheAdviceAndWritesNothing) {
  Hold();
  MissionWorkspace workspace;
  workspace.archivePath = path;
  RecordingWindow quiet;
  ASSERT_TRUE(OpenPffAndGetFileDescription(path, workspace, quiet)) << "reading is shared";
  SwitchOptions options;
  options.lockPatience = std::chrono::milliseconds(200);
  int waits = 0;
  options.whileWaiting = [&](std::chrono::milliseconds) { ++waits; };
  const SwitchTarget target{&workspace.catalogue.enabled[0], SwitchDirection::Disable};
  const SwitchReport report =
      SwitchMissions(path, workspace.catalogue.file, {&target, 1}, OpenSystemFile, options);
  ASSERT_TRUE(report.failure);
  EXPECT_EQ(report.failure->kind, FileErrorKind::InUse);
  EXPECT_TRUE(report.FailedToOpen());
  EXPECT_GT(waits, 0) << "the front end was not told of the wait";
  EXPECT_NE(cli::FileFailureText(*report.failure).find(kAdvice), std::string::npos);
  EXPECT_EQ(Now(), original);

  // The real tool, as a server's script would run it while the game is up.
  const ChildResult r = RunCli({"disable", archive, "ALPHA.BMS"});
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_NE(r.err.find(kAdvice), std::string::npos) << r.err;
  EXPECT_EQ(Now(), original);
  EXPECT_EQ(RunCli({"list", archive}).exitCode, 0);

  CloseHandle(std::exchange(held, INVALID_HANDLE_VALUE));  // the game has ended
  EXPECT_EQ(RunCli({"disable", archive, "ALPHA.BMS"}).exitCode, 0);
  EXPECT_EQ(Now(), Switched({{0, true}}));
}

}  // namespace
}  // namespace dravik::test
