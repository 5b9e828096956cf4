// Timing rules of the ILI9341 data sheet (V1.11) that a command stream must
// keep, in milliseconds, microseconds and, for the serial interface,
// nanoseconds; the printed page of each is beside it.
#ifndef HW_ILI9341_TIMING_H
#define HW_ILI9341_TIMING_H

#include <stdint.h>

namespace ili9341 {

// A software or hardware reset loads the register defaults within 5 ms; no
// command is taken until then. After sleep out the supply circuits settle
// for 5 ms before the next command, and after sleep in the same (p.90, 100,
// 101, 230).
inline constexpr uint32_t kCommandHoldOffMs = 5;
inline constexpr uint32_t kSleepInHoldOffMs = 5;
// Sleep out needs 120 ms after a hardware reset, after a software reset
// given while awake, and after sleep in; sleep in needs 120 ms after sleep out.
inline constexpr uint32_t kSleepTransitionMs = 120;
// The reset pulse on RESX: at least 10 us low resets the controller; a pulse
// shorter than 5 us is rejected as noise, one in between may or may not
// reset it (p.230).
inline constexpr uint32_t kResetPulseMinUs = 10;
inline constexpr uint32_t kResetPulseRejectUs = 5;

// 4-line serial interface, write (p.243): the serial write cycle (one SCL
// period), SCL high and low, SDA setup and hold around the rising edge,
// D/CX setup and hold, and the chip select's setup before the first edge.
inline constexpr uint32_t kSerialWriteCycleMinNs = 100;  // tscycw
inline constexpr uint32_t kSerialClockHighMinNs = 40;    // tshw
inline constexpr uint32_t kSerialClockLowMinNs = 40;     // tslw
inline constexpr uint32_t kSerialDataSetupNs = 30;       // tsds
inline constexpr uint32_t kSerialDataHoldNs = 30;        // tsdh
inline constexpr uint32_t kSerialDcSetupNs = 10;         // tas
inline constexpr uint32_t kSerialDcHoldNs = 10;          // tah
inline constexpr uint32_t kChipSelectSetupNs = 40;       // tcss
// Chip select high at least this long between two frames.
inline constexpr uint32_t kChipSelectHighMinNs = 40;

}  // namespace ili9341

#endif  // HW_ILI9341_TIMING_H
