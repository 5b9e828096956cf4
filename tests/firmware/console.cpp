// The semihosting console: one formatted line through board_log (SYS_WRITE0,
// in pieces), one through SYS_WRITE to stdout 1 ms later, then SYS_EXIT with
// exit code 3 in the {reason, code} form (plus SYS_WRITE's bytes not
// written: 0).
#include <stdint.h>

#include "board/board.h"

namespace {

uint32_t semihost(uint32_t op, const void* arg) {
  register uint32_t r0 __asm__("r0") = op;
  register const void* r1 __asm__("r1") = arg;
  __asm__ volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
  return r0;
}

const char kSecond[] = "second line, after 1 ms\n";

}  // namespace

int main() {
  SPIM_Start();
  board_log("hello from the %s: %d of %u, 0x%04X, [%-6s] %s\n", "board", -1, 2u, 0x2Cu, "left",
            "and longer than one piece of the board's buffer");
  CyDelay(1);
  const uint32_t write[3] = {1, reinterpret_cast<uint32_t>(kSecond), sizeof kSecond - 1};
  const uint32_t not_written = semihost(0x05, write);  // SYS_WRITE
  const uint32_t exit[2] = {0x20026, 3 + not_written};  // ADP_Stopped_ApplicationExit, exit code 3
  semihost(0x18, exit);                                 // SYS_EXIT
  for (;;) {
  }
}
