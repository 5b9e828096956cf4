// Register access for the board layer. Every register of this part is 32 bits
// wide and is accessed with whole-word loads and stores.
#ifndef BOARD_PSOC4_MMIO_H
#define BOARD_PSOC4_MMIO_H

#include <stdint.h>

namespace psoc4 {

inline volatile uint32_t& reg(uint32_t address) {
  return *reinterpret_cast<volatile uint32_t*>(address);
}

}  // namespace psoc4

#endif  // BOARD_PSOC4_MMIO_H
