// A known call structure for the profiler: work() runs 200 one-cycle NOPs
// and returns, and each demo cycle calls it 50 times, then pauses 10 ms.
#include <stdint.h>

#include "board/board.h"

extern "C" __attribute__((noinline, naked)) void work() {
  __asm__ volatile(".rept 200\n\tnop\n\t.endr\n\tbx lr");
}

int main() {
  SPIM_Start();
  for (;;) {
    for (int k = 0; k < 50; ++k) work();
    CyDelay(10);
    BOARD_DEMO_CYCLE_END();
  }
}
