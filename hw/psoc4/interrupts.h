// The PSoC 4100/4200 interrupt map: which peripheral raises which of the
// Cortex-M0's 32 IRQ lines (exception number = 16 + IRQ). The register map
// and two open-source ports' tables agree on every line used here.
#ifndef HW_PSOC4_INTERRUPTS_H
#define HW_PSOC4_INTERRUPTS_H

#include <stdint.h>

namespace psoc4 {

inline constexpr uint32_t kIrqLineCount = 32;       // register map; IPR0..7 x 4 lines
inline constexpr uint32_t kFirstIrqException = 16;  // ARMv6-M: IRQ n is exception 16 + n

// One line per GPIO port: the port's edge detectors are ORed onto it
// (register map; two ports' tables agree).
constexpr uint32_t gpioPortIrq(uint32_t port) { return port; }  // ports 0..4 -> IRQ 0..4
inline constexpr uint32_t kIrqLpcomp = 8;    // two sources agree
inline constexpr uint32_t kIrqWdt = 9;       // two sources agree (IRQ 7 is another family's)
inline constexpr uint32_t kIrqScb0 = 10;     // two sources agree
inline constexpr uint32_t kIrqScb1 = 11;     // two sources agree
inline constexpr uint32_t kIrqSpcif = 12;    // two sources agree
inline constexpr uint32_t kIrqSrssPower = 13;
inline constexpr uint32_t kIrqSar = 14;
inline constexpr uint32_t kIrqCsd = 15;
// TCPWM counter n raises IRQ 16 + n (two sources agree).
constexpr uint32_t tcpwmCounterIrq(uint32_t counter) { return 16 + counter; }

// The NVIC's set-enable and clear-pending words, one bit a line: a 1
// acts, a 0 does nothing (CMSIS core header and the register map agree).
inline constexpr uint32_t kNvicIser = 0xE000'E100;
inline constexpr uint32_t kNvicIcer = 0xE000'E180;
inline constexpr uint32_t kNvicIspr = 0xE000'E200;
inline constexpr uint32_t kNvicIcpr = 0xE000'E280;

static_assert(gpioPortIrq(4) < kIrqLpcomp && tcpwmCounterIrq(3) < kIrqLineCount);

}  // namespace psoc4

#endif  // HW_PSOC4_INTERRUPTS_H
