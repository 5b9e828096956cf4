// The RAM vector table the start-up code builds (startup.cpp): a board
// service that takes an interrupt puts its handler there before it enables
// the line.
#ifndef BOARD_PSOC4_VECTORS_H
#define BOARD_PSOC4_VECTORS_H

#include <stdint.h>

extern "C" void board_set_vector(uint32_t exception, void (*handler)());

#endif  // BOARD_PSOC4_VECTORS_H
