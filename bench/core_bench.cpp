// Times the archive scan against reading the same bytes the plain way, and a
// full disable/enable round trip, on generated archives of several sizes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "bench_archive.h"
#include "catalogue/archive_scan.h"
#include "catalogue/mission_switch.h"

namespace {

using Clock = std::chrono::steady_clock;

class NullWindow final : public dravik::MissionWindow {
public:
  void SetWindowEnabled(bool) override {}
  void ClearList(dravik::MissionList list) override { count_[Index(list)] = 0; }
  void AppendLine(dravik::MissionList list, const std::string&) override { ++count_[Index(list)]; }
  int LineCount(dravik::MissionList list) override { return count_[Index(list)]; }
  int SelectedIndex(dravik::MissionList) override { return -1; }
  void SelectLine(dravik::MissionList, int) override {}
  int CheckBoxValue(int) override { return 0; }
  void ReportScanFailure(const dravik::ScanFailure&) override { std::fprintf(stderr, "scan failed\n"); }
  void ReportSwitchProblems(const dravik::SwitchReport&) override {
    std::fprintf(stderr, "switch problems\n");
  }
  void PumpEvents() override {}

private:
  static int Index(dravik::MissionList list) { return list == dravik::MissionList::Enabled ? 0 : 1; }
  int count_[2] = {};
};

double BestSeconds(int runs, const std::function<void()>& body) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// One read of the directory, then one read of each mission's first 128 bytes.
std::size_t PlainRead(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  if (!file) return 0;
  auto readAt = [&](std::uint64_t offset, void* into, std::size_t size) {
#ifdef _WIN32
    _fseeki64(file, static_cast<long long>(offset), SEEK_SET);
    return std::fread(into, 1, size, file);
#else
    return static_cast<std::size_t>(::pread(fileno(file), into, size, static_cast<off_t>(offset)));
#endif
  };
  const auto length = std::filesystem::file_size(path);
  unsigned char head[4] = {};
  readAt(16, head, 4);
  const std::uint32_t directory = head[0] | head[1] << 8 | head[2] << 16 | std::uint32_t{head[3]} << 24;
  const std::uint64_t count = (length - directory - 12) / 32;
  std::vector<unsigned char> entries(count * 32);
  readAt(directory, entries.data(), entries.size());
  std::size_t checksum = 0;
  unsigned char header[128];
  for (std::uint64_t k = 0; k < count; ++k) {
    const unsigned char* e = &entries[k * 32];
    const std::uint32_t d = e[4] | e[5] << 8 | e[6] << 16 | std::uint32_t{e[7]} << 24;
    checksum += readAt(d, header, sizeof header) + header[0] + header[122];
  }
  std::fclose(file);
  return checksum;
}

}  // namespace

int main() {
  const auto folder = std::filesystem::temp_directory_path() / "dravik-core-bench";
  std::filesystem::create_directories(folder);
  std::printf("%8s %12s %12s %8s %14s %16s %14s\n", "missions", "scan ms", "plain ms", "ratio",
              "scan ns/miss", "switch rt ms", "rt ns/miss");
  for (const std::uint32_t missions : {4096u, 16384u, 32767u}) {
    const auto path = folder / ("bench-" + std::to_string(missions) + ".pff");
    dravik::bench::WriteMissionArchive(path, missions);
    dravik::MissionWorkspace workspace;
    workspace.archivePath = path;
    NullWindow window;

    const double scan = BestSeconds(7, [&] {
      dravik::OpenPffAndGetFileDescription(path, workspace, window);
    });
    if (workspace.catalogue.EnabledCount() != missions) {
      std::fprintf(stderr, "scan listed %zu of %u missions\n", workspace.catalogue.EnabledCount(), missions);
      return 1;
    }
    std::size_t sink = 0;
    const double plain = BestSeconds(7, [&] { sink += PlainRead(path); });
    const double roundTrip = BestSeconds(3, [&] {
      dravik::DisableAllOnList(workspace, window);
      dravik::EnableAllOnList(workspace, window);
    });
    if (workspace.catalogue.EnabledCount() != missions) {
      std::fprintf(stderr, "round trip left %zu of %u missions enabled\n",
                   workspace.catalogue.EnabledCount(), missions);
      return 1;
    }
    std::printf("%8u %12.2f %12.2f %8.2f %14.0f %16.1f %14.0f\n", missions, scan * 1e3, plain * 1e3,
                scan / plain, scan / missions * 1e9, roundTrip * 1e3, roundTrip / missions * 1e9);
    std::filesystem::remove(path);
    if (sink == 42) std::puts("");
  }
  std::printf("ratio = scan / plain read; target at most 3. Growth is linear when ns/miss stays flat.\n");
  return 0;
}
