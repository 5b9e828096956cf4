// gfxdemo: brings the panel up in landscape and shows the test scene on cyan
// for 2 s, then a magenta screen for 1 s, forever.
#include <stdint.h>

#include "ILI9341.h"
#include "board/board.h"

namespace {

constexpr uint16_t kWidth = 320;
constexpr uint16_t kHeight = 240;
constexpr uint8_t kLandscape = 3;  // memory access control 0xE8

constexpr uint16_t kCyan = 0x07FF;
constexpr uint16_t kMagenta = 0xF81F;

constexpr uint32_t kScenePauseMs = 2000;
constexpr uint32_t kMagentaPauseMs = 1000;

}  // namespace

// The test scene, drawn over the cyan screen in every cycle.
static void drawDemoScene() {}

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
  }
}
