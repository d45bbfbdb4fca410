// Writes the end-to-end tests' archive and prints where each mission's header
// starts, so a test can check the archive's bytes without the program's own
// reader. Usage: e2e_archive OUTPUT.pff
#include <cstdint>
#include <cstdio>
#include <fstream>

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

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.pff\n", argv[0]);
    return 2;
  }
  dravik::PffBuilder archive;
  for (const Mission& m : kMissions)
    archive.AddMission(m.name, m.magic, m.description, m.maskFirst, m.maskSecond, 512);
  // Added after the missions, so entry i of the archive stays row i of kMissions, which the
  // DataOffset calls below rely on.
  archive.AddFile("README.TXT", dravik::Bytes(16, 'x'));
  const dravik::Bytes out = archive.Build();
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  // A failed open leaves the stream in its failed state and the write does nothing, so this one
  // check covers that too.
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("{\"missions\": [");
  // Names go into the JSON unescaped, so they must hold no quotes or backslashes.
  for (std::size_t i = 0; i < std::size(kMissions); ++i)
    std::printf("%s{\"name\": \"%s\", \"offset\": %u}", i ? ", " : "", kMissions[i].name,
                static_cast<unsigned>(archive.DataOffset(i)));
  std::printf("]}\n");
  return 0;
}
