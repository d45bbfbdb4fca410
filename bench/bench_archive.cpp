/*
 * Generates benchmark archives whose missions are derived from their number alone, so repeated
 * runs measure the same content. One function assembles the whole archive in memory and writes it
 * at once; the other writes a short head, seeks to each header in turn and puts the directory
 * last, so memory use does not grow with the spacing. Both replace an existing file and throw when
 * the stream reports a failure.
 */
#include "bench_archive.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/pff_builder.h"

namespace dravik::bench {

void WriteMissionArchive(const std::filesystem::path& path, std::uint32_t missions) {
  PffBuilder archive;
  for (std::uint32_t k = 0; k < missions; ++k) {
    // Masks that all decode to game types, so the filter off lists them all.
    archive.AddMission("MP" + std::to_string(k) + ".BMS", "BMS",
                       "Generated mission number " + std::to_string(k),
                       static_cast<std::uint8_t>(k % 2 ? 0x80 : 0x00),
                       static_cast<std::uint8_t>(1 + k % 0x7F), 512);
  }
  const Bytes out = archive.Build();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

void WriteSparseArchive(const std::filesystem::path& path, std::uint32_t missions,
                        std::uint64_t spacing) {
  constexpr std::uint64_t kFirst = 4096;  // past the archive's head
  // Offsets are stored in 32 bits, so this sum must stay below 2^32: 32767 missions 131072 bytes
  // apart give 4294840320, just under 4294967296.
  const std::uint64_t directory = kFirst + spacing * missions;
  auto put = [](std::vector<char>& into, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      into[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  std::filesystem::remove(path);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  std::vector<char> head(20, 0);
  put(head, 16, static_cast<std::uint32_t>(directory));
  file.write(head.data(), static_cast<std::streamsize>(head.size()));
  std::vector<char> entries(32 * std::size_t{missions} + 12, 0);
  for (std::uint32_t k = 0; k < missions; ++k) {
    // The same header as WriteMissionArchive's mission k, without its body.
    const Bytes header = MissionData("BMS", "Generated mission number " + std::to_string(k),
                                     static_cast<std::uint8_t>(k % 2 ? 0x80 : 0x00),
                                     static_cast<std::uint8_t>(1 + k % 0x7F), 0);
    const std::uint64_t at = kFirst + spacing * k;
    // Seeking past the end leaves a gap that reads as zeros. The spacing must be at least a
    // header's length, or the next header overwrites this one's tail.
    file.seekp(static_cast<std::streamoff>(at));
    file.write(reinterpret_cast<const char*>(header.data()),
               static_cast<std::streamsize>(header.size()));
    put(entries, 32 * std::size_t{k} + 4, static_cast<std::uint32_t>(at));
    const std::string name = "MP" + std::to_string(k) + ".BMS";
    // At 32767 missions the longest name, MP32766.BMS, takes 11 of the 16 bytes left in its entry;
    // the rest stay zero.
    std::copy(name.begin(), name.end(), entries.begin() + 32 * static_cast<std::ptrdiff_t>(k) + 16);
  }
  file.seekp(static_cast<std::streamoff>(directory));
  file.write(entries.data(), static_cast<std::streamsize>(entries.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace dravik::bench
