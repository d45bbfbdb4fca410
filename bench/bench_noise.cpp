/*
 * Reports the state of the machine before any figure is taken: processor count and load first,
 * then, outside Windows, the spread of repeated small durable writes to a probe file that is
 * removed afterwards.
 */
#include "bench_noise.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "bench_turns.h"

namespace dravik::bench {

void PrintMachineNoise(const std::filesystem::path& folder) {
  std::string load = "unknown";
  if (std::ifstream in("/proc/loadavg"); in) {
    double one = 0, five = 0;
    char text[32];
    if (in >> one >> five) {
      std::snprintf(text, sizeof text, "%.2f %.2f", one, five);
      load = text;
    }
  }
  std::printf("machine: %u processors, load %s (1 and 5 minutes)\n",
              std::thread::hardware_concurrency(), load.c_str());
#ifndef _WIN32
  // A small overwrite and its fsync, as a batch makes them, a few times.
  constexpr int kSamples = 15;
  const std::filesystem::path file = folder / "noise.probe";
  const int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  // Without a probe file there is nothing to time, so only the machine line is printed.
  if (fd < 0) return;
  std::vector<double> latencies;
  char page[4096] = {};
  for (int i = 0; i < kSamples; ++i) {
    page[0] = static_cast<char>(i);
    const Sample s = Timed([&] {
      // Each pass overwrites the same page at offset 0, so after the first one the file no longer
      // grows. A short or failed write skips the fsync, and its time still counts as a sample.
      if (::pwrite(fd, page, sizeof page, 0) == static_cast<ssize_t>(sizeof page)) ::fsync(fd);
    });
    latencies.push_back(s.wall * 1e3);
  }
  ::close(fd);
  std::filesystem::remove(file);
  const Spread s = SpreadOf(latencies);
  std::printf(
      "one 4 KiB write and fsync in %s: min %.3f, median %.3f, max %.3f ms (%d samples)\n\n",
      folder.string().c_str(), s.min, s.median, s.max, kSamples);
#else
  (void)folder;
  std::printf("\n");
#endif
}

}  // namespace dravik::bench
