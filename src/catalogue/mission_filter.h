#pragma once

#include <array>
#include <string>
#include <string_view>

#include "catalogue/type_filter.h"

namespace dravik {

// Which missions a window shows by their state.
enum class StateShown { All, Enabled, Disabled };

// Everything that decides whether a window shows a mission: the type filter
// with its nine boxes, the state, and a text to find in the name or the
// description.
struct MissionFilter {
  TypeFilter type;
  std::array<bool, 9> ticked{};  // type box i, in check-box order
  StateShown state = StateShown::All;
  std::string search;  // UTF-8, as typed; empty finds every mission
};

// The text with letter case folded away for searching, UTF-8 in and out:
// the letters of every single-byte code page the game's texts come from
// (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic) in lower case; anything
// else, and a malformed sequence, as it is.
std::string FoldForSearch(std::string_view text);
// The same, appended to out, so that many texts can share one buffer.
void AppendFoldedForSearch(std::string_view text, std::string& out);

// A mission as the filter sees it; the two texts already folded.
struct FilterKeys {
  std::string_view typeDigits;
  bool enabled = true;
  std::string_view foldedName;
  std::string_view foldedDescription;
};

// The filter with its search folded once, for many missions.
struct PreparedFilter {
  TypeFilter type;
  std::array<bool, 9> ticked{};
  StateShown state = StateShown::All;
  std::string foldedSearch;
  // The game types whose names hold the search text ("capture" finds Capture the Flag).
  std::array<bool, 9> searchedTypes{};
};
PreparedFilter PrepareFilter(const MissionFilter& filter);

// True when the mission is shown: the type filter lets it through (as in the
// main window's lists), its state is one shown, and the search text is empty
// or stands somewhere in its name, its description or the name of one of its
// game types, in any letter case.
bool IsShown(const FilterKeys& mission, const PreparedFilter& filter);

}  // namespace dravik
