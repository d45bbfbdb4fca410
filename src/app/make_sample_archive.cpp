// Writes a small PFF archive with a dozen missions of every sort, so that a
// newcomer has something to open. Usage: make_sample_archive OUTPUT.pff
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Packed {
  std::string name;
  std::string magic;        // "BMS", "Qel", or anything for a file that is no mission
  std::string description;
  std::uint8_t maskFirst;
  std::uint8_t maskSecond;
};

void PutLong(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.pff\n", argv[0]);
    return 2;
  }
  const Packed files[] = {
      {"DESERT.BMS", "BMS", "Desert Storm: hold the oasis", 0x00, 0x01},
      {"ISLAND.BMS", "BMS", "Island Hopping", 0x00, 0x23},
      {"RIDGE_KOTH.BMS", "BMS", "Ridge King of the Hill", 0x00, 0x44},
      {"CTF_CANYON.BMS", "BMS", "Canyon Capture the Flag, two bases, long sight lines", 0x00, 0x10},
      {"AD_BRIDGE.BMS", "BMS", "Attack and Defend: the old bridge", 0x80, 0x00},
      {"SD_HARBOR.BMS", "Qel", "Search and Destroy in the harbour", 0x00, 0x80},
      {"FLAGBALL1.BMS", "Qel", "Flagball", 0x00, 0x08},
      {"COOP_JUNGLE.BMS", "Qel", "Jungle patrol for up to eight players", 0x00, 0x01},
      {"TDM_CITY.BMS", "Qel", "City blocks", 0x00, 0x22},
      {"MIXED_ALL.BMS", "BMS", "Every game type at once", 0x80, 0xFF},
      {"NOTYPE.BMS", "BMS", "Training ground (no game type)", 0x00, 0x00},
      {"ODDMASK.BMS", "BMS", "A mask the game does not know: never listed", 0x01, 0x00},
      {"README.TXT", "Thi", "s is not a mission, only a text file", 0x00, 0x00},
  };
  constexpr std::size_t kMission = 1024;
  const std::size_t count = sizeof files / sizeof files[0];
  const std::size_t directory = 20 + count * kMission;
  std::vector<std::uint8_t> out(directory + 32 * count + 12, 0);
  const std::string id = "PFF3";
  std::copy(id.begin(), id.end(), out.begin());
  PutLong(out, 16, static_cast<std::uint32_t>(directory));
  for (std::size_t k = 0; k < count; ++k) {
    const Packed& f = files[k];
    const std::size_t d = 20 + k * kMission;
    std::copy(f.magic.begin(), f.magic.end(), out.begin() + static_cast<std::ptrdiff_t>(d));
    std::copy(f.description.begin(), f.description.end(), out.begin() + static_cast<std::ptrdiff_t>(d + 4));
    const std::size_t mask = f.magic == "Qel" ? 126 : 122;
    out[d + mask] = f.maskFirst;
    out[d + mask + 1] = f.maskSecond;
    const std::size_t e = directory + 32 * k;
    PutLong(out, e + 4, static_cast<std::uint32_t>(d));
    std::copy(f.name.begin(), f.name.end(), out.begin() + static_cast<std::ptrdiff_t>(e + 16));
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s\n", argv[1]);
  return 0;
}
