// Pin configuration each image leaves behind before main runs: output level,
// drive mode and routing of every panel signal. The board comes in two
// variants, named by who drives the panel's chip select; each image's build
// picks one (BOARD_CS_BY_FIRMWARE: gfxdemo; BOARD_CS_BY_SPI_MASTER:
// textdemo). The tables fold at compile time into one register image per port.
#ifndef BOARD_PSOC4_WIRING_H
#define BOARD_PSOC4_WIRING_H

#include <stdint.h>

#include "hw/psoc4/pins.h"
#include "hw/psoc4/registers.h"

namespace psoc4::wiring {

struct PinSetting {
  PinId pin;
  uint32_t hsiom;  // who drives the pin: firmware (DR) or the digital logic
  uint32_t drive;  // drive mode
  uint8_t level;   // DR bit before main
};

// In the two SPI-master images SCK and MOSI come from the master; MISO is an input
// nobody reads (the panel link is write-only). RES holds the panel in reset
// until main releases it, the backlight stays off, and D/C idles high through
// its resistive pull-up (strong low, resistive high).
#if defined(BOARD_LINK_GPIO)
// The GPIO-link images (gfxdemo-gpio, textdemo-gpio): no programmable logic
// at all. SCK and MOSI are firmware pins on port 3 beside D/C and RES, so
// one store of the port's shadow sets the clock, the data bit and D/C
// together; SCK idles low (mode 0). The chip select is a firmware pin idle
// high in both variants (with BOARD_CS_BY_FIRMWARE it follows CS_Write; with
// BOARD_CS_BY_SPI_MASTER the bit-banged link lowers it around each byte as
// the master's select would be), and the panel module's
// supply line is a firmware pin held high. MISO is an input nobody reads, RES
// holds the panel in reset until main releases it, the backlight stays off,
// and D/C idles high through its resistive pull-up.
inline constexpr PinSetting kPins[] = {
    {kPinSck, kHsiomGpio, kDriveStrong, 0},  {kPinMosi, kHsiomGpio, kDriveStrong, 0},
    {kPinMiso, kHsiomGpio, kDriveHighZ, 0},  {kPinDc, kHsiomGpio, kDrivePullUp, 1},
    {kPinRes, kHsiomGpio, kDriveStrong, 0},  {kPinLed, kHsiomGpio, kDriveStrong, 0},
    {kPinCs, kHsiomGpio, kDriveStrong, 1},   {kPinVcc, kHsiomGpio, kDriveStrong, 1},
};
#elif defined(BOARD_CS_BY_FIRMWARE)
// The chip select is a firmware pin that follows CS_Write, idle high
// (deselected): the driver frames every single transfer and pixel run itself.
inline constexpr PinSetting kPins[] = {
    {kPinSck, kHsiomFromLogic, kDriveStrong, 0},   {kPinMosi, kHsiomFromLogic, kDriveStrong, 0},
    {kPinMiso, kHsiomGpio, kDriveHighZ, 0},  {kPinDc, kHsiomGpio, kDrivePullUp, 1},
    {kPinRes, kHsiomGpio, kDriveStrong, 0},  {kPinLed, kHsiomGpio, kDriveStrong, 0},
    {kPinCs, kHsiomGpio, kDriveStrong, 1},
};
#elif defined(BOARD_CS_BY_SPI_MASTER)
// The chip select is the SPI master's own select output, low while it
// shifts; the driver never writes it. The panel module's supply line is held
// high and nothing writes it afterwards.
inline constexpr PinSetting kPins[] = {
    {kPinSck, kHsiomFromLogic, kDriveStrong, 0},   {kPinMosi, kHsiomFromLogic, kDriveStrong, 0},
    {kPinMiso, kHsiomGpio, kDriveHighZ, 0},  {kPinDc, kHsiomGpio, kDrivePullUp, 1},
    {kPinRes, kHsiomGpio, kDriveStrong, 0},  {kPinLed, kHsiomGpio, kDriveStrong, 0},
    {kPinCs, kHsiomFromLogic, kDriveStrong, 1},    {kPinVcc, kHsiomGpio, kDriveStrong, 1},
};
#else
#error "select the board variant: define BOARD_CS_BY_FIRMWARE or BOARD_CS_BY_SPI_MASTER (and BOARD_LINK_GPIO for the GPIO link)"
#endif

// Register values of one port for the pins the board uses, and which bits of
// DR, PC and HSIOM those pins own. The start-up changes only the owned bits
// (read-modify-write); every other pin, the debug pins among them, keeps the
// state it had (its reset state: DR 0, drive mode OFF, HSIOM GPIO, and the
// debug port on P3[2]/P3[3]).
struct PortImage {
  uint32_t port;
  uint32_t dr;
  uint32_t pc;
  uint32_t hsiom;
  uint32_t drMask;
  uint32_t pcMask;
  uint32_t hsiomMask;
};

constexpr PortImage portImage(uint32_t port) {
  PortImage image{port, 0, 0, 0, 0, 0, 0};
  for (const PinSetting& s : kPins) {
    if (s.pin.port != port) continue;
    image.dr |= uint32_t{s.level} << s.pin.pin;
    image.pc |= s.drive << (kGpioPcBitsPerPin * s.pin.pin);
    image.hsiom |= s.hsiom << (kHsiomBitsPerPin * s.pin.pin);
    image.drMask |= 1u << s.pin.pin;
    image.pcMask |= kGpioPcPinMask << (kGpioPcBitsPerPin * s.pin.pin);
    image.hsiomMask |= kHsiomPinMask << (kHsiomBitsPerPin * s.pin.pin);
  }
  return image;
}

// Ports 0 to 3 carry the panel signals; port 4 is left as reset left it.
inline constexpr uint32_t kUsedPorts = 4;
inline constexpr PortImage kPortImages[kUsedPorts] = {portImage(0), portImage(1), portImage(2),
                                                      portImage(3)};

constexpr bool pinsDistinct() {
  constexpr uint32_t n = sizeof kPins / sizeof kPins[0];
  for (uint32_t i = 0; i < n; ++i) {
    if (kPins[i].pin.port >= kUsedPorts || kPins[i].pin.pin >= kGpioPinsPerPort) return false;
    for (uint32_t j = i + 1; j < n; ++j)
      if (kPins[i].pin.port == kPins[j].pin.port && kPins[i].pin.pin == kPins[j].pin.pin) return false;
  }
  return true;
}
static_assert(pinsDistinct(), "every signal needs a pin of its own on ports 0 to 3");

// The debug port keeps its pins: no board signal on SWDIO or SWDCK.
constexpr bool debugPinsFree() {
  constexpr PinId kDebugPins[] = {kPinSwdio, kPinSwdck};
  for (const PinSetting& s : kPins) {
    for (const PinId& d : kDebugPins)
      if (s.pin.port == d.port && s.pin.pin == d.pin) return false;
  }
  return true;
}
static_assert(debugPinsFree(), "P3[2]/P3[3] belong to the debug port (SWD): a debugger must be able to attach");

// D/C and RES share port 3: each pin write must change only its own bit.
static_assert(kPinDc.port == kPinRes.port);
static_assert(portImage(kPinDc.port).dr & (1u << kPinDc.pin), "D/C idles high");
static_assert((portImage(kPinRes.port).dr & (1u << kPinRes.pin)) == 0, "RES holds the panel in reset");
static_assert((portImage(kPinLed.port).dr & (1u << kPinLed.pin)) == 0, "backlight off before main");

}  // namespace psoc4::wiring

#endif  // BOARD_PSOC4_WIRING_H
