// The tests' own main: nothing a test does may reach the real user's state
// folder, where switches are written down.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/pff_builder.h"

int main(int argc, char** argv) {
  static dravik::test::TempDir state;
#ifdef _WIN32
  _wputenv_s(L"LOCALAPPDATA", state.Path().c_str());
#else
  setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
