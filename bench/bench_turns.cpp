/*
 * Times a program and its floor alternately and reduces the runs to least, middle and largest
 * values. InTurns collects one sample of each side per turn, at the same index in both vectors;
 * the spreads and ratios are computed from these on demand, and the printing functions turn
 * seconds into milliseconds.
 */
#include "bench_turns.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace dravik::bench {

Sample Timed(const std::function<void()>& body) {
  const std::clock_t cpu = std::clock();
  const auto start = std::chrono::steady_clock::now();
  body();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {wall, static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC};
}

// Sorts its own copy, so the caller's order, which pairs the turns, is untouched. Five values give
// the third as median; four also give the third, with no averaging. No values give zeros.
Spread SpreadOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

namespace {

template <typename Of>
Spread Each(const std::vector<Sample>& samples, Of of) {
  std::vector<double> values;
  for (const Sample& s : samples) values.push_back(of(s));
  return SpreadOf(std::move(values));
}

template <typename Of>
Spread Ratios(const Turns& t, Of of) {
  std::vector<double> values;
  // Pairs run i with floor i and stops at the shorter side. The lower bound on the divisor matters
  // for processor time, since a short run can measure 0 clock ticks: 0.001 s against 0 gives
  // 1000000 instead of a division by zero.
  for (std::size_t i = 0; i < t.program.size() && i < t.floor.size(); ++i)
    values.push_back(of(t.program[i]) / std::max(of(t.floor[i]), 1e-9));
  return SpreadOf(std::move(values));
}

}  // namespace

Spread Turns::Wall() const {
  return Each(program, [](const Sample& s) { return s.wall; });
}
Spread Turns::FloorWall() const {
  return Each(floor, [](const Sample& s) { return s.wall; });
}
Spread Turns::Cpu() const {
  return Each(program, [](const Sample& s) { return s.cpu; });
}
Spread Turns::FloorCpu() const {
  return Each(floor, [](const Sample& s) { return s.cpu; });
}
Spread Turns::WallRatio() const {
  return Ratios(*this, [](const Sample& s) { return s.wall; });
}
Spread Turns::CpuRatio() const {
  return Ratios(*this, [](const Sample& s) { return s.cpu; });
}

Turns InTurns(int turns, const std::function<Sample()>& program,
              const std::function<Sample()>& floor, const std::function<void()>& before) {
  Turns t;
  for (int i = 0; i < turns; ++i) {
    // Runs ahead of each side, so that both start from the state it sets up; an empty function is
    // skipped, as calling it would throw.
    if (before) before();
    t.program.push_back(program());
    if (before) before();
    t.floor.push_back(floor());
  }
  return t;
}

void PrintTurnsHeader(int turns) {
  std::printf("%-34s %8s | %9s %9s %17s | %9s %9s %17s | %6s\n", "figure", "missions", "wall ms",
              "floor ms", "ratio min/med/max", "cpu ms", "floor ms", "ratio min/med/max", "target");
  std::printf(
      "(%d turns of the program's run, then the floor's; ms are medians, ratios are taken "
      "turn by turn)\n",
      turns);
}

void PrintTurnsRow(const std::string& label, unsigned missions, const Turns& t, double target) {
  const Spread w = t.WallRatio(), c = t.CpuRatio();
  // Only medians decide: with a target of 1.5, ratios of 1.4 in wall time and 1.6 in processor
  // time print MISSED, while a high maximum alone does not.
  const bool ok = w.median <= target && c.median <= target;
  std::printf(
      "%-34s %8u | %9.2f %9.2f %5.2f %5.2f %5.2f | %9.2f %9.2f %5.2f %5.2f %5.2f | %5.2fx %s\n",
      label.c_str(), missions, t.Wall().median * 1e3, t.FloorWall().median * 1e3, w.min, w.median,
      w.max, t.Cpu().median * 1e3, t.FloorCpu().median * 1e3, c.min, c.median, c.max, target,
      ok ? "ok" : "MISSED");
}

}  // namespace dravik::bench
