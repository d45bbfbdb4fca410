#include "formats/pff_directory.h"

#include <algorithm>
#include <array>

#include "formats/codepage.h"

namespace dravik {

std::uint32_t ReadPffLong(ArchiveFile& archive, std::uint64_t offset, EventPump& pump) {
  std::array<std::uint8_t, 4> b{};
  archive.ReadAt(offset, b);
  pump.PumpEvents();
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

std::string DecodeTextField(std::span<const std::uint8_t> field) {
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return Windows1252ToUtf8(field.first(static_cast<std::size_t>(end - field.begin())));
}

std::string ReadPffName(ArchiveFile& archive, std::uint64_t offset, EventPump& pump) {
  std::array<std::uint8_t, pff::kNameLength> field{};
  archive.ReadAt(offset, field);
  pump.PumpEvents();
  return DecodeTextField(field);
}

std::optional<std::uint64_t> EntryCount(std::uint64_t length, std::uint32_t directoryOffset) {
  const std::uint64_t needed = std::uint64_t{directoryOffset} + pff::kDirectoryTail;
  if (length < needed) return std::nullopt;
  return (length - needed) / pff::kEntrySize;
}

}  // namespace dravik
