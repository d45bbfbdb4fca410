#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Lays out new PFF archives in memory: for the sample archive, the
// benchmarks, the tests and the fuzzer's seeds. The program itself never
// writes an archive; it only patches mission headers in place.
namespace dravik {

using Bytes = std::vector<std::uint8_t>;

// Makes PFF archives in memory: a 20-byte header whose directory offset sits
// at 16, the packed files back to back, the directory, and a 12-byte tail.
// Unread directory and header bytes are filled with a pattern, so byte
// comparisons notice if anything writes them.
class PffBuilder {
public:
  // A packed file with the given data; returns its index.
  std::size_t AddFile(const std::string& name, Bytes data);
  // A mission: magic as given ("BMS", "Qel", "bms", ...), the description at 4,
  // and the two mask bytes at 122 for an enabled magic or 126 for a disabled one.
  std::size_t AddMission(const std::string& name, const std::string& magic,
                         const std::string& description, std::uint8_t maskFirst,
                         std::uint8_t maskSecond, std::size_t size = 256);
  // A directory entry that points at an arbitrary data offset.
  void AddEntry(const std::string& name, std::uint32_t dataOffset);
  // Extra bytes in the directory tail (12 at least; up to 43 keeps the count).
  void SetTailSize(std::size_t size) { tail_ = size; }

  Bytes Build() const;
  // Where file i's data begins in the built archive.
  std::uint32_t DataOffset(std::size_t index) const;
  std::uint32_t DirectoryOffset() const;

private:
  struct Entry {
    std::string name;
    bool hasData = true;
    Bytes data;
    std::uint32_t fixedOffset = 0;
  };
  std::vector<Entry> entries_;
  std::size_t tail_ = 12;
};

// A mission header of the given size.
Bytes MissionData(const std::string& magic, const std::string& description,
                  std::uint8_t maskFirst, std::uint8_t maskSecond, std::size_t size = 256);

void PutLong(Bytes& bytes, std::size_t offset, std::uint32_t value);

}  // namespace dravik
