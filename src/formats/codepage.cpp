/*
 * Turns single-byte text into UTF-8 and measures text that is already UTF-8. Decoding first tests
 * for pure ASCII, which passes through unchanged; other text has its ASCII runs copied and each
 * high byte looked up in a table of ready-made UTF-8 strings. That table is built at the first
 * high byte and kept for the process, so the system's code page is consulted once. The two
 * measuring functions share no state with it.
 */
#include "formats/codepage.h"

#include <array>
#include <cstring>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace dravik {

namespace {

constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char32_t Windows1252(std::uint8_t b) {
  return (b >= 0x80 && b < 0xA0) ? kWindows1252High[b - 0x80] : b;
}

// Writes at most three bytes, so c must be below 0x10000. U+20AC gives E2 82 AC.
std::string Utf8Of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

// The character of each byte, taken once from the system.
using Table = std::array<std::string, 256>;

Table BuildTable() {
  Table table;
#ifdef _WIN32
  CPINFO info{};
  const bool singleByte = GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 1;
#endif
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    // Set first, so that a byte the system refuses below keeps its 1252 character.
    table[b] = Utf8Of(Windows1252(byte));
#ifdef _WIN32
    if (singleByte && b >= 0x80) {
      const char in = static_cast<char>(byte);
      wchar_t wide = 0;
      // The flag makes an unassigned byte fail instead of yielding a substitute character.
      if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &in, 1, &wide, 1) == 1)
        table[b] = Utf8Of(wide);
    }
#endif
  }
  return table;
}

const Table& TheTable() {
  // Initialisation of a local static is thread-safe, so concurrent first callers build one table.
  static const Table table = BuildTable();
  return table;
}

bool IsAscii(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    // memcpy because the bytes may not be aligned for a 64-bit load.
    std::memcpy(&word, bytes.data() + i, 8);
    if (word & 0x8080808080808080u) return false;
  }
  for (; i < bytes.size(); ++i)
    if (bytes[i] & 0x80) return false;
  return true;
}

}  // namespace

std::string SingleByteToUtf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  SingleByteToUtf8(bytes, out);
  return out;
}

// bytes must not lie inside out, which is cleared before they are read.
void SingleByteToUtf8(std::span<const std::uint8_t> bytes, std::string& out) {
  // Names and descriptions are nearly always plain ASCII, which is UTF-8 already.
  if (IsAscii(bytes)) {
    out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return;
  }
  out.clear();
  // Only an estimate: a byte can become three, and out then grows further.
  out.reserve(bytes.size() + bytes.size() / 2);
  std::size_t i = 0;
  // Otherwise copy the runs of ASCII whole between the other characters.
  while (i < bytes.size()) {
    std::size_t run = i;
    while (run < bytes.size() && bytes[run] < 0x80) ++run;
    out.append(reinterpret_cast<const char*>(bytes.data() + i), run - i);
    // The text ended in ASCII; there is no byte at run to look up.
    if (run == bytes.size()) break;
    out += TheTable()[bytes[run]];
    i = run + 1;
  }
}

// The view lasts only as long as bytes or room, whichever it points into; room is left untouched
// for ASCII.
std::string_view SingleByteAsUtf8(std::span<const std::uint8_t> bytes, std::string& room) {
  if (IsAscii(bytes)) return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  SingleByteToUtf8(bytes, room);
  return room;
}

// Assumes well-formed text. C3 A9 E2 82 AC has three continuation bytes, so 5 - 3 = 2 characters.
std::size_t Utf8Length(std::string_view text) {
  // Every byte but the continuation bytes (10xxxxxx) starts a character;
  // eight bytes at a time, most words hold none.
  std::size_t continuations = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & 0x8080808080808080u) == 0) continue;  // ASCII, the usual name
    for (int k = 0; k < 8; ++k)
      if (((word >> (8 * k)) & 0xC0) == 0x80) ++continuations;
  }
  for (; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++continuations;
  return text.size() - continuations;
}

std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  // Read before any bounds check, so i must be below text.size().
  const unsigned c = byte(i);
  std::size_t length;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (c < 0x80) return 1;
  // C0 and C1 could only begin overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    // ED A0 80 would be U+D800, the first surrogate.
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    // F4 90 would begin U+110000.
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length test comes first and keeps the reads after it in bounds.
  if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace dravik
