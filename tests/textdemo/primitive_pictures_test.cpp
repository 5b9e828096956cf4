// Every drawing call of the text driver through the panel model, in the
// demo's landscape orientation (3) after its start-up: the glass of each case
// is the picture docs/primitives.md shows (docs/primitives/tft-NAME.png, a
// golden file: ./test.sh --accept makes it again), and each case also checks
// the pixels that say what the call is documented to draw. The driver writes
// every colour as its complement: a call given white leaves black glass.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TFT.h"
#include "board/board.h"
#include "board/host/host_board.h"
#include "cp1251.h"
#include "sim/panel/ili9341_panel.h"
#include "tests/support/golden.h"
#include "tests/support/panel_notes.h"

namespace {

// Colours as the calls give them; the glass shows their complements.
constexpr std::uint16_t kWhite = 0xFFFF;   // glass black
constexpr std::uint16_t kBlack = 0x0000;   // glass white
constexpr std::uint16_t kBlue = 0x001F;    // glass yellow
constexpr std::uint16_t kRed = 0xF800;     // glass cyan
constexpr std::uint16_t kGreen = 0x07E0;   // glass magenta

std::uint16_t onGlass(std::uint16_t color) { return static_cast<std::uint16_t>(~color); }

struct Dot {
  int x, y;
  std::uint16_t color;  // as given to the call
};

// A box (x0, y0)..(x1, y1) holding at least one pixel of `color` (as given).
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

const std::uint16_t kImage[4 * 2] = {kBlack, kBlue, kRed, kGreen, kGreen, kRed, kBlue, kBlack};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"FillScreen",
       [] {
         TFT_FillScreen(100, 219, 60, 139, kBlue);
         TFT_FillScreen(400, 300, 200, 180, kRed);  // ordered, then clamped: columns 300..319
       },
       {{100, 60, kBlue}, {219, 139, kBlue}, {220, 139, kWhite}, {300, 180, kRed}, {319, 200, kRed}}},
      {"FillRectangle",
       [] { TFT_FillRectangle(100, 60, 119, 79, kBlue); },  // offsets: 120 columns, 80 rows
       {{100, 60, kBlue}, {219, 139, kBlue}, {220, 139, kWhite}, {219, 140, kWhite}}},
      {"SetPixel",
       [] {
         for (int i = 0; i < 40; ++i) TFT_SetPixel(static_cast<uint16_t>(140 + i), 120, kBlack);
       },
       {{140, 120, kBlack}, {179, 120, kBlack}, {180, 120, kWhite}}},
      {"DrawChar-sizes",
       [] {
         TFT_DrawChar('A', 20, 20, 0, kBlack);
         TFT_DrawChar('A', 60, 20, 1, kBlack);
         TFT_DrawChar('A', 100, 20, 2, kBlue);
         TFT_DrawChar('A', 160, 20, 4, kRed);
       },
       {},
       {{20, 20, 27, 35, kBlack}, {60, 20, 68, 36, kBlack}, {100, 20, 118, 54, kBlue}, {160, 20, 196, 88, kRed}}},
      {"DrawString-scale-and-wrap",
       [] {
         TFT_DrawString("TFT Testing...", 15, 50, 2, kGreen);
         // Past the right edge the line wraps to column 1, 16 rows down per size.
         static constexpr auto kText = cp1251::text<u8"Привет, мир! The quick brown fox">();
         TFT_DrawString(kText.data, 200, 150, 1, kBlack);
       },
       {},
       {{15, 50, 290, 82, kGreen}, {1, 166, 100, 182, kBlack}}},
      {"DrawHorizontalLine",
       [] { TFT_DrawHorizontalLine(20, 100, 99, kBlack); },  // offset 99: 100 pixels
       {{20, 100, kBlack}, {119, 100, kBlack}, {120, 100, kWhite}}},
      {"DrawVerticalLine",
       [] { TFT_DrawVerticalLine(100, 20, 99, kBlack); },
       {{100, 20, kBlack}, {100, 119, kBlack}, {100, 120, kWhite}}},
      {"DrawLine",
       [] { TFT_DrawLine(10, 10, 309, 229, kBlack); },
       {{10, 10, kBlack}, {309, 229, kBlack}, {309, 10, kWhite}}},
      {"DrawRectangle",
       [] { TFT_DrawRectangle(100, 60, 119, 79, kBlack); },
       {{100, 60, kBlack}, {219, 139, kBlack}, {101, 61, kWhite}}},
      {"DrawCircle",
       [] {
         TFT_DrawCircle(160, 120, 60, kBlack);
         TFT_DrawCircle(-10, 120, 40, kBlue);  // the centre off the screen: only its points on it
       },
       {{160, 60, kBlack}, {220, 120, kBlack}, {160, 120, kWhite}, {30, 120, kBlue}}},
      {"FillCircle",
       [] { TFT_FillCircle(160, 120, 60, kGreen); },
       {{160, 120, kGreen}, {160, 60, kGreen}, {160, 59, kWhite}, {100, 120, kGreen}}},
      {"FillBitmap",
       [] {
         for (int k = 0; k < 8; ++k) {
           const auto x = static_cast<uint16_t>(40 + 30 * k);
           TFT_FillBitmap(x, static_cast<uint16_t>(x + 3), 100, 101, kImage);
         }
       },
       {{40, 100, kBlack}, {41, 100, kBlue}, {43, 101, kBlack}, {44, 100, kWhite}}},
  };
  return all;
}

class TftPrimitivePicture : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    hostboard::Config config;
    config.chip_select = hostboard::ChipSelect::SpiMaster;
    hostboard::reset(config, &panel_);
    SPIM_Start();
    LED_Write(1);
    RES_Write(1);
    CyDelay(120);  // the controller's hardware-reset time
    TFT_Init(3);
    TFT_FillScreen(0, MAX_X, 0, MAX_Y, kWhite);
  }
  void TearDown() override { hostboard::reset(hostboard::Config{}, nullptr); }

  sim::Ili9341Panel panel_;
};

TEST_P(TftPrimitivePicture, ShowsWhatItsHeaderSays) {
  GetParam().draw();
  const sim::Picture glass = panel_.glass(0xE8);
  for (const Dot& d : GetParam().dots) {
    EXPECT_EQ(glass.at(d.x, d.y), sim::rgb565ToRgb(onGlass(d.color))) << "at (" << d.x << ", " << d.y << ")";
  }
  for (const Ink& box : GetParam().ink) {
    bool found = false;
    for (int y = box.y0; y <= box.y1 && !found; ++y) {
      for (int x = box.x0; x <= box.x1 && !found; ++x) found = glass.at(x, y) == sim::rgb565ToRgb(onGlass(box.color));
    }
    EXPECT_TRUE(found) << "nothing drawn in (" << box.x0 << ", " << box.y0 << ")..(" << box.x1 << ", " << box.y1
                       << ")";
  }
  EXPECT_EQ(panelnotes::otherNotes(panel_), "");
  EXPECT_TRUE(golden::matchesPng(glass, std::string(DOCS_DIR) + "/tft-" + GetParam().name + ".png", ACTUAL_DIR));
}

INSTANTIATE_TEST_SUITE_P(Calls, TftPrimitivePicture, ::testing::ValuesIn(cases()), [](const auto& param) {
  std::string name = param.param.name;
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
});

}  // namespace
