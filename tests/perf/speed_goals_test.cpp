// The speed-goal section of the perf report: each goal's figure against it
// on the default CPU engine with the other engine's beside it, and for a goal
// missed, what holds it back computed from the run's own counts and
// Unicorn's measured costs (here figures chosen so every result is known).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/perf/perf_report.h"

namespace {

using sim::perf::ComputeRow;
using sim::perf::ImageReport;

// An image whose run took `seconds` for 3 s emulated (kCpuHz cycles a second).
ImageReport image(const char* name, double seconds, double default_seconds, double other_seconds,
                  double other_default_seconds) {
  ImageReport r;
  r.speed.other_alone_seconds = other_seconds;
  r.speed.other_default_seconds = other_default_seconds;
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

// The emulator on Unicorn and on the interpreter; a store on each beyond a
// move, and one instruction.
ComputeRow compute(double emulator_seconds, double interp_seconds, double unicorn_store_ns) {
  ComputeRow c;
  c.measured = true;
  c.emulator_seconds = emulator_seconds;
  c.interp_seconds = interp_seconds;
  c.store_ns[0] = unicorn_store_ns;
  c.store_ns[1] = 0.0;
  c.instruction_ns[0] = 1.5;
  c.instruction_ns[1] = 4.0;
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

// (The default engine is the interpreter, Unicorn's figures beside it.)
static_assert(sim::emu::kDefaultEngine == sim::emu::EngineKind::Interp);

TEST(SpeedGoals, MissedGoalsSayWhatHoldsThemBackFromTheRunsFigures) {
  // 3 s emulated in 0.25 s on the interpreter: 12 x, on Unicorn in 0.5 s:
  // 6 x; the goal of 50 x allows 0.06 s.
  const std::string t = goals({image("textdemo", 0.25, 0.4, 0.5, 0.7)}, compute(0.3, 0.15, 55));
  EXPECT_TRUE(has(t, "textdemo 12.0 x  OVER (unicorn 6.0 x  OVER)")) << t;
  EXPECT_TRUE(has(t, "50 x allows 0.060 s")) << t;
  // On Unicorn, 1 M accesses at 50 ns: 0.05 s, 10 % of its 0.5 s run, 83 %
  // of the budget.
  EXPECT_TRUE(has(t, "holds it back, textdemo on unicorn: the run takes 0.500 s")) << t;
  EXPECT_TRUE(has(t, "1.00 M peripheral accesses (0.50 a block)")) << t;
  EXPECT_TRUE(has(t, "is 0.050 s (10 % of the run, 83 % of what the goal allows)")) << t;
  // 0.1 M stores at 200 ns: 0.02 s, 4 %.
  EXPECT_TRUE(has(t, "0.10 M stores to RAM at 200 ns")) << t;
  EXPECT_TRUE(has(t, "0.020 s (4 %)")) << t;
  // On the interpreter: 0.25 s over 2 M blocks, 125 ns a block where 30 ns are allowed.
  EXPECT_TRUE(has(t, "holds it back, textdemo on interp: the run takes 0.250 s")) << t;
  EXPECT_TRUE(has(t, "125.0 ns a block, all told (the goal allows 30.0)")) << t;
  // A default run: 3 s in 0.4 s, 7.5 x (Unicorn 4.3 x); 1.60 x the
  // emulation alone: the events 0.010 s, the GIF and page 0.075 s (0.325 s
  // without them), the rest 0.065 s.
  EXPECT_TRUE(has(t, "textdemo 7.5 x  OVER (unicorn 4.3 x  OVER)")) << t;
  EXPECT_TRUE(has(t, "0.400 s against 0.250 s alone (1.60 x)")) << t;
  EXPECT_TRUE(has(t, "costs the emulation 0.010 s (4 %")) << t;
  EXPECT_TRUE(has(t, "the animation and the report page 0.075 s (a run with --no-gif --no-html takes 0.325 s, 1.30 x alone)"))
      << t;
  EXPECT_TRUE(has(t, "the other 0.065 s")) << t;
  // Compute-bound: 60 M instructions in 0.15 s on the interpreter, 400 M/s:
  // 8.3 x; 200 M/s on Unicorn: 4.2 x.
  EXPECT_TRUE(has(t, "8.3 x  met (unicorn 4.2 x  OVER)")) << t;
  EXPECT_TRUE(has(t, "holds it back on unicorn: 5.00 ns an instruction where the goal allows 2.60 ns")) << t;
  EXPECT_TRUE(has(t, "a block of 6 instructions takes 30.0 ns")) << t;
  EXPECT_FALSE(has(t, "holds it back on interp:")) << t;
  // A store: nothing beyond a move on the interpreter, 55 ns on Unicorn,
  // whose store path is named though it is not the default engine's.
  EXPECT_TRUE(has(t, "interp +0.0 ns (an instruction 4.0 ns)  met  unicorn +55.0 ns (an instruction 1.5 ns)  OVER")) << t;
  EXPECT_TRUE(has(t, "holds it back on unicorn: Unicorn 2.0.1's store path")) << t;
}

TEST(SpeedGoals, MetGoalsAreMarkedAndNotExplained) {
  // 3 s emulated in 0.05 s: 60 x; a default run 50 x; compute 1200 M/s,
  // 25 x (Unicorn 1000 M/s, 20.8 x).
  const std::string t = goals({image("gfxdemo", 0.05, 0.06, 0.04, 0.05)}, compute(0.06, 0.05, 1.0));
  EXPECT_TRUE(has(t, "gfxdemo 60.0 x  met (unicorn 75.0 x  met)")) << t;
  EXPECT_TRUE(has(t, "gfxdemo 50.0 x  met (unicorn 60.0 x  met)")) << t;
  EXPECT_TRUE(has(t, "25.0 x  met (unicorn 20.8 x  met)")) << t;
  EXPECT_TRUE(has(t, "unicorn +1.0 ns (an instruction 1.5 ns)  met")) << t;
  EXPECT_FALSE(has(t, "holds it back,")) << t;
  EXPECT_FALSE(has(t, "holds it back on")) << t;
  EXPECT_FALSE(has(t, "    tried:")) << t;
}

// An image pinned to the interpreter (it takes interrupts) has no Unicorn
// run: its line says so, and no missed goal is laid at Unicorn's door.
TEST(SpeedGoals, AnImageTheOtherEngineCannotRunHasNoFigureOnIt) {
  const std::string t = goals({image("clockdemo", 0.05, 0.06, 0, 0)}, compute(0.06, 0.05, 1.0));
  EXPECT_TRUE(has(t, "clockdemo 60.0 x  met (unicorn: cannot run it)")) << t;
  EXPECT_TRUE(has(t, "clockdemo 50.0 x  met (unicorn: cannot run it)")) << t;
  EXPECT_FALSE(has(t, " 0.0 x")) << t;
  EXPECT_FALSE(has(t, "holds it back, clockdemo")) << t;
}

}  // namespace
