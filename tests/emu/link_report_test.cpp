// The timing report recognises the drivers' operations in the byte stream
// alone. Fed by the real drivers on the host board, whose bytes follow one
// another with no gap, every operation must come out at exactly the wire time.
#include "sim/run/link_report.h"
#include "sim/run/run_guard.h"

#include <gtest/gtest.h>

#include "ILI9341.h"
#include "TFT.h"
#include "board/host/host_board.h"

namespace {

class LinkReportTest : public testing::Test {
 protected:
  void start(hostboard::ChipSelect cs) {
    hostboard::Config config;
    config.chip_select = cs;
    hostboard::reset(config, &report_);
  }
  void TearDown() override { hostboard::reset(hostboard::Config{}, nullptr); }
  sim::emu::LinkReport report_;
};

TEST_F(LinkReportTest, GraphicsDriverPixelsFillsAndWindows) {
  start(hostboard::ChipSelect::Firmware);
  ILI9341_initR(320, 240, 3);
  ILI9341_fillScreen(0x07FF);
  ILI9341_drawPixel(5, 7, 0xF800);       // 2 x 2 window, one pixel
  ILI9341_drawPixel(319, 239, 0xF800);
  ILI9341_fillRect(10, 10, 15, 20, 0xF81F);
  ILI9341_drawPixel(320, 0, 0xF800);     // off the panel: nothing sent
  report_.finish(hostboard::now());

  EXPECT_EQ(report_.fullScreenFills().count, 1u);
  EXPECT_EQ(report_.fullScreenFills().bytes, 11u + 153600u);
  EXPECT_EQ(report_.singlePixels().count, 2u);
  EXPECT_EQ(report_.singlePixels().bytes, 2u * 13u);
  EXPECT_EQ(report_.otherWindows().count, 1u);
  EXPECT_EQ(report_.otherWindows().bytes, 11u + 600u);
  for (const auto* op : {&report_.fullScreenFills(), &report_.singlePixels(), &report_.otherWindows()}) {
    EXPECT_DOUBLE_EQ(op->ratio(), 1.0);
  }
  // The start-up list and every window byte stand alone in their frames.
  EXPECT_GT(report_.singleTransferPairs(), 80u);
  EXPECT_DOUBLE_EQ(report_.singleTransferRatio(), 1.0);
}

TEST_F(LinkReportTest, TextDriverPixelAndFullFill) {
  start(hostboard::ChipSelect::SpiMaster);
  TFT_Init(3);
  TFT_FillScreen(0, MAX_X, 0, MAX_Y, 0xFFE0);
  TFT_SetPixel(10, 20, 0xF800);  // 1 x 1 window
  report_.finish(hostboard::now());

  EXPECT_EQ(report_.fullScreenFills().count, 1u);
  EXPECT_EQ(report_.singlePixels().count, 1u);
  EXPECT_EQ(report_.singlePixels().bytes, 13u);
  EXPECT_EQ(report_.otherWindows().count, 0u);
  // Two pauses of start-up split the run into three phases.
  ASSERT_EQ(report_.phases().size(), 3u);
  EXPECT_EQ(report_.phases()[0].first_bytes.substr(0, 4), "C:01");
}

// The output limit is a budget the run may fill: at exactly the limit it
// goes on, one byte more stops it and names the option that raises it.
TEST(RunGuardTest, TheOutputLimitStopsOneBytePastTheBudget) {
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 20;
  sim::emu::RunGuard guard(kLimit);
  guard.wrote(kLimit - 1);
  guard.wrote(1);
  EXPECT_FALSE(guard.stopped()) << "at the limit";
  EXPECT_EQ(guard.limit(), "");
  guard.wrote(1);
  EXPECT_TRUE(guard.stopped());
  EXPECT_EQ(guard.limit(), "the output limit of 1 MB was reached (raise it with --max-output-mb)");
}

}  // namespace
