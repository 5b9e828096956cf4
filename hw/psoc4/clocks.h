// Clocks of the board: the CPU clock and, derived from it and the SPI
// master's divider, the bit and byte time on the panel link.
//
// The internal main oscillator runs the core at 48 MHz (one flash wait
// state is needed above 24 MHz). The SPI master is clocked at the system
// clock / (CLOCK_DIV + 1) and takes two of its clocks per bit, so the
// configured divide-by-2 gives 24 MHz, 12 Mbit/s, 32 CPU cycles per byte.
#ifndef HW_PSOC4_CLOCKS_H
#define HW_PSOC4_CLOCKS_H

#include <stdint.h>

namespace psoc4 {

// 48 MHz: the IMO's top frequency (the trim table ends at 48 MHz; two
// agree) and this board's chosen clock.
inline constexpr uint32_t kSystemClockHz = 48'000'000;
// The flash needs its wait state (CLK_SELECT.HALF_EN) above this system
// clock: register map text + libraries, two agree.
inline constexpr uint32_t kZeroWaitStateMaxHz = 24'000'000;

// SPI master: CLOCK_DIV register value the start-up code writes, and how
// its clock becomes bits (this board's own logic design, not a fact of the
// part).
inline constexpr uint32_t kSpimClockDivBy2 = 1;       // 24 MHz from 48 MHz
inline constexpr uint32_t kSpimClocksPerBit = 2;
inline constexpr uint32_t kSpimBitsPerByte = 8;       // 8-bit frames, MSB first

// CPU cycles one bit and one byte take on the wire at a CLOCK_DIV value.
constexpr uint32_t spimCyclesPerBit(uint32_t clockDiv) { return kSpimClocksPerBit * (clockDiv + 1); }
constexpr uint32_t spimCyclesPerByte(uint32_t clockDiv) { return kSpimBitsPerByte * spimCyclesPerBit(clockDiv); }

inline constexpr uint32_t kSpimClockHz = kSystemClockHz / (kSpimClockDivBy2 + 1);
inline constexpr uint32_t kSpiBitsPerSecond = kSpimClockHz / kSpimClocksPerBit;
inline constexpr uint32_t kCyclesPerBit = spimCyclesPerBit(kSpimClockDivBy2);
inline constexpr uint32_t kCyclesPerByte = spimCyclesPerByte(kSpimClockDivBy2);
inline constexpr uint32_t kCyclesPerMs = kSystemClockHz / 1000;

static_assert(kSpiBitsPerSecond == 12'000'000 && kCyclesPerBit == 4 && kCyclesPerByte == 32,
              "the link runs at 12 Mbit/s: a byte is 32 CPU cycles");
static_assert(kCyclesPerMs * 1000 == kSystemClockHz, "whole cycles per millisecond");

}  // namespace psoc4

#endif  // HW_PSOC4_CLOCKS_H
