// The debug build's console (board.h): Arm semihosting's SYS_WRITE0, which
// the debugger (or the board emulator) serves at BKPT 0xAB with the
// operation in r0 and the text's address in r1. The formatted text goes out
// in pieces of a small stack buffer, so a long line costs no more stack
// than a short one (the stack reserve is 512 bytes).
#include <stdarg.h>

#include "board/board.h"
#include "board/format.h"

#if defined(DB_BOARD_LOG)
namespace {

void write0(const char* text) {
  register uint32_t op __asm__("r0") = 0x04;  // SYS_WRITE0
  register const char* arg __asm__("r1") = text;
  __asm__ volatile("bkpt 0xAB" : "+r"(op) : "r"(arg) : "memory");
}

struct Piece {
  char text[33];
  unsigned length;
};

void collect(char c, void* context) {
  Piece& piece = *static_cast<Piece*>(context);
  // SYS_WRITE0 stops at a NUL: a NUL character of the text is not sent.
  if (c == '\0') return;
  piece.text[piece.length++] = c;
  if (piece.length == sizeof piece.text - 1) {
    piece.text[piece.length] = '\0';
    write0(piece.text);
    piece.length = 0;
  }
}

}  // namespace

extern "C" void board_log(const char* format, ...) {
  Piece piece;
  piece.length = 0;
  va_list args;
  va_start(args, format);
  board_vformat(collect, &piece, format, args);
  va_end(args);
  if (piece.length > 0) {
    piece.text[piece.length] = '\0';
    write0(piece.text);
  }
}
#endif
