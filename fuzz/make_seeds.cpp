// Writes the fuzzer's starting corpus, made with the archive builder: small
// archives that reach each branch of the scan, the filter and the guard, and
// pairs of archives where the second replaces the first after the scan.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "testing/pff_builder.h"

namespace {

using dravik::Bytes;
using dravik::PffBuilder;
using dravik::fuzz::Step;

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
    std::exit(1);
  }
}

// Three missions and a plain file; the names and headers vary, the sizes do
// not, so the data offsets stay where they were.
struct Mission {
  std::string name;
  std::string magic;
  std::uint8_t maskFirst, maskSecond;
};

Bytes Archive(const std::vector<Mission>& missions) {
  PffBuilder b;
  for (const Mission& m : missions) b.AddMission(m.name, m.magic, m.name + " text", m.maskFirst, m.maskSecond, 160);
  b.AddFile("README.TXT", Bytes(40, 'x'));
  return b.Build();
}

void AddReplacements(std::vector<std::pair<std::string, Bytes>>& seeds) {
  const Bytes first = Archive({{"ALPHA.BMS", "BMS", 0x00, 0x01},
                               {"BRAVO.BMS", "Qel", 0x80, 0x02},
                               {"CHARLIE.BMS", "BMS", 0x00, 0x04}});
  // Other missions at the very same offsets: nothing of them may be written.
  const Bytes otherNames = Archive({{"XRAY.BMS", "BMS", 0x00, 0x01},
                                    {"YANKEE.BMS", "Qel", 0x80, 0x02},
                                    {"ZULU.BMS", "BMS", 0x00, 0x04}});
  // The same directory with other headers: the switch goes ahead by the magic it finds.
  const Bytes otherHeaders = Archive({{"ALPHA.BMS", "Qel", 0x00, 0x08},
                                      {"BRAVO.BMS", "Qel", 0x00, 0x20},
                                      {"CHARLIE.BMS", "bms", 0x80, 0x40}});
  // One entry renamed: a batch that includes it writes nothing at all.
  const Bytes oneRenamed = Archive({{"ALPHA.BMS", "BMS", 0x00, 0x01},
                                    {"BRAVO.BMS", "Qel", 0x80, 0x02},
                                    {"CHARLIX.BMS", "BMS", 0x00, 0x04}});
  // A shorter directory that still lists the first two where they were.
  const Bytes shorter = [] {
    PffBuilder b;
    b.AddMission("ALPHA.BMS", "BMS", "ALPHA.BMS text", 0x00, 0x01, 160);
    b.AddMission("BRAVO.BMS", "Qel", "BRAVO.BMS text", 0x80, 0x02, 160);
    return b.Build();
  }();
  // The same names, every offset moved.
  const Bytes moved = [] {
    PffBuilder b;
    b.AddFile("FIRST.DAT", Bytes(64, 'y'));
    b.AddMission("ALPHA.BMS", "BMS", "ALPHA.BMS text", 0x00, 0x01, 160);
    b.AddMission("BRAVO.BMS", "Qel", "BRAVO.BMS text", 0x80, 0x02, 160);
    b.AddMission("CHARLIE.BMS", "BMS", "CHARLIE.BMS text", 0x00, 0x04, 160);
    return b.Build();
  }();

  struct Case {
    const char* name;
    const Bytes& second;
    bool renameOver;
    Step before;
  };
  const Case cases[] = {
      {"replaced-other-names-in-place", otherNames, false, Step::DisableAllOnList},
      {"replaced-other-names-renamed", otherNames, true, Step::DisableAllOnList},
      {"replaced-other-names-batch", otherNames, false, Step::Batch},
      {"replaced-other-names-selected", otherNames, false, Step::DisableSelected},
      {"replaced-other-headers-in-place", otherHeaders, false, Step::EnableAllOnList},
      {"replaced-other-headers-renamed", otherHeaders, true, Step::Batch},
      {"replaced-same-archive-renamed", first, true, Step::DisableAllOnList},
      {"replaced-one-renamed", oneRenamed, false, Step::DisableAllOnList},
      {"replaced-one-renamed-selected", oneRenamed, false, Step::DisableSelected},
      {"replaced-shorter-directory", shorter, false, Step::DisableAllOnList},
      {"replaced-moved", moved, false, Step::DryRunBatch},
  };
  for (const Case& c : cases)
    seeds.emplace_back(c.name, dravik::fuzz::JoinInput(first, dravik::fuzz::MakeMode(c.renameOver, c.before),
                                                       c.second));
}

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
    dravik::PutLong(bytes, directory + 32 * 2 + 4, b.DataOffset(1) + 60);
    dravik::PutLong(bytes, directory + 32 * 3 + 4, directory - 124);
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
    dravik::PutLong(far, 16, 0xFFFFFFF0u);
    add("directory-too-far", far);
  }
  AddReplacements(seeds);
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
  for (const auto& [name, bytes] : Seeds()) WriteBytes(out / (name + ".pff"), bytes);
  std::printf("%zu seeds in %s\n", Seeds().size(), out.string().c_str());
  return 0;
}
