// The speed-goal section of the perf report: each goal's figure against it,
// and for a goal missed, what holds it back computed from the run's own
// counts and Unicorn's measured costs (here figures chosen so every result is
// known).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/perf/perf_report.h"

namespace {

using sim::perf::ComputeRow;
using sim::perf::ImageReport;

// An image whose run took `seconds` for 3 s emulated (kCpuHz cycles a second).
ImageReport image(const char* name, double seconds, double default_seconds) {
  ImageReport r;
  r.name = name;
  r.speed.host_seconds = seconds;
  r.speed.default_seconds = default_seconds;
  r.speed.all_seconds = default_seconds;
  r.speed.events_seconds = seconds + 0.010;
  r.speed.lean_seconds = seconds + (default_seconds - seconds) / 2;
  r.speed.emulated_cycles = 3 * sim::kCpuHz;
  r.speed.demo_cycles = 1;
  r.speed.blocks = 2'000'000;
  r.speed.register_accesses = 1'000'000;
  r.speed.ram_stores = 100'000;
  r.speed.link_events = 500'000;
  return r;
}

ComputeRow compute(double emulator_seconds) {
  ComputeRow c;
  c.measured = true;
  c.emulator_seconds = emulator_seconds;
  c.unicorn_seconds = 0.05;
  c.instructions = 60'000'002;
  c.blocks = 10'000'000;
  c.ram_store_ns = 200;
  c.mmio_read_ns = 50;
  c.block_hook_ns = 2;
  return c;
}

std::string goals(const std::vector<ImageReport>& reports, const ComputeRow& c) {
  std::ostringstream out;
  sim::perf::printGoals(reports, c, out);
  return out.str();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SpeedGoals, MissedGoalsSayWhatHoldsThemBackFromTheRunsFigures) {
  // 3 s emulated in 0.5 s: 6 x; the goal of 30 x allows 0.1 s.
  const std::string t = goals({image("textdemo", 0.5, 0.7)}, compute(0.15));
  EXPECT_TRUE(has(t, "textdemo 6.0 x  OVER")) << t;
  EXPECT_TRUE(has(t, "30 x allows 0.100 s")) << t;
  // 1 M accesses at 50 ns: 0.05 s, 10 % of the run, 50 % of the budget.
  EXPECT_TRUE(has(t, "1.00 M peripheral accesses (0.50 a block)")) << t;
  EXPECT_TRUE(has(t, "is 0.050 s (10 % of the run, 50 % of what the goal allows)")) << t;
  // 0.1 M stores at 200 ns: 0.02 s, 4 %.
  EXPECT_TRUE(has(t, "0.10 M stores to RAM at 200 ns")) << t;
  EXPECT_TRUE(has(t, "0.020 s (4 %)")) << t;
  // Default outputs 1.40: the events 0.010 s, the GIF and page 0.100 s
  // (0.6 s without them), the rest 0.090 s.
  EXPECT_TRUE(has(t, "textdemo 1.40  OVER")) << t;
  EXPECT_TRUE(has(t, "costs the emulation 0.010 s (2 %")) << t;
  EXPECT_TRUE(has(t, "the animation and the report page 0.100 s (a run with --no-gif --no-html takes 0.600 s, 1.20 x alone)"))
      << t;
  EXPECT_TRUE(has(t, "the other 0.090 s")) << t;
  // Compute-bound 3.00: 15 ns a block against 5, the goal allows 1.5.
  EXPECT_TRUE(has(t, "3.00  OVER")) << t;
  EXPECT_TRUE(has(t, "takes 15.0 ns on the emulator, 5.0 ns on Unicorn")) << t;
  EXPECT_TRUE(has(t, "is 10.0 ns where the goal allows 1.5 ns")) << t;
}

TEST(SpeedGoals, MetGoalsAreMarkedAndNotExplained) {
  // 3 s emulated in 0.05 s: 60 x; default 1.2; compute 1.2.
  const std::string t = goals({image("gfxdemo", 0.05, 0.06)}, compute(0.06));
  EXPECT_TRUE(has(t, "gfxdemo 60.0 x  met")) << t;
  EXPECT_TRUE(has(t, "gfxdemo 1.20  met")) << t;
  EXPECT_TRUE(has(t, "1.20  met")) << t;
  EXPECT_FALSE(has(t, "holds it back,")) << t;
  EXPECT_FALSE(has(t, "holds it back:")) << t;
  EXPECT_FALSE(has(t, "    tried:")) << t;
}

}  // namespace
