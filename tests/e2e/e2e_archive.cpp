// Writes the end-to-end tests' archive and prints where each mission's header
// starts, so a test can check the archive's bytes without the program's own
// reader. Usage: e2e_archive OUTPUT.pff [--twins-and-unreadable]
// (the second also holds a second ALPHA.BMS and a mission whose game types
// cannot be read).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/pff_builder.h"

namespace {

struct Mission {
  const char* name;
  const char* magic;
  const char* description;
  std::uint8_t maskFirst;
  std::uint8_t maskSecond;
};

// The magics make three missions enabled and two disabled. Each second mask byte sets one bit, a
// different one per mission, so no two share a type.
constexpr Mission kMissions[] = {
    {"ALPHA.BMS", "BMS", "Alpha base", 0x00, 0x01},
    {"BRAVO.BMS", "BMS", "Bravo bridge", 0x00, 0x02},
    {"CHARLIE.BMS", "BMS", "Charlie canyon", 0x00, 0x10},
    {"DELTA.BMS", "Qel", "Delta dunes", 0x00, 0x08},
    {"ECHO.BMS", "Qel", "Echo harbour", 0x00, 0x20},
};

constexpr Mission kMore[] = {
    {"ALPHA.BMS", "BMS", "Alpha again", 0x00, 0x02},
    {"ODD.BMS", "BMS", "Unreadable types", 0xFF, 0xFF},
};

}  // namespace

int main(int argc, char* argv[]) {
  const bool more = argc == 3 && std::string(argv[2]) == "--twins-and-unreadable";
  if (argc != 2 && !more) {
    std::fprintf(stderr, "usage: %s OUTPUT.pff [--twins-and-unreadable]\n", argv[0]);
    return 2;
  }
  std::vector<Mission> missions(std::begin(kMissions), std::end(kMissions));
  if (more) missions.insert(missions.end(), std::begin(kMore), std::end(kMore));
  dravik::PffBuilder archive;
  for (const Mission& m : missions)
    archive.AddMission(m.name, m.magic, m.description, m.maskFirst, m.maskSecond, 512);
  archive.AddFile("README.TXT", dravik::Bytes(16, 'x'));
  const dravik::Bytes out = archive.Build();
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("{\"missions\": [");
  for (std::size_t i = 0; i < missions.size(); ++i)
    std::printf("%s{\"name\": \"%s\", \"offset\": %u}", i ? ", " : "", missions[i].name,
                static_cast<unsigned>(archive.DataOffset(i)));
  std::printf("]}\n");
  return 0;
}
