// The system clock brought to 48 MHz by the image itself, from the factory
// trims (clock_trim.cpp). Used by the GPIO-link images' start-up.
#ifndef BOARD_PSOC4_CLOCK_TRIM_H
#define BOARD_PSOC4_CLOCK_TRIM_H

namespace psoc4 {

void clockTo48MHz();

}  // namespace psoc4

#endif  // BOARD_PSOC4_CLOCK_TRIM_H
