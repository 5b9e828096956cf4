// Every drawing call of the graphics driver through the panel model, in the
// demo's landscape orientation on a black screen: the glass of each case is
// the picture docs/primitives.md shows (docs/primitives/gfx-NAME.png, a
// golden file: ./test.sh --accept makes it again), and each case also
// checks the pixels that say what the call is documented to draw: inside,
// on the edge and just outside.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ILI9341.h"
#include "board/board.h"
#include "board/host/host_board.h"
#include "fonts/Arial14.h"
#include "fonts/SystemFont5x7.h"
#include "sim/panel/ili9341_panel.h"
#include "tests/support/golden.h"
#include "tests/support/panel_notes.h"

namespace {

constexpr std::uint16_t kWhite = 0xFFFF;
constexpr std::uint16_t kYellow = 0xFFE0;
constexpr std::uint16_t kCyan = 0x07FF;
constexpr std::uint16_t kMagenta = 0xF81F;
constexpr std::uint16_t kBlue = 0x001F;
constexpr std::uint16_t kBlack = 0x0000;

// A pixel the picture must show: (x, y) in `color`.
struct Dot {
  int x, y;
  std::uint16_t color;
};

// A box (x0, y0)..(x1, y1) that holds at least one pixel in `color`.
struct Ink {
  int x0, y0, x1, y1;
  std::uint16_t color;
};

struct Case {
  const char* name;
  std::function<void()> draw;
  std::vector<Dot> dots;
  std::vector<Ink> ink = {};
};

constexpr std::uint16_t kImage[4 * 3] = {kWhite, kYellow, kCyan,  kMagenta, kYellow, kCyan,
                                         kMagenta, kWhite, kCyan, kMagenta, kWhite, kYellow};
constexpr std::uint8_t kArrow[8] = {0x18, 0x3C, 0x7E, 0xFF, 0x18, 0x18, 0x18, 0x18};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"fillScreen", [] { ILI9341_fillScreen(kCyan); }, {{0, 0, kCyan}, {319, 239, kCyan}}},
      {"drawPixel",
       [] {
         for (int i = 0; i < 40; ++i) ILI9341_drawPixel(static_cast<uint16_t>(140 + i), 120, kWhite);
         ILI9341_drawPixel(400, 120, kWhite);  // off the panel: dropped
       },
       {{140, 120, kWhite}, {179, 120, kWhite}, {180, 120, kBlack}, {139, 120, kBlack}}},
      {"fillRect",
       [] {
         ILI9341_fillRect(100, 60, 120, 80, kYellow);
       },
       {{100, 60, kYellow}, {219, 139, kYellow}, {220, 139, kBlack}, {219, 140, kBlack}, {99, 60, kBlack}}},
      {"drawRect",
       [] { ILI9341_drawRect(100, 60, 120, 80, kWhite); },
       {{100, 60, kWhite}, {219, 60, kWhite}, {219, 139, kWhite}, {101, 61, kBlack}, {220, 60, kBlack}}},
      {"drawHorizontalLine",
       [] {
         ILI9341_drawHorizontalLine(20, 100, 100, kWhite);
         ILI9341_drawHorizontalLine(280, 140, 100, kYellow);  // shortened to end on column 319
       },
       {{20, 100, kWhite}, {119, 100, kWhite}, {120, 100, kBlack}, {280, 140, kYellow}, {319, 140, kYellow}}},
      {"drawVerticalLine",
       [] {
         ILI9341_drawVerticalLine(100, 20, 100, kWhite);
         ILI9341_drawVerticalLine(200, 200, 100, kYellow);  // shortened to end on row 239
       },
       {{100, 20, kWhite}, {100, 119, kWhite}, {100, 120, kBlack}, {200, 239, kYellow}}},
      {"drawLine",
       [] {
         ILI9341_drawLine(10, 10, 309, 229, kWhite);
         ILI9341_drawLine(-50, 200, 100, 50, kYellow);  // clipped point by point
       },
       {{10, 10, kWhite}, {309, 229, kWhite}, {100, 50, kYellow}, {0, 150, kYellow}}},
      {"fillCircle",
       [] {
         ILI9341_fillCircle(160, 120, 60, kMagenta);
         ILI9341_fillCircle(10, 10, 30, kYellow);  // cut at the top and left edges
       },
       {{160, 120, kMagenta}, {160, 60, kMagenta}, {160, 59, kBlack}, {100, 120, kMagenta}, {0, 0, kYellow}}},
      {"drawCircle",
       [] { ILI9341_drawCircle(160, 120, 60, kWhite); },
       {{160, 60, kWhite}, {220, 120, kWhite}, {160, 120, kBlack}}},
      {"drawRoundRect",
       [] { ILI9341_drawRoundRect(60, 50, 200, 140, 20, kWhite); },
       {{160, 50, kWhite}, {60, 120, kWhite}, {260, 120, kWhite}, {160, 190, kWhite}, {60, 50, kBlack}}},
      {"putS-System5x7",
       [] {
         ILI9341_selectFont(System5x7);
         ILI9341_setBackgroundColor(kBlack);
         // 26 glyphs of 5 columns and 25 gaps: columns 10..164.
         ILI9341_putS(10, 10, "System5x7: fixed 5 columns", kWhite);
         // The last glyphs would pass column 319: each is moved left to end on it.
         ILI9341_putS(305, 40, "edge", kYellow);
       },
       {{9, 10, kBlack}, {165, 10, kBlack}},
       {{10, 10, 164, 16, kWhite}, {315, 40, 319, 46, kYellow}}},
      {"putS-Arial_14",
       [] {
         ILI9341_selectFont(Arial_14);
         ILI9341_setBackgroundColor(kBlue);
         ILI9341_putS(10, 100, "Arial_14, proportional", kWhite);
       },
       {{9, 100, kBlack}, {10, 114, kBlack}},
       {{10, 100, 200, 113, kWhite}, {10, 100, 200, 113, kBlue}}},
      {"drawBitmap",
       [] {
         for (int k = 0; k < 8; ++k) {
           ILI9341_drawBitmap(static_cast<uint16_t>(40 + 30 * k), 100, 4, 3, kImage);
         }
       },
       {{40, 100, kWhite}, {43, 100, kMagenta}, {43, 102, kYellow}, {44, 100, kBlack}}},
      {"scrollTo",
       [] {
         ILI9341_fillRect(0, 100, 40, 40, kYellow);
         ILI9341_setScrollArea(0, 0);
         ILI9341_scrollTo(40);  // the panel shows its memory 40 lines on: nothing is redrawn
       },
       {{0, 100, kBlack}},
       {{0, 100, 319, 139, kYellow}}},
      {"drawBitmap1",
       [] { ILI9341_drawBitmap1(156, 116, 8, 8, kArrow, kWhite, kMagenta); },
       {{159, 116, kWhite}, {156, 116, kMagenta}, {156, 119, kWhite}, {155, 116, kBlack}}},
  };
  return all;
}

class PrimitivePicture : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    hostboard::reset(hostboard::Config{}, &panel_);
    SPIM_Start();
    LED_Write(1);
    RES_Write(1);
    CyDelay(120);  // the controller's hardware-reset time
    ILI9341_initR(320, 240, 3);
    ILI9341_selectFont(nullptr);
    ILI9341_setBackgroundColor(0);
    ILI9341_fillScreen(kBlack);
  }
  void TearDown() override { hostboard::reset(hostboard::Config{}, nullptr); }

  sim::Ili9341Panel panel_;
};

TEST_P(PrimitivePicture, ShowsWhatItsHeaderSays) {
  GetParam().draw();
  const sim::Picture glass = panel_.glass(0xE8);
  for (const Dot& d : GetParam().dots) {
    EXPECT_EQ(glass.at(d.x, d.y), sim::rgb565ToRgb(d.color)) << "at (" << d.x << ", " << d.y << ")";
  }
  for (const Ink& box : GetParam().ink) {
    bool found = false;
    for (int y = box.y0; y <= box.y1 && !found; ++y) {
      for (int x = box.x0; x <= box.x1 && !found; ++x) found = glass.at(x, y) == sim::rgb565ToRgb(box.color);
    }
    EXPECT_TRUE(found) << "no pixel of 0x" << std::hex << box.color << std::dec << " in (" << box.x0 << ", "
                       << box.y0 << ")..(" << box.x1 << ", " << box.y1 << ")";
  }
  EXPECT_EQ(panelnotes::otherNotes(panel_), "");
  EXPECT_TRUE(golden::matchesPng(glass, std::string(DOCS_DIR) + "/gfx-" + GetParam().name + ".png", ACTUAL_DIR));
}

INSTANTIATE_TEST_SUITE_P(Calls, PrimitivePicture, ::testing::ValuesIn(cases()), [](const auto& param) {
  std::string name = param.param.name;
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
});

}  // namespace
