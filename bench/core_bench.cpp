// The archive scan and the switches against their floors, measured in the
// same run on the same files:
//  (a) the scan against mapping the file and extracting the same fields into
//      the same entries (name, type digits, offset, description);
//  (b) a Disable All then Enable All round trip (with the rescans the window
//      makes) against the same patch bytes, in the same order, stored into a
//      shared writable mapping and flushed once per direction;
//  (c) floor (b) with, in each direction, the same journal bytes written and
//      made durable (the file and its folder) before the stores, and the
//      journal dropped (and its folder made durable) after the flush; also
//      for one mission, against a single switch (a double-click's batch);
//      and floor (c) with two scans at floor (a) against the window's round
//      trip and its two double-clicks, each with its rescan.
// Every figure is the median of five runs, taken in turns with its floor.
// Then one switch on a 1 GiB sparse archive whose directory starts at byte
// 20, against one scan of it: time and peak memory, each in a fresh process.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "bench_archive.h"
#include "bench_common.h"
#include "catalogue/archive_scan.h"
#include "catalogue/mission_switch.h"
#include "catalogue/switch_record.h"
#include "catalogue/switch_undo.h"
#include "catalogue/window_commands.h"
#include "formats/codepage.h"

namespace {

using dravik::bench::Median;

using Clock = std::chrono::steady_clock;
using dravik::MissionList;

class NullWindow final : public dravik::MissionWindow {
public:
  void SetWindowEnabled(bool) override {}
  void ClearList(MissionList list) override { count_[Index(list)] = 0; }
  void AppendLine(MissionList list, const std::string&) override { ++count_[Index(list)]; }
  int LineCount(MissionList list) override { return count_[Index(list)]; }
  int SelectedIndex(MissionList) override { return selected; }
  void SelectLine(MissionList, int) override {}
  int CheckBoxValue(int) override { return 0; }
  void ReportScanFailure(const dravik::ScanFailure&) override {
    std::fprintf(stderr, "scan failed\n");
  }
  void ReportSwitchProblems(const dravik::SwitchReport&) override {
    std::fprintf(stderr, "switch problems\n");
  }
  void ReportRecovery(const dravik::RecoveryReport&) override {
    std::fprintf(stderr, "an interrupted switch was put back\n");
  }
  void PumpEvents() override {}

  int selected = -1;  // the line a double-click chose, in either list

private:
  static int Index(MissionList list) { return list == MissionList::Enabled ? 0 : 1; }
  int count_[2] = {};
};

double Seconds(const std::function<void()>& body) {
  const auto start = Clock::now();
  body();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int kRuns = 5;

double MedianOf(const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) times.push_back(Seconds(body));
  return Median(times);
}

// The median of five runs of each, taken in turns, so that a busy moment of
// the machine falls on both alike.
std::pair<double, double> MedianOfBoth(const std::function<void()>& first,
                                       const std::function<void()>& second) {
  std::vector<double> a, b;
  for (int i = 0; i < kRuns; ++i) {
    a.push_back(Seconds(first));
    b.push_back(Seconds(second));
  }
  return {Median(a), Median(b)};
}

// Wall and processor time of one run of body.
struct Times {
  double wall = 0, cpu = 0;
};
Times TimesOf(const std::function<void()>& body) {
  const std::clock_t cpu = std::clock();
  const double wall = Seconds(body);
  return {wall, static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC};
}

// A batch of every mission and the undo and redo that take it back and make
// it again, in turns, medians of kRuns: undo and redo at most 1.5x the switch.
int UndoAgainstSwitch(const std::filesystem::path& folder,
                      const std::shared_ptr<dravik::JournalStore>& journal) {
  constexpr std::uint32_t kMissions = 32767;
  const auto path = folder / "bench-undo.pff";
  dravik::bench::WriteMissionArchive(path, kMissions);
  dravik::MissionWorkspace workspace;
  workspace.archivePath = path;
  workspace.journal = journal;
  NullWindow window;
  dravik::OpenPffAndGetFileDescription(path, workspace, window);
  dravik::SwitchOptions options;
  options.journal = journal;
  std::vector<dravik::SwitchTarget> targets;
  for (const auto& e : workspace.catalogue.enabled)
    targets.push_back({&e, dravik::SwitchDirection::Disable});
  std::vector<double> wall[3], cpu[3];
  for (int i = 0; i < kRuns; ++i) {
    std::size_t switched[3] = {};
    const Times times[3] = {
        TimesOf([&] {
          switched[0] = dravik::SwitchMissions(path, workspace.catalogue.file, targets,
                                               dravik::OpenSystemFile, options)
                            .switched.size();
        }),
        TimesOf([&] {
          switched[1] =
              dravik::UndoSwitches(path, {}, dravik::OpenSystemFile, options).switched.size();
        }),
        TimesOf([&] {
          switched[2] =
              dravik::RedoSwitches(path, {}, dravik::OpenSystemFile, options).switched.size();
        }),
    };
    // Back to every mission enabled for the next turn's switch.
    dravik::UndoSwitches(path, {}, dravik::OpenSystemFile, options);
    for (int k = 0; k < 3; ++k) {
      if (switched[k] != kMissions) {
        std::fprintf(stderr, "batch %d switched %zu of %u missions\n", k, switched[k], kMissions);
        return 1;
      }
      wall[k].push_back(times[k].wall);
      cpu[k].push_back(times[k].cpu);
    }
  }
  std::printf("\n%8s | %10s %10s | %10s %10s %6s %6s | %10s %10s %6s %6s\n", "missions",
              "switch ms", "cpu ms", "undo ms", "cpu ms", "wall", "cpu", "redo ms", "cpu ms",
              "wall", "cpu");
  const double sw = Median(wall[0]), sc = Median(cpu[0]);
  const double uw = Median(wall[1]), uc = Median(cpu[1]);
  const double rw = Median(wall[2]), rc = Median(cpu[2]);
  std::printf("%8u | %10.1f %10.1f | %10.1f %10.1f %6.2f %6.2f | %10.1f %10.1f %6.2f %6.2f\n",
              kMissions, sw * 1e3, sc * 1e3, uw * 1e3, uc * 1e3, uw / sw, uc / sc, rw * 1e3,
              rc * 1e3, rw / sw, rc / sc);
  std::printf(
      "switch: Disable of every mission, the batch alone; undo: UndoSwitches of it; redo: "
      "RedoSwitches of that; medians of %d turns of the three. Target: undo and redo at most "
      "1.5x the switch, in wall and in processor time.\n",
      kRuns);
  std::filesystem::remove(path);
  return 0;
}

#ifndef _WIN32

struct Mapping {
  int fd = -1;
  std::uint8_t* bytes = nullptr;
  std::size_t length = 0;

  Mapping(const std::filesystem::path& path, bool writable) {
    fd = ::open(path.c_str(), writable ? O_RDWR : O_RDONLY);
    length = static_cast<std::size_t>(std::filesystem::file_size(path));
    void* at =
        ::mmap(nullptr, length, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    bytes = static_cast<std::uint8_t*>(at);
  }
  ~Mapping() {
    ::munmap(bytes, length);
    ::close(fd);
  }
  std::uint32_t Long(std::uint64_t at) const {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
  }
};

char Upper(std::uint8_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); }

std::string Field(const std::uint8_t* at, std::size_t max) {
  const std::size_t n = static_cast<std::size_t>(std::find(at, at + max, 0) - at);
  return dravik::SingleByteToUtf8({at, n});
}

// Floor (a): the same entries out of a mapping of the file, with nothing in between.
std::size_t FloorScan(const std::filesystem::path& path) {
  const Mapping map(path, false);
  const std::uint32_t directory = map.Long(16);
  const std::uint64_t count = (map.length - directory - 12) / 32;
  std::vector<dravik::MissionEntry> enabled, disabled;
  enabled.reserve(count);
  disabled.reserve(count);
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint8_t* e = map.bytes + directory + 32 * k;
    const std::size_t n = static_cast<std::size_t>(std::find(e + 16, e + 32, 0) - (e + 16));
    if (n < 3 || Upper(e[16 + n - 3]) != 'B' || Upper(e[16 + n - 2]) != 'M' ||
        Upper(e[16 + n - 1]) != 'S')
      continue;
    const std::uint32_t d = map.Long(directory + 32 * k + 4);
    const std::uint8_t* h = map.bytes + d;
    const bool on = Upper(h[0]) == 'B' && Upper(h[1]) == 'M' && Upper(h[2]) == 'S';
    const bool off = Upper(h[0]) == 'Q' && Upper(h[1]) == 'E' && Upper(h[2]) == 'L';
    if (!on && !off) continue;
    const std::uint8_t* mask = h + (on ? 122 : 126);
    (on ? enabled : disabled)
        .push_back({Field(e + 16, 16),
                    dravik::TypeMaskToDigits(static_cast<std::uint16_t>(mask[0] << 8 | mask[1])), d,
                    Field(h + 4, 118), k});
  }
  return enabled.size() + disabled.size();
}

// The patch bytes of every mission, in patch order, stored into a shared mapping.
void StorePatches(Mapping& map, const std::vector<std::uint32_t>& offsets, bool disabling) {
  const std::uint64_t from = disabling ? 122 : 126, to = disabling ? 126 : 122;
  for (const std::uint32_t d : offsets) {
    std::uint8_t* h = map.bytes + d;
    std::memcpy(h, disabling ? "Qel" : "BMS", 3);
    const std::uint8_t m0 = h[from], m1 = h[from + 1];
    h[from] = 0;
    h[from + 1] = 0;
    h[to] = m0;
    h[to + 1] = m1;
  }
}

// Floor (b): the stores, then one flush; once to disable, once to enable.
void FloorRoundTrip(const std::filesystem::path& path, const std::vector<std::uint32_t>& offsets) {
  Mapping map(path, true);
  for (const bool disabling : {true, false}) {
    StorePatches(map, offsets, disabling);
    ::msync(map.bytes, map.length, MS_SYNC);
  }
}

void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(fd);
  ::close(fd);
}

// The cheapest durable journal: written in one call, flushed, its name made
// durable; then dropped.
void WriteDurably(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::fprintf(stderr, "floor journal write failed\n");
  ::fsync(fd);
  ::close(fd);
  SyncFolder(file.parent_path());
}

void DropDurably(const std::filesystem::path& file) {
  ::unlink(file.c_str());
  SyncFolder(file.parent_path());
}

// Floor (c): floor (b) with the journal written before and dropped after each direction.
void FloorJournalled(const std::filesystem::path& path, const std::vector<std::uint32_t>& offsets,
                     const std::vector<std::uint8_t>& journal, const std::filesystem::path& file) {
  Mapping map(path, true);
  for (const bool disabling : {true, false}) {
    WriteDurably(file, journal);
    StorePatches(map, offsets, disabling);
    ::msync(map.bytes, map.length, MS_SYNC);
    DropDurably(file);
  }
}

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs body in a fresh child process; returns its seconds and peak KiB.
std::pair<double, long> InChild(const std::function<void()>& body) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {-1, -1};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    const long before = PeakKiB();
    const auto start = Clock::now();
    body();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long result[2] = {static_cast<long>(seconds * 1e6), PeakKiB() - before};
    if (::write(pipeEnds[1], result, sizeof result) != sizeof result) _exit(1);
    _exit(0);
  }
  ::close(pipeEnds[1]);
  long result[2] = {-1, -1};
  if (::read(pipeEnds[0], result, sizeof result) != sizeof result) result[0] = result[1] = -1;
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {static_cast<double>(result[0]) / 1e6, result[1]};
}

// An archive of 1 GiB whose directory starts at byte 20: one mission entry
// and 33 million empty ones, all in a sparse file.
void HugeDirectory(const std::filesystem::path& folder) {
  const auto path = folder / "huge-directory.pff";
  const std::uint64_t length = std::uint64_t{1} << 30;
  {
    std::vector<std::uint8_t> head(20 + 32, 0);
    head[16] = 20;                           // the directory offset
    const std::uint32_t mission = 1u << 29;  // a header inside the directory: refused
    for (int i = 0; i < 4; ++i) head[20 + 4 + i] = static_cast<std::uint8_t>(mission >> (8 * i));
    std::memcpy(&head[20 + 16], "ONE.BMS", 7);
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    if (fd < 0 || ::pwrite(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) ||
        ::pwrite(fd, "BMS", 3, mission) != 3 || ::ftruncate(fd, static_cast<off_t>(length)) != 0) {
      std::fprintf(stderr, "cannot make %s\n", path.c_str());
      return;
    }
    ::close(fd);
  }
  const auto [scanSeconds, scanKiB] = InChild([&] {
    dravik::MissionWorkspace workspace;
    NullWindow window;
    dravik::OpenPffAndGetFileDescription(path, workspace, window);
  });
  // The switch alone: the entry the scan would give, and one switch of it.
  dravik::MissionEntry entry{"ONE.BMS", "", 1u << 29, "", 0};
  dravik::FileIdentity identity;
  {
    dravik::ArchiveFile file(path, dravik::OpenMode::ReadOnly);
    identity = file.Identity();
  }
  const auto [switchSeconds, switchKiB] = InChild([&] {
    const dravik::SwitchTarget target{&entry, dravik::SwitchDirection::Disable};
    const dravik::SwitchReport report = dravik::SwitchMissions(path, identity, {&target, 1});
    if (report.refused.size() != 1) std::fprintf(stderr, "the switch was not refused\n");
  });
  std::printf(
      "\n1 GiB sparse archive, directory at byte 20 (%llu entries), each in a fresh process:\n",
      static_cast<unsigned long long>((length - 32) / 32));
  std::printf("  one scan (the list):  %8.2f s  peak +%6ld KiB\n", scanSeconds, scanKiB);
  std::printf("  one switch:           %8.2f s  peak +%6ld KiB\n", switchSeconds, switchKiB);
  std::printf("  target: the switch at most the scan's time and memory, both under 50 MiB peak\n");
  std::filesystem::remove(path);
}

#endif

}  // namespace

int main() {
  const auto folder = std::filesystem::temp_directory_path() / "dravik-core-bench";
  std::filesystem::create_directories(folder);
  // The switches' journal, kept out of the user's own state folder.
  const auto journalFolder = folder / "journal";
  std::filesystem::create_directories(journalFolder);
  const auto journal = dravik::OpenJournalFolder(journalFolder);
  dravik::SwitchOptions options;
  options.journal = journal;
  std::printf("%8s | %9s %9s %6s %8s | %10s %10s %9s %6s %8s\n", "missions", "scan ms", "floor a",
              "ratio", "ns/miss", "rt ms", "switch ms", "floor b", "ratio", "ns/miss");
  struct Journalled {
    std::uint32_t missions;
    double roundTrip, switches, floorB, floorC, floorScan, single, floorSingle, clicks;
  };
  std::vector<Journalled> journalled;
  for (const std::uint32_t missions : {4096u, 16384u, 32767u}) {
    const auto path = folder / ("bench-" + std::to_string(missions) + ".pff");
    dravik::bench::WriteMissionArchive(path, missions);
    dravik::MissionWorkspace workspace;
    workspace.archivePath = path;
    workspace.journal = journal;
    NullWindow window;
    dravik::OpenPffAndGetFileDescription(path, workspace, window);
    if (workspace.catalogue.EnabledCount() != missions) {
      std::fprintf(stderr, "scan listed %zu of %u missions\n", workspace.catalogue.EnabledCount(),
                   missions);
      return 1;
    }
    std::vector<std::uint32_t> offsets;
    for (const auto& e : workspace.catalogue.enabled) offsets.push_back(e.dataOffset);
    // The journal of one direction, byte for byte as long as the real one.
    auto JournalOf = [&](std::size_t count) {
      dravik::SwitchRecord record;
      record.archivePath = dravik::ArchiveKey(path);
      record.identity = workspace.catalogue.file;
      for (std::size_t i = 0; i < count; ++i) {
        const auto& e = workspace.catalogue.enabled[i];
        record.missions.push_back({e.dataOffset, e.directoryIndex, e.name, {}, {}});
      }
      return dravik::EncodeRecord(record);
    };
    const std::vector<std::uint8_t> journalBytes = JournalOf(offsets.size());
    const auto floorFile = folder / "floor.journal";

#ifndef _WIN32
    std::size_t sink = 0;
    const auto [scan, floorScan] =
        MedianOfBoth([&] { dravik::OpenPffAndGetFileDescription(path, workspace, window); },
                     [&] { sink += FloorScan(path); });
    if (sink % missions != 0) return 1;
    // The round trip as the window makes it: both switches and both rescans.
    const auto [roundTrip, floorRoundTrip] = MedianOfBoth(
        [&] {
          dravik::DisableAllOnList(workspace, window);
          dravik::EnableAllOnList(workspace, window);
        },
        [&] { FloorRoundTrip(path, offsets); });
    const auto [roundTripAgain, floorJournalled] = MedianOfBoth(
        [&] {
          dravik::DisableAllOnList(workspace, window);
          dravik::EnableAllOnList(workspace, window);
        },
        [&] { FloorJournalled(path, offsets, journalBytes, floorFile); });
    // One mission there and back, as two double-clicks make it (the batches alone).
    const std::vector<std::uint8_t> oneJournal = JournalOf(1);
    const std::vector<std::uint32_t> first(offsets.begin(), offsets.begin() + 1);
    const auto [single, floorSingle] = MedianOfBoth(
        [&] {
          for (const auto direction :
               {dravik::SwitchDirection::Disable, dravik::SwitchDirection::Enable}) {
            const dravik::SwitchTarget target{&workspace.catalogue.enabled[0], direction};
            dravik::SwitchMissions(path, workspace.catalogue.file, {&target, 1},
                                   dravik::OpenSystemFile, options);
          }
        },
        [&] { FloorJournalled(path, first, oneJournal, floorFile); });
    // The same two double-clicks as the window runs them: each its switch and its rescan.
    window.selected = 0;
    const double clicks = MedianOf([&] {
      dravik::DisableSelected(workspace, window);
      dravik::EnableSelected(workspace, window);
    });
    window.selected = -1;
#else
    const double scan =
        Seconds([&] { dravik::OpenPffAndGetFileDescription(path, workspace, window); });
    const double roundTrip = Seconds([&] {
      dravik::DisableAllOnList(workspace, window);
      dravik::EnableAllOnList(workspace, window);
    });
    const double floorScan = 0, floorRoundTrip = 0, floorJournalled = 0, single = 0,
                 floorSingle = 0, clicks = 0, roundTripAgain = roundTrip;
#endif
    if (workspace.catalogue.EnabledCount() != missions) {
      std::fprintf(stderr, "round trip left %zu of %u missions enabled\n",
                   workspace.catalogue.EnabledCount(), missions);
      return 1;
    }
    // The two batches alone, without the rescans.
    const double switches = MedianOf([&] {
      for (const auto direction :
           {dravik::SwitchDirection::Disable, dravik::SwitchDirection::Enable}) {
        std::vector<dravik::SwitchTarget> targets;
        for (const auto& e : workspace.catalogue.enabled) targets.push_back({&e, direction});
        dravik::SwitchMissions(path, workspace.catalogue.file, targets, dravik::OpenSystemFile,
                               options);
      }
    });

    std::printf("%8u | %9.2f %9.2f %6.2f %8.0f | %10.1f %10.1f %9.1f %6.2f %8.0f\n", missions,
                scan * 1e3, floorScan * 1e3, scan / floorScan, scan / missions * 1e9,
                roundTrip * 1e3, switches * 1e3, floorRoundTrip * 1e3, roundTrip / floorRoundTrip,
                roundTrip / missions * 1e9);
    journalled.push_back({missions, std::min(roundTrip, roundTripAgain), switches, floorRoundTrip,
                          floorJournalled, floorScan, single, floorSingle, clicks});
    std::filesystem::remove(path);
  }
  std::printf(
      "medians of %d runs, each figure taken in turns with its floor.\n"
      "scan: OpenPffAndGetFileDescription with a window that only counts lines; floor a: "
      "the same entries from a mapping. Target ratio at most 1.8.\n"
      "rt: Disable All on List then Enable All on List with their rescans; switch: the two "
      "batches alone; floor b: the same stores into a shared mapping, one flush each.\n"
      "Growth is linear when ns/miss stays flat from 4096 to 32767.\n",
      kRuns);
  std::printf("\n%8s | %9s %9s %9s %6s %6s | %10s %6s %6s\n", "missions", "rt ms", "floor c",
              "c + 2a", "ratio", "/ c", "switch ms", "/ c", "/ b");
  for (const Journalled& j : journalled) {
    const double floorTrip = j.floorC + 2 * j.floorScan;
    std::printf("%8u | %9.1f %9.1f %9.1f %6.2f %6.2f | %10.1f %6.2f %6.2f\n", j.missions,
                j.roundTrip * 1e3, j.floorC * 1e3, floorTrip * 1e3, j.roundTrip / floorTrip,
                j.roundTrip / j.floorC, j.switches * 1e3, j.switches / j.floorC,
                j.switches / j.floorB);
  }
  std::printf(
      "floor c: floor b with the same journal bytes written and made durable before, and the "
      "journal dropped after, each direction; c + 2a: floor c and the two rescans at floor a.\n"
      "Targets: rt at most 1.5x (c + 2a); the batches alone at most 1.5x floor c. The old "
      "figures, rt / c and switch / b, are printed beside for one release.\n");
  std::printf("\n%8s | %9s %9s %6s | %9s %9s %6s\n", "missions", "one ms", "floor c1", "ratio",
              "clicks ms", "c1 + 2a", "ratio");
  for (const Journalled& j : journalled) {
    const double floorClicks = j.floorSingle + 2 * j.floorScan;
    std::printf("%8u | %9.2f %9.2f %6.2f | %9.2f %9.2f %6.2f\n", j.missions, j.single * 1e3,
                j.floorSingle * 1e3, j.single / j.floorSingle, j.clicks * 1e3, floorClicks * 1e3,
                j.clicks / floorClicks);
  }
  std::printf(
      "one: a single mission disabled and enabled again (two double-clicks' batches, without "
      "their rescans); floor c1: floor c for that one mission.\n"
      "clicks: the same two double-clicks as the window runs them (Disable Selected, then "
      "Enable Selected), each with its rescan; c1 + 2a: floor c1 and two scans at floor a. "
      "Target clicks at most 1.5x (c1 + 2a).\n");
  if (UndoAgainstSwitch(folder, journal) != 0) return 1;
#ifndef _WIN32
  HugeDirectory(folder);
#endif
  return 0;
}
