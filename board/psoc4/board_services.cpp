// Board services of the PSoC 4 board at register level: the SPI master, the
// panel's output pins and the millisecond busy-wait.
//
// The link is the limit: at 12 Mbit/s a byte leaves every 32 CPU cycles, and
// the board's job is to keep the wire busy while still delivering every byte
// under the D/C and chip-select levels that were in force when it was queued.
//
// Lazy framing lines. D/C and chip select may only change once the shifter
// has sent everything queued before the change. Waiting for that inside
// D_C_Write or CS_Write would stall the CPU for the rest of the byte on every
// single transfer (gfxdemo frames every command and parameter byte on its
// own: CS low, one byte, CS high), and the CPU could not use that byte time
// to get to the next transfer. So the two framing lines are kept as the
// levels the driver has asked for, in RAM, and reach the pins only when
// something needs them there:
//   - the next SPIM_WriteTxData: it waits for the shifter to go idle, then
//     stores the owed levels in the order they were asked for (the owed chip
//     select rise first, ending the previous frame, then D/C, then the fall
//     that opens the next frame) and queues its byte right behind them;
//   - CyDelay, RES_Write and LED_Write, so the pins are exact during pauses
//     and the order of all pin changes is the order of the calls;
//   - a D/C change after an owed fall, and a rise after an owed fall with no
//     byte in between (an empty frame), which would otherwise reach the pins
//     in another order.
// Every byte still travels under the levels in force when it was queued, each
// single transfer keeps its own chip-select frame, and the CPU spends the
// byte time on the driver's work instead of spinning.
//
// The store values come from the levels and the ports' other DR bits, which
// stay at their reset value 0 (pins the board does not use): each store is
// the read-modify-write of one bit that this family's GPIO needs (there are
// no set/clear registers), worked out before the wait instead of after it.
//
// The images are linked with link-time optimisation, so these small functions
// inline into the drivers' loops.
#include <stdint.h>

#include "board/board.h"
#include "hw/psoc4/clocks.h"
#include "hw/psoc4/pins.h"
#include "hw/psoc4/registers.h"
#include "mmio.h"
#include "wiring.h"

namespace {

using namespace psoc4;

constexpr uint32_t pinMask(PinId p) { return 1u << p.pin; }
constexpr uint32_t drOf(PinId p) { return gpioPort(p.port) + kGpioDr; }

constexpr uint32_t kDcBit = pinMask(kPinDc);
constexpr uint32_t kCsBit = pinMask(kPinCs);
constexpr uint32_t kDcDr = drOf(kPinDc);
constexpr uint32_t kCsDr = drOf(kPinCs);
static_assert(kPinDc.port != kPinCs.port, "D/C and CS are stored to two ports");
static_assert(kPinRes.port == kPinDc.port, "RES is part of the D/C port's store value");
static_assert(kPinLed.port != kPinDc.port && kPinLed.port != kPinCs.port,
              "the backlight's port is read and written directly");

// Whether the chip select is a firmware pin (gfxdemo) or the SPI master's own
// select output (textdemo, where CS_Write is never called and nothing about
// the chip select is ever owed).
constexpr bool firmwareDrivesCs() {
  for (const wiring::PinSetting& p : wiring::kPins)
    if (p.pin.port == kPinCs.port && p.pin.pin == kPinCs.pin) return p.hsiom == kHsiomGpio;
  return false;
}
constexpr bool kFirmwareCs = firmwareDrivesCs();

// The framing lines as the driver has asked for them, kept so that every
// call below is a few register operations, and a run of inlined single
// transfers folds into straight-line code with constant store values:
//   dcLevel, csLevel  the D/C and chip-select levels asked for, 0 or 1
//   res               RES as asked for, as its DR bit
//   owed              what the pins still owe: the chip-select and D/C bits
//                     of every level changed since the last store, kRiseOwed
//                     while the end of a frame waits for its last byte to
//                     leave the shifter, kFallOwed while a new frame was
//                     asked for and the pins do not show it yet
// owed == 0: the pins show the levels.
constexpr uint32_t kResBit = pinMask(kPinRes);
constexpr uint32_t kRiseOwed = 1u << 31;
constexpr uint32_t kFallOwed = 1u << 30;
static_assert(((kRiseOwed | kFallOwed) & (kCsBit | kDcBit)) == 0 && kCsBit != kDcBit);

// The other DR bits of the two ports belong to pins the board does not use:
// they keep their reset value 0 (the start-up changes only the board's own
// pins), and every store below writes that same 0 back, so a pin change stays
// one store with a constant value.
constexpr uint32_t kCsPortRest = wiring::kPortImages[kPinCs.port].dr & ~kCsBit;
constexpr uint32_t kDcPortRest = wiring::kPortImages[kPinDc.port].dr & ~(kDcBit | kResBit);

struct Framing {
  uint32_t dcLevel;
  uint32_t csLevel;
  uint32_t res;
  uint32_t owed;
};

// Constant-initialised from the same port images the start-up code stores.
Framing framing = {(wiring::kPortImages[kPinDc.port].dr & kDcBit) != 0 ? 1u : 0u,
                   (wiring::kPortImages[kPinCs.port].dr & kCsBit) != 0 ? 1u : 0u,
                   wiring::kPortImages[kPinDc.port].dr & kResBit, 0};

// The DR values of the levels.
[[gnu::always_inline]] inline uint32_t csStore(uint32_t csLevel) {
  return kCsPortRest | (csLevel != 0 ? kCsBit : 0);
}
[[gnu::always_inline]] inline uint32_t dcStore(const Framing& f) {
  return kDcPortRest | f.res | (f.dcLevel != 0 ? kDcBit : 0);
}

// The chip select's DR for the first store after the wait: raised while a
// frame's end is owed, else the level the pin still shows (the store changes
// nothing, and an owed fall comes with the last store, after D/C).
[[gnu::always_inline]] inline uint32_t firstCsStore(const Framing& f) {
  if ((f.owed & kRiseOwed) != 0) return kCsPortRest | kCsBit;
  return csStore((f.owed & kCsBit) != 0 ? f.csLevel ^ 1u : f.csLevel);
}

// A fall asked for that the pins do not show yet.
[[gnu::always_inline]] inline bool fallOwed(const Framing& f) {
  return kFirmwareCs && (f.owed & kFallOwed) != 0;
}

// GCC hands inline assembly to the assembler in divided syntax; the blocks
// below switch to unified syntax themselves (GCC switches back after each).
//
// Register access of the per-byte path. The stores and loads are asm
// statements without a memory clobber: the compiler keeps them in program
// order (they are volatile) but knows they cannot touch the framing state,
// so once the drivers' calls are inlined it keeps that state in registers
// across a whole run of single transfers.
[[gnu::always_inline]] inline uint32_t ioLoad(uint32_t address) {
  uint32_t value;
  __asm volatile("ldr %0, [%1]" : "=l"(value) : "l"(address));
  return value;
}

[[gnu::always_inline]] inline void ioStore(uint32_t address, uint32_t value) {
  __asm volatile("str %1, [%0]" : : "l"(address), "l"(value));
}

// The FIFO and the shifter are both empty: every byte queued so far is out
// on the wire.
[[gnu::always_inline]] inline void waitUntilIdle() {
  while ((ioLoad(kSpimTxStatus) & kSpimStatusIdle) == 0) {
  }
}

[[gnu::always_inline]] inline void waitForRoom() {
  while ((ioLoad(kSpimTxStatus) & kSpimStatusFifoNotFull) == 0) {
  }
}

// The gap between two single transfers is the one place where the CPU, not
// the wire, sets the pace: from the last bit of one byte to the first bit of
// the next the link is idle. So the wait and the stores after it are one
// block with every address and value already in a register: the idle bit is
// shifted into the sign flag (ldr, lsls, bpl: 7 cycles a turn) and the
// stores follow at 2 cycles each. The chip select stays high for at least
// one store (2 cycles, 42 ns; the panel needs 40 ns between frames).
constexpr unsigned kIdleToSign = 31 - 4;
static_assert(kSpimStatusIdle == 1u << 4, "the idle bit is shifted into the sign flag");
static_assert(kSpimTxStatus == kSpimTxData + 4, "data and status share one base register");

// Chip select `up` then `down`, then the byte.
[[gnu::always_inline]] inline void frameAfterIdle(uint32_t up, uint32_t down, uint32_t txData) {
  uint32_t status;
  __asm volatile(
      ".syntax unified\n"
      "1: ldr %[st], [%[spi], #4]\n"
      "   lsls %[st], %[st], %[sh]\n"
      "   bpl 1b\n"
      "   str %[up], [%[cs]]\n"
      "   str %[down], [%[cs]]\n"
      "   str %[b], [%[spi]]\n"
      : [st] "=&l"(status)
      : [spi] "l"(kSpimTxData), [cs] "l"(kCsDr), [up] "l"(up), [down] "l"(down), [b] "l"(txData),
        [sh] "I"(kIdleToSign)
      : "cc");
}

// Chip select `up`, D/C, chip select `down`, then the byte.
[[gnu::always_inline]] inline void frameAndDcAfterIdle(uint32_t up, uint32_t dc, uint32_t down,
                                                       uint32_t txData) {
  uint32_t status;
  __asm volatile(
      ".syntax unified\n"
      "1: ldr %[st], [%[spi], #4]\n"
      "   lsls %[st], %[st], %[sh]\n"
      "   bpl 1b\n"
      "   str %[up], [%[cs]]\n"
      "   str %[dcv], [%[dc]]\n"
      "   str %[down], [%[cs]]\n"
      "   str %[b], [%[spi]]\n"
      : [st] "=&l"(status)
      : [spi] "l"(kSpimTxData), [cs] "l"(kCsDr), [dc] "l"(kDcDr), [up] "l"(up), [dcv] "l"(dc),
        [down] "l"(down), [b] "l"(txData), [sh] "I"(kIdleToSign)
      : "cc");
}

// D/C, then the byte (the chip select is the SPI master's own).
[[gnu::always_inline]] inline void dcAfterIdle(uint32_t dc, uint32_t txData) {
  uint32_t status;
  __asm volatile(
      ".syntax unified\n"
      "1: ldr %[st], [%[spi], #4]\n"
      "   lsls %[st], %[st], %[sh]\n"
      "   bpl 1b\n"
      "   str %[dcv], [%[dc]]\n"
      "   str %[b], [%[spi]]\n"
      : [st] "=&l"(status)
      : [spi] "l"(kSpimTxData), [dc] "l"(kDcDr), [dcv] "l"(dc), [b] "l"(txData), [sh] "I"(kIdleToSign)
      : "cc");
}

// Whatever is owed: chip select as the pin shows it (raised if its change is
// owed: a rise, or a fall that starts a new frame after an owed rise or from
// high), D/C, chip select as asked for, then the byte. Stores of a level the
// pin already has change nothing, so one straight-line burst serves every
// case where the compiler cannot tell which levels changed.
[[gnu::always_inline]] inline void anyAfterIdle(const Framing& f, uint8 txData) {
  const uint32_t first = (f.owed & kCsBit) != 0 ? kCsPortRest | kCsBit : csStore(f.csLevel);
  frameAndDcAfterIdle(first, dcStore(f), csStore(f.csLevel), txData);
}

// The owed levels, in the order they were asked for (the owed rise that ends
// the previous frame, D/C, the fall that opens the next), once the shifter
// has sent everything queued under the old ones; then the byte.
[[gnu::always_inline]] inline void queueAfterOwedLevels(uint8 txData) {
  const Framing& f = framing;
  if (!kFirmwareCs) {
    // Only D/C is ever owed.
    dcAfterIdle(dcStore(f), txData);
  } else if ((f.owed & kDcBit) == 0) {
    frameAfterIdle(firstCsStore(f), csStore(f.csLevel), txData);
  } else {
    frameAndDcAfterIdle(firstCsStore(f), dcStore(f), csStore(f.csLevel), txData);
  }
}

// The same without a byte: before a pause or a change that must not be
// reordered with the owed ones.
[[gnu::noinline]] void applyOwedLevels() {
  Framing& f = framing;
  waitUntilIdle();
  if (kFirmwareCs) ioStore(kCsDr, firstCsStore(f));
  ioStore(kDcDr, dcStore(f));
  if (kFirmwareCs) ioStore(kCsDr, csStore(f.csLevel));
  f.owed = 0;
}

[[gnu::always_inline]] inline void settle() {
  if (framing.owed != 0) applyOwedLevels();
}

constexpr uint32_t withBit(uint32_t dr, uint32_t mask, uint8 value) {
  return (dr & ~mask) | ((value & 1u) != 0 ? mask : 0);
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

// With nothing owed this is the whole per-byte path of a pixel run: wait for
// room in the 4-byte FIFO, queue.
BOARD_PER_BYTE void SPIM_WriteTxData(uint8 txData) {
  Framing& f = framing;
  if (f.owed != 0) {
    // Inside a run of inlined single transfers the compiler knows what is
    // owed and picks the shortest burst; elsewhere one burst fits all.
    if (__builtin_constant_p(f.owed) || !kFirmwareCs) {
      queueAfterOwedLevels(txData);
    } else {
      anyAfterIdle(f, txData);
    }
  } else {
    waitForRoom();
    ioStore(kSpimTxData, txData);
  }
  // Both ways the pins now show what was asked for. Said for both paths, the
  // compiler knows the framing state after every byte, and the checks of the
  // next transfer's calls fold away.
  f.owed = 0;
}

// Writing the level already asked for owes nothing: textdemo writes D/C
// before every byte, and only the few real changes make a byte wait.
BOARD_PER_BYTE void D_C_Write(uint8 value) {
  Framing& f = framing;
  // After an owed chip-select fall, a D/C change would reach the pins before
  // it: put the fall out first, so the pins change in the order asked for.
  if (fallOwed(f)) applyOwedLevels();
  // The change is worked out from the level alone, so that inside a run of
  // inlined transfers it is a constant and the burst to use is known.
  const uint32_t level = value & 1u;
  f.owed |= (level ^ f.dcLevel) * kDcBit;
  f.dcLevel = level;
}

BOARD_PER_BYTE void CS_Write(uint8 value) {
  Framing& f = framing;
  if (!kFirmwareCs) {
    // The pin follows the SPI master: its DR bit changes, the line does not.
    settle();
    f.csLevel = value & 1u;
    ioStore(kCsDr, csStore(f.csLevel));
    return;
  }
  // As for D/C, the change comes from the level alone: a constant inside a
  // run of inlined transfers.
  const uint32_t level = value & 1u;
  const uint32_t change = (level ^ f.csLevel) * kCsBit;
  f.csLevel = level;
  if (level != 0) {
    // An owed fall with no byte after it (an empty frame) still reaches the
    // pins, as a frame of its own, before this rise.
    if (fallOwed(f)) applyOwedLevels();
    // A rise is owed until the shifter has sent the frame's last byte: the
    // first store after the wait raises the chip select.
    if (change != 0) f.owed |= kRiseOwed;
  } else if (change != 0) {
    // A new frame is owed: behind the owed rise, if any.
    f.owed |= kFallOwed;
  }
  f.owed |= change;
}

void RES_Write(uint8 value) {
  settle();
  framing.res = (value & 1u) != 0 ? kResBit : 0;
  ioStore(kDcDr, dcStore(framing));
}

void LED_Write(uint8 value) {
  settle();
  ioStore(drOf(kPinLed), withBit(ioLoad(drOf(kPinLed)), pinMask(kPinLed), value));
}

// SysTick on the system clock wraps once per millisecond; the wait counts
// wraps, so it is exact to the clock for any 32-bit count (no product of
// milliseconds and clocks that could overflow) and it leaves SysTick stopped.
// Writing the current value clears it and the wrap flag; the flag clears
// again on every read of the control register. Owed line levels go out
// first: a pause starts with the pins as the driver left them.
void CyDelay(uint32 milliseconds) {
  settle();
  reg(kSysTickRvr) = kTicksPerMillisecond - 1;
  reg(kSysTickCvr) = 0;
  reg(kSysTickCsr) = kSysTickCsrClkSource | kSysTickCsrEnable;
  while (milliseconds != 0) {
    if ((reg(kSysTickCsr) & kSysTickCsrCountFlag) != 0) --milliseconds;
  }
  reg(kSysTickCsr) = 0;
}

}  // extern "C"
