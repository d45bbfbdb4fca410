#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace dravik {

// A file's bytes given a piece at a time, for a file too large to be made
// whole in memory first: the record of a batch of every mission is, and
// its room would cost a fault of the processor on each page.
class FilePieces {
public:
  using Put = std::function<void(std::uint64_t offset, std::span<const std::uint8_t> bytes)>;
  virtual ~FilePieces() = default;
  virtual std::uint64_t Size() const = 0;
  // Calls put with pieces that hold each of the Size() bytes once, each at
  // its offset in the file, in no set order; the same every time it is called.
  virtual void Pieces(const Put& put) const = 0;
};

// All the pieces in one buffer, for a writer that takes the file whole.
inline std::vector<std::uint8_t> Gathered(const FilePieces& pieces) {
  std::vector<std::uint8_t> bytes(pieces.Size());
  pieces.Pieces([&](std::uint64_t offset, std::span<const std::uint8_t> piece) {
    std::copy(piece.begin(), piece.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  });
  return bytes;
}

}  // namespace dravik
