// The archive scan and the switches against their floors, on the same files
// at 4096, 16384 and 32767 missions, each figure timed in turns with its
// floor (the program's run, then the floor's, kTurns times), in wall and in
// processor time, the ratio taken turn by turn:
//  (a) the scan against mapping the file and filling the same entries and
//      composing the same list lines, with nothing in between;
//  (c) the two batches of a Disable All and an Enable All against the same
//      crash-safe work done directly: the record composed and made durable,
//      the same stores into a shared mapping, flushed, the record kept by
//      rename, with the program's five flushes; the window's round trip
//      against (c) with a scan at (a) after each batch; the same for one
//      mission (a double-click's batch).
// Then undo and redo against the switch, and one switch on a 1 GiB sparse
// archive whose directory starts at byte 20, against one scan of it: time
// and peak memory, each in a fresh process.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "bench_archive.h"
#include "bench_common.h"
#include "bench_noise.h"
#include "bench_turns.h"
#include "catalogue/archive_scan.h"
#include "catalogue/mission_switch.h"
#include "catalogue/switch_record.h"
#include "catalogue/switch_undo.h"
#include "catalogue/window_commands.h"
#include "scan_floor.h"

namespace {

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

// Odd, so that the middle ratio is one that was measured.
constexpr int kTurns = 7;

// A batch of every mission and the undo and redo that take it back and make
// it again, in turns: undo and redo at most 1.5x the switch.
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
  dravik::bench::Turns undo, redo;
  for (int i = 0; i < kTurns; ++i) {
    std::size_t switched[3] = {};
    const dravik::bench::Sample times[3] = {
        dravik::bench::Timed([&] {
          switched[0] = dravik::SwitchMissions(path, workspace.catalogue.file, targets,
                                               dravik::OpenSystemFile, options)
                            .switched.size();
        }),
        dravik::bench::Timed([&] {
          switched[1] =
              dravik::UndoSwitches(path, {}, dravik::OpenSystemFile, options).switched.size();
        }),
        dravik::bench::Timed([&] {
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
    }
    undo.program.push_back(times[1]);
    undo.floor.push_back(times[0]);
    redo.program.push_back(times[2]);
    redo.floor.push_back(times[0]);
  }
  std::printf("\n");
  dravik::bench::PrintTurnsRow("undo, against the switch", kMissions, undo, 1.5);
  dravik::bench::PrintTurnsRow("redo, against the switch", kMissions, redo, 1.5);
  std::printf(
      "switch: Disable of every mission, the batch alone; undo: UndoSwitches of it; redo: "
      "RedoSwitches of that; %d turns of the three.\n",
      kTurns);
  std::filesystem::remove(path);
  return 0;
}

#ifndef _WIN32

void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) std::fprintf(stderr, "floor: cannot sync %s\n", folder.c_str());
  if (fd >= 0) ::close(fd);
}

void Le(std::uint8_t*& at, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) *at++ = static_cast<std::uint8_t>(v >> (8 * i));
}

// The record's checksum, the same sum over the same bytes as the switch's.
std::uint64_t Checksum(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ size;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    h = (h ^ word) * 0x100000001b3ull;
    h ^= h >> 29;
  }
  for (; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// Whether the floors flush the archive with fsync after msync, as the
// program's flush does. On Linux msync(MS_SYNC) already writes the pages as
// fdatasync would, so the fsync adds only the file's times; should the
// program drop it there, so must the floors (here and in cli_floor).
constexpr bool kFsyncAfterMsync = true;

std::vector<char> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry of the list, into targets' room.
const std::vector<const dravik::MissionEntry*>& Targets(
    const std::vector<dravik::MissionEntry>& list,
    std::vector<const dravik::MissionEntry*>& targets) {
  targets.clear();
  for (const dravik::MissionEntry& e : list) targets.push_back(&e);
  return targets;
}

// Floor (c), one crash-safe batch with nothing in between: the archive
// opened, locked and mapped; the record of every target (offset, index,
// name, its seven bytes before and after) composed in one buffer, written
// under its pending name and made durable, file then folder (two flushes);
// the same stores into the mapping, flushed (msync, then fsync for the
// file's own data, as the program's flush does: two more); the record
// renamed to its kept name and the folder made durable (the fifth). A torn
// record is told by its checksum, so it needs no name of its own for a part.
struct FloorBatch {
  std::filesystem::path folder;      // where the record goes
  std::string key;                   // the archive's path, as the record names it
  std::vector<std::uint8_t> record;  // its room, sized once and used again

  void Run(const std::filesystem::path& path,
           const std::vector<const dravik::MissionEntry*>& targets, bool disabling) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat status {};
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || ::fstat(fd, &status) != 0 || ::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      std::fprintf(stderr, "floor: cannot open and lock %s\n", path.c_str());
      if (fd >= 0) ::close(fd);
      return;
    }
    const auto length = static_cast<std::size_t>(status.st_size);
    void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
      ::close(fd);
      return;
    }
    auto* bytes = static_cast<std::uint8_t*>(mapped);

    std::size_t room = 24 + 33 + key.size() + 4;
    for (const dravik::MissionEntry* e : targets) room += 32 + e->name.size();
    if (record.size() < room) record.resize(room);
    std::uint8_t* at = record.data() + 24;
    *at++ = 0;
    Le(at, static_cast<std::uint64_t>(status.st_dev), 8);
    Le(at, static_cast<std::uint64_t>(status.st_ino), 8);
    Le(at, length, 8);
    Le(at, key.size(), 4);
    std::memcpy(at, key.data(), key.size());
    at += key.size();
    Le(at, targets.size(), 4);
    const std::size_t from = disabling ? 122 : 126, to = disabling ? 126 : 122;
    // Each header is a miss of the cache: asked for some targets ahead, the
    // misses overlap instead of following one another.
    constexpr std::size_t kAhead = 16;
    auto prefetch = [&](std::size_t i) {
      if (i + kAhead >= targets.size()) return;
      const std::uint8_t* h = bytes + targets[i + kAhead]->dataOffset;
      __builtin_prefetch(h);
      __builtin_prefetch(h + 122);
    };
    for (std::size_t i = 0; i < targets.size(); ++i) {
      prefetch(i);
      const dravik::MissionEntry* e = targets[i];
      Le(at, e->dataOffset, 8);
      Le(at, e->directoryIndex, 8);
      Le(at, e->name.size(), 2);
      std::memcpy(at, e->name.data(), e->name.size());
      at += e->name.size();
      const std::uint8_t* h = bytes + e->dataOffset;
      const std::uint8_t before[7] = {h[0], h[1], h[2], h[122], h[123], h[126], h[127]};
      std::memcpy(at, before, 7);
      std::memcpy(at + 7, disabling ? "Qel" : "BMS", 3);
      at[7 + 3 + (to - 122) / 2] = h[from];
      at[7 + 4 + (to - 122) / 2] = h[from + 1];
      at[7 + 3 + (from - 122) / 2] = 0;
      at[7 + 4 + (from - 122) / 2] = 0;
      at += 14;
    }
    const std::size_t body = static_cast<std::size_t>(at - record.data()) - 24;
    std::memcpy(record.data(), "DRAVIKJ\1", 8);
    std::uint8_t* preamble = record.data() + 8;
    Le(preamble, body, 8);
    Le(preamble, Checksum(record.data() + 24, body), 8);

    const std::filesystem::path pending = folder / "floor.pending", kept = folder / "floor.undo";
    const int journal = ::open(pending.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (journal < 0 ||
        ::write(journal, record.data(), 24 + body) != static_cast<ssize_t>(24 + body) ||
        ::fsync(journal) != 0)
      std::fprintf(stderr, "floor: cannot write its record\n");
    if (journal >= 0) ::close(journal);
    SyncFolder(folder);

    // The stores in the switch's order within a header: magic, then the masks.
    for (std::size_t i = 0; i < targets.size(); ++i) {
      prefetch(i);
      std::uint8_t* h = bytes + targets[i]->dataOffset;
      std::memcpy(h, disabling ? "Qel" : "BMS", 3);
      const std::uint8_t m0 = h[from], m1 = h[from + 1];
      h[from] = 0;
      h[from + 1] = 0;
      h[to] = m0;
      h[to + 1] = m1;
    }
    if (::msync(bytes, length, MS_SYNC) != 0 || (kFsyncAfterMsync && ::fsync(fd) != 0))
      std::fprintf(stderr, "floor: cannot flush %s\n", path.c_str());
    ::munmap(bytes, length);
    ::close(fd);
    if (::rename(pending.c_str(), kept.c_str()) != 0)
      std::fprintf(stderr, "floor: cannot keep its record\n");
    SyncFolder(folder);
  }
};

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct InChildResult {
  dravik::bench::Sample times;
  long peakKiB = -1;
};

// Runs body in a fresh child process; returns its wall and processor time and peak KiB.
InChildResult InChild(const std::function<void()>& body) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    const long before = PeakKiB();
    const dravik::bench::Sample s = dravik::bench::Timed(body);
    const long result[3] = {static_cast<long>(s.wall * 1e6), static_cast<long>(s.cpu * 1e6),
                            PeakKiB() - before};
    if (::write(pipeEnds[1], result, sizeof result) != sizeof result) _exit(1);
    _exit(0);
  }
  ::close(pipeEnds[1]);
  long result[3] = {-1, -1, -1};
  if (::read(pipeEnds[0], result, sizeof result) != sizeof result) result[0] = result[2] = -1;
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {{static_cast<double>(result[0]) / 1e6, static_cast<double>(result[1]) / 1e6}, result[2]};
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
  const InChildResult scan = InChild([&] {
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
  const InChildResult one = InChild([&] {
    const dravik::SwitchTarget target{&entry, dravik::SwitchDirection::Disable};
    const dravik::SwitchReport report = dravik::SwitchMissions(path, identity, {&target, 1});
    if (report.refused.size() != 1) std::fprintf(stderr, "the switch was not refused\n");
  });
  std::printf(
      "\n1 GiB sparse archive, directory at byte 20 (%llu entries), each in a fresh process:\n",
      static_cast<unsigned long long>((length - 32) / 32));
  std::printf("  one scan (the list):  %8.2f s  cpu %8.2f s  peak +%6ld KiB\n", scan.times.wall,
              scan.times.cpu, scan.peakKiB);
  std::printf("  one switch:           %8.2f s  cpu %8.2f s  peak +%6ld KiB\n", one.times.wall,
              one.times.cpu, one.peakKiB);
  std::printf("  target: the switch at most the scan's time and memory, both under 50 MiB peak\n");
  std::filesystem::remove(path);
}

#endif

}  // namespace

int main() {
  const auto folder = std::filesystem::temp_directory_path() / "dravik-core-bench";
  std::filesystem::create_directories(folder);
  dravik::bench::PrintMachineNoise(folder);
  // The switches' journal, kept out of the user's own state folder.
  const auto journalFolder = folder / "journal";
  std::filesystem::create_directories(journalFolder);
  const auto journal = dravik::OpenJournalFolder(journalFolder);
  dravik::SwitchOptions options;
  options.journal = journal;
  // As the classic window and the tool's --quiet ask for them: counted, not
  // listed (the browser's batches, which list them, are browser_bench's).
  options.listSwitched = false;
  // The floor's records beside the program's, on the same disk.
  const auto floorFolder = folder / "floor-journal";
  std::filesystem::create_directories(floorFolder);
  using dravik::bench::InTurns;
  using dravik::bench::PrintTurnsRow;
  using dravik::bench::Timed;
  dravik::bench::PrintTurnsHeader(kTurns);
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
#ifndef _WIN32
    dravik::bench::ScanFloor scanFloor;
    FloorBatch floorBatch{floorFolder, dravik::ArchiveKey(path), {}};
    // Every mission, by the entries a scan gave; the same for both sides.
    const std::vector<dravik::MissionEntry> entries = workspace.catalogue.enabled;
    std::vector<dravik::SwitchTarget> disableAll, enableAll;
    for (const auto& e : entries) {
      disableAll.push_back({&e, dravik::SwitchDirection::Disable});
      enableAll.push_back({&e, dravik::SwitchDirection::Enable});
    }
    std::vector<const dravik::MissionEntry*> all;
    for (const auto& e : entries) all.push_back(&e);
    auto listed = [&](std::size_t count) {
      if (count != missions) {
        std::fprintf(stderr, "%zu of %u missions\n", count, missions);
        std::exit(1);
      }
    };

    // Once: floor (c) leaves the bytes the program's batch leaves, both ways.
    {
      const std::vector<char> original = ReadAll(path);
      dravik::SwitchMissions(path, workspace.catalogue.file, disableAll, dravik::OpenSystemFile,
                             options);
      const std::vector<char> byProgram = ReadAll(path);
      dravik::SwitchMissions(path, workspace.catalogue.file, enableAll, dravik::OpenSystemFile,
                             options);
      floorBatch.Run(path, all, true);
      const std::vector<char> byFloor = ReadAll(path);
      floorBatch.Run(path, all, false);
      if (byProgram == original || byFloor != byProgram || ReadAll(path) != original) {
        std::fprintf(stderr, "floor c does not leave the bytes the program's batch leaves\n");
        return 1;
      }
    }
    const auto scan = InTurns(
        kTurns,
        [&] {
          return Timed([&] { dravik::OpenPffAndGetFileDescription(path, workspace, window); });
        },
        [&] { return Timed([&] { listed(scanFloor.Scan(path)); }); });
    listed(workspace.catalogue.EnabledCount());
    PrintTurnsRow("scan, against floor a", missions, scan, 1.8);

    // Both batches alone, as the tool and the window make them, against (c) twice.
    const auto batches = InTurns(
        kTurns,
        [&] {
          return Timed([&] {
            for (const auto* targets : {&disableAll, &enableAll})
              listed(dravik::SwitchMissions(path, workspace.catalogue.file, *targets,
                                            dravik::OpenSystemFile, options)
                         .counts.Total());
          });
        },
        [&] {
          return Timed([&] {
            floorBatch.Run(path, all, true);
            floorBatch.Run(path, all, false);
          });
        });
    PrintTurnsRow("two batches, against c", missions, batches, 1.3);

    // The round trip as the window makes it: each batch and its rescan.
    std::vector<const dravik::MissionEntry*> floorTargets;
    listed(scanFloor.Scan(path));
    const auto roundTrip = InTurns(
        kTurns,
        [&] {
          return Timed([&] {
            dravik::DisableAllOnList(workspace, window);
            dravik::EnableAllOnList(workspace, window);
          });
        },
        [&] {
          return Timed([&] {
            // Each batch's targets from the last scan's list, as the window takes them.
            floorBatch.Run(path, Targets(scanFloor.enabled, floorTargets), true);
            scanFloor.Scan(path);
            floorBatch.Run(path, Targets(scanFloor.disabled, floorTargets), false);
            listed(scanFloor.Scan(path));
          });
        });
    listed(workspace.catalogue.EnabledCount());
    PrintTurnsRow("round trip, against c + 2a", missions, roundTrip, 1.3);

    // One mission there and back: two double-clicks' batches, then as the
    // window runs them, each with its rescan.
    const std::vector<const dravik::MissionEntry*> first(all.begin(), all.begin() + 1);
    const auto one = InTurns(
        kTurns,
        [&] {
          return Timed([&] {
            for (const auto direction :
                 {dravik::SwitchDirection::Disable, dravik::SwitchDirection::Enable}) {
              const dravik::SwitchTarget target{&entries[0], direction};
              dravik::SwitchMissions(path, workspace.catalogue.file, {&target, 1},
                                     dravik::OpenSystemFile, options);
            }
          });
        },
        [&] {
          return Timed([&] {
            floorBatch.Run(path, first, true);
            floorBatch.Run(path, first, false);
          });
        });
    PrintTurnsRow("one mission's two batches, c1", missions, one, 1.5);
    window.selected = 0;
    const auto clicks = InTurns(
        kTurns,
        [&] {
          return Timed([&] {
            dravik::DisableSelected(workspace, window);
            dravik::EnableSelected(workspace, window);
          });
        },
        [&] {
          return Timed([&] {
            floorBatch.Run(path, first, true);
            scanFloor.Scan(path);
            floorBatch.Run(path, first, false);
            listed(scanFloor.Scan(path));
          });
        });
    window.selected = -1;
    listed(workspace.catalogue.EnabledCount());
    PrintTurnsRow("two double-clicks, c1 + 2a", missions, clicks, 1.5);
#else
    (void)options;
#endif
    std::filesystem::remove(path);
  }
  std::printf(
      "scan: OpenPffAndGetFileDescription with a window that only counts lines; floor a: the "
      "same entries and list lines from a mapping, the last scan's strings used again.\n"
      "two batches: SwitchMissions of every mission, disable then enable, the batches alone; "
      "floor c: each batch opened, locked and mapped, its record composed, written and made "
      "durable (file, folder), the same stores flushed (msync, fsync), the record renamed to "
      "its kept name and the folder made durable: the program's five flushes.\n"
      "round trip: Disable All on List then Enable All on List, each with its rescan; floor: "
      "c with a scan at floor a after each batch.\n"
      "one mission: two double-clicks' batches alone against c for that mission (c1); "
      "double-clicks: Disable Selected then Enable Selected with their rescans, against c1 "
      "with a scan at floor a after each.\n");
  if (UndoAgainstSwitch(folder, journal) != 0) return 1;
#ifndef _WIN32
  HugeDirectory(folder);
#endif
  std::filesystem::remove_all(folder);
  return 0;
}
