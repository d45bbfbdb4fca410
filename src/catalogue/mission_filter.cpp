/*
 * Decides whether a window shows a mission, by its state, its type boxes and a search in any
 * letter case. PrepareFilter folds the search text once, and the mission texts are expected to be
 * folded already by the same functions, so IsShown can compare plain bytes for each mission.
 * Folding decodes a character from UTF-8, maps it through LowerCase's ranges and encodes it again.
 * Nothing is kept between calls, so a changed MissionFilter has to be prepared again.
 */
#include "catalogue/mission_filter.h"

#include "formats/codepage.h"
#include "formats/mission_header.h"

namespace dravik {

namespace {

char32_t LowerCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  // Latin-1: À..Þ, without the multiplication sign.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  // Latin Extended-A: pairs of capital and small letter, with three runs that
  // start on an odd code point and three letters of their own.
  if (c >= 0x100 && c <= 0x17F) {
    // The dotted capital İ folds to the ASCII letter, so typing a plain i finds it.
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;  // Ÿ
    const bool oddRun = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // Among these 0x138 is even, so the pair rule below would turn it into 0x139, a different
    // letter.
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    // In the odd runs the capital has the odd code point: 0x141 becomes 0x142, and 0x142 stays.
    // Elsewhere in the block it has the even one: 0x104 becomes 0x105.
    if (oddRun) return (c % 2 == 1) ? c + 1 : c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  // Greek: the accented capitals, then Α..Ω (there is no capital final sigma).
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 0x3F;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c == 0x3C2) return 0x3C3;  // a final sigma finds a sigma
  // Cyrillic: Ѐ..Џ, А..Я, and the pairs of Ѡ..ҁ and Ґ..ӿ.
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  // The gap from 0x482 to 0x489 holds a sign and combining marks, which have no letter case.
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x4FF))
    return (c % 2 == 0) ? c + 1 : c;
  // 0x4C0 and 0x4CF are one pair with others between them, which therefore start on odd code
  // points: 0x4C1 becomes 0x4C2.
  if (c == 0x4C0) return 0x4CF;
  if (c >= 0x4C1 && c <= 0x4CE) return (c % 2 == 1) ? c + 1 : c;
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Checks no byte itself: length must be what Utf8SequenceLength found at a byte that is not ASCII,
// and not 0. The bytes D0 96 give (0x10 << 6) | 0x16 = 0x416. Lengths other than 2 and 3 are read
// as 4.
char32_t DecodeAt(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  switch (length) {
    case 2: return static_cast<char32_t>(((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F));
    case 3:
      return static_cast<char32_t>(((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) |
                                   (byte(2) & 0x3F));
    default:
      return static_cast<char32_t>(((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) |
                                   ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F));
  }
}

}  // namespace

std::string FoldForSearch(std::string_view text) {
  std::string folded;
  // Room enough for the result: no letter that LowerCase changes takes more UTF-8 bytes
  // afterwards, and İ takes one fewer.
  folded.reserve(text.size());
  AppendFoldedForSearch(text, folded);
  return folded;
}

void AppendFoldedForSearch(std::string_view text, std::string& folded) {
  for (std::size_t at = 0; at < text.size();) {
    // A run of ASCII, the usual text, in one go.
    std::size_t end = at;
    while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
    if (end > at) {
      const std::size_t start = folded.size();
      folded.resize(start + (end - at));
      for (std::size_t i = at; i < end; ++i) {
        const char c = text[i];
        folded[start + (i - at)] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
      }
      at = end;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(text, at);
    // A malformed byte is copied alone and the next byte is tried afresh, so the loop still moves
    // on and the text after it is folded.
    if (length == 0) {
      folded += text[at];
      ++at;
      continue;
    }
    AppendUtf8(folded, LowerCase(DecodeAt(text, at, length)));
    at += length;
  }
}

PreparedFilter PrepareFilter(const MissionFilter& filter) {
  PreparedFilter prepared{filter.type, filter.ticked, filter.state, FoldForSearch(filter.search),
                          {}};
  // An empty text would be found in each caption and mark all the types. The flags stay false
  // instead, and IsShown returns before it would read them.
  if (!prepared.foldedSearch.empty())
    for (const GameType& type : kGameTypes)
      prepared.searchedTypes[static_cast<std::size_t>(type.digit - '1')] =
          FoldForSearch(type.caption).find(prepared.foldedSearch) != std::string::npos;
  return prepared;
}

bool IsShown(const FilterKeys& mission, const PreparedFilter& filter) {
  if (filter.state == StateShown::Enabled && !mission.enabled) return false;
  if (filter.state == StateShown::Disabled && mission.enabled) return false;
  if (TypeFilterRejects(mission.typeDigits, filter.type,
                        [&filter](int box) { return filter.ticked[box] ? 1 : 0; }))
    return false;
  const std::string_view needle = filter.foldedSearch;
  if (needle.empty() || mission.foldedName.find(needle) != std::string_view::npos ||
      mission.foldedDescription.find(needle) != std::string_view::npos)
    return true;
  // The type names are tried last, through the flags that PrepareFilter set: digit '3' reads index
  // 2. The range check keeps any other character from indexing outside the nine flags.
  for (const char c : mission.typeDigits)
    if (c >= '1' && c <= '9' && filter.searchedTypes[static_cast<std::size_t>(c - '1')]) return true;
  return false;
}

}  // namespace dravik
