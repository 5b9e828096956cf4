// Board services of the PSoC 4 board at register level: the SPI master, the
// panel's output pins and the millisecond busy-wait.
//
// The per-byte path is the SPI master's FIFO write and the D/C and chip-select
// writes around it. The images are linked with link-time optimisation, so
// these small functions inline into the drivers' loops; at 12 Mbit/s a byte
// leaves every 32 CPU cycles and the loop around the FIFO write must stay
// shorter than that to keep the FIFO from running dry.
#include <stdint.h>

#include "board/board.h"
#include "mmio.h"
#include "psoc4_regs.h"

namespace {

using namespace psoc4;

// The FIFO and the shifter are both empty: every byte queued so far is out
// on the wire.
[[gnu::always_inline]] inline void waitUntilIdle() {
  while ((reg(kSpimTxStatus) & kSpimStatusIdle) == 0) {
  }
}

constexpr uint32_t withBit(uint32_t dr, uint32_t pin, uint8 value) {
  return (value & 1u) != 0 ? dr | (1u << pin) : dr & ~(1u << pin);
}

// A plain output: read-modify-write of DR (this family has no set/clear
// registers), changing only its own bit.
template <PinId kPin>
void writeLine(uint8 value) {
  volatile uint32_t& dr = reg(gpioPort(kPin.port) + kGpioDr);
  dr = withBit(dr, kPin.pin, value);
}

// A line that frames the bytes on the wire (D/C, chip select): the bytes
// already queued must leave under the old level, so a change first waits for
// the master to go idle. Writing the level that is already there costs no
// wait: textdemo writes D/C before every byte, and only the few level changes
// may drain the FIFO.
template <PinId kPin>
[[gnu::always_inline]] inline void writeFramingLine(uint8 value) {
  volatile uint32_t& dr = reg(gpioPort(kPin.port) + kGpioDr);
  const uint32_t now = dr;
  const uint32_t next = withBit(now, kPin.pin, value);
  if (next == now) return;
  waitUntilIdle();
  dr = next;
}

constexpr uint32_t kTicksPerMillisecond = kSystemClockHz / 1000;
static_assert(kTicksPerMillisecond * 1000 == kSystemClockHz, "the delay counts whole milliseconds");
static_assert(kTicksPerMillisecond - 1 <= kSysTickMaxReload, "one millisecond must fit one SysTick period");

}  // namespace

// The per-byte functions are small enough that a call costs as much as their
// body: they are inlined wherever the drivers call them (the link-time
// optimiser sees both sides). GCC warns that an always_inline function that
// is not declared inline might not be inlinable; board.h is a plain C seam,
// so the definitions here cannot be `inline`.
#pragma GCC diagnostic ignored "-Wattributes"
#define BOARD_PER_BYTE [[gnu::always_inline]]

extern "C" {

void SPIM_Start(void) { reg(kSpimControl) = kSpimControlEnable; }

BOARD_PER_BYTE void SPIM_WriteTxData(uint8 txData) {
  while ((reg(kSpimTxStatus) & kSpimStatusFifoNotFull) == 0) {
  }
  reg(kSpimTxData) = txData;
}

BOARD_PER_BYTE void D_C_Write(uint8 value) { writeFramingLine<kPinDc>(value); }
BOARD_PER_BYTE void CS_Write(uint8 value) { writeFramingLine<kPinCs>(value); }
void RES_Write(uint8 value) { writeLine<kPinRes>(value); }
void LED_Write(uint8 value) { writeLine<kPinLed>(value); }

// SysTick on the system clock wraps once per millisecond; the wait counts
// wraps, so it is exact to the clock for any 32-bit count (no product of
// milliseconds and clocks that could overflow) and it leaves SysTick stopped.
// Writing the current value clears it and the wrap flag; the flag clears
// again on every read of the control register.
void CyDelay(uint32 milliseconds) {
  reg(kSysTickRvr) = kTicksPerMillisecond - 1;
  reg(kSysTickCvr) = 0;
  reg(kSysTickCsr) = kSysTickCsrClkSource | kSysTickCsrEnable;
  while (milliseconds != 0) {
    if ((reg(kSysTickCsr) & kSysTickCsrCountFlag) != 0) --milliseconds;
  }
  reg(kSysTickCsr) = 0;
}

}  // extern "C"
