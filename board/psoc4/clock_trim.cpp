// The system clock to 48 MHz, from whatever the bootloader left.
//
// A bootloadable application starts with the bootloader's clock set-up: the
// internal main oscillator (IMO) at the frequency the bootloader's project
// chose, trimmed for that frequency. An image that needs 48 MHz sets the
// IMO itself, going up in the order the register libraries use:
//   1. the flash wait state first (CLK_SELECT.HALF_EN, required above
//      24 MHz), so the flash is never read too fast while the clock rises;
//   2. the reference's trims for the frequency range holding 48 MHz, from
//      the factory trim table (SFLASH_IMO_MAXFn / ABSn / TMPCOn into
//      PWR_BG_TRIM4.ABS_TRIM_IMO and PWR_BG_TRIM5.TMPCO_TRIM_IMO);
//   3. the IMO's fine trim for 48 MHz (SFLASH_IMO_TRIM45 into
//      CLK_IMO_TRIM1.OFFSET), 5 us to settle;
//   4. the frequency code (CLK_IMO_TRIM2.FREQ = 48 MHz), 5 us to settle;
//   5. HFCLK from the IMO, SYSCLK undivided (CLK_SELECT.DIRECT_SEL = IMO,
//      SYSCLK_DIV = 1).
// Interrupts are off (the start-up disabled them), so nothing runs while
// the clock moves.
#include "clock_trim.h"

#include <stdint.h>

#include "mmio.h"
#include "hw/psoc4/memory_map.h"
#include "hw/psoc4/registers.h"

namespace psoc4 {
namespace {

constexpr uint32_t kTargetMHz = 48;

uint32_t trimByte(uint32_t address) { return *reinterpret_cast<const volatile uint8_t*>(address); }

// At least 5 us at up to 48 MHz: 60 turns of 4 cycles (SUBS 1, BNE taken 3)
// are 240 cycles, 5 us at 48 MHz and longer at any lower clock.
constexpr uint32_t kSettleTurns = kImoSettleNs * kImoMaxMHz / 1000 / 4;
static_assert(kSettleTurns * 4 * 1000 >= kImoSettleNs * kImoMaxMHz);

void settle() {
  uint32_t n = kSettleTurns;
  __asm volatile(
      ".syntax unified\n"
      "1: subs %0, %0, #1\n"
      "   bne 1b\n"
      : "+l"(n)
      :
      : "cc");
}

}  // namespace

void clockTo48MHz() {
  reg(kClkSelect) = reg(kClkSelect) | kClkSelectFlashWaitState;

  // The first range whose highest frequency reaches 48 MHz; above MAXF3 the
  // fifth range, which has no MAXF entry.
  uint32_t abs = trimByte(kSflashImoAbs4);
  uint32_t tmpco = trimByte(kSflashImoTmpco4);
  for (uint32_t range = 0; range < kSflashImoRangesWithMax; ++range) {
    const uint32_t entry = kSflashImoMaxF0 + 3 * range;
    if (kTargetMHz <= (trimByte(entry) & kSflashImoMaxFMask)) {
      abs = trimByte(entry + 1);
      tmpco = trimByte(entry + 2);
      break;
    }
  }
  reg(kPwrBgTrim4) = (reg(kPwrBgTrim4) & ~kBgTrimMask) | (abs & kBgTrimMask);
  reg(kPwrBgTrim5) = (reg(kPwrBgTrim5) & ~kBgTrimMask) | (tmpco & kBgTrimMask);

  reg(kClkImoTrim1) = (reg(kClkImoTrim1) & ~kImoTrim1OffsetMask) | trimByte(kSflashImoTrim0 + (kTargetMHz - kImoMinMHz));
  settle();
  reg(kClkImoTrim2) = (reg(kClkImoTrim2) & ~kImoTrim2FreqMask) | kImoFreqCode48MHz;
  settle();

  reg(kClkSelect) = reg(kClkSelect) & ~(kClkSelectDirectSelMask | kClkSelectSysclkDivMask);
}

}  // namespace psoc4
