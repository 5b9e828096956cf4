// The profiler on a test image of known call structure: work() is 200 NOPs
// and a return, called 50 times a cycle; and boardsim --profile's files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/boardsim/boardsim.h"
#include "sim/cpu/emulator.h"
#include "sim/run/profiler.h"

namespace {

namespace fs = std::filesystem;

std::string image() {
  const fs::path p = fs::path(DB_SOURCE_DIR) / "build/firmware/tests/firmware/profile_calls.elf";
  return fs::exists(p) ? p.string() : "";
}

TEST(Profiler, AFunctionOfNCyclesCalledKTimesShowsNTimesK) {
  const std::string elf = image();
  if (elf.empty()) GTEST_SKIP() << "profile_calls.elf is not built";
  const auto img = sim::emu::loadElfFile(elf);
  ASSERT_TRUE(img.image) << img.error;
  const sim::emu::Symbolizer symbols(elf);
  sim::emu::Profiler profiler(symbols);
  sim::LinkRecorder sink;
  sim::emu::EmulatorOptions o;
  o.cycle_stop.marks = sim::emu::readDemoCycleMarks(elf);
  o.cycle_stop.cycles = 2;
  o.observer = &profiler;
  std::string error;
  auto emu = sim::emu::Emulator::create(*img.image, &sink, o, &error);
  ASSERT_TRUE(emu) << error;
  const auto r = emu->run();
  ASSERT_EQ(r.reason, sim::emu::StopReason::DemoCycles) << (r.fault ? r.fault->message : "");
  profiler.finish(r.end_time);

  const auto fs = profiler.functions();
  const sim::emu::FunctionProfile* work = nullptr;
  const sim::emu::FunctionProfile* start = nullptr;
  for (const auto& f : fs) {
    if (f.name == "work") work = &f;
    if (f.name == "board_start") start = &f;
  }
  ASSERT_NE(work, nullptr) << profiler.table();
  ASSERT_NE(start, nullptr) << profiler.table();
  constexpr std::uint64_t kCalls = 2 * 50;
  EXPECT_EQ(work->calls, kCalls);
  // 200 NOPs of one cycle each, plus the return (BX LR: 3 cycles and the
  // flash wait state of a taken branch): N = 200..210 cycles a call.
  EXPECT_GE(work->self, 200 * kCalls) << profiler.table();
  EXPECT_LE(work->self, 210 * kCalls) << profiler.table();
  EXPECT_EQ(work->total, work->self);
  // The caller's total holds the callee's cycles, and the whole run is counted.
  EXPECT_GE(start->total, work->total + start->self);
  EXPECT_EQ(profiler.cycles(), r.end_time);
}

TEST(Profiler, BoardsimWritesTheTableAndCollapsedStacks) {
  const std::string elf = image();
  if (elf.empty()) GTEST_SKIP() << "profile_calls.elf is not built";
  const fs::path out = fs::temp_directory_path() / ("profiler_test_" + std::to_string(::getpid()));
  std::ostringstream o, e;
  ASSERT_EQ(sim::emu::boardsimMain({"--image", elf, "--out", out.string(), "--profile", "--no-gif"}, o, e),
            sim::emu::kExitOk)
      << e.str();
  std::ifstream folded(out / "profile.folded");
  std::string line;
  bool found = false;
  while (std::getline(folded, line)) {
    // "Reset_Handler;board_start;work 10300": frames outermost first, then the cycles.
    if (line.rfind("Reset_Handler;board_start;work ", 0) == 0) {
      const auto cycles = std::stoull(line.substr(line.rfind(' ') + 1));
      EXPECT_GE(cycles, 200u * 50u);
      EXPECT_LE(cycles, 210u * 50u);
      found = true;
    }
  }
  EXPECT_TRUE(found) << "no stack ending in work";
  std::ifstream table(out / "profile.txt");
  std::stringstream t;
  t << table.rdbuf();
  EXPECT_NE(t.str().find("self cycles"), std::string::npos);
  EXPECT_NE(o.str().find("profile ("), std::string::npos);
  fs::remove_all(out);
}

}  // namespace
