#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace dravik {

// The game stores its texts in Windows-1252, one byte per character; we hold
// them as UTF-8 on every platform. Bytes that 1252 leaves undefined map to the
// control character of the same value, as Windows itself does.
std::string Windows1252ToUtf8(std::span<const std::uint8_t> bytes);

// The number of characters (code points) in a UTF-8 text.
std::size_t Utf8Length(const std::string& text);

}  // namespace dravik
