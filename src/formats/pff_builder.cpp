/*
 * Assembles a PFF archive image in memory from entries added one by one. The image is a 20-byte
 * header, the data blocks in the order they were added, a directory of 32-byte entries and an
 * optional tail. Offsets are not stored but summed from the block sizes on request, so the offset
 * functions and the build must walk the entries in the same order.
 */
#include "formats/pff_builder.h"

#include <algorithm>

namespace dravik {

namespace {
constexpr std::size_t kHeader = 20;
constexpr std::size_t kEntry = 32;
constexpr std::uint8_t kFill = 0xEE;
}  // namespace

// Lowest byte first: 348 is stored as 5C 01 00 00. The four bytes must already exist.
void PutLong(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes MissionData(const std::string& magic, const std::string& description,
                  std::uint8_t maskFirst, std::uint8_t maskSecond, std::size_t size) {
  // A smaller size is raised to 128, so the fixed header offsets below stay in range.
  Bytes data(std::max<std::size_t>(size, 128), 0);
  for (std::size_t i = 128; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(0xA0 + i % 7);  // mission body
  for (std::size_t i = 0; i < magic.size() && i < 3; ++i)
    data[i] = static_cast<std::uint8_t>(magic[i]);
  data[3] = 0x01;
  // Text past 118 characters is cut before the mask at 122; at that length no NUL follows it.
  for (std::size_t i = 0; i < description.size() && 4 + i < 122; ++i)
    data[4 + i] = static_cast<std::uint8_t>(description[i]);
  // The place of the mask follows from the magic; the other place stays zero.
  const bool disabled = magic.size() == 3 && (magic[0] == 'Q' || magic[0] == 'q');
  const std::size_t place = disabled ? 126 : 122;
  data[place] = maskFirst;
  data[place + 1] = maskSecond;
  data[124] = 0x5A;  // never read nor written
  data[125] = 0x5B;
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

// The offset is written as given and no data is stored, so an entry can point at another's data or
// outside the file.
void PffBuilder::AddEntry(const std::string& name, std::uint32_t dataOffset) {
  entries_.push_back({name, false, {}, dataOffset});
}

std::uint32_t PffBuilder::DataOffset(std::size_t index) const {
  // An unknown index throws here. Entries added later do not move this offset, though they can
  // move the directory.
  const Entry& target = entries_.at(index);
  if (!target.hasData) return target.fixedOffset;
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
  // Bytes not written below, such as the unused directory fields and the tail, keep the fill
  // value.
  Bytes out(directory + kEntry * entries_.size() + tail_, kFill);
  out[0] = 'P'; out[1] = 'F'; out[2] = 'F'; out[3] = '3';
  PutLong(out, 16, directory);
  std::size_t at = kHeader;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    std::uint32_t offset = e.fixedOffset;
    if (e.hasData) {
      std::copy(e.data.begin(), e.data.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
      // Blocks of 128 and 200 bytes land at 20 and 148, which puts the directory at 348 and its
      // second entry at 380.
      offset = static_cast<std::uint32_t>(at);
      at += e.data.size();
    }
    const std::size_t entry = directory + kEntry * i;
    PutLong(out, entry + 4, offset);
    // A shorter name is padded with zeros; one of 16 characters or more fills the field without a
    // NUL.
    for (std::size_t c = 0; c < 16; ++c)
      out[entry + 16 + c] = c < e.name.size() ? static_cast<std::uint8_t>(e.name[c]) : 0;
  }
  return out;
}

}  // namespace dravik
