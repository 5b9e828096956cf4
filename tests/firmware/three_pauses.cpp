// A demo cycle of three 500 ms pauses: a red, a green and a blue block
// (small, so the run is quick), each held for half a second. Counting "two long pauses per cycle" would end
// the run on the green screen; the program's own cycle mark ends it after
// the blue one.
#include <stdint.h>

#include "board/board.h"
#include "drivers/ili9341/ILI9341.h"

int main() {
  SPIM_Start();
  LED_Write(1);
  RES_Write(1);
  ILI9341_initR(320, 240, 3);
  for (;;) {
    ILI9341_fillRect(0, 0, 32, 24, 0xF800);
    CyDelay(500);
    ILI9341_fillRect(0, 0, 32, 24, 0x07E0);
    CyDelay(500);
    ILI9341_fillRect(0, 0, 32, 24, 0x001F);
    CyDelay(500);
    BOARD_DEMO_CYCLE_END();
  }
}
