// Times dravik-cli as whole processes against floors that are whole
// processes too (cli_floor, next to this program), on the same archives at
// 4096, 16384 and 32767 missions. Every process is started from a small
// process of this program (`--one`), which reports its wall time, its
// processor time and its peak memory (a child's peak counts the size of what
// it was started from). Each figure is timed in turns with its floor, kTurns
// times, and each turn gives a ratio:
//  - `list` against a process that maps the archive, walks its directory and
//    headers and prints the same lines (checked byte for byte);
//  - `disable --all` then `enable --all` against the crash-safe floor of the
//    same two passes: each a process that walks the archive, writes the
//    record and makes it durable, stores the same bytes into a mapping,
//    flushes, renames the record and makes its folder durable; and each
//    process's peak memory against its floor's;
//  - the same on the largest archive the format allows (32767 missions
//    128 KiB apart, a sparse file of about 4 GiB) against the floor that
//    reads each header alone;
//  - `apply` of a preset that switches half the missions against `disable
//    --all`, and the growth from 4096 to 32767 missions;
//  - `list --json` against `list`, in processor time and peak memory;
//  - the peak memory of a list and a switch of a 1 GiB archive of one mission;
//  - undo and redo against the disable --all they take back and make again.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench_archive.h"
#include "bench_common.h"
#include "bench_noise.h"
#include "bench_turns.h"
#include "catalogue/journal_store.h"
#include "testing/child_process.h"

namespace {

using dravik::bench::Median;
using dravik::bench::PrintTurnsRow;
using dravik::bench::Sample;
using dravik::bench::Turns;

namespace fs = std::filesystem;

const fs::path kCli = dravik::ThisProgramFolder() / dravik::Utf8Path(DRAVIK_CLI_FROM_BENCH);

std::vector<char> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Odd, so that the middle ratio is one that was measured.
constexpr int kTurns = 7;

fs::path self;        // this program, which runs one process when run with --one
fs::path floorTool;   // cli_floor, next to it
fs::path journalDir;  // where the tool keeps its journal, and the floor its own

struct Command {
  fs::path program;
  std::vector<std::string> args;
  std::size_t expected = 0;  // lines on stdout, or with --json "name" fields
};

// One run of a command straight from this process; it must succeed with
// expectedLines lines on stdout.
dravik::ChildResult Run(const Command& c) {
  const std::size_t expectedLines = c.expected;
  dravik::ChildResult r = dravik::RunChild(c.program, c.args);
  const auto lines = static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
  if (r.exitCode != 0 || lines != expectedLines) {
    std::fprintf(stderr, "%s %s: exit %d, %zu lines for %zu: %s\n",
                 dravik::PathText(c.program.filename()).c_str(), c.args[0].c_str(), r.exitCode,
                 lines, expectedLines, r.err.c_str());
    std::exit(1);
  }
  return r;
}

// Run as `cli_bench --one PROGRAM ARGS...`: the program once, and on stdout
// its wall time, processor time, peak memory, exit status, lines and "name"
// fields printed.
int RunOne(const std::vector<std::string>& args) {
  const dravik::ChildResult r = dravik::RunChild(
      dravik::Utf8Path(args[0]), std::vector<std::string>(args.begin() + 1, args.end()));
  std::size_t names = 0;
  for (auto at = r.out.find("\"name\": "); at != std::string::npos;
       at = r.out.find("\"name\": ", at + 1))
    ++names;
  std::printf("%.6f %.6f %llu %d %zu %zu\n", r.seconds, r.processorSeconds,
              static_cast<unsigned long long>(r.peakMemoryBytes), r.exitCode,
              static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), names);
  return 0;
}

struct OneRun {
  Sample times;
  double peakMiB = 0;
};

// The command run once through `--one`; it must succeed and print a line, or
// with --json a "name", for each of expected missions.
OneRun ThroughSmallProcess(const Command& c) {
  const std::size_t expected = c.expected;
  std::vector<std::string> all{"--one", dravik::PathText(c.program)};
  all.insert(all.end(), c.args.begin(), c.args.end());
  const dravik::ChildResult r = dravik::RunChild(self, all);
  OneRun one;
  unsigned long long peak = 0;
  int exit = -1;
  std::size_t lines = 0, names = 0;
  const bool json = std::find(c.args.begin(), c.args.end(), "--json") != c.args.end();
  if (r.exitCode != 0 ||
      std::sscanf(r.out.c_str(), "%lf %lf %llu %d %zu %zu", &one.times.wall, &one.times.cpu, &peak,
                  &exit, &lines, &names) != 6 ||
      exit != 0 || (json ? names : lines) != expected) {
    std::fprintf(stderr, "%s %s: exit %d, %zu lines, %zu names for %zu: %s\n",
                 dravik::PathText(c.program.filename()).c_str(), c.args[0].c_str(), exit, lines,
                 names, expected, r.err.c_str());
    std::exit(1);
  }
  one.peakMiB = static_cast<double>(peak) / (1024 * 1024);
  return one;
}

// Two sequences of processes timed in turns: a turn's time is the sum of its
// processes'; each process's peak memory is kept by its place in the sequence.
struct ProcessTurns {
  Turns times;
  std::vector<std::vector<double>> peaks, floorPeaks;  // [process][turn], MiB
};

enum class Compare { Outputs, No };

// With Compare::Outputs, first once straight from this process: each floor
// process must print what its match in the program printed.
ProcessTurns InTurns(const std::vector<Command>& program, const std::vector<Command>& floor,
                     Compare compare, int turns = kTurns,
                     const std::function<void()>& before = {}) {
  if (compare == Compare::Outputs) {
    std::vector<std::string> outputs;
    if (before) before();
    for (const Command& c : program) outputs.push_back(Run(c).out);
    if (before) before();
    for (std::size_t k = 0; k < floor.size(); ++k)
      if (Run(floor[k]).out != outputs[k]) {
        std::fprintf(
            stderr, "%s %s does not print what %s %s prints\n",
            dravik::PathText(floor[k].program.filename()).c_str(), floor[k].args[0].c_str(),
            dravik::PathText(program[k].program.filename()).c_str(), program[k].args[0].c_str());
        std::exit(1);
      }
  }
  ProcessTurns t;
  t.peaks.resize(program.size());
  t.floorPeaks.resize(floor.size());
  auto sequence = [&](const std::vector<Command>& commands,
                      std::vector<std::vector<double>>& peaks) {
    Sample sum;
    for (std::size_t k = 0; k < commands.size(); ++k) {
      const OneRun one = ThroughSmallProcess(commands[k]);
      sum.wall += one.times.wall;
      sum.cpu += one.times.cpu;
      peaks[k].push_back(one.peakMiB);
    }
    return sum;
  };
  for (int i = 0; i < turns; ++i) {
    if (before) before();
    t.times.program.push_back(sequence(program, t.peaks));
    if (before) before();
    t.times.floor.push_back(sequence(floor, t.floorPeaks));
  }
  return t;
}

// A process's peak memory against its floor's, medians of the turns: within
// the floor's plus allowanceMiB, or within times the floor's.
void PrintPeakRow(const std::string& label, unsigned missions, const std::vector<double>& peaks,
                  const std::vector<double>& floorPeaks, double allowanceMiB, double times = 0) {
  const double peak = Median(peaks), floor = Median(floorPeaks);
  char target[48];
  if (times > 0)
    std::snprintf(target, sizeof target, "%.1fx the floor's", times);
  else
    std::snprintf(target, sizeof target, "floor + %.0f MiB", allowanceMiB);
  const bool ok = times > 0 ? peak <= times * floor : peak <= floor + allowanceMiB;
  std::printf("%-34s %8u | %9.1f %9.1f MiB peak, %+6.1f MiB, %5.2fx | target %s %s\n",
              label.c_str(), missions, peak, floor, peak - floor, peak / floor, target,
              ok ? "ok" : "MISSED");
}

struct Figures {
  std::uint32_t missions;
  ProcessTurns list, bothWays, apply, json;
};

Figures Measure(const fs::path& folder, std::uint32_t missions) {
  const fs::path archive = folder / ("bench-" + std::to_string(missions) + ".pff");
  dravik::bench::WriteMissionArchive(archive, missions);
  const std::vector<char> allEnabled = ReadAll(archive);
  const std::string path = dravik::PathText(archive);
  const std::string journal = dravik::PathText(journalDir);

  // Every other mission stays enabled: apply disables the rest.
  const fs::path preset = folder / "half.txt";
  {
    std::ofstream out(preset, std::ios::binary);
    for (std::uint32_t k = 0; k < missions; k += 2) out << "MP" << k << ".BMS\n";
  }
  const std::uint32_t half = missions / 2;

  Figures f{};
  f.missions = missions;
  f.list = InTurns({{kCli, {"list", path}, missions}}, {{floorTool, {"list", path}, missions}},
                   Compare::Outputs);
  f.json = InTurns({{kCli, {"list", path, "--json"}, missions}}, {{kCli, {"list", path}, missions}},
                   Compare::No);
  // Both ways leave the archive as they found it: all enabled. Once with
  // every line, to check that the floor finds the missions the tool finds;
  // then as a host runs it, with --quiet.
  InTurns(
      {{kCli, {"disable", path, "--all"}, missions}, {kCli, {"enable", path, "--all"}, missions}},
      {{floorTool, {"disable", path, journal}, missions},
       {floorTool, {"enable", path, journal}, missions}},
      Compare::Outputs, 0);
  f.bothWays = InTurns({{kCli, {"disable", path, "--all", "--quiet"}, 1},
                        {kCli, {"enable", path, "--all", "--quiet"}, 1}},
                       {{floorTool, {"disable", path, journal, "--quiet"}, 1},
                        {floorTool, {"enable", path, journal, "--quiet"}, 1}},
                       Compare::Outputs);
  if (ReadAll(archive) != allEnabled) {
    std::fprintf(stderr, "disable --all then enable --all changed the archive\n");
    std::exit(1);
  }
  auto restore = [&] { WriteAll(archive, allEnabled); };
  f.apply = InTurns({{kCli, {"apply", path, dravik::PathText(preset)}, half}},
                    {{kCli, {"disable", path, "--all"}, missions}}, Compare::No, kTurns, restore);
  fs::remove(archive);
  fs::remove(preset);
  return f;
}

// The largest archive the format allows: its two switches against the floor
// that reads each header alone.
ProcessTurns Largest(const fs::path& folder) {
  constexpr std::uint32_t kMissions = 32767;
  const fs::path archive = folder / "largest.pff";
  dravik::bench::WriteSparseArchive(archive, kMissions, 128 * 1024);
  const std::string path = dravik::PathText(archive);
  const std::string journal = dravik::PathText(journalDir);
  ProcessTurns t =
      InTurns({{kCli, {"disable", path, "--all", "--quiet"}, 1},
               {kCli, {"enable", path, "--all", "--quiet"}, 1}},
              {{floorTool, {"disable", path, journal, "--headers-alone", "--quiet"}, 1},
               {floorTool, {"enable", path, journal, "--headers-alone", "--quiet"}, 1}},
              Compare::Outputs, 5);
  fs::remove(archive);
  return t;
}

// A list and a switch of a 1 GiB sparse archive whose directory starts at
// byte 20 (one mission, its header inside the directory: refused), each a
// fresh process of the tool; their peak resident memory.
std::string HugeArchive(const fs::path& folder) {
  const fs::path archive = folder / "huge-directory.pff";
  {
    std::vector<char> head(20 + 32, 0);
    head[16] = 20;
    const std::uint32_t mission = 1u << 29;
    for (int i = 0; i < 4; ++i) head[20 + 4 + i] = static_cast<char>(mission >> (8 * i));
    std::copy_n("ONE.BMS", 7, head.begin() + 20 + 16);
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    out.seekp(mission);
    out.write("BMS", 3);
  }
  fs::resize_file(archive, std::uintmax_t{1} << 30);
  const std::string path = dravik::PathText(archive);
  std::string out =
      "\n1 GiB sparse archive of one mission, directory at byte 20, each a fresh process:\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, std::vector<std::string>{"list", path},
        std::vector<std::string>{"disable", path, "ONE.BMS"}}) {
    const dravik::ChildResult r = dravik::RunChild(kCli, args);
    const double mib = static_cast<double>(r.peakMemoryBytes) / (1024 * 1024);
    char line[200];
    std::snprintf(line, sizeof line,
                  "  dravik-cli %-9s %8.2f s  cpu %6.2f s  exit %d  peak %6.1f MiB  %s\n",
                  args[0].c_str(), r.seconds, r.processorSeconds, r.exitCode, mib,
                  r.peakMemoryBytes == 0 ? "(unknown)"
                  : mib < 50             ? "under 50 MiB"
                                         : "ABOVE 50 MiB");
    out += line;
  }
  fs::remove(archive);
  return out;
}

// disable --all, the undo that takes it back and the redo that makes it
// again, each a fresh process, in turns; undo and redo at most 1.5x.
void UndoAgainstSwitch(const fs::path& folder) {
  constexpr std::uint32_t kMissions = 32767;
  const fs::path archive = folder / "bench-undo.pff";
  dravik::bench::WriteMissionArchive(archive, kMissions);
  const std::string path = dravik::PathText(archive);
  const Command disable{kCli, {"disable", path, "--all"}, kMissions},
      undo{kCli, {"undo", path}, kMissions}, redo{kCli, {"redo", path}, kMissions};
  Turns undone, redone;
  for (int i = 0; i < kTurns; ++i) {
    const Sample switched = ThroughSmallProcess(disable).times;
    undone.program.push_back(ThroughSmallProcess(undo).times);
    redone.program.push_back(ThroughSmallProcess(redo).times);
    undone.floor.push_back(switched);
    redone.floor.push_back(switched);
    Run(undo);
  }
  fs::remove(archive);
  std::printf("\n");
  PrintTurnsRow("undo, against disable --all", kMissions, undone, 1.5);
  PrintTurnsRow("redo, against disable --all", kMissions, redone, 1.5);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--one")
    return RunOne(std::vector<std::string>(argv + 2, argv + argc));
#ifdef _WIN32
  std::fprintf(stderr, "cli_bench: the floors are POSIX programs\n");
  return 2;
#else
  self = dravik::ThisProgramFolder() / fs::path(argv[0]).filename();
  floorTool = dravik::ThisProgramFolder() / "cli_floor";
  const fs::path folder = fs::temp_directory_path() / "dravik-cli-bench";
  fs::create_directories(folder);
  // The tool's journal and undo records go to the bench's folder, not the user's.
  ::setenv("XDG_STATE_HOME", dravik::PathText(folder / "state").c_str(), 1);
  journalDir = dravik::DefaultJournalFolder();
  fs::create_directories(journalDir);
  dravik::bench::PrintMachineNoise(folder);

  // First, while this program is small: a child's peak counts what it was forked from.
  const std::string huge = HugeArchive(folder);

  std::vector<double> starts;
  for (int i = 0; i < kTurns; ++i)
    starts.push_back(ThroughSmallProcess({kCli, {"--version"}, 1}).times.wall);
  const double start = Median(starts);
  std::printf("process start (dravik-cli --version): %.2f ms\n\n", start * 1e3);

  std::vector<Figures> all;
  for (const std::uint32_t missions : {4096u, 16384u, 32767u})
    all.push_back(Measure(folder, missions));
  const ProcessTurns largest = Largest(folder);

  dravik::bench::PrintTurnsHeader(kTurns);
  for (const Figures& f : all) {
    PrintTurnsRow("list, against cli_floor list", f.missions, f.list.times, 1.3);
    PrintTurnsRow("disable+enable --all, against floor", f.missions, f.bothWays.times, 1.5);
    PrintPeakRow("  disable --all, peak memory", f.missions, f.bothWays.peaks[0],
                 f.bothWays.floorPeaks[0], 8);
    PrintPeakRow("  enable --all, peak memory", f.missions, f.bothWays.peaks[1],
                 f.bothWays.floorPeaks[1], 8);
    PrintTurnsRow("apply (half), against disable --all", f.missions, f.apply.times, 1.5);
    PrintTurnsRow("list --json, against list", f.missions, f.json.times, 2);
    PrintPeakRow("  list --json, peak memory", f.missions, f.json.peaks[0], f.json.floorPeaks[0], 0,
                 2);
  }
  PrintTurnsRow("largest: disable+enable --all", 32767, largest.times, 1.5);
  PrintPeakRow("  disable --all, peak memory", 32767, largest.peaks[0], largest.floorPeaks[0], 8);
  PrintPeakRow("  enable --all, peak memory", 32767, largest.peaks[1], largest.floorPeaks[1], 8);

  // Growth beyond the fixed start-up cost, per mission, 32767 against 4096.
  const Figures& small = all.front();
  const Figures& large = all.back();
  auto perMission = [&](const ProcessTurns& t, std::uint32_t n) {
    return std::max(t.times.Wall().median - start, 0.0) / n;
  };
  const double listGrowth = perMission(large.list, 32767) / perMission(small.list, 4096);
  const double applyGrowth = perMission(large.apply, 32767) / perMission(small.apply, 4096);
  std::printf(
      "list: against a process that maps the archive and prints the same lines.\n"
      "disable+enable --all (--quiet), two processes, against the crash-safe floor: cli_floor "
      "disable, then enable, each walking the archive, writing the record durably (file, "
      "folder), storing the same bytes, flushing (msync, fsync), renaming the record and "
      "making the folder durable; peak: each process's largest resident size against its "
      "floor's.\n"
      "largest: 32767 missions 128 KiB apart in a sparse file of about 4 GiB; the floor reads "
      "the directory in one call and each header alone, without read-ahead, and writes each "
      "header's seven bytes alone (three calls).\n"
      "apply: a preset that disables half the missions; list --json: its memory at most twice "
      "list's.\n"
      "growth from 4096 to 32767 missions, time per mission beyond process start, large / "
      "small: list %.2f %s, apply %.2f %s (target 1.50)\n",
      listGrowth, listGrowth <= 1.5 ? "ok" : "MISSED", applyGrowth,
      applyGrowth <= 1.5 ? "ok" : "MISSED");
  std::printf("%s", huge.c_str());
  UndoAgainstSwitch(folder);
  fs::remove_all(folder);
  return 0;
#endif
}
