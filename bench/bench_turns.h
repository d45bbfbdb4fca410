#pragma once

#include <functional>
#include <string>
#include <vector>

// A figure and its floor timed in turns: the program's run, then the floor's,
// again and again, so that a busy minute of the machine falls on both alike.
// Each turn gives a ratio; their least, middle and largest are what a reader
// can trust, not a ratio of medians taken apart.
namespace dravik::bench {

// One run: wall time and processor time (user and system), in seconds.
struct Sample {
  double wall = 0, cpu = 0;
};

// Runs body once in this process: its wall time and this process's processor time.
Sample Timed(const std::function<void()>& body);

struct Spread {
  double min = 0, median = 0, max = 0;
};
Spread SpreadOf(std::vector<double> values);

// The runs of both sides, turn by turn.
struct Turns {
  std::vector<Sample> program, floor;

  Spread Wall() const;       // of the program's runs
  Spread FloorWall() const;  // of the floor's
  Spread Cpu() const;
  Spread FloorCpu() const;
  Spread WallRatio() const;  // program / floor, turn by turn
  Spread CpuRatio() const;
};

// turns times: before (not timed), the program's run, before, the floor's run.
Turns InTurns(int turns, const std::function<Sample()>& program,
              const std::function<Sample()>& floor, const std::function<void()>& before = {});

// The header of the rows PrintTurnsRow prints, with what each column means.
void PrintTurnsHeader(int turns);
// One row: label, missions, wall and processor medians of both sides in ms,
// and each ratio's min/median/max against the target; "ok" when the median
// ratio of both wall and processor time is within it.
void PrintTurnsRow(const std::string& label, unsigned missions, const Turns& turns, double target);

}  // namespace dravik::bench
