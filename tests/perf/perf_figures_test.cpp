// The performance figures against byte logs built by hand, where every time
// is known: a byte takes 32 cycles on the wire, so a transfer that leaves the
// link idle for g cycles before it costs 32 + g.
#include "sim/perf/perf_figures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "sim/perf/perf_report.h"

namespace {

using sim::Cycles;
using sim::kCyclesPerByte;
using sim::kCyclesPerMs;
using sim::perf::ByteRecord;

// Builds a byte log: each byte starts `gap` cycles after the previous one
// ended (the first byte ends at 1000 + 32 when its gap is 0).
class Stream {
 public:
  // One byte in a chip-select frame of its own.
  Stream& single(bool dc, std::uint8_t b, Cycles gap) {
    ++frame_;
    push(dc, b, gap);
    return *this;
  }
  Stream& command(std::uint8_t b, Cycles gap) { return single(false, b, gap); }
  Stream& data(std::uint8_t b, Cycles gap) { return single(true, b, gap); }
  // Data bytes back to back in one frame; the first after `gap`.
  Stream& run(const std::vector<std::uint8_t>& bytes, Cycles gap) {
    ++frame_;
    for (std::size_t i = 0; i < bytes.size(); ++i) push(true, bytes[i], i == 0 ? gap : 0);
    return *this;
  }
  Stream& pixels(std::uint8_t hi, std::uint8_t lo, std::size_t count, Cycles gap) {
    std::vector<std::uint8_t> v;
    for (std::size_t i = 0; i < count; ++i) {
      v.push_back(hi);
      v.push_back(lo);
    }
    return run(v, gap);
  }
  // The 11 single transfers of a window, each after `gap`.
  Stream& window(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1, Cycles gap,
                 Cycles first_gap) {
    command(0x2A, first_gap);
    for (std::uint16_t v : {x0, x1}) data(static_cast<std::uint8_t>(v >> 8), gap).data(static_cast<std::uint8_t>(v), gap);
    command(0x2B, gap);
    for (std::uint16_t v : {y0, y1}) data(static_cast<std::uint8_t>(v >> 8), gap).data(static_cast<std::uint8_t>(v), gap);
    return command(0x2C, gap);
  }
  Cycles end() const { return bytes_.empty() ? 1000 : bytes_.back().end; }
  const std::vector<ByteRecord>& bytes() const { return bytes_; }

 private:
  void push(bool dc, std::uint8_t b, Cycles gap) {
    bytes_.push_back(ByteRecord{end() + gap + kCyclesPerByte, b, dc, frame_});
  }
  std::vector<ByteRecord> bytes_;
  std::uint32_t frame_ = 0;
};

constexpr Cycles kMs = kCyclesPerMs;

// ---- operations ---------------------------------------------------------------

struct PixelCase {
  const char* name;
  std::uint16_t x0, y0, x1, y1;  // the window
  bool pixel_in_one_frame;       // both pixel bytes in one chip-select frame
  std::uint64_t counted;         // single pixels the measure finds
};

class SinglePixelTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(SinglePixelTest, OnlyATwoByTwoWindowWithTwoSingleDataTransfersCounts) {
  const PixelCase& c = GetParam();
  Stream s;
  s.command(0x36, 0);  // an earlier byte: the pixel's time starts at its end
  s.window(c.x0, c.y0, c.x1, c.y1, 8, 8);
  if (c.pixel_in_one_frame) {
    s.run({0xF8, 0x00}, 8);
  } else {
    s.data(0xF8, 8).data(0x00, 8);
  }
  const auto f = sim::perf::measure(s.bytes(), s.end());
  EXPECT_EQ(f.single_pixel.count, c.counted);
  if (c.counted == 1) {
    EXPECT_EQ(f.single_pixel.bytes, 13u);
    EXPECT_EQ(f.single_pixel.elapsed, 13 * (kCyclesPerByte + 8));
    EXPECT_DOUBLE_EQ(f.single_pixel.ratio(), 40.0 / 32.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, SinglePixelTest,
                         ::testing::Values(PixelCase{"TwoByTwo", 5, 7, 6, 8, false, 1},
                                           PixelCase{"OneByOne", 5, 7, 5, 7, false, 0},
                                           PixelCase{"TwoByTwoPixelAsRun", 5, 7, 6, 8, true, 0},
                                           PixelCase{"ThreeWide", 5, 7, 7, 8, false, 0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FullScreenFill, WindowAndAllPixelsAgainstTheirWireTime) {
  Stream s;
  s.window(0, 0, 319, 239, 10, 0).pixels(0x07, 0xFF, 320 * 240, 10);
  const auto f = sim::perf::measure(s.bytes(), s.end());
  ASSERT_EQ(f.full_screen_fill.count, 1u);
  EXPECT_EQ(f.full_screen_fill.bytes, 153'611u);
  // The first byte starts the operation (nothing before it); ten 10-cycle
  // gaps in the window and one before the run.
  EXPECT_EQ(f.full_screen_fill.elapsed, 153'611 * kCyclesPerByte + 11 * 10);
}

TEST(FullScreenFill, PortraitCountsAPartialWindowDoesNot) {
  Stream s;
  s.window(0, 0, 239, 319, 0, 0).pixels(0x00, 0x1F, 240 * 320, 0);
  s.window(0, 0, 9, 9, 0, 0).pixels(0x00, 0x1F, 100, 0);
  // A whole-panel window that stops short of its last pixel.
  s.window(0, 0, 319, 239, 0, 0).pixels(0x00, 0x1F, 320 * 240 - 1, 0);
  const auto f = sim::perf::measure(s.bytes(), s.end());
  EXPECT_EQ(f.full_screen_fill.count, 1u);
  EXPECT_DOUBLE_EQ(f.full_screen_fill.ratio(), 1.0);
}

TEST(Operations, AfterAPauseTheOperationStartsWithItsOwnFirstBit) {
  Stream s;
  s.command(0x29, 0);
  s.window(0, 0, 319, 239, 0, 20 * kMs).pixels(0xF8, 0x1F, 320 * 240, 0);
  const auto f = sim::perf::measure(s.bytes(), s.end());
  ASSERT_EQ(f.full_screen_fill.count, 1u);
  EXPECT_EQ(f.full_screen_fill.elapsed, 153'611 * kCyclesPerByte);
}

// ---- single transfers ---------------------------------------------------------

TEST(SingleTransfer, SpacingOfConsecutiveLoneBytesWithinAPhase) {
  Stream s;
  s.command(0x01, 0).data(0x11, 12).data(0x22, 4);  // two pairs: 44 and 36 cycles
  s.run({1, 2, 3}, 0);                              // not alone: no pair with it
  s.data(0x33, 100);                                // after the run: no pair
  s.data(0x44, 30 * kMs);                           // after a pause: no pair
  s.data(0x55, 8);                                  // pair: 40
  const auto f = sim::perf::measure(s.bytes(), s.end());
  EXPECT_EQ(f.single_transfer.count, 3u);
  EXPECT_EQ(f.single_transfer.elapsed, 44u + 36u + 40u);
  EXPECT_DOUBLE_EQ(f.single_transfer.best, 36.0 / 32.0);
  EXPECT_DOUBLE_EQ(f.single_transfer.worst, 44.0 / 32.0);
}

// ---- demo cycles --------------------------------------------------------------

TEST(DemoCycle, LastCompleteCycleWithoutItsPausesStartUpDelaysIncluded) {
  Stream s;
  // Cycle 1: a start-up byte, a 100 ms start-up delay, a phase; demo pauses.
  s.command(0x01, 0).command(0x11, 100 * kMs).data(0x00, 0);
  s.command(0x2A, 500 * kMs);                  // first demo pause before it
  // Cycle 2 begins after the second demo pause: two phases split by a
  // 120 ms start-up delay, then one more phase after its first demo pause.
  s.command(0x01, 500 * kMs).data(0x01, 16);   // 2 bytes, 80 cycles
  s.command(0x29, 120 * kMs).data(0x02, 0);    // 2 bytes, 64 cycles
  s.command(0x2C, 500 * kMs);                  // 1 byte, 32 cycles
  const Cycles run_end = s.end() + 500 * kMs;  // its second demo pause ends the run
  const auto f = sim::perf::measure(s.bytes(), run_end);
  EXPECT_EQ(f.demo_pauses, 4u);
  EXPECT_EQ(f.cycles_complete, 2u);
  EXPECT_EQ(f.demo_cycle.bytes, 5u);
  EXPECT_EQ(f.demo_cycle.elapsed, 80u + 64u + 32u);
}

TEST(DemoCycle, NoneWithoutTwoDemoPauses) {
  Stream s;
  s.command(0x01, 0).command(0x11, 300 * kMs);
  const auto f = sim::perf::measure(s.bytes(), s.end());
  EXPECT_EQ(f.cycles_complete, 0u);
  EXPECT_EQ(f.demo_cycle.count, 0u);
  EXPECT_EQ(sim::perf::measure({}, 0).bytes, 0u);
}

// ---- size report and command line ----------------------------------------------

TEST(SizeReport, ReadsTheFiguresOfTheImageTool) {
  const std::string json =
      R"({"image": "x", "flash": {"region": 28864, "total": 5040, "metadata": 64, "budget": 5120},
          "ram": {"data": 12, "bss": 12, "static": 24, "budget": 64},
          "stack": {"worst_case": 256, "exception_frame": 32, "budget": 256, "path": []}})";
  std::string error;
  const auto f = sim::perf::parseSizeReport(json, &error);
  ASSERT_TRUE(f.has_value()) << error;
  EXPECT_EQ(f->flash, 5040u);
  EXPECT_EQ(f->flash_budget, 5120u);
  EXPECT_EQ(f->static_ram, 24u);
  EXPECT_EQ(f->stack, 256u);
  EXPECT_EQ(f->stack_budget, 256u);
}

TEST(SizeReport, AMissingFieldIsNamed) {
  std::string error;
  // "total" sits in another object than "flash": not taken from there.
  const auto f = sim::perf::parseSizeReport(R"({"flash": {"budget": 1}, "ram": {"total": 5}})", &error);
  EXPECT_FALSE(f.has_value());
  EXPECT_NE(error.find("\"total\""), std::string::npos) << error;
  EXPECT_NE(error.find("\"flash\""), std::string::npos) << error;
}

// A figure that is no byte count of a 32-bit chip is refused, never wrapped
// into one that meets its budget.
struct BadFigure {
  const char* name;
  const char* total;  // the flash object's "total"
  const char* message;
};

class SizeReportFigureTest : public ::testing::TestWithParam<BadFigure> {};

TEST_P(SizeReportFigureTest, IsRefusedWithTheFieldAndItsText) {
  const std::string json = std::string(R"({"flash": {"total": )") + GetParam().total +
                           R"(, "budget": 5120}, "ram": {"static": 24, "budget": 64},
          "stack": {"worst_case": 256, "budget": 256}})";
  std::string error;
  EXPECT_FALSE(sim::perf::parseSizeReport(json, &error).has_value());
  EXPECT_EQ(error, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Figures, SizeReportFigureTest,
    ::testing::Values(
        BadFigure{"WrapsPast64Bits", "18446744073709556080",
                  "\"total\" in its \"flash\" object is 18446744073709556080, not a whole number of bytes from 0 to "
                  "4294967295"},
        BadFigure{"Past32Bits", "4294967296",
                  "\"total\" in its \"flash\" object is 4294967296, not a whole number of bytes from 0 to 4294967295"},
        BadFigure{"Negative", "-5040",
                  "\"total\" in its \"flash\" object is -5040, not a whole number of bytes from 0 to 4294967295"},
        BadFigure{"Fraction", "5040.9",
                  "\"total\" in its \"flash\" object is 5040.9, not a whole number of bytes from 0 to 4294967295"},
        BadFigure{"Exponent", "5e3",
                  "\"total\" in its \"flash\" object is 5e3, not a whole number of bytes from 0 to 4294967295"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SizeReport, TheLargestFigureIsTaken) {
  std::string error;
  const auto f = sim::perf::parseSizeReport(
      R"({"flash": {"total": 4294967295, "budget": 0}, "ram": {"static": 0, "budget": 0}, "stack": {"worst_case": 0, "budget": 0}})",
      &error);
  ASSERT_TRUE(f.has_value()) << error;
  EXPECT_EQ(f->flash, 4294967295u);
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

class PerfUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(PerfUsageTest, ExitsTwoWithAMessage) {
  std::ostringstream out, err;
  EXPECT_EQ(sim::perf::perfMain(GetParam().args, out, err), sim::perf::kExitUsage);
  EXPECT_NE(err.str().find(GetParam().message), std::string::npos) << err.str();
}

INSTANTIATE_TEST_SUITE_P(
    Options, PerfUsageTest,
    ::testing::Values(UsageCase{"Unknown", {"--fast"}, "unknown option '--fast'"},
                      UsageCase{"NoImages", {}, "no image: give --firmware DIR or --image NAME=FILE.elf"},
                      UsageCase{"NoValue", {"--image"}, "--image needs a value"},
                      UsageCase{"ImageWithoutFile", {"--image", "gfxdemo"}, "--image takes NAME=FILE.elf"},
                      UsageCase{"ImageWithoutName", {"--image", "=g.elf"}, "--image takes NAME=FILE.elf"},
                      UsageCase{"BothSources",
                                {"--firmware", "/nonexistent", "--image", "gfxdemo=/nonexistent/g.elf"},
                                "--firmware and --image exclude each other"},
                      UsageCase{"FirmwareTreeWithoutImages", {"--firmware", "/nonexistent"},
                                "/nonexistent/gfxdemo/gfxdemo.size.json: cannot read"},
                      UsageCase{"BadCycles", {"--cycles", "0"}, "--cycles takes a whole number"},
                      UsageCase{"BadRuns", {"--runs", "x"}, "--runs takes a whole number"},
                      UsageCase{"RunsOverflow", {"--runs", "18446744073709551617"}, "--runs takes a whole number"},
                      UsageCase{"NoSizeReport",
                                {"--image", "gfxdemo=/nonexistent/g.elf", "--image", "textdemo=/nonexistent/t.elf"},
                                "/nonexistent/g.size.json: cannot read"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(PerfHelp, SaysHowOperationsAreTimed) {
  std::ostringstream out, err;
  EXPECT_EQ(sim::perf::perfMain({"--help"}, out, err), sim::perf::kExitOk);
  EXPECT_NE(out.str().find("starts when the link finished the byte"), std::string::npos);
  EXPECT_NE(out.str().find(sim::kExitCodesHelp), std::string::npos);
}

}  // namespace

namespace {

// The goals follow the image registry: the demos marked goals=demo on the SPI
// master have the link goals, gfxdemo its single-transfer goals as well; the
// GPIO-link twins and an image the registry does not know have none.
struct GoalCase {
  const char* image;
  bool fill;
  bool single_transfer;
};

class PerfGoalsTest : public ::testing::TestWithParam<GoalCase> {};

TEST_P(PerfGoalsTest, FollowTheRegistry) {
  const sim::perf::Goals g = sim::perf::goalsFor(GetParam().image);
  EXPECT_EQ(g.fill.has_value(), GetParam().fill);
  EXPECT_EQ(g.demo_cycle.has_value(), GetParam().fill);
  EXPECT_EQ(g.single_transfer.has_value(), GetParam().single_transfer);
  if (GetParam().fill) {
    EXPECT_DOUBLE_EQ(*g.fill, 1.01);
    EXPECT_DOUBLE_EQ(*g.demo_cycle, 1.10);
  }
}

INSTANTIATE_TEST_SUITE_P(Images, PerfGoalsTest,
                         ::testing::Values(GoalCase{"gfxdemo", true, true}, GoalCase{"textdemo", true, false},
                                           GoalCase{"gfxdemo-gpio", false, false},
                                           GoalCase{"textdemo-gpio", false, false}, GoalCase{"mydemo", false, false}),
                         [](const auto& param_info) {
                           std::string name = param_info.param.image;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

}  // namespace
