#pragma once

// How one fuzz input is laid out, shared by the fuzzer and the seed writer.
//
//   FIRST ARCHIVE [ kSecondArchive MODE SECOND ARCHIVE ]
//
// Without the marker the whole input is one archive. With it, the second
// archive replaces the first at the same path after the lists were read from
// the first: renamed over it (a new file) when MODE has kRenameOver, written
// into the same file otherwise; just before step (MODE >> 1) % kSteps of the
// commands that follow the scan. (MODE >> 4) % 3 picks the filter for the
// switches: none, "Filter Out" or "Show Only".

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace dravik::fuzz {

inline constexpr std::string_view kSecondArchive = "#2ND-PFF";
inline constexpr std::uint8_t kRenameOver = 0x01;

// The commands after the scan, in the order the fuzzer runs them.
enum class Step : std::uint8_t {
  DryRunBatch,       // SwitchMissions over both lists, writing nothing
  Batch,             // SwitchMissions over both lists
  DisableAllOnList,
  EnableAllOnList,
  DisableSelected,
  EnableSelected,
  DisableSelectedAgain,
  EnableSelectedAgain,
};
inline constexpr unsigned kSteps = 8;

// A mode with no filter, so that every mission is listed.
inline std::uint8_t MakeMode(bool renameOver, Step before) {
  return static_cast<std::uint8_t>((renameOver ? kRenameOver : 0) |
                                   (static_cast<unsigned>(before) << 1));
}

struct FuzzInput {
  std::span<const std::uint8_t> first;
  bool hasSecond = false;
  std::uint8_t mode = 0;
  std::span<const std::uint8_t> second;

  bool RenameOver() const { return (mode & kRenameOver) != 0; }
  unsigned ReplaceBefore() const { return (mode >> 1) % kSteps; }
};

// Where the marker starts, or size when there is none.
inline std::size_t FindMarker(const std::uint8_t* data, std::size_t size) {
  const auto* marker = reinterpret_cast<const std::uint8_t*>(kSecondArchive.data());
  const std::uint8_t* end = data + size;
  const std::uint8_t* at = std::search(data, end, marker, marker + kSecondArchive.size());
  return static_cast<std::size_t>(at - data);
}

inline FuzzInput SplitInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input;
  const std::size_t marker = FindMarker(data, size);
  input.first = std::span(data, marker);
  if (marker == size) return input;
  input.hasSecond = true;
  std::size_t at = marker + kSecondArchive.size();
  if (at < size) input.mode = data[at++];
  input.second = std::span(data + at, size - at);
  return input;
}

inline std::vector<std::uint8_t> JoinInput(std::span<const std::uint8_t> first, std::uint8_t mode,
                                           std::span<const std::uint8_t> second) {
  std::vector<std::uint8_t> out(first.begin(), first.end());
  out.insert(out.end(), kSecondArchive.begin(), kSecondArchive.end());
  out.push_back(mode);
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

}  // namespace dravik::fuzz
