// The profiler on a test image of known call structure: work() is 200 NOPs
// and a return, called 50 times a cycle; and boardsim --profile's files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/boardsim/boardsim.h"
#include "sim/cpu/emulator.h"
#include "sim/run/profiler.h"
#include "sim/run/symbolizer.h"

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
    // "Reset_Handler;board_start;main;work 10300": frames outermost first,
    // then the cycles; main, inlined into board_start, is a frame of its own.
    if (line.rfind("Reset_Handler;board_start;main;work ", 0) == 0) {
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

// The release gfxdemo, whose link-time optimisation inlines main into
// board_start, drawDemoScene into main and ILI9341_drawLine with its pixel
// helper into drawDemoScene: each counts as itself, on the stack under the
// function it was inlined into, entered as often as the program enters it.
TEST(Profiler, InlinedFunctionsCountAsThemselves) {
  const fs::path elf = fs::path(DB_SOURCE_DIR) / "build/firmware/gfxdemo/gfxdemo.elf";
  if (!fs::exists(elf)) GTEST_SKIP() << "gfxdemo.elf is not built";
  const sim::emu::Symbolizer symbols(elf.string());
  ASSERT_FALSE(symbols.functions().empty());
  const sim::emu::FunctionSymbol* start = nullptr;
  for (const auto& f : symbols.functions()) {
    if (f.name == "board_start") start = &f;
  }
  ASSERT_NE(start, nullptr);
  bool inlined_main = false;
  for (std::uint32_t a = start->start; a < start->start + start->size; a += 2) {
    const auto& chain = symbols.inlineChain(a);
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front(), "board_start") << "the outermost level is the symbol's function";
    inlined_main = inlined_main || (chain.size() > 1 && chain[1] == "main");
  }
  if (!symbols.inlineNote().empty()) GTEST_SKIP() << symbols.inlineNote();
  EXPECT_TRUE(inlined_main) << "no code of main inside board_start";

  const fs::path out = fs::temp_directory_path() / ("profiler_inline_test_" + std::to_string(::getpid()));
  std::ostringstream o, e;
  ASSERT_EQ(sim::emu::boardsimMain({"--image", elf.string(), "--out", out.string(), "--profile", "--no-gif", "--no-html"},
                                   o, e),
            sim::emu::kExitOk)
      << e.str();
  std::ifstream folded(out / "profile.folded");
  std::string line;
  bool nested = false;
  while (std::getline(folded, line)) {
    nested = nested || line.rfind("Reset_Handler;board_start;main;drawDemoScene;ILI9341_drawLine;pixel", 0) == 0;
  }
  EXPECT_TRUE(nested) << "no stack board_start;main;drawDemoScene;ILI9341_drawLine;pixel";
  std::ifstream table(out / "profile.txt");
  std::map<std::string, std::vector<unsigned long long>> rows;  // name -> self, total, calls
  while (std::getline(table, line)) {
    unsigned long long self = 0, total = 0, calls = 0;
    double sp = 0, tp = 0;
    char name[200] = {};
    if (std::sscanf(line.c_str(), " %llu %lf%% %llu %lf%% %llu %199s", &self, &sp, &total, &tp, &calls, name) == 6) {
      rows[name] = {self, total, calls};
    }
  }
  for (const char* f : {"main", "drawDemoScene", "ILI9341_drawLine", "pixel", "board_start"}) {
    ASSERT_TRUE(rows.count(f)) << f << " has no row";
  }
  EXPECT_EQ(rows["drawDemoScene"][2], 1u) << "one scene a cycle";
  EXPECT_EQ(rows["ILI9341_drawLine"][2], 1u) << "one line a scene";
  EXPECT_GE(rows["pixel"][2], 320u) << "a pixel a column of the line";
  EXPECT_GE(rows["drawDemoScene"][1], rows["ILI9341_drawLine"][1]) << "the line is part of the scene";
  EXPECT_GE(rows["main"][1], rows["drawDemoScene"][1]);
  EXPECT_LT(rows["board_start"][0], rows["main"][1] / 1000) << "board_start's own code is its start-up alone";
  fs::remove_all(out);
}

}  // namespace

namespace {

// An exception's handler is a function of its own in the profile, called
// once a tick from where the tick came (tests/firmware/tick_clock.cpp:
// SysTick every 10 ms, on the interpreter).
TEST(Profiler, AnExceptionHandlerIsCalledOnceEveryTime) {
  const fs::path p = fs::path(DB_SOURCE_DIR) / "build/firmware/tests/firmware/tick_clock.elf";
  if (!fs::exists(p)) GTEST_SKIP() << "tick_clock.elf is not built";
  const auto img = sim::emu::loadElfFile(p.string());
  ASSERT_TRUE(img.image) << img.error;
  const sim::emu::Symbolizer symbols(p.string());
  sim::emu::Profiler profiler(symbols);
  sim::LinkRecorder sink;
  sim::emu::EmulatorOptions o;
  o.engine = sim::emu::EngineKind::Interp;
  o.stop_at = 500 * sim::kCyclesPerMs;
  o.observer = &profiler;
  std::string error;
  auto emu = sim::emu::Emulator::create(*img.image, &sink, o, &error);
  ASSERT_TRUE(emu) << error;
  const auto r = emu->run();
  ASSERT_EQ(r.reason, sim::emu::StopReason::TimeLimit) << (r.fault ? r.fault->message : "");
  profiler.finish(r.end_time);
  const auto fs = profiler.functions();
  const sim::emu::FunctionProfile* handler = nullptr;
  for (const auto& f : fs) {
    if (f.name == "SysTick_Handler") handler = &f;
  }
  ASSERT_NE(handler, nullptr) << profiler.table();
  // The ticks since the timer started (after the panel's start-up) up to
  // 500 ms: every one a call, none lost in the functions it interrupted.
  EXPECT_EQ(handler->calls, emu->counters().exceptions) << profiler.table();
  EXPECT_GE(handler->calls, 10u) << profiler.table();
  EXPECT_LE(handler->calls, 50u) << profiler.table();
  EXPECT_EQ(handler->total, handler->self) << "it calls nothing";
  EXPECT_NE(profiler.collapsed().find("SysTick_Handler"), std::string::npos);
}

}  // namespace
