// Timing rules of the ILI9341 data sheet that a command stream must keep, in
// milliseconds (and nanoseconds for the serial interface).
#ifndef HW_ILI9341_TIMING_H
#define HW_ILI9341_TIMING_H

#include <stdint.h>

namespace ili9341 {

// A software or hardware reset loads the register defaults within 5 ms; no
// command is taken until then. After sleep out the supply circuits settle
// for 5 ms before the next command.
inline constexpr uint32_t kCommandHoldOffMs = 5;
// Sleep out needs 120 ms after a hardware reset, after a software reset
// given while awake, and after sleep in; sleep in needs 120 ms after sleep out.
inline constexpr uint32_t kSleepTransitionMs = 120;
// Serial interface: chip select high at least this long between two frames.
inline constexpr uint32_t kChipSelectHighMinNs = 40;

}  // namespace ili9341

#endif  // HW_ILI9341_TIMING_H
