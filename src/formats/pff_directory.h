#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "formats/archive_file.h"

namespace dravik {

// Whatever keeps the window alive during long reads: the readers call it once
// after each field they read.
class EventPump {
public:
  virtual void PumpEvents() = 0;

protected:
  ~EventPump() = default;
};

namespace pff {
inline constexpr std::uint64_t kDirectoryOffsetField = 16;
inline constexpr std::uint64_t kHeaderSize = 20;  // through the directory offset field
inline constexpr std::uint64_t kEntrySize = 32;
inline constexpr std::uint64_t kEntryDataOffset = 4;
inline constexpr std::uint64_t kEntryName = 16;
inline constexpr std::size_t kNameLength = 16;
inline constexpr std::uint64_t kDirectoryTail = 12;
// Anything shorter is not taken as an archive at all.
inline constexpr std::uint64_t kMinimumArchiveLength = 10;
}  // namespace pff

// The 4 bytes at offset, little-endian. Offsets in the directory are unsigned
// 32-bit, so archives up to 4 GiB are addressed.
std::uint32_t ReadPffLong(ArchiveFile& archive, std::uint64_t offset, EventPump& pump);

// The 16-byte text field at offset, cut before its first NUL byte.
std::string ReadPffName(ArchiveFile& archive, std::uint64_t offset, EventPump& pump);

// A fixed text field cut at its first NUL and turned into UTF-8.
std::string DecodeTextField(std::span<const std::uint8_t> field);

// floor((length - directoryOffset - 12) / 32), or nothing when the directory
// does not fit the file.
std::optional<std::uint64_t> EntryCount(std::uint64_t length, std::uint32_t directoryOffset);

}  // namespace dravik
