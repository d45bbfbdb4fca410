// Times dravik-cli as whole processes against floors that are whole
// processes too (cli_floor, next to this program), on the same archives at
// 4096, 16384 and 32767 missions, medians of five runs taken in turns:
//  - `list` against a process that maps the archive, walks its directory and
//    headers and prints the same lines (checked byte for byte); the old
//    floors, the core's scan as a process of this program and the scan timed
//    here plus `dravik-cli --version`, are printed beside for one release;
//  - `disable --all` then `enable --all` against the crash-safe floor of the
//    same two passes: each a process that walks the archive, writes the
//    journal and makes it durable, stores the same bytes into a mapping,
//    flushes once, renames the journal and makes its folder durable;
//  - `apply` of a preset that switches half the missions against `disable
//    --all`, and the growth from 4096 to 32767 missions;
//  - the processor time and peak memory of `list --json` against `list`, its
//    floor, each started from a small process of this program, in turns;
//  - the peak memory of a list and a switch of a 1 GiB archive of one mission.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "bench_archive.h"
#include "bench_common.h"
#include "catalogue/archive_scan.h"
#include "catalogue/journal_store.h"
#include "testing/child_process.h"

namespace {

using dravik::bench::Median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kCli = dravik::ThisProgramFolder() / dravik::Utf8Path(DRAVIK_CLI_FROM_BENCH);

std::vector<char> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

constexpr int kRuns = 5;

// One run of program; it must succeed with expectedLines lines on stdout.
dravik::ChildResult Run(const fs::path& program, const std::vector<std::string>& args,
                        std::size_t expectedLines) {
  dravik::ChildResult r = dravik::RunChild(program, args);
  const auto lines = static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
  if (r.exitCode != 0 || lines != expectedLines) {
    std::fprintf(stderr, "%s %s: exit %d, %zu lines for %zu: %s\n",
                 dravik::PathText(program.filename()).c_str(), args[0].c_str(), r.exitCode, lines,
                 expectedLines, r.err.c_str());
    std::exit(1);
  }
  return r;
}

// The median of runs, each after prepare (not timed).
double MedianRun(const std::vector<std::string>& args, const std::function<void()>& prepare,
                 std::size_t expectedLines, const fs::path& program = kCli) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    prepare();
    times.push_back(Run(program, args, expectedLines).seconds);
  }
  return Median(times);
}

double MedianSeconds(const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    body();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return Median(times);
}

// The medians of two sequences of processes, the whole of each in turns; a
// sequence's time is the sum of its processes'. In the first turn, each
// process of the second must print what its match in the first printed.
std::pair<double, double> MedianOfBoth(
    const std::vector<std::pair<fs::path, std::vector<std::string>>>& first,
    const std::vector<std::pair<fs::path, std::vector<std::string>>>& second,
    std::size_t expectedLines) {
  std::vector<double> a, b;
  for (int i = 0; i < kRuns; ++i) {
    double ta = 0, tb = 0;
    std::vector<std::string> outputs;
    for (const auto& [program, args] : first) {
      dravik::ChildResult r = Run(program, args, expectedLines);
      ta += r.seconds;
      outputs.push_back(std::move(r.out));
    }
    for (std::size_t k = 0; k < second.size(); ++k) {
      const dravik::ChildResult r = Run(second[k].first, second[k].second, expectedLines);
      tb += r.seconds;
      if (i == 0 && r.out != outputs[k]) {
        std::fprintf(stderr, "the floor of %s does not print what the tool prints\n",
                     first[k].second[0].c_str());
        std::exit(1);
      }
    }
    a.push_back(ta);
    b.push_back(tb);
  }
  return {Median(a), Median(b)};
}

struct Figures {
  std::uint32_t missions;
  double scan, scanProcess, list, listFloor, apply, disableAll, bothWays, bothWaysFloor;
  double listProcessor, jsonProcessor, listPeak, jsonPeak;  // seconds, MiB
};

fs::path self;        // this program, which scans once when run with --scan-only
fs::path floorTool;   // cli_floor, next to it
fs::path journalDir;  // where the tool keeps its journal, and the floor its own

// A process that starts, scans with the core and ends: the old floor of a list.
int ScanOnly(const fs::path& archive, std::uint32_t missions) {
  dravik::MissionWorkspace workspace;
  dravik::bench::QuietWindow window;
  dravik::OpenPffAndGetFileDescription(archive, workspace, window);
  if (workspace.catalogue.EnabledCount() != missions) return 1;
  std::printf("%u\n", missions);
  return 0;
}

// Run as `cli_bench --one ARGS...`: the tool once, and on stdout its
// processor time, peak memory, exit status, lines and "name" fields printed.
// A small process to start it from: a child's peak counts its parent's size.
int RunOne(const std::vector<std::string>& args) {
  const dravik::ChildResult r = dravik::RunChild(kCli, args);
  std::size_t names = 0;
  for (auto at = r.out.find("\"name\": "); at != std::string::npos;
       at = r.out.find("\"name\": ", at + 1))
    ++names;
  std::printf("%.6f %llu %d %zu %zu\n", r.processorSeconds,
              static_cast<unsigned long long>(r.peakMemoryBytes), r.exitCode,
              static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), names);
  return 0;
}

struct OneRun {
  double processor = 0, peakMiB = 0;
};

// The tool run once through `--one`; it must succeed and print a line, or
// with --json a "name", for each of expected missions.
OneRun ThroughSmallProcess(const std::vector<std::string>& args, std::size_t expected) {
  std::vector<std::string> all{"--one"};
  all.insert(all.end(), args.begin(), args.end());
  const dravik::ChildResult r = dravik::RunChild(self, all);
  double processor = 0;
  unsigned long long peak = 0;
  int exit = -1;
  std::size_t lines = 0, names = 0;
  const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
  if (r.exitCode != 0 ||
      std::sscanf(r.out.c_str(), "%lf %llu %d %zu %zu", &processor, &peak, &exit, &lines, &names) !=
          5 ||
      exit != 0 || (json ? names : lines) != expected) {
    std::fprintf(stderr, "dravik-cli %s: exit %d, %zu lines, %zu names for %zu: %s\n",
                 args[0].c_str(), exit, lines, names, expected, r.err.c_str());
    std::exit(1);
  }
  return {processor, static_cast<double>(peak) / (1024 * 1024)};
}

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

  dravik::MissionWorkspace workspace;
  dravik::bench::QuietWindow window;
  Figures f{};
  f.missions = missions;
  f.scan = MedianSeconds([&] { dravik::OpenPffAndGetFileDescription(archive, workspace, window); });
  f.scanProcess = MedianRun(
      {"--scan-only", path, std::to_string(missions)}, [] {}, 1, self);
  std::tie(f.list, f.listFloor) =
      MedianOfBoth({{kCli, {"list", path}}}, {{floorTool, {"list", path}}}, missions);
  {
    std::vector<double> listProcessor, jsonProcessor, listPeak, jsonPeak;
    for (int i = 0; i < kRuns; ++i) {
      const OneRun list = ThroughSmallProcess({"list", path}, missions);
      const OneRun json = ThroughSmallProcess({"list", path, "--json"}, missions);
      listProcessor.push_back(list.processor);
      listPeak.push_back(list.peakMiB);
      jsonProcessor.push_back(json.processor);
      jsonPeak.push_back(json.peakMiB);
    }
    f.listProcessor = Median(listProcessor);
    f.jsonProcessor = Median(jsonProcessor);
    f.listPeak = Median(listPeak);
    f.jsonPeak = Median(jsonPeak);
  }
  // Both ways leave the archive as they found it: all enabled.
  std::tie(f.bothWays, f.bothWaysFloor) = MedianOfBoth(
      {{kCli, {"disable", path, "--all"}}, {kCli, {"enable", path, "--all"}}},
      {{floorTool, {"disable", path, journal}}, {floorTool, {"enable", path, journal}}}, missions);
  if (ReadAll(archive) != allEnabled) {
    std::fprintf(stderr, "disable --all then enable --all changed the archive\n");
    std::exit(1);
  }
  auto restore = [&] { WriteAll(archive, allEnabled); };
  f.apply = MedianRun({"apply", path, dravik::PathText(preset)}, restore, half);
  f.disableAll = MedianRun({"disable", path, "--all"}, restore, missions);
  fs::remove(archive);
  fs::remove(preset);
  return f;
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
    char line[160];
    std::snprintf(line, sizeof line, "  dravik-cli %-9s %8.2f s  exit %d  peak %6.1f MiB  %s\n",
                  args[0].c_str(), r.seconds, r.exitCode, mib,
                  r.peakMemoryBytes == 0 ? "(unknown)"
                  : mib < 50             ? "under 50 MiB"
                                         : "ABOVE 50 MiB");
    out += line;
  }
  fs::remove(archive);
  return out;
}

const char* Verdict(bool ok) { return ok ? "ok" : "ABOVE TARGET"; }

}  // namespace

// disable --all, the undo that takes it back and the redo that makes it
// again, each a fresh process, in turns: wall time, and processor time
// through a small process; medians of kRuns. Undo and redo at most 1.5x.
std::string UndoAgainstSwitch(const fs::path& folder) {
  constexpr std::uint32_t kMissions = 32767;
  const fs::path archive = folder / "bench-undo.pff";
  dravik::bench::WriteMissionArchive(archive, kMissions);
  const std::string path = dravik::PathText(archive);
  const std::vector<std::string> verbs[3] = {
      {"disable", path, "--all"}, {"undo", path}, {"redo", path}};
  std::vector<double> wall[3], processor[3];
  for (int i = 0; i < kRuns; ++i) {
    for (int k = 0; k < 3; ++k) wall[k].push_back(Run(kCli, verbs[k], kMissions).seconds);
    Run(kCli, {"undo", path}, kMissions);
    for (int k = 0; k < 3; ++k)
      processor[k].push_back(ThroughSmallProcess(verbs[k], kMissions).processor);
    Run(kCli, {"undo", path}, kMissions);
  }
  fs::remove(archive);
  char text[1024];
  const double sw = Median(wall[0]), sp = Median(processor[0]);
  const double uw = Median(wall[1]), up = Median(processor[1]);
  const double rw = Median(wall[2]), rp = Median(processor[2]);
  std::snprintf(
      text, sizeof text,
      "\nundo and redo against the disable --all they take back and make again, %u missions, "
      "each a fresh process, in turns (ms)\n"
      "%14s %8s %8s | %8s %8s\n"
      "%14s %8.2f %8.2f | %8s %8s\n"
      "%14s %8.2f %8.2f | %8.2f %8.2f  %s\n"
      "%14s %8.2f %8.2f | %8.2f %8.2f  %s\n"
      "target: undo and redo at most 1.5x the switch, in wall and in processor time\n",
      kMissions, "", "wall", "cpu", "/ wall", "/ cpu", "disable --all", sw * 1e3, sp * 1e3, "", "",
      "undo", uw * 1e3, up * 1e3, uw / sw, up / sp, Verdict(uw / sw <= 1.5 && up / sp <= 1.5),
      "redo", rw * 1e3, rp * 1e3, rw / sw, rp / sp, Verdict(rw / sw <= 1.5 && rp / sp <= 1.5));
  return text;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--scan-only")
    return ScanOnly(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])));
  if (argc >= 2 && std::string(argv[1]) == "--one")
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

  // First, while this program is small: a child's peak counts what it was forked from.
  const std::string huge = HugeArchive(folder);

  std::vector<double> starts;
  for (int i = 0; i < kRuns; ++i) starts.push_back(Run(kCli, {"--version"}, 1).seconds);
  const double start = Median(starts);
  std::printf("process start (dravik-cli --version): %.2f ms; medians of %d runs\n\n", start * 1e3,
              kRuns);

  std::vector<Figures> all;
  for (const std::uint32_t missions : {4096u, 16384u, 32767u})
    all.push_back(Measure(folder, missions));

  std::printf(
      "all in ms. list floor: cli_floor list, a fresh process; old floor: the core's scan "
      "as a process (scan process), and the scan here + process start\n");
  std::printf("%8s | %8s %8s %6s | %8s %6s %8s %6s\n", "missions", "list", "floor", "ratio",
              "old: scan process", "ratio", "scan+st", "ratio");
  for (const Figures& f : all)
    std::printf("%8u | %8.2f %8.2f %6.2f | %8.2f %6.2f %8.2f %6.2f\n", f.missions, f.list * 1e3,
                f.listFloor * 1e3, f.list / f.listFloor, f.scanProcess * 1e3,
                f.list / f.scanProcess, (f.scan + start) * 1e3, f.list / (f.scan + start));
  std::printf("target: list at most 1.3x its floor\n\n");

  std::printf(
      "disable --all then enable --all, two processes, against the crash-safe floor "
      "(cli_floor disable, then enable)\n");
  std::printf("%8s | %10s %10s %6s | %10s %14s %6s\n", "missions", "both ways", "floor", "ratio",
              "apply half", "disable --all", "ratio");
  for (const Figures& f : all)
    std::printf("%8u | %10.2f %10.2f %6.2f | %10.2f %14.2f %6.2f\n", f.missions, f.bothWays * 1e3,
                f.bothWaysFloor * 1e3, f.bothWays / f.bothWaysFloor, f.apply * 1e3,
                f.disableAll * 1e3, f.apply / f.disableAll);
  std::printf("targets: both ways at most 2.5x the floor; apply half at most 1.5x disable --all\n");

  std::printf(
      "\nlist --json against list, its floor: processor time (user + system) and peak "
      "memory, each a fresh process started from a small one, in turns\n");
  std::printf("%8s | %10s %10s %6s | %9s %9s %6s\n", "missions", "list ms", "--json ms", "ratio",
              "list MiB", "--json MiB", "ratio");
  for (const Figures& f : all)
    std::printf("%8u | %10.2f %10.2f %6.2f | %9.1f %9.1f %6.2f\n", f.missions,
                f.listProcessor * 1e3, f.jsonProcessor * 1e3, f.jsonProcessor / f.listProcessor,
                f.listPeak, f.jsonPeak, f.jsonPeak / f.listPeak);
  std::printf("targets: list --json at most 2x list in processor time and in memory\n");

  const Figures& small = all.front();
  const Figures& large = all.back();
  const double listRatio = large.list / large.listFloor;
  const double bothRatio = large.bothWays / large.bothWaysFloor;
  const double applyRatio = large.apply / large.disableAll;
  // Growth beyond the fixed start-up cost, per mission, 32767 against 4096.
  auto perMission = [&](double t, std::uint32_t n) { return std::max(t - start, 0.0) / n; };
  const double listGrowth = perMission(large.list, 32767) / perMission(small.list, 4096);
  const double applyGrowth = perMission(large.apply, 32767) / perMission(small.apply, 4096);
  std::printf("\n32767 missions:\n");
  std::printf("  list / its floor                %5.2f   target 1.30  %s\n", listRatio,
              Verdict(listRatio <= 1.3));
  std::printf("  both ways / crash-safe floor    %5.2f   target 2.50  %s\n", bothRatio,
              Verdict(bothRatio <= 2.5));
  std::printf("  apply (half) / disable --all    %5.2f   target 1.50  %s\n", applyRatio,
              Verdict(applyRatio <= 1.5));
  const double jsonProcessorRatio = large.jsonProcessor / large.listProcessor;
  const double jsonPeakRatio = large.jsonPeak / large.listPeak;
  std::printf("  list --json / list, processor   %5.2f   target 2.00  %s\n", jsonProcessorRatio,
              Verdict(jsonProcessorRatio <= 2.0));
  std::printf("  list --json / list, memory      %5.2f   target 2.00  %s\n", jsonPeakRatio,
              Verdict(jsonPeakRatio <= 2.0));
  std::printf(
      "linear from 4096 to 32767 (time per mission beyond process start, large / small):\n");
  std::printf("  list                            %5.2f   target 1.50  %s\n", listGrowth,
              Verdict(listGrowth <= 1.5));
  std::printf("  apply                           %5.2f   target 1.50  %s\n", applyGrowth,
              Verdict(applyGrowth <= 1.5));
  std::printf("%s", huge.c_str());
  std::printf("%s", UndoAgainstSwitch(folder).c_str());
  fs::remove_all(folder);
  return 0;
#endif
}
