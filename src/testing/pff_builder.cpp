/*
 * Builds a PFF archive in memory from the files and entries added beforehand, and makes mission
 * data to pack into it. Entries keep the order in which they were added, which sets both the
 * layout of the data and the order of the directory. DataOffset, DirectoryOffset and Build add up
 * the same sizes over the same list, so a change to the layout has to be made in the three
 * together.
 */
#include "testing/pff_builder.h"

#include <algorithm>

#include "formats/mission_header.h"
#include "formats/pff_directory.h"

namespace dravik {

namespace {
constexpr std::size_t kHeader = pff::kHeaderSize;
constexpr std::size_t kEntry = pff::kEntrySize;
constexpr std::uint8_t kFill = 0xEE;
}  // namespace

void PutLong(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  // Lowest byte first: 0x00000114 becomes 14 01 00 00. The four bytes must exist already, since
  // operator[] does not grow the vector.
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes MissionData(const std::string& magic, const std::string& description,
                  std::uint8_t maskFirst, std::uint8_t maskSecond, std::size_t size) {
  Bytes data(std::max<std::size_t>(size, header::kSize), 0);
  // The value depends on the position, so bytes that moved show in a comparison: index 140 gives
  // 140 % 7 = 0 and so 0xA0.
  for (std::size_t i = header::kSize; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(0xA0 + i % 7);  // mission body
  for (std::size_t i = 0; i < magic.size() && i < header::kMagicSize; ++i)
    data[header::kMagic + i] = static_cast<std::uint8_t>(magic[i]);
  data[header::kMagicSize] = 0x01;
  for (std::size_t i = 0; i < description.size() && i < header::kDescriptionMax; ++i)
    data[header::kDescription + i] = static_cast<std::uint8_t>(description[i]);
  // The length is tested first, so a magic that is too short counts as not disabled and its mask
  // goes to the enabled place.
  const bool disabled = magic.size() == header::kMagicSize &&
                        ClassifyMagic(std::span<const std::uint8_t, 3>(data.data(), 3)) ==
                            MissionState::Disabled;
  const std::size_t place = disabled ? header::kDisabledMask : header::kEnabledMask;
  data[place] = maskFirst;
  data[place + 1] = maskSecond;
  data[header::kEnabledMask + header::kMaskSize] = 0x5A;  // never read nor written
  data[header::kEnabledMask + header::kMaskSize + 1] = 0x5B;
  return data;
}

std::size_t PffBuilder::AddFile(const std::string& name, Bytes data) {
  entries_.push_back({name, true, std::move(data), 0});
  return entries_.size() - 1;
}

std::size_t PffBuilder::AddMission(const std::string& name, const std::string& magic,
                                   const std::string& description, std::uint8_t maskFirst,
                                   std::uint8_t maskSecond, std::size_t size) {
  return AddFile(name, MissionData(magic, description, maskFirst, maskSecond, size));
}

void PffBuilder::AddEntry(const std::string& name, std::uint32_t dataOffset) {
  entries_.push_back({name, false, {}, dataOffset});
}

std::uint32_t PffBuilder::DataOffset(std::size_t index) const {
  const Entry& target = entries_.at(index);
  if (!target.hasData) return target.fixedOffset;
  // Entries without data take no room: after files of 256 and 100 bytes and a 20-byte header, the
  // next file begins at 376.
  std::size_t at = kHeader;
  for (std::size_t i = 0; i < index; ++i)
    if (entries_[i].hasData) at += entries_[i].data.size();
  return static_cast<std::uint32_t>(at);
}

std::uint32_t PffBuilder::DirectoryOffset() const {
  std::size_t at = kHeader;
  for (const Entry& e : entries_)
    if (e.hasData) at += e.data.size();
  return static_cast<std::uint32_t>(at);
}

Bytes PffBuilder::Build() const {
  const std::uint32_t directory = DirectoryOffset();
  Bytes out(directory + kEntry * entries_.size() + tail_, kFill);
  out[0] = 'P'; out[1] = 'F'; out[2] = 'F'; out[3] = '3';
  PutLong(out, pff::kDirectoryOffsetField, directory);
  std::size_t at = kHeader;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    std::uint32_t offset = e.fixedOffset;
    if (e.hasData) {
      std::copy(e.data.begin(), e.data.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
      offset = static_cast<std::uint32_t>(at);
      at += e.data.size();
    }
    const std::size_t entry = directory + kEntry * i;
    PutLong(out, entry + pff::kEntryDataOffset, offset);
    // A longer name is cut and a shorter one padded with zeros; one of exactly kNameLength has no
    // zero within the field.
    for (std::size_t c = 0; c < pff::kNameLength; ++c)
      out[entry + pff::kEntryName + c] = c < e.name.size() ? static_cast<std::uint8_t>(e.name[c]) : 0;
  }
  return out;
}

}  // namespace dravik
