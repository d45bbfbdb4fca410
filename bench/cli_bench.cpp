// Times dravik-cli as whole processes against what they cannot beat: `list`
// against the core's scan of the same archive plus the start of a process
// (measured both as a process of this program that only scans, and as the
// scan timed here plus `dravik-cli --version`),
// `apply` of a preset that switches half the missions against `disable
// --all`, and both at 4096 and 32767 missions to see that they grow linearly.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_archive.h"
#include "catalogue/archive_scan.h"
#include "testing/child_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class NullWindow final : public dravik::MissionWindow {
public:
  void SetWindowEnabled(bool) override {}
  void ClearList(dravik::MissionList) override {}
  void AppendLine(dravik::MissionList, const std::string&) override {}
  int LineCount(dravik::MissionList) override { return 0; }
  int SelectedIndex(dravik::MissionList) override { return -1; }
  void SelectLine(dravik::MissionList, int) override {}
  int CheckBoxValue(int) override { return 0; }
  void ReportScanFailure(const dravik::ScanFailure&) override {
    std::fprintf(stderr, "scan failed\n");
  }
  void ReportSwitchProblems(const dravik::SwitchReport&) override {}
  void ReportRecovery(const dravik::RecoveryReport&) override {}
  void PumpEvents() override {}
};

const fs::path kCli = dravik::ThisProgramFolder() / dravik::Utf8Path(DRAVIK_CLI_FROM_BENCH);

std::vector<char> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Best of runs, each after prepare (not timed); the command must succeed.
double BestRun(int runs, const std::vector<std::string>& args, const std::function<void()>& prepare,
               std::size_t expectedLines, const fs::path& program = kCli) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    prepare();
    const dravik::ChildResult r = dravik::RunChild(program, args);
    const auto lines = static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
    if (r.exitCode != 0 || lines != expectedLines) {
      std::fprintf(stderr, "dravik-cli %s: exit %d, %zu lines for %zu: %s\n", args[0].c_str(),
                   r.exitCode, lines, expectedLines, r.err.c_str());
      std::exit(1);
    }
    best = std::min(best, r.seconds);
  }
  return best;
}

double BestSeconds(int runs, const std::function<void()>& body) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

struct Figures {
  double scan, scanProcess, list, apply, disableAll;
};

fs::path self;  // this program, which scans once when run with --scan-only

// A process that starts, scans with the core and ends: the least a list can cost.
int ScanOnly(const fs::path& archive, std::uint32_t missions) {
  dravik::MissionWorkspace workspace;
  NullWindow window;
  dravik::OpenPffAndGetFileDescription(archive, workspace, window);
  if (workspace.catalogue.EnabledCount() != missions) return 1;
  std::printf("%u\n", missions);
  return 0;
}

Figures Measure(const fs::path& folder, std::uint32_t missions) {
  const fs::path archive = folder / ("bench-" + std::to_string(missions) + ".pff");
  dravik::bench::WriteMissionArchive(archive, missions);
  const std::vector<char> allEnabled = ReadAll(archive);
  const std::string path = dravik::PathText(archive);

  // Every other mission stays enabled: apply disables the rest.
  const fs::path preset = folder / "half.txt";
  {
    std::ofstream out(preset, std::ios::binary);
    for (std::uint32_t k = 0; k < missions; k += 2) out << "MP" << k << ".BMS\n";
  }
  const std::uint32_t half = missions / 2;

  dravik::MissionWorkspace workspace;
  NullWindow window;
  Figures f{};
  f.scan =
      BestSeconds(9, [&] { dravik::OpenPffAndGetFileDescription(archive, workspace, window); });
  f.scanProcess = BestRun(
      15, {"--scan-only", path, std::to_string(missions)}, [] {}, 1, self);
  f.list = BestRun(
      15, {"list", path}, [] {}, missions);
  auto restore = [&] { WriteAll(archive, allEnabled); };
  f.apply = BestRun(7, {"apply", path, dravik::PathText(preset)}, restore, half);
  f.disableAll = BestRun(7, {"disable", path, "--all"}, restore, missions);
  fs::remove(archive);
  fs::remove(preset);
  return f;
}

const char* Verdict(bool ok) { return ok ? "ok" : "ABOVE FLOOR"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--scan-only")
    return ScanOnly(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])));
  self = dravik::ThisProgramFolder() / fs::path(argv[0]).filename();
  const fs::path folder = fs::temp_directory_path() / "dravik-cli-bench";
  fs::create_directories(folder);

  double start = 1e30;
  for (int i = 0; i < 15; ++i) {
    const dravik::ChildResult r = dravik::RunChild(kCli, {"--version"});
    if (r.exitCode != 0) {
      std::fprintf(stderr, "cannot run %s\n", dravik::PathText(kCli).c_str());
      return 1;
    }
    start = std::min(start, r.seconds);
  }
  std::printf("process start (dravik-cli --version): %.2f ms\n\n", start * 1e3);

  const Figures small = Measure(folder, 4096);
  const Figures large = Measure(folder, 32767);

  std::printf(
      "all in ms    scan: in this process, best of 9; scan process: start, one scan, end\n");
  std::printf("%8s %10s %14s %10s %10s %14s\n", "missions", "scan", "scan process", "list",
              "apply half", "disable --all");
  for (const auto& [n, f] : {std::pair{4096u, small}, std::pair{32767u, large}})
    std::printf("%8u %10.2f %14.2f %10.2f %10.2f %14.2f\n", n, f.scan * 1e3, f.scanProcess * 1e3,
                f.list * 1e3, f.apply * 1e3, f.disableAll * 1e3);

  const double listRatio = large.list / large.scanProcess;
  const double listWarmRatio = large.list / (large.scan + start);
  const double applyRatio = large.apply / large.disableAll;
  // Growth beyond the fixed start-up cost, per mission, 32767 against 4096.
  auto perMission = [&](double t, std::uint32_t n) { return std::max(t - start, 0.0) / n; };
  const double listGrowth = perMission(large.list, 32767) / perMission(small.list, 4096);
  const double applyGrowth = perMission(large.apply, 32767) / perMission(small.apply, 4096);
  std::printf("\n32767 missions:\n");
  std::printf("  list / scan process             %5.2f   floor 1.50  %s\n", listRatio,
              Verdict(listRatio <= 1.5));
  std::printf("  list / (scan + process start)   %5.2f   floor 1.50  %s\n", listWarmRatio,
              Verdict(listWarmRatio <= 1.5));
  std::printf("  apply (half) / disable --all    %5.2f   floor 1.50  %s\n", applyRatio,
              Verdict(applyRatio <= 1.5));
  std::printf(
      "linear from 4096 to 32767 (time per mission beyond process start, large / small):\n");
  std::printf("  list                            %5.2f   floor 1.50  %s\n", listGrowth,
              Verdict(listGrowth <= 1.5));
  std::printf("  apply                           %5.2f   floor 1.50  %s\n", applyGrowth,
              Verdict(applyGrowth <= 1.5));
  fs::remove_all(folder);
  return 0;
}
