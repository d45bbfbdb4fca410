#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dravik {

// The game stores its texts one byte per character in the system's
// single-byte code page; we hold them as UTF-8. On Windows that is the
// system's ANSI code page (Windows-1252 when the system's code page is not a
// single-byte one); elsewhere it is Windows-1252, where bytes that 1252
// leaves undefined map to the control character of the same value, as
// Windows itself does.
std::string SingleByteToUtf8(std::span<const std::uint8_t> bytes);
// The same into out, whose room is used again.
void SingleByteToUtf8(std::span<const std::uint8_t> bytes, std::string& out);
// The same as a view: of the bytes themselves where they are plain ASCII,
// which is UTF-8 already, else of room, which holds them decoded.
std::string_view SingleByteAsUtf8(std::span<const std::uint8_t> bytes, std::string& room);

// The length of the well-formed UTF-8 sequence (no overlong form, no
// surrogate, nothing past U+10FFFF) that starts at text[at], or 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// The number of characters (code points) in a UTF-8 text.
std::size_t Utf8Length(std::string_view text);

}  // namespace dravik
