// gfxdemo's program with a person's additions: an outlined circle, an
// outlined rectangle and a longer line of text. The emulator tests run it to
// show that an image over the demo budgets still builds and runs.
#include <stdint.h>

#include "board/board.h"
#include "drivers/ili9341/ILI9341.h"
#include "drivers/ili9341/fonts/Arial14.h"
#include "drivers/ili9341/fonts/SystemFont5x7.h"

namespace {

constexpr uint16_t kCyan = 0x07FF;
constexpr uint16_t kMagenta = 0xF81F;
constexpr uint16_t kBlue = 0x001F;
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kGreen = 0x07E0;

constexpr char kTitle[] = "ILI9341 Testing... and one more line of text!";
constexpr char kFontLine[] = "The GLCD Font Arial...  auf 320x240 pixel 2.2' ILI9341";

}  // namespace

int main() {
  SPIM_Start();
  LED_Write(1);
  RES_Write(1);
  ILI9341_initR(320, 240, 3);
  for (;;) {
    ILI9341_fillScreen(kCyan);
    ILI9341_setBackgroundColor(kCyan);
    ILI9341_drawLine(0, 0, 320, 240, 0xFFE0);
    ILI9341_fillRect(10, 10, 15, 20, kMagenta);
    ILI9341_drawRoundRect(100, 10, 15, 20, 3, kRed);
    ILI9341_fillCircle(15, 80, 10, kBlue);
    ILI9341_fillCircle(75, 70, 10, kBlack);
    ILI9341_selectFont(System5x7);
    ILI9341_putS(0, 32, kTitle, kWhite);
    ILI9341_selectFont(Arial_14);
    ILI9341_putS(5, 50, kFontLine, kMagenta);
    ILI9341_fillCircle(135, 190, 30, kRed);
    ILI9341_fillCircle(235, 130, 45, kGreen);
    // The additions.
    ILI9341_drawCircle(290, 200, 20, kBlue);
    ILI9341_drawRect(200, 10, 60, 30, kBlack);
    CyDelay(2000);
    ILI9341_fillScreen(kMagenta);
    CyDelay(1000);
  }
}
