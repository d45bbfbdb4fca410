// libFuzzer target: any bytes, taken as an archive, go through every command
// the main window has. After each command the file may differ from the input
// only in the patch bytes of missions that the input's directory lists (and
// whose headers can be patched without touching other data, see
// PatchableBytes), and never in length; the window must take input again and
// show, on line n of each list, catalogue entry n.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_switch.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using dravik::MissionList;

[[noreturn]] void Broken(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
  std::abort();
}

// A window that keeps its lines and minds the order of events.
class FuzzWindow final : public dravik::MissionWindow {
public:
  std::vector<std::string> lines[2];
  int selected[2] = {-1, -1};
  unsigned ticks = 0;  // bit i: Check1(i)
  bool enabled = true;

  void SetWindowEnabled(bool on) override { enabled = on; }
  void ClearList(MissionList list) override {
    lines[Index(list)].clear();
    selected[Index(list)] = -1;
  }
  void AppendLine(MissionList list, const std::string& line) override {
    lines[Index(list)].push_back(line);
  }
  int LineCount(MissionList list) override { return static_cast<int>(lines[Index(list)].size()); }
  int SelectedIndex(MissionList list) override { return selected[Index(list)]; }
  void SelectLine(MissionList list, int index) override {
    if (index < 0 || index >= LineCount(list)) Broken("selected a line that is not there");
    selected[Index(list)] = index;
  }
  int CheckBoxValue(int index) override {
    if (index < 0 || index > 8) Broken("read a check box that does not exist");
    return static_cast<int>(ticks >> index & 1u);
  }
  void ShowMessage(const std::string& text) override {
    // A message box over a disabled window could not be dismissed.
    if (!enabled) Broken("message while the window is disabled:", text);
    if (text.empty()) Broken("empty message");
  }
  void PumpEvents() override {
    if (enabled) Broken("pumped events with the window enabled");
  }

private:
  static std::size_t Index(MissionList list) { return list == MissionList::Enabled ? 0 : 1; }
};

// The input's own reading of its directory, kept apart from the core's code:
// the bytes that a switch may write. They are the patch bytes (d, d+1, d+2,
// d+122, d+123, d+126, d+127) of each entry named like a mission, and only of
// one whose 128 header bytes lie inside the file, clear of the archive's
// header and of the directory, with no other entry's data starting inside them.
std::vector<bool> PatchableBytes(const Bytes& in) {
  std::vector<bool> allowed(in.size(), false);
  auto at = [&](std::uint64_t i) -> std::uint8_t { return i < in.size() ? in[i] : 0; };
  auto u32 = [&](std::uint64_t i) {
    return std::uint64_t{at(i)} | std::uint64_t{at(i + 1)} << 8 | std::uint64_t{at(i + 2)} << 16 |
           std::uint64_t{at(i + 3)} << 24;
  };
  const std::uint64_t length = in.size();
  if (length < 10) return allowed;
  const std::uint64_t directory = u32(16);
  if (directory + 12 > length) return allowed;
  const std::uint64_t count = (length - directory - 12) / 32;

  std::vector<std::uint64_t> starts;  // every entry's data offset
  std::vector<std::uint64_t> missions;
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint64_t entry = directory + 32 * k;
    const std::uint64_t d = u32(entry + 4);
    starts.push_back(d);
    std::size_t nameLength = 0;
    while (nameLength < 16 && at(entry + 16 + nameLength) != 0) ++nameLength;
    if (nameLength < 3) continue;
    auto upper = [](std::uint8_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    const std::uint64_t end = entry + 16 + nameLength;
    if (upper(at(end - 3)) == 'B' && upper(at(end - 2)) == 'M' && upper(at(end - 1)) == 'S')
      missions.push_back(d);
  }
  std::sort(starts.begin(), starts.end());
  for (const std::uint64_t d : missions) {
    if (d < 20 || d + 128 > directory) continue;
    const auto next = std::upper_bound(starts.begin(), starts.end(), d);
    if (next != starts.end() && *next < d + 128) continue;
    for (const std::uint64_t x : {0, 1, 2, 122, 123, 126, 127}) allowed[d + x] = true;
  }
  return allowed;
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Broken("the archive cannot be read back");
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) Broken("cannot write the input");
}

// A private folder on a memory file system when there is one, since every
// switch flushes to the disk.
struct Scratch {
  fs::path dir;
  Scratch() {
    const fs::path shm = "/dev/shm";
    std::error_code error;
    const fs::path base = fs::is_directory(shm, error) ? shm : fs::temp_directory_path();
    dir = base / ("dravik-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

void Check(const char* after, const Bytes& input, const std::vector<bool>& allowed,
           const fs::path& path, FuzzWindow& window, const dravik::MissionWorkspace& workspace) {
  const Bytes now = ReadFile(path);
  if (now.size() != input.size())
    Broken("the length changed after", after);
  for (std::size_t i = 0; i < now.size(); ++i)
    if (now[i] != input[i] && !allowed[i])
      Broken("a byte outside every listed mission's patch changed after",
             std::string(after) + " at offset " + std::to_string(i));
  if (!window.enabled) Broken("the window stays disabled after", after);
  const std::vector<dravik::MissionEntry>* entries[2] = {&workspace.catalogue.enabled,
                                                         &workspace.catalogue.disabled};
  for (int list = 0; list < 2; ++list) {
    const auto& lines = window.lines[list];
    if (lines.empty()) continue;  // "Invalid File!" keeps the old catalogue behind empty lists
    if (lines.size() != entries[list]->size()) Broken("lines and catalogue disagree after", after);
    for (std::size_t n = 0; n < lines.size(); ++n)
      if (lines[n] != dravik::DisplayLine((*entries[list])[n]))
        Broken("line n is not entry n after", after);
  }
}

std::uint32_t Hash(const std::uint8_t* data, std::size_t size) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

std::uint32_t GetLong(const std::uint8_t* data, std::size_t size, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i)
    if (at + i < size) v |= std::uint32_t{data[at + i]} << (8 * i);
  return v;
}

void PutLong(std::uint8_t* data, std::size_t size, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i)
    if (at + i < size) data[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Byte mutations alone seldom line up an entry's data offset with a magic,
// or two headers a few bytes apart: these edits do it on purpose.
std::size_t MutateStructure(std::uint8_t* data, std::size_t size, std::minstd_rand& rng) {
  if (size < 20 + 32 + 12) return size;
  std::uint32_t directory = GetLong(data, size, 16);
  if (std::uint64_t{directory} + 12 + 32 > size) {
    const std::size_t room = (size - 20 - 12) / 32;
    directory = static_cast<std::uint32_t>(size - 12 - 32 * (1 + rng() % room));
    PutLong(data, size, 16, directory);
  }
  const std::size_t count = (size - directory - 12) / 32;
  const std::size_t k = rng() % count;
  const std::size_t entry = directory + 32 * k;
  const std::uint32_t other = GetLong(data, size, directory + 32 * (rng() % count) + 4);
  const int delta = static_cast<int>(rng() % 261) - 130;
  static const char* const kMagics[] = {"BMS", "bms", "Qel", "qEL", "BMX"};
  switch (rng() % 6) {
    case 0:  // near another entry's data
      PutLong(data, size, entry + 4, other + static_cast<std::uint32_t>(delta));
      break;
    case 1:  // near the directory or the end of the file
      PutLong(data, size, entry + 4,
              static_cast<std::uint32_t>((rng() % 2 ? directory : size) - 128 + delta));
      break;
    case 2: {  // a magic where the entry points
      const std::uint32_t d = GetLong(data, size, entry + 4);
      const char* magic = kMagics[rng() % 5];
      for (std::size_t i = 0; i < 3; ++i)
        if (d + i < size) data[d + i] = static_cast<std::uint8_t>(magic[i]);
      break;
    }
    case 3: {  // a mission's name
      const std::string name = "M" + std::to_string(rng() % 100) + (rng() % 2 ? ".BMS" : ".bms");
      for (std::size_t i = 0; i < 16; ++i)
        data[entry + 16 + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0;
      break;
    }
    case 4: {  // mask bytes at either place
      const std::uint32_t d = GetLong(data, size, entry + 4);
      const std::uint64_t at = std::uint64_t{d} + (rng() % 2 ? 122 : 126);
      if (at + 1 < size) {
        data[at] = static_cast<std::uint8_t>(rng());
        data[at + 1] = static_cast<std::uint8_t>(rng());
      }
      break;
    }
    default:  // the directory offset itself, a little off
      PutLong(data, size, 16, directory + static_cast<std::uint32_t>(delta % 40));
      break;
  }
  return size;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
  std::minstd_rand rng(seed);
  if (rng() % 3 != 0) return LLVMFuzzerMutate(data, size, maxSize);
  return MutateStructure(data, size, rng);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  const fs::path path = scratch.dir / "fuzz archive \xc3\xa9.pff";
  const Bytes input(data, data + size);
  WriteFile(path, data, size);
  const std::vector<bool> allowed = PatchableBytes(input);

  // The ticks and the lines to select come from the input, so that the
  // fuzzer can steer them without a separate channel.
  const std::uint32_t h = Hash(data, size);
  FuzzWindow window;
  window.ticks = h & 0x1FFu;
  dravik::MissionWorkspace workspace;
  workspace.archivePath = path;

  using dravik::FilterMode;
  const dravik::TypeFilter filters[] = {
      {false, FilterMode::None}, {true, FilterMode::FilterOut}, {true, FilterMode::ShowOnly}};
  for (const dravik::TypeFilter& filter : filters) {
    workspace.filter = filter;
    dravik::OpenPffAndGetFileDescription(path, workspace, window);
    Check("a scan", input, allowed, path, window, workspace);
  }

  // The switches under one of the filters, on what that filter lists.
  workspace.filter = filters[(h >> 9) % 3];
  dravik::OpenPffAndGetFileDescription(path, workspace, window);
  Check("the scan before the switches", input, allowed, path, window, workspace);

  dravik::DisableAllOnList(workspace, window);
  Check("DisableAllOnList", input, allowed, path, window, workspace);
  dravik::EnableAllOnList(workspace, window);
  Check("EnableAllOnList", input, allowed, path, window, workspace);

  for (int round = 0; round < 2; ++round) {
    const unsigned pick = h >> (12 + 8 * round);
    for (const MissionList list : {MissionList::Enabled, MissionList::Disabled}) {
      const int count = window.LineCount(list);
      const std::size_t i = list == MissionList::Enabled ? 0 : 1;
      // Now and then no line at all.
      int line = -1;
      if (count > 0 && (pick & 0x0Fu) != 0) line = static_cast<int>(pick % static_cast<unsigned>(count));
      window.selected[i] = line;
      if (list == MissionList::Enabled) {
        dravik::DisableSelected(workspace, window);
        Check("DisableSelected", input, allowed, path, window, workspace);
      } else {
        dravik::EnableSelected(workspace, window);
        Check("EnableSelected", input, allowed, path, window, workspace);
      }
    }
  }
  return 0;
}
