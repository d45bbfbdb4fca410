/*
 * Rejects missions by their type digits, reading window boxes on demand: "13" under an active
 * filter asks at most boxes 0 and 2.
 */
#include "catalogue/type_filter.h"

namespace dravik {

bool NeverListed(std::string_view digits) {
  return !digits.empty() && (digits.front() == 'F' || digits.front() == 'f');
}

bool IsFilteredOut(std::string_view digits, const TypeFilter& filter, MissionWindow& window) {
  return TypeFilterRejects(digits, filter,
                           [&window](int box) { return window.CheckBoxValue(box); });
}

}  // namespace dravik
