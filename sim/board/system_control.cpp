/*
 * Defines the register tables of two system control blocks and the one write among them that is
 * checked. The other registers are plain storage handled by the RegisterBlock base, and the
 * accessors in the header read the stored words. A CLK_IMO_TRIM2 write runs a handler that
 * consults CLK_SELECT, so start-up code has to write CLK_SELECT first.
 */
#include "sim/board/system_control.h"

#include "sim/common/hex.h"

namespace sim::emu {

using namespace psoc4;

// ---- CPUSS ----------------------------------------------------------------------

RegisterTable<Cpuss> Cpuss::table() {
  static constexpr Register<Cpuss> k[] = {
      {.offset = kConfig, .name = "CPUSS_CONFIG"},
  };
  static_assert(validRegisterTable<Cpuss>(k));
  return k;
}

Cpuss::Cpuss(FaultLatch* faults, std::uint32_t base) : RegisterBlock(base, "CPUSS", table(), faults) {}

// ---- SRSS -----------------------------------------------------------------------

RegisterTable<Srss> Srss::table() {
  static constexpr Register<Srss> k[] = {
      // Plain storage; bit 18 (HALF_EN) is the flash wait state (the board reads it).
      {.offset = kSelect, .name = "CLK_SELECT"},
      {.offset = kTrim1, .name = "CLK_IMO_TRIM1", .reserved = ~kImoTrim1OffsetMask},
      {.offset = kTrim2, .name = "CLK_IMO_TRIM2", .reserved = ~kImoTrim2FreqMask, .write = &Srss::writeImoFrequency},
      {.offset = kBg4, .name = "PWR_BG_TRIM4", .reserved = ~kBgTrimMask},
      {.offset = kBg5, .name = "PWR_BG_TRIM5", .reserved = ~kBgTrimMask},
  };
  static_assert(validRegisterTable<Srss>(k));
  return k;
}

Srss::Srss(FaultLatch* faults, std::uint32_t base) : RegisterBlock(base, "SRSS", table(), faults) {}

// A refused write returns before w.stored is assigned, so the register keeps its former value and
// imoTrim2() goes on reporting it.
void Srss::writeImoFrequency(RegisterWrite& w) {
  const std::uint32_t value = w.merged;
  if (value != kImoFreqCode48MHz) {
    faults()->set(FaultKind::Clock,
                  "IMO frequency code " + hex2(static_cast<std::uint8_t>(value)) + " written to CLK_IMO_TRIM2 (" +
                      hex8(base() + kTrim2) + "): the emulated board runs at 48 MHz only (code " +
                      hex2(static_cast<std::uint8_t>(kImoFreqCode48MHz)) + ")",
                  base() + kTrim2);
    return;
  }
  // The wait state is looked up in the stored CLK_SELECT at the moment of this write, so setting
  // HALF_EN afterwards does not make up for a refused one.
  if ((stored(kSelect) & kClkSelectFlashWaitState) == 0) {
    faults()->set(FaultKind::Clock,
                  "IMO raised to 48 MHz without the flash wait state: CLK_SELECT.HALF_EN (bit 18 of " +
                      hex8(base() + kSelect) + ") must be set first, the flash needs it above 24 MHz",
                  base() + kTrim2);
    return;
  }
  w.stored = value;
}

}  // namespace sim::emu
