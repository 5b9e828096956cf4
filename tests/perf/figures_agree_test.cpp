// A figure that two tools print is computed the same way: boardsim's link
// report and perfreport's figures, fed the same run of the real gfxdemo
// image, give the same full-screen fill, single pixel and single transfer;
// both tools take the stack watermark from the emulator's one definition.
// Skipped until the firmware build has run.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "sim/cpu/emulator.h"
#include "sim/run/link_report.h"
#include "sim/perf/perf_figures.h"

namespace {

TEST(FiguresAgree, LinkReportAndPerfFiguresOfOneRun) {
  const std::string elf = std::string(DB_SOURCE_DIR) + "/build/firmware/gfxdemo/gfxdemo.elf";
  if (!std::filesystem::exists(elf)) GTEST_SKIP() << elf << " is not built";
  const auto img = sim::emu::loadElfFile(elf);
  ASSERT_TRUE(img.image) << img.error;
  sim::emu::LinkReport report;
  sim::perf::ByteLog log;
  sim::LinkFanout both;
  both.add(&report);
  both.add(&log);
  sim::emu::EmulatorOptions o;
  o.cycle_stop.marks = sim::emu::readDemoCycleMarks(elf);
  o.cycle_stop.cycles = 1;
  std::string error;
  auto emu = sim::emu::Emulator::create(*img.image, &both, o, &error);
  ASSERT_TRUE(emu) << error;
  const auto r = emu->run();
  ASSERT_FALSE(r.fault) << r.fault->message;
  report.finish(r.end_time);
  const sim::perf::LinkFigures f = sim::perf::measure(log.bytes(), r.end_time);

  struct Pair {
    const char* name;
    std::uint64_t count_a, count_b, bytes_a, bytes_b;
    double ratio_a, ratio_b;
  };
  const Pair pairs[] = {
      {"full-screen fill", report.fullScreenFills().count, f.full_screen_fill.count, report.fullScreenFills().bytes,
       f.full_screen_fill.bytes, report.fullScreenFills().ratio(), f.full_screen_fill.ratio()},
      {"single pixel", report.singlePixels().count, f.single_pixel.count, report.singlePixels().bytes,
       f.single_pixel.bytes, report.singlePixels().ratio(), f.single_pixel.ratio()},
      {"single transfer", report.singleTransferPairs(), f.single_transfer.count, 0, 0, report.singleTransferRatio(),
       f.single_transfer.ratio()},
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(p.count_a, p.count_b) << p.name;
    EXPECT_EQ(p.bytes_a, p.bytes_b) << p.name;
    EXPECT_NEAR(p.ratio_a, p.ratio_b, 1e-9) << p.name;
  }
  EXPECT_GT(report.singlePixels().count, 0u);
  // The watermark: top of RAM down to the lowest SP.
  EXPECT_EQ(emu->stack().depthBytes(), 0x2000'1000u - emu->stack().lowest_sp);
}

}  // namespace
