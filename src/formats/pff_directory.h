#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// A pump for work that must not let the window run, such as a switch.
struct NoPump final : EventPump {
  void PumpEvents() override {}
};

// The parts of the PFF layout that the program reads.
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

// The length of a fixed text field before its first NUL: all of it without one.
inline std::size_t TextFieldLength(std::span<const std::uint8_t> field) {
  const void* nul = std::memchr(field.data(), 0, field.size());
  return nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - field.data())
             : field.size();
}

// A fixed text field cut at its first NUL and turned into UTF-8.
std::string DecodeTextField(std::span<const std::uint8_t> field);
// The same into `into`, whose room is used again.
void DecodeTextField(std::span<const std::uint8_t> field, std::string& into);

// floor((length - directoryOffset - 12) / 32), or nothing when the directory
// does not fit the file.
std::optional<std::uint64_t> EntryCount(std::uint64_t length, std::uint32_t directoryOffset);

// Where the directory is and how many entries it has.
struct PffDirectory {
  std::uint32_t offset = 0;
  std::uint64_t count = 0;

  std::uint64_t EntryOffset(std::uint64_t index) const { return offset + pff::kEntrySize * index; }
};

// Reads the directory offset (pumping once, as ReadPffLong does) and counts
// the entries; nothing when the directory does not fit the file.
std::optional<PffDirectory> LocateDirectory(ArchiveFile& archive, EventPump& pump);

// Walks the directory's entries in order, reading it in blocks of bounded
// size; the scan and the switches' checks both go through it.
class DirectoryReader {
public:
  DirectoryReader(ArchiveFile& archive, const PffDirectory& directory);

  // Moves to the next entry (the first on the first call); false past the last.
  // Inline, as the fields are: the scan and the checks take them for every entry.
  bool Next() {
    if (started_) ++index_;
    started_ = true;
    if (index_ >= directory_.count) return false;
    if (index_ >= blockFirst_ + blockCount_) ReadBlock();
    entry_ = block_.data() + (index_ - blockFirst_) * pff::kEntrySize;
    return true;
  }
  std::uint64_t Index() const { return index_; }
  std::span<const std::uint8_t, pff::kNameLength> NameField() const {
    return std::span<const std::uint8_t, pff::kNameLength>(entry_ + pff::kEntryName,
                                                           pff::kNameLength);
  }
  std::uint32_t DataOffset() const;

private:
  void ReadBlock();  // the block that starts at the current entry

  ArchiveFile& archive_;
  PffDirectory directory_;
  std::vector<std::uint8_t> block_;
  std::uint64_t blockFirst_ = 0;  // index of the block's first entry
  std::uint64_t blockCount_ = 0;  // entries in the block
  std::uint64_t index_ = 0;
  bool started_ = false;
  const std::uint8_t* entry_ = nullptr;
};

inline std::uint32_t LittleEndian32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

inline std::uint32_t DirectoryReader::DataOffset() const {
  return LittleEndian32(entry_ + pff::kEntryDataOffset);
}

}  // namespace dravik
