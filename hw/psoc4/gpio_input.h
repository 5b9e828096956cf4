// The GPIO ports as inputs and their interrupts (PSoC 4100/4200): what PS
// reads, the edge detectors of INTCFG and the pending bits of INTSTAT. The
// output side (DR, PC, the port bases) is in registers.h.
//
// Sources: the part's register map for every offset and field, with an
// embedded OS's port header and an open-source register library agreeing
// unless noted.
#ifndef HW_PSOC4_GPIO_INPUT_H
#define HW_PSOC4_GPIO_INPUT_H

#include <stdint.h>

namespace psoc4 {

// PS: PINSTATE [7:0], the level each pad's input buffer sees; PINSTATE_FLT
// bit 8, the glitch filter's output. Read-only.
inline constexpr uint32_t kGpioPsPinStateMask = 0xFF;
inline constexpr uint32_t kGpioPsFlt = 1u << 8;

// Drive modes beyond registers.h's (3 bits a pin in PC): the resistive
// ones a button needs and the open-drain pair (register map names; two
// sources agree).
inline constexpr uint32_t kDrivePullDown = 3;       // PD_1: resistive low, strong high
inline constexpr uint32_t kDriveOpenDrainLow = 4;   // 0_Z: drives low only
inline constexpr uint32_t kDriveOpenDrainHigh = 5;  // Z_1: drives high only
inline constexpr uint32_t kDrivePullUpDown = 7;     // PD_PU: resistive both ways

// INTCFG (+0x0C): INTTYPE, 2 bits a pin in [15:0]: 0 disabled, 1 rising, 2
// falling, 3 both edges. INTTYPE_FLT [17:16] (same codes) for the glitch
// filter, FLT_SELECT [20:18] the pin it filters.
inline constexpr uint32_t kGpioIntcfg = 0x0C;
inline constexpr uint32_t kGpioIntcfgBitsPerPin = 2;
inline constexpr uint32_t kGpioIntcfgPinMask = 0x3;
inline constexpr uint32_t kGpioIntcfgMask = 0x001F'FFFF;
inline constexpr uint32_t kGpioIntDisabled = 0, kGpioIntRising = 1, kGpioIntFalling = 2, kGpioIntBoth = 3;
inline constexpr uint32_t kGpioIntcfgFltShift = 16;
inline constexpr uint32_t kGpioIntcfgFltSelectShift = 18;
constexpr uint32_t gpioIntcfg(uint32_t pin, uint32_t type) { return type << (kGpioIntcfgBitsPerPin * pin); }

// INTSTAT (+0x10): the pending edge of each pin [7:0] and of the filter
// (bit 8), write 1 to clear (stated in text by an OS header and another
// family's manual); [23:16] and bit 24 mirror PS, read-only.
inline constexpr uint32_t kGpioIntstat = 0x10;
inline constexpr uint32_t kGpioIntstatPendingMask = 0x1FF;
inline constexpr uint32_t kGpioIntstatFlt = 1u << 8;
inline constexpr uint32_t kGpioIntstatPsShift = 16;
inline constexpr uint32_t kGpioIntstatPsFlt = 1u << 24;

// PC2 (+0x18): INP_DIS [7:0], the input buffer off per pin (PS reads 0).
inline constexpr uint32_t kGpioPc2 = 0x18;
inline constexpr uint32_t kGpioPc2Mask = 0xFF;

}  // namespace psoc4

#endif  // HW_PSOC4_GPIO_INPUT_H
