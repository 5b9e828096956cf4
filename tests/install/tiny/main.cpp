// A cyan screen with a yellow 20x20 block, then two pauses of 300 ms a cycle.
#include "ILI9341.h"
#include "board/board.h"

int main() {
  SPIM_Start();
  LED_Write(1);
  RES_Write(1);
  CyDelay(120);
  ILI9341_initR(320, 240, 3);
  ILI9341_fillScreen(0x07FF);
  ILI9341_fillRect(10, 10, 20, 20, 0xFFE0);
  for (;;) {
    CyDelay(300);
    CyDelay(300);
    BOARD_DEMO_CYCLE_END();
  }
}
