// gfxdemo's program with a change a person might make that moves every
// pause after it: a quarter-second hold in the middle of the scene, between
// the discs and the text (the pictures stay the same). The shipped scenario
// must still pass on it (ctest scenario.gfxdemo-paused): its waits are on
// what the screen shows, not on how many pauses came before.
#include <stdint.h>

#include "drivers/ili9341/ILI9341.h"
#include "board/board.h"
#include "drivers/ili9341/fonts/Arial14.h"
#include "drivers/ili9341/fonts/SystemFont5x7.h"

namespace {

constexpr uint16_t kWidth = 320;
constexpr uint16_t kHeight = 240;
constexpr uint8_t kLandscape = 3;  // memory access control 0xE8

constexpr uint16_t kCyan = 0x07FF;
constexpr uint16_t kMagenta = 0xF81F;

// Scene colours (RGB565).
constexpr uint16_t kYellow = 0xFFE0;
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kBlue = 0x001F;
constexpr uint16_t kDarkRed = 0x1820;
constexpr uint16_t kDarkGreen = 0x00E3;
constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kGreen = 0x07E0;

constexpr char kTitle[] = "ILI9341 Testing...";
constexpr char kFontLine[] = "The GLCD Font Arial...  auf 320x240 pixel 2.2' ILI9341";

constexpr uint32_t kScenePauseMs = 2000;
constexpr uint32_t kMagentaPauseMs = 1000;
constexpr uint32_t kAddedHoldMs = 250;

}  // namespace

// The test scene, drawn over the cyan screen in every cycle. Everything but
// the line's far end lies on the panel; later calls paint over earlier ones
// (the text bands cross the line and the black disc's top rows).
static void drawDemoScene() {
  ILI9341_drawLine(0, 0, kWidth, kHeight, kYellow);
  ILI9341_fillRect(10, 10, 15, 20, kMagenta);
  ILI9341_drawRoundRect(100, 10, 15, 20, 3, kRed);
  ILI9341_fillCircle(15, 80, 10, kBlue);
  ILI9341_fillCircle(35, 90, 10, kDarkRed);
  ILI9341_fillCircle(55, 100, 10, kDarkGreen);
  ILI9341_fillCircle(75, 70, 10, kBlack);
  CyDelay(kAddedHoldMs);
  ILI9341_selectFont(System5x7);
  ILI9341_putS(0, 32, kTitle, kWhite);
  ILI9341_selectFont(Arial_14);
  ILI9341_putS(5, 50, kFontLine, kMagenta);
  ILI9341_fillCircle(135, 190, 30, kRed);
  ILI9341_fillCircle(235, 130, 45, kGreen);
}

int main() {
  SPIM_Start();
  LED_Write(1);  // backlight on while the panel is still held in reset
  // Releasing reset needs no pause here: the command list starts with a
  // software reset and waits after it.
  RES_Write(1);
  ILI9341_initR(kWidth, kHeight, kLandscape);
  for (;;) {
    ILI9341_fillScreen(kCyan);
    ILI9341_setBackgroundColor(kCyan);
    drawDemoScene();
    CyDelay(kScenePauseMs);
    ILI9341_fillScreen(kMagenta);
    CyDelay(kMagentaPauseMs);
    BOARD_DEMO_CYCLE_END();  // for the tools that run the image
  }
}
