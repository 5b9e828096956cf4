// textdemo: brings the panel up again at the top of every cycle, fills the
// screen three times, writes a double-size title, clears a band at the top
// and writes a line of text into it. Never returns.
#include <stdint.h>

#include "TFT.h"
#include "cp1251.h"
#include "board/board.h"

namespace {

// Texts are written in UTF-8 and become the glyph table's code page at
// compile time (cp1251.h): Cyrillic may be typed as it is, and a character
// the table lacks does not compile. Text is writable on purpose: it lives in
// RAM like any line a program would build at run time.
constinit auto Text = cp1251::text<u8"The Quick Brown Fox!!">();
constexpr auto kTitle = cp1251::text<u8"TFT Testing...">();

// Landscape, memory access control 0xE8: 320 columns by 240 rows.
constexpr uint8_t kLandscape = 3;

// Requested colours (RGB565); the driver writes their complements, so the
// panel shows blue, black, white and magenta.
constexpr uint16_t kYellow = 0xFFE0;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kGreen = 0x07E0;

constexpr uint16_t kTitleX = 15;
constexpr uint16_t kTitleY = 50;
constexpr uint16_t kTitleSize = 2;

// The band covers columns 0..320 (the far one clamped) and rows 0..20:
// room for one line of size-1 text at row 1.
constexpr uint16_t kBandLength = 320;
constexpr uint16_t kBandWidth = 20;
constexpr uint16_t kTextX = 5;
constexpr uint16_t kTextY = 1;
constexpr uint16_t kTextSize = 1;

constexpr uint32_t kHoldMs = 500;

constexpr uint8_t kOn = 1;
constexpr uint8_t kReleased = 1;

}  // namespace

int main() {
  SPIM_Start();
  LED_Write(kOn);
  // No wait after releasing reset: the first byte is the software reset of
  // TFT_Init, which is followed by its own 100 ms.
  RES_Write(kReleased);

  for (;;) {
    BOARD_DEMO_CYCLE_START();  // for the tools that run the image
    TFT_Init(kLandscape);
    TFT_FillScreen(0, MAX_X, 0, MAX_Y, kYellow);
    TFT_FillScreen(0, MAX_X, 0, MAX_Y, kWhite);
    TFT_FillScreen(0, MAX_X, 0, MAX_Y, kBlack);
    TFT_DrawString(kTitle.data, kTitleX, kTitleY, kTitleSize, kGreen);
    CyDelay(kHoldMs);
    TFT_FillRectangle(0, 0, kBandLength, kBandWidth, kBlack);
    TFT_DrawString(Text.data, kTextX, kTextY, kTextSize, kWhite);
    CyDelay(kHoldMs);
  }
}
