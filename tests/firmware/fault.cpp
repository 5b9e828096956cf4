// Writes to flash from a function of its own: the emulated board faults
// there, and the fault message names that function and its source line.
#include <stdint.h>

#include "board/board.h"

namespace {

__attribute__((noinline)) void writeToFlash(uint32_t value) {
  *reinterpret_cast<volatile uint32_t*>(0x2000) = value;  // flash is read-only to the CPU
}

}  // namespace

int main() {
  SPIM_Start();
  writeToFlash(0x12345678);
  for (;;) {
  }
}
