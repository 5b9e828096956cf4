// Which pin of the PSoC 4 carries which panel signal on this board (the
// board's own wiring), and the part's debug pins. The same on both images; what drives each pin (firmware or the SPI master) is the
// board variant's choice (board/psoc4/wiring.h).
#ifndef HW_PSOC4_PINS_H
#define HW_PSOC4_PINS_H

#include <stdint.h>

namespace psoc4 {

struct PinId {
  uint8_t port;
  uint8_t pin;
};

inline constexpr PinId kPinCs{0, 6};
inline constexpr PinId kPinVcc{1, 7};  // panel module supply
inline constexpr PinId kPinMiso{2, 3};
inline constexpr PinId kPinLed{2, 6};
inline constexpr PinId kPinDc{3, 0};
inline constexpr PinId kPinRes{3, 1};
inline constexpr PinId kPinMosi{3, 4};
inline constexpr PinId kPinSck{3, 6};

// The two buttons to ground, A and B, on port 1 (the board's own wiring:
// pressed reads low, each pin with its resistive pull-up; board/board.h).
// Both on one port: the port's one interrupt line sees every press.
inline constexpr PinId kPinButtonA{1, 0};
inline constexpr PinId kPinButtonB{1, 1};

// The debug port (SWD): P3[2] SWDIO and P3[3] SWDCK, the factory-default
// pair (SFLASH_SWD_CONFIG bit 0; a header for this series, one source; the
// pair's select bit: register map + a library, two agree). The firmware
// leaves both pins to the debug port, so a debugger can attach at any time.
inline constexpr PinId kPinSwdio{3, 2};
inline constexpr PinId kPinSwdck{3, 3};

}  // namespace psoc4

#endif  // HW_PSOC4_PINS_H
