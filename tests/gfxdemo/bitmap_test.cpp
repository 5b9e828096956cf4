// Bitmaps from flash and hardware scrolling: byte-exact against the
// recording board, and the pixels they leave in the driver's coordinates.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ILI9341.h"
#include "board/board.h"
#include "board/host/host_board.h"
#include "sim/panel/ili9341_panel.h"
#include "tests/gfxdemo/driver_fixture.h"

using gfxtest::cmd;
using gfxtest::dat;
using gfxtest::windowFrames;

namespace {

// One pixel-run frame of these pixels, high byte first.
std::string run(const std::vector<std::uint16_t>& pixels) {
  std::string f;
  for (std::uint16_t p : pixels) {
    if (!f.empty()) f += ' ';
    f += dat(static_cast<std::uint8_t>(p >> 8)) + " " + dat(static_cast<std::uint8_t>(p));
  }
  return f;
}

std::vector<std::string> with(std::vector<std::string> frames, const std::string& last) {
  frames.push_back(last);
  return frames;
}

constexpr std::uint16_t kImage[2 * 3] = {0x1234, 0xABCD, 0x0001,  // row 0
                                         0xF800, 0x07E0, 0x001F};  // row 1

TEST_F(DriverTest, BitmapIsOneWindowAndOneRunRowByRow) {
  ILI9341_drawBitmap(10, 20, 3, 2, kImage);
  EXPECT_EQ(frames(), with(windowFrames(10, 20, 12, 21), run({0x1234, 0xABCD, 0x0001, 0xF800, 0x07E0, 0x001F})));
  EXPECT_EQ(fb_.at(10, 20), 0x1234);
  EXPECT_EQ(fb_.at(12, 20), 0x0001);
  EXPECT_EQ(fb_.at(10, 21), 0xF800);
  EXPECT_EQ(fb_.at(12, 21), 0x001F);
  EXPECT_EQ(fb_.writtenSet().size(), 6u);
}

TEST_F(DriverTest, BitmapPastTheRightAndBottomEdgesIsCut) {
  ILI9341_drawBitmap(318, 239, 3, 2, kImage);
  // Two columns and one row lie on the panel: the window is that part, and
  // the run skips the third pixel of the row.
  EXPECT_EQ(frames(), with(windowFrames(318, 239, 319, 239), run({0x1234, 0xABCD})));
  EXPECT_EQ(fb_.offPanel(), 0u);
}

struct NothingCase {
  const char* name;
  std::uint16_t x, y, w, h;
};

class BitmapNothingTest : public DriverTest, public ::testing::WithParamInterface<NothingCase> {};

TEST_P(BitmapNothingTest, SendsNothing) {
  const NothingCase& c = GetParam();
  ILI9341_drawBitmap(c.x, c.y, c.w, c.h, kImage);
  static const std::uint8_t kBits[2] = {0xFF, 0xFF};
  ILI9341_drawBitmap1(c.x, c.y, c.w, c.h, kBits, 0xFFFF, 0);
  EXPECT_TRUE(events().empty());
}

INSTANTIATE_TEST_SUITE_P(Edges, BitmapNothingTest,
                         ::testing::Values(NothingCase{"ZeroWidth", 5, 5, 0, 2}, NothingCase{"ZeroHeight", 5, 5, 3, 0},
                                           NothingCase{"ColumnEqualsWidth", 320, 0, 3, 2},
                                           NothingCase{"RowEqualsHeight", 0, 240, 3, 2},
                                           NothingCase{"WrappedNegative", 65535, 0, 3, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(DriverTest, OneBitBitmapMsbFirstRowsPaddedToBytes) {
  // 10 x 2: each row two bytes, the last six bits of each row unused.
  const std::uint8_t bits[4] = {0b1010'0000, 0b1100'0000,   // row 0: 1 0 1 0 0 0 0 0 1 1
                                0b0000'0001, 0b0011'1111};  // row 1: 0 0 0 0 0 0 0 1 0 0
  const std::uint16_t F = 0xF81F, B = 0x0000;
  ILI9341_drawBitmap1(0, 0, 10, 2, bits, F, B);
  EXPECT_EQ(frames(), with(windowFrames(0, 0, 9, 1),
                           run({F, B, F, B, B, B, B, B, F, F,  //
                                B, B, B, B, B, B, B, F, B, B})));
  EXPECT_EQ(fb_.pixelsOfColor(F),
            (std::set<gfxtest::Point>{{0, 0}, {2, 0}, {8, 0}, {9, 0}, {7, 1}}));
}

TEST_F(DriverTest, OneBitBitmapCutAtTheRightKeepsItsRowStride) {
  const std::uint8_t bits[4] = {0b1000'0001, 0b1000'0000,  // row 0: pixel 0, 7 and 8 set
                                0b0100'0000, 0b0000'0000};  // row 1: pixel 1
  ILI9341_drawBitmap1(312, 0, 9, 2, bits, 0xFFFF, 0x0001);
  // Eight columns on the panel (312..319): pixel 8 of each row is left out.
  EXPECT_EQ(frames(), with(windowFrames(312, 0, 319, 1),
                           run({0xFFFF, 1, 1, 1, 1, 1, 1, 0xFFFF, 1, 0xFFFF, 1, 1, 1, 1, 1, 1})));
}

class ScrollTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ILI9341_setScrollArea(0, 0);  // the driver's area back to the power-on whole panel
    clearAll();
  }
};

TEST_F(ScrollTest, ScrollAreaIsTopLinesBottomAsSingleTransfers) {
  ILI9341_setScrollArea(16, 32);
  EXPECT_EQ(frames(), (std::vector<std::string>{cmd(0x33), dat(0x00), dat(0x10), dat(0x01), dat(0x10), dat(0x00),
                                                dat(0x20)}));  // 16, 272, 32
}

TEST_F(ScrollTest, AnAreaThatDoesNotFitSendsNothing) {
  ILI9341_setScrollArea(300, 21);
  EXPECT_TRUE(events().empty());
  ILI9341_setScrollArea(300, 20);  // exactly the panel: no scrolling lines, still sent
  EXPECT_EQ(frames().size(), 7u);
}

TEST_F(ScrollTest, ScrollToIsTheFirstLineOfTheAreaPlusTheOffsetWrapped) {
  ILI9341_setScrollArea(16, 32);
  clear();
  ILI9341_scrollTo(5);
  ILI9341_scrollTo(272 + 5);  // one whole turn of the 272 lines further
  ILI9341_scrollTo(0);
  EXPECT_EQ(frames(), (std::vector<std::string>{cmd(0x37), dat(0x00), dat(21), cmd(0x37), dat(0x00), dat(21),
                                                cmd(0x37), dat(0x00), dat(16)}));
}

TEST_F(ScrollTest, BeforeAnyAreaTheWholePanelScrolls) {
  ILI9341_scrollTo(319);
  ILI9341_scrollTo(320);
  EXPECT_EQ(frames(), (std::vector<std::string>{cmd(0x37), dat(0x01), dat(0x3F), cmd(0x37), dat(0x00), dat(0x00)}));
}

}  // namespace

// ---- Through the panel model, in the demo's landscape orientation ----------

namespace {

class GlassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostboard::reset(hostboard::Config{}, &panel_);
    SPIM_Start();
    LED_Write(1);
    RES_Write(1);
    CyDelay(120);  // the controller's hardware-reset time, so no timing note
    ILI9341_initR(320, 240, 3);
    ILI9341_setScrollArea(0, 0);
    ILI9341_fillScreen(0x0000);
  }
  void TearDown() override { hostboard::reset(hostboard::Config{}, nullptr); }
  sim::Rgb at(int x, int y) const { return panel_.glass(0xE8).at(x, y); }
  // The host board's 12 Mbit/s are 83 ns a bit, which the panel notes once
  // against the data sheet's 100 ns; nothing else may show up.
  void expectOnlyTheLinkSpeedNote() const {
    ASSERT_EQ(panel_.noteCount(), 1u) << (panel_.notes().empty() ? "" : panel_.notes()[0]);
    EXPECT_NE(panel_.notes()[0].find("(83 ns a bit): faster than the data sheet's serial write cycle"),
              std::string::npos)
        << panel_.notes()[0];
  }

  sim::Ili9341Panel panel_;
};

TEST_F(GlassTest, ABitmapShowsWhereItWasDrawn) {
  ILI9341_drawBitmap(10, 20, 3, 2, kImage);
  EXPECT_EQ(at(10, 20), sim::rgb565ToRgb(0x1234));
  EXPECT_EQ(at(12, 21), sim::rgb565ToRgb(0x001F));
  EXPECT_EQ(at(13, 21), sim::rgb565ToRgb(0x0000));
  expectOnlyTheLinkSpeedNote();
}

TEST_F(GlassTest, ScrollingInLandscapeMovesThePictureAlongItsColumns) {
  const std::uint8_t bits[1] = {0x80};
  ILI9341_drawBitmap1(10, 100, 1, 1, bits, 0xFFFF, 0);
  ASSERT_EQ(at(10, 100), (sim::Rgb{255, 255, 255}));
  // In orientation 3 logical column x is memory row 319 - x, so showing the
  // area 5 lines on moves the picture 5 columns to the right.
  ILI9341_scrollTo(5);
  EXPECT_EQ(at(10, 100), (sim::Rgb{0, 0, 0}));
  EXPECT_EQ(at(15, 100), (sim::Rgb{255, 255, 255}));
  // Fixed areas of 8 lines at both ends: columns 312..319 (memory rows 0..7)
  // and 0..7 stay put; the area between scrolls.
  ILI9341_setScrollArea(8, 8);
  ILI9341_drawBitmap1(2, 100, 1, 1, bits, 0xFFFF, 0);
  ILI9341_scrollTo(5);
  EXPECT_EQ(at(2, 100), (sim::Rgb{255, 255, 255})) << "in a fixed area";
  EXPECT_EQ(at(15, 100), (sim::Rgb{255, 255, 255}));
  expectOnlyTheLinkSpeedNote();
}

}  // namespace
