/*
 * Runs IsFilteredOut over a table of rows, each giving the filter's state, the tick boxes and a
 * mission's digits, and compares the answer with the row's own. Each row gets a fresh
 * RecordingWindow to supply the ticks, so none carries over to the next.
 */
#include "catalogue/type_filter.h"

#include <gtest/gtest.h>

#include "support/recording_window.h"

namespace dravik {
namespace {

TEST(IsFilteredOut, FollowsTheModeAndTheTicks) {
  struct Case {
    bool active;
    FilterMode mode;
    // Digit n answers to element n - 1: deathmatch sets element 1, so "21" is out under FilterOut
    // while "1" stays.
    std::array<int, 9> boxes;
    const char* digits;
    bool out;
  };
  const std::array<int, 9> none{};
  const std::array<int, 9> deathmatch{0, 1};
  const std::array<int, 9> coopDeath{1, 1};
  const std::array<int, 9> flagball{0, 0, 0, 0, 0, 0, 0, 0, 1};
  const std::array<int, 9> odd{2, 2, 2, 2, 2, 2, 2, 2, 2};  // neither ticked nor unticked
  // One ticked digit is enough for FilterOut, one unticked digit for ShowOnly: with boxes 1 and 2
  // ticked, "31" is out because of the 3. Digits with an F are out even while the filter is
  // inactive.
  const Case cases[] = {
      {false, FilterMode::None, none, "21", false},
      {false, FilterMode::None, none, "F85369421", true},
      {true, FilterMode::ShowOnly, coopDeath, "F", true},
      {true, FilterMode::FilterOut, deathmatch, "21", true},
      {true, FilterMode::FilterOut, deathmatch, "1", false},
      {true, FilterMode::FilterOut, deathmatch, "", false},
      {true, FilterMode::FilterOut, none, "85369421", false},
      {true, FilterMode::FilterOut, flagball, "9", true},
      {true, FilterMode::ShowOnly, coopDeath, "21", false},
      {true, FilterMode::ShowOnly, coopDeath, "1", false},
      {true, FilterMode::ShowOnly, coopDeath, "", false},
      {true, FilterMode::ShowOnly, coopDeath, "31", true},
      {true, FilterMode::ShowOnly, none, "1", true},
      {true, FilterMode::ShowOnly, none, "", false},
      {true, FilterMode::ShowOnly, odd, "123", false},
      {true, FilterMode::FilterOut, odd, "123", false},
      {false, FilterMode::FilterOut, deathmatch, "2", false},
      {false, FilterMode::ShowOnly, none, "2", false},
      {true, FilterMode::None, deathmatch, "2", false},
  };
  for (const Case& c : cases) {
    test::RecordingWindow window;
    window.boxes = c.boxes;
    EXPECT_EQ(IsFilteredOut(c.digits, {c.active, c.mode}, window), c.out)
        << c.active << " mode " << static_cast<int>(c.mode) << " digits " << c.digits;
  }
}

}  // namespace
}  // namespace dravik
