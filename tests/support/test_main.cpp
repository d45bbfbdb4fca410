// The tests' own main: nothing a test does may reach the real user's state
// folder, where switches are written down.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "support/pff_builder.h"

namespace {

// Each test begins with no journal and no undo record: one left by an earlier
// test would belong to a later test's archive that the system gave the same
// identity (a freed inode is given to the next new file).
class ForgetSwitches final : public ::testing::EmptyTestEventListener {
public:
  explicit ForgetSwitches(std::filesystem::path state) : state_(std::move(state)) {}
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(state_, error))
      std::filesystem::remove_all(entry.path(), error);
  }

private:
  std::filesystem::path state_;
};

}  // namespace

int main(int argc, char** argv) {
  static dravik::test::TempDir state;
#ifdef _WIN32
  _wputenv_s(L"LOCALAPPDATA", state.Path().c_str());
#else
  setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetSwitches(state.Path()));
  return RUN_ALL_TESTS();
}
