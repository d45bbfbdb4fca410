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
inline bool NeverListed(std::string_view digits) {
  return !digits.empty() && (digits.front() == 'F' || digits.front() == 'f');
}

// The one decision of the type filter, for every window: true when a mission
// with these type digits is left out. boxValue(i) is the value of type box i
// (0 unticked, 1 ticked; any other value is neither), asked only for the
// types the mission has.
template <class BoxValue>
bool TypeFilterRejects(std::string_view digits, const TypeFilter& filter, BoxValue&& boxValue) {
  // An undecodable mask is never listed, whatever the filter says.
  if (NeverListed(digits)) return true;
  if (!filter.active) return false;

  int rejectWhenBoxIs;
  switch (filter.mode) {
    case FilterMode::FilterOut: rejectWhenBoxIs = 1; break;
    case FilterMode::ShowOnly: rejectWhenBoxIs = 0; break;
    default: return false;
  }
  for (const char c : digits) {
    if (c < '1' || c > '9') continue;
    if (boxValue(c - '1') == rejectWhenBoxIs) return true;
  }
  return false;
}

// True when a mission with these type digits is left out of its list, by the
// window's type boxes. Inline, as the scan asks it of every mission.
inline bool IsFilteredOut(std::string_view digits, const TypeFilter& filter,
                          MissionWindow& window) {
  return TypeFilterRejects(digits, filter,
                           [&window](int box) { return window.CheckBoxValue(box); });
}

}  // namespace dravik
