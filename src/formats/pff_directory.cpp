#include "formats/pff_directory.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/codepage.h"

namespace dravik {

namespace {
// Entries read at a time: 64 KiB, so a huge directory costs little memory.
constexpr std::uint64_t kEntriesPerBlock = 2048;
}  // namespace

std::uint32_t ReadPffLong(ArchiveFile& archive, std::uint64_t offset, EventPump& pump) {
  std::array<std::uint8_t, 4> b{};
  archive.ReadAt(offset, b);
  pump.PumpEvents();
  return LittleEndian32(b.data());
}

std::string DecodeTextField(std::span<const std::uint8_t> field) {
  std::string text;
  DecodeTextField(field, text);
  return text;
}

void DecodeTextField(std::span<const std::uint8_t> field, std::string& into) {
  SingleByteToUtf8(field.first(TextFieldLength(field)), into);
}

std::string ReadPffName(ArchiveFile& archive, std::uint64_t offset, EventPump& pump) {
  std::array<std::uint8_t, pff::kNameLength> field{};
  archive.ReadAt(offset, field);
  pump.PumpEvents();
  return DecodeTextField(field);
}

// The sum is taken in 64 bits, so an offset near 4 GiB does not wrap. With length 1000 and offset
// 900, needed is 912 and the remaining 88 bytes hold 2 entries; the odd 24 are dropped.
std::optional<std::uint64_t> EntryCount(std::uint64_t length, std::uint32_t directoryOffset) {
  const std::uint64_t needed = std::uint64_t{directoryOffset} + pff::kDirectoryTail;
  if (length < needed) return std::nullopt;
  return (length - needed) / pff::kEntrySize;
}

std::optional<PffDirectory> LocateDirectory(ArchiveFile& archive, EventPump& pump) {
  const std::uint32_t offset = ReadPffLong(archive, pff::kDirectoryOffsetField, pump);
  const std::optional<std::uint64_t> count = EntryCount(archive.Length(), offset);
  if (!count) return std::nullopt;
  return PffDirectory{offset, *count};
}

DirectoryReader::DirectoryReader(ArchiveFile& archive, const PffDirectory& directory)
    : archive_(archive), directory_(directory) {}

void DirectoryReader::ReadBlock() {
  blockFirst_ = index_;
  // Next has checked index_ against the count, so this cannot wrap below zero: 5000 entries come
  // as 2048, 2048 and 904.
  blockCount_ = std::min(kEntriesPerBlock, directory_.count - index_);
  // Resizing may move the buffer, so Next sets entry_ after this call, and a NameField span must
  // not be kept across Next.
  block_.resize(static_cast<std::size_t>(blockCount_ * pff::kEntrySize));
  archive_.ReadAt(directory_.EntryOffset(index_), block_);
}

}  // namespace dravik
