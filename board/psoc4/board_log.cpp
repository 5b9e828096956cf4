// The debug build's console (board.h): Arm semihosting's SYS_WRITE0, which
// the debugger (or the board emulator) serves at BKPT 0xAB with the
// operation in r0 and the text's address in r1.
#include "board/board.h"

#if defined(DB_BOARD_LOG)
extern "C" void board_log(const char* text) {
  register uint32_t op __asm__("r0") = 0x04;  // SYS_WRITE0
  register const char* arg __asm__("r1") = text;
  __asm__ volatile("bkpt 0xAB" : "+r"(op) : "r"(arg) : "memory");
}
#endif
