// Windows: the game holds the archive open and lets others read it but not
// write it. A switch then fails at once, without the wait another switch's
// lock is given, in words that fit a game and with the advice to close it;
// the tool still lists the archive.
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
  options.lockPatience = std::chrono::milliseconds(5000);
  int waits = 0;
  options.whileWaiting = [&](std::chrono::milliseconds) { ++waits; };
  const SwitchTarget target{&workspace.catalogue.enabled[0], SwitchDirection::Disable};
  const auto start = std::chrono::steady_clock::now();
  const SwitchReport report =
      SwitchMissions(path, workspace.catalogue.file, {&target, 1}, OpenSystemFile, options);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ASSERT_TRUE(report.failure);
  EXPECT_EQ(report.failure->kind, FileErrorKind::HeldOpen);
  EXPECT_TRUE(report.FailedToOpen());
  EXPECT_EQ(waits, 0) << "a game that holds the archive is not waited for";
  const std::string said = cli::FileFailureText(*report.failure);
  EXPECT_NE(said.find("is open in another program, perhaps the game"), std::string::npos) << said;
  EXPECT_NE(said.find(kAdvice), std::string::npos);
  EXPECT_EQ(Now(), original);

  // The real tool, as a server's script would run it while the game is up.
  const ChildResult r = RunCli({"disable", archive, "ALPHA.BMS"});
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_LT(r.seconds, 3.0);
  EXPECT_EQ(r.err.find("waiting"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(kAdvice), std::string::npos) << r.err;
  EXPECT_EQ(Now(), original);
  EXPECT_EQ(RunCli({"list", archive}).exitCode, 0);

  CloseHandle(std::exchange(held, INVALID_HANDLE_VALUE));  // the game has ended
  EXPECT_EQ(RunCli({"disable", archive, "ALPHA.BMS"}).exitCode, 0);
  EXPECT_EQ(Now(), Switched({{0, true}}));
}

// The records beside the archive are hidden, as a dot hides them elsewhere.
TEST_F(Cli, TheRecordsBesideTheArchiveAreHidden) {
  ASSERT_EQ(RunCli({"disable", archive, "ALPHA.BMS"}).exitCode, 0);
  const auto hidden = [&](const char* name) {
    const DWORD attributes = GetFileAttributesW((dir.Path() / name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  };
  EXPECT_TRUE(hidden(".missions.pff.dravik.step-0000000001")) << "no step beside the archive";
  // Undone (its step renamed), and switched again: each step still hidden.
  ASSERT_EQ(RunCli({"undo", archive}).exitCode, 0);
  EXPECT_TRUE(hidden(".missions.pff.dravik.step-0000000001.undone"));
  ASSERT_EQ(RunCli({"disable", archive, "BRAVO.BMS"}).exitCode, 0);
  EXPECT_TRUE(hidden(".missions.pff.dravik.step-0000000002"));
  EXPECT_EQ(Now(), Switched({{1, true}}));
}

}  // namespace
}  // namespace dravik::test
