// Board services of the GPIO-link images (gfxdemo-gpio, textdemo-gpio): the
// panel link driven from plain GPIO, so the images need no configuration of
// the programmable digital logic and run on silicon as they are.
//
// SPI mode 0, most significant bit first, as the ILI9341's serial interface
// takes it: SCK idles low, each bit is put on MOSI while SCK is low and the
// panel samples it at the rising edge. SCK (P3[6]), MOSI (P3[4]), D/C (P3[0])
// and RES (P3[1]) share port 3, so each store of the port's output register
// sets all four. The store values come from a shadow of that register (this
// file is the port's only writer after start-up; the port's other pins, the
// debug pins among them, keep their reset DR bit 0, which the shadow holds),
// so no bit needs a read-modify-write: one bit costs two stores (data with SCK low, then SCK
// high) and four ALU steps (a shift and a mask put the bit in place, an OR
// adds the shadow, an add raises SCK), 8 CPU cycles; a byte is 64 cycles plus the
// store that ends it with SCK low, plus the call. That is 2 bits per
// 16 cycles against the master's 12 Mbit/s (4 cycles a bit): the link runs
// at a bit more than half the master's rate, bounded by the cycles per bit.
//
// Each byte has left completely when SPIM_WriteTxData returns, so a D/C or
// chip-select change right after it can never reach the panel under the
// previous byte. D/C is only kept in the shadow: it reaches the pin with the
// first store of the next byte (while SCK is low), and stays for the whole
// byte, which is where the panel takes it (the eighth rising edge). Pauses,
// RES and the backlight store it first, so the pins are exact whenever the
// link is quiet.
//
// Chip select (P0[6], a firmware pin here): gfxdemo's follows CS_Write, so
// the driver frames its transfers itself; textdemo's is lowered around each
// byte, as the SPI master's own select output would be while it shifts.
//
// Timing at 48 MHz, per bit: SCK period 8 cycles (167 ns, the panel needs
// 100 ns), SCK low 3 cycles and high 5, the last bit's high 2 (63, 104 and
// 42 ns; it needs 40 ns each), MOSI set 3 cycles before the rising edge and
// held at least 2 after it (63 and 42 ns; it needs 30 ns each), D/C stable
// for the whole byte (it needs 10 ns each side). The chip select falls 8
// cycles before the first rising edge and rises 4 after the last.
#include <stdint.h>

#include "board/board.h"
#include "mmio.h"
#include "hw/psoc4/clocks.h"
#include "hw/psoc4/pins.h"
#include "hw/psoc4/registers.h"
#include "wiring.h"

#if !defined(BOARD_LINK_GPIO)
#error "board_services_gpio.cpp belongs to the GPIO-link images (BOARD_LINK_GPIO)"
#endif

namespace {

using namespace psoc4;

constexpr uint32_t pinMask(PinId p) { return 1u << p.pin; }
constexpr uint32_t drOf(PinId p) { return gpioPort(p.port) + kGpioDr; }

static_assert(kPinSck.port == kPinMosi.port && kPinMosi.port == kPinDc.port && kPinDc.port == kPinRes.port,
              "SCK, MOSI, D/C and RES share one port: one store sets them all");
static_assert(kPinCs.port != kPinSck.port && kPinLed.port != kPinSck.port && kPinLed.port != kPinCs.port);

constexpr uint32_t kLinkDr = drOf(kPinSck);
constexpr uint32_t kSckBit = pinMask(kPinSck);
constexpr uint32_t kMosiBit = pinMask(kPinMosi);
constexpr uint32_t kDcBit = pinMask(kPinDc);
constexpr uint32_t kResBit = pinMask(kPinRes);
// shiftOut shifts bit 7 of the byte to bit 4 with a right shift by 3.
static_assert(kMosiBit == 1u << 4, "the bit shifts of shiftOut assume MOSI on pin 4");

constexpr uint32_t kCsDr = drOf(kPinCs);
constexpr uint32_t kCsBit = pinMask(kPinCs);
constexpr uint32_t kCsPortRest = wiring::kPortImages[kPinCs.port].dr & ~kCsBit;
constexpr uint32_t kLedDr = drOf(kPinLed);
constexpr uint32_t kLedBit = pinMask(kPinLed);
constexpr uint32_t kLedPortRest = wiring::kPortImages[kPinLed.port].dr & ~kLedBit;

#if defined(BOARD_CS_BY_SPI_MASTER)
constexpr bool kSelectPerByte = true;
#else
constexpr bool kSelectPerByte = false;
#endif

// The link port's output register between bits: SCK and MOSI low, D/C and
// RES as asked for. Constant-initialised from the image the start-up stores.
constexpr uint32_t kLinkIdle = wiring::kPortImages[kPinSck.port].dr & ~(kSckBit | kMosiBit);
static_assert((wiring::kPortImages[kPinSck.port].dr & (kSckBit | kMosiBit)) == 0, "SCK and MOSI idle low");
uint32_t linkShadow = kLinkIdle;

// One byte, MSB first. `idle` is the shadow (SCK and MOSI low). Each bit is
// shifted to MOSI's bit 4 and masked, ORed into the shadow and stored; SCK
// goes high with an add (its bit is clear in that value) and a second store.
// The byte ends with SCK low again.
#define DB_BIT(shift)                               \
  "  " shift "\n"                                  \
  "  ands %[t], %[mosi]\n"                         \
  "  orrs %[t], %[idle]\n"                         \
  "  str %[t], [%[dr]]\n"                          \
  "  adds %[t], %[t], #64\n"                       \
  "  str %[t], [%[dr]]\n"

[[gnu::always_inline]] inline void shiftOut(uint32_t byte, uint32_t idle) {
  uint32_t t;
  __asm volatile(
      ".syntax unified\n"
      DB_BIT("lsrs %[t], %[b], #3")
      DB_BIT("lsrs %[t], %[b], #2")
      DB_BIT("lsrs %[t], %[b], #1")
      DB_BIT("movs %[t], %[b]")
      DB_BIT("lsls %[t], %[b], #1")
      DB_BIT("lsls %[t], %[b], #2")
      DB_BIT("lsls %[t], %[b], #3")
      DB_BIT("lsls %[t], %[b], #4")
      "  str %[idle], [%[dr]]\n"
      : [t] "=&l"(t)
      : [b] "l"(byte), [mosi] "l"(kMosiBit), [idle] "l"(idle), [dr] "l"(kLinkDr)
      : "cc");
}
#undef DB_BIT
static_assert(kSckBit == 64, "SCK on pin 6: the add of 64 raises it");

[[gnu::always_inline]] inline void ioStore(uint32_t address, uint32_t value) {
  __asm volatile("str %1, [%0]" : : "l"(address), "l"(value));
}

// One copy of the bit loop for the whole image: a call costs less than the
// flash of an inlined copy at every place a driver sends a byte.
[[gnu::noinline]] void sendByte(uint32_t byte) {
  if (kSelectPerByte) ioStore(kCsDr, kCsPortRest);
  shiftOut(byte, linkShadow);
  if (kSelectPerByte) ioStore(kCsDr, kCsPortRest | kCsBit);
}

// The shadow to the pins (SCK and MOSI stay low): before a pause or a change
// of RES, so D/C shows what was asked for whenever the link is quiet.
void storeShadow() { ioStore(kLinkDr, linkShadow); }

constexpr uint32_t kTicksPerMillisecond = kSystemClockHz / 1000;
static_assert(kTicksPerMillisecond * 1000 == kSystemClockHz, "the delay counts whole milliseconds");
static_assert(kTicksPerMillisecond - 1 <= kSysTickMaxReload, "one millisecond must fit one SysTick period");

}  // namespace

#pragma GCC diagnostic ignored "-Wattributes"
#define BOARD_PER_BYTE [[gnu::always_inline]]

extern "C" {

// Nothing to enable: the start-up left SCK, MOSI and the chip select as
// idle firmware pins.
void SPIM_Start(void) {}

// Returns once the byte has been shifted out.
BOARD_PER_BYTE void SPIM_WriteTxData(uint8 txData) { sendByte(txData); }

BOARD_PER_BYTE void D_C_Write(uint8 value) {
  linkShadow = (linkShadow & ~kDcBit) | ((value & 1u) != 0 ? kDcBit : 0);
}

// gfxdemo: the pin follows at once (the byte before has already left).
// textdemo frames each byte itself and never calls this; the select stays
// with the byte framing there, as it stayed with the SPI master.
BOARD_PER_BYTE void CS_Write(uint8 value) {
  if (!kSelectPerByte) ioStore(kCsDr, kCsPortRest | ((value & 1u) != 0 ? kCsBit : 0));
}

void RES_Write(uint8 value) {
  linkShadow = (linkShadow & ~kResBit) | ((value & 1u) != 0 ? kResBit : 0);
  storeShadow();
}

void LED_Write(uint8 value) { ioStore(kLedDr, kLedPortRest | ((value & 1u) != 0 ? kLedBit : 0)); }

// SysTick on the system clock wraps once per millisecond; the wait counts
// wraps (exact to the clock for any 32-bit count) and leaves SysTick stopped.
// D/C goes to its pin first: a pause starts with the pins as the driver left
// them.
void CyDelay(uint32 milliseconds) {
  storeShadow();
  reg(kSysTickRvr) = kTicksPerMillisecond - 1;
  reg(kSysTickCvr) = 0;
  reg(kSysTickCsr) = kSysTickCsrClkSource | kSysTickCsrEnable;
  while (milliseconds != 0) {
    if ((reg(kSysTickCsr) & kSysTickCsrCountFlag) != 0) --milliseconds;
  }
  reg(kSysTickCsr) = 0;
}

}  // extern "C"
