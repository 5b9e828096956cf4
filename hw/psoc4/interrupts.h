// The PSoC 4100/4200's interrupt lines: which block raises which of the
// Cortex-M0's 32 IRQs (exception 16 + n). From the part's interrupt map
// (an embedded OS's 4100/4200 variant header and a Cortex-M register
// library's 4100/4200 IRQ table agree on every fixed line below).
//
// Lines 20 to 31 have no fixed source: they carry interrupts of the
// programmable digital logic (UDB), through the DSI. The board's SPI master
// is such a block; this board routes its transmit interrupt to line 20, the
// first of them (the design's choice, like the master's base address).
#ifndef HW_PSOC4_INTERRUPTS_H
#define HW_PSOC4_INTERRUPTS_H

#include <stdint.h>

namespace psoc4 {

inline constexpr uint32_t kIrqGpioPort0 = 0;  // ports 0..4: IRQ 0..4, one a port
constexpr uint32_t irqGpioPort(uint32_t port) { return kIrqGpioPort0 + port; }
inline constexpr uint32_t kIrqLpcomp = 8;
inline constexpr uint32_t kIrqWdt = 9;
inline constexpr uint32_t kIrqScb0 = 10;
inline constexpr uint32_t kIrqScb1 = 11;
inline constexpr uint32_t kIrqSpcif = 12;
inline constexpr uint32_t kIrqPower = 13;
inline constexpr uint32_t kIrqSar = 14;
inline constexpr uint32_t kIrqCsd = 15;
inline constexpr uint32_t kIrqTcpwm0 = 16;  // counters 0..3: IRQ 16..19
constexpr uint32_t irqTcpwm(uint32_t counter) { return kIrqTcpwm0 + counter; }
inline constexpr uint32_t kIrqDsiFirst = 20;  // 20..31: UDB/DSI only
inline constexpr uint32_t kIrqSpimTx = kIrqDsiFirst;  // this board's wiring (see above)

}  // namespace psoc4

#endif  // HW_PSOC4_INTERRUPTS_H
