/*
 * Builds an archive in memory, gives its missions alternating types, and writes it to disk in one
 * call, replacing what was there.
 */
#include "bench_archive.h"

#include <fstream>
#include <stdexcept>
#include <string>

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
  // A failed open leaves the stream in a failed state and makes the write do nothing, so this one
  // test covers both.
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace dravik::bench
