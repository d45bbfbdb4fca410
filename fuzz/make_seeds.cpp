// Writes the fuzzer's starting corpus, made with the tests' archive builder:
// small archives that reach each branch of the scan, the filter and the guard.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/pff_builder.h"

namespace {

using dravik::test::Bytes;
using dravik::test::PffBuilder;

std::vector<std::pair<std::string, Bytes>> Seeds() {
  std::vector<std::pair<std::string, Bytes>> seeds;
  auto add = [&](std::string name, Bytes bytes) { seeds.emplace_back(std::move(name), std::move(bytes)); };

  {
    PffBuilder b;  // both states, both letter cases, a non-mission, an odd magic
    b.AddMission("ONE.BMS", "BMS", "First mission", 0x00, 0x01, 160);
    b.AddMission("TWO.BMS", "Qel", "Second", 0x80, 0x01, 160);
    b.AddFile("README.TXT", Bytes(40, 'x'));
    b.AddMission("three.bms", "bms", "lower case", 0x00, 0x22, 140);
    b.AddMission("FOUR.BMS", "qEl", "disabled", 0x00, 0x08, 140);
    b.AddMission("NONE.BMS", "XYZ", "neither", 0, 0, 128);
    add("mixed", b.Build());
  }
  {
    PffBuilder b;  // every game type once, and the masks that decode to "F"
    const std::pair<std::uint8_t, std::uint8_t> masks[] = {
        {0x00, 0x01}, {0x00, 0x02}, {0x00, 0x20}, {0x00, 0x04}, {0x00, 0x40}, {0x00, 0x10},
        {0x80, 0x00}, {0x00, 0x80}, {0x00, 0x08}, {0x01, 0x00}, {0xFF, 0xFF}, {0x90, 0x22}};
    int i = 0;
    for (const auto& [first, second] : masks) {
      b.AddMission("T" + std::to_string(i) + ".BMS", i % 2 ? "Qel" : "BMS", "t", first, second, 128);
      ++i;
    }
    add("types", b.Build());
  }
  {
    PffBuilder b;  // headers that the guard must refuse
    b.AddMission("GOOD.BMS", "BMS", "fine", 0x80, 0x01, 128);
    b.AddMission("SHORT.BMS", "BMS", "overlapped", 0, 1, 128);
    b.AddFile("NEXT.DAT", Bytes(64, 0x77));
    b.AddMission("LAST.BMS", "BMS", "near the directory", 0, 1, 128);
    Bytes bytes = b.Build();
    const std::uint32_t directory = b.DirectoryOffset();
    dravik::test::PutLong(bytes, directory + 32 * 2 + 4, b.DataOffset(1) + 60);
    dravik::test::PutLong(bytes, directory + 32 * 3 + 4, directory - 124);
    bytes[directory - 124] = 'B';
    bytes[directory - 123] = 'M';
    bytes[directory - 122] = 'S';
    add("guard", bytes);
  }
  {
    PffBuilder b;  // entries that point at odd places
    b.AddMission("REAL.BMS", "BMS", "real", 0, 2, 128);
    b.AddEntry("HEAD.BMS", 0);
    b.AddEntry("TWICE.BMS", 20);
    b.AddEntry("FAR.BMS", 0xFFFFFF00u);
    b.AddEntry("DIR.BMS", 20 + 128);
    add("pointers", b.Build());
  }
  {
    PffBuilder b;  // a long description and a name of 16 characters
    b.AddMission("ABCDEFGHIJKL.BMS", "BMS", std::string(117, 'D'), 0x00, 0x03, 128);
    b.SetTailSize(43);
    add("long-texts", b.Build());
  }
  add("empty-directory", PffBuilder().Build());
  add("twelve-bytes", Bytes(12, 0));
  add("too-short", Bytes(9, 0));
  {
    Bytes far = PffBuilder().Build();
    dravik::test::PutLong(far, 16, 0xFFFFFFF0u);
    add("directory-too-far", far);
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  for (const auto& [name, bytes] : Seeds()) dravik::test::WriteBytes(out / (name + ".pff"), bytes);
  std::printf("%zu seeds in %s\n", Seeds().size(), out.string().c_str());
  return 0;
}
