#include "catalogue/type_filter.h"

namespace dravik {

bool NeverListed(std::string_view digits) {
  return !digits.empty() && (digits.front() == 'F' || digits.front() == 'f');
}

bool IsFilteredOut(std::string_view digits, const TypeFilter& filter, MissionWindow& window) {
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
    if (window.CheckBoxValue(c - '1') == rejectWhenBoxIs) return true;
  }
  return false;
}

}  // namespace dravik
