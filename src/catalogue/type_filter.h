#pragma once

#include <cstdint>
#include <string_view>

#include "catalogue/mission_window.h"

namespace dravik {

enum class FilterMode : std::int16_t {
  None = 0,
  FilterOut = 1,  // hide missions with any ticked type
  ShowOnly = 2,   // show missions all of whose types are ticked
};

// The filter state the main window holds; the ticks are read from the window
// when the test runs.
struct TypeFilter {
  bool active = false;
  FilterMode mode = FilterMode::None;
};

// True for the type digits of a mask that cannot be decoded (they begin with
// "F"): no list shows such a mission, under any filter, though the game loads it.
bool NeverListed(std::string_view digits);

// True when a mission with these type digits is left out of its list.
bool IsFilteredOut(std::string_view digits, const TypeFilter& filter, MissionWindow& window);

}  // namespace dravik
