#include "bench_archive.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace dravik::bench {

void WriteMissionArchive(const std::filesystem::path& path, std::uint32_t missions) {
  constexpr std::uint32_t kMissionSize = 512;
  const std::uint32_t directory = 20 + missions * kMissionSize;
  std::vector<std::uint8_t> out(directory + 32ull * missions + 12, 0);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(16, directory);
  for (std::uint32_t k = 0; k < missions; ++k) {
    const std::size_t d = 20 + std::size_t{k} * kMissionSize;
    out[d] = 'B'; out[d + 1] = 'M'; out[d + 2] = 'S';
    const std::string description = "Generated mission number " + std::to_string(k);
    std::copy(description.begin(), description.end(), out.begin() + static_cast<std::ptrdiff_t>(d + 4));
    out[d + 122] = static_cast<std::uint8_t>(k % 2 ? 0x80 : 0x00);
    out[d + 123] = static_cast<std::uint8_t>(1 + k % 0x7F);
    const std::size_t e = directory + 32ull * k;
    put(e + 4, static_cast<std::uint32_t>(d));
    const std::string name = "MP" + std::to_string(k) + ".BMS";
    std::copy(name.begin(), name.end(), out.begin() + static_cast<std::ptrdiff_t>(e + 16));
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace dravik::bench
