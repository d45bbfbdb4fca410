// Writes a small PFF archive with a dozen missions of every sort, so that a
// newcomer has something to open. Usage: make_sample_archive OUTPUT.pff
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "testing/pff_builder.h"

namespace {

// One row of the table below, passed field by field to AddMission.
struct SampleMission {
  const char* name;
  const char* magic;  // "BMS" enabled, "Qel" disabled
  const char* description;
  // The two masks are bit sets, so one mission can carry several bits: 0x23 in maskSecond is 0x01,
  // 0x02 and 0x20 together.
  std::uint8_t maskFirst;
  std::uint8_t maskSecond;
};

// Rows are added to the archive in this order. They mix both magics with single, combined, empty
// and odd masks.
constexpr SampleMission kMissions[] = {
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
};

}  // namespace

int main(int argc, char* argv[]) {
  // argc counts the program name, so 2 means exactly one argument. Wrong usage returns 2, a failed
  // write 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.pff\n", argv[0]);
    return 2;
  }
  dravik::PffBuilder archive;
  for (const SampleMission& m : kMissions)
    archive.AddMission(m.name, m.magic, m.description, m.maskFirst, m.maskSecond, 1024);
  const std::string text = "This is not a mission, only a text file.\r\n";
  archive.AddFile("README.TXT", dravik::Bytes(text.begin(), text.end()));

  // The whole archive is built in memory before the output is opened, because trunc empties any
  // file already at that path.
  const dravik::Bytes out = archive.Build();
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  // A failed open leaves the stream failed and write then does nothing, so this one test covers
  // both calls.
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s\n", argv[1]);
  return 0;
}
