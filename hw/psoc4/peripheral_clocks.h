// The CLK block's peripheral clock dividers and selects (PSoC 4100/4200;
// this family has no PERI block). Every peripheral clock of a block (SCB,
// TCPWM, ...) is one of the integer dividers below, chosen by that block's
// CLK_SELECT register; the dividers run from HFCLK.
//
// Sources: the part's register map for every address and field, with an
// open-source register library and an embedded OS's clock header agreeing
// unless noted.
#ifndef HW_PSOC4_PERIPHERAL_CLOCKS_H
#define HW_PSOC4_PERIPHERAL_CLOCKS_H

#include <stdint.h>

namespace psoc4 {

inline constexpr uint32_t kClkBase = 0x4002'0000;  // register map; two sources agree

// CLK_DIVIDER_A00..A02, B00..B02, C00..C02: three banks of integer dividers,
// 0x40 apart, 4 bytes between dividers. The register map lists three a
// bank; a library comment says "4 of each": the register map is the part's
// own description, so three.
inline constexpr uint32_t kClkDividerBanks = 3;        // A, B, C
inline constexpr uint32_t kClkDividersPerBank = 3;     // register map (a comment elsewhere says 4)
inline constexpr uint32_t kClkDividerBankStride = 0x40;
constexpr uint32_t clkDivider(uint32_t bank, uint32_t n) {
  return kClkBase + kClkDividerBankStride * bank + 4 * n;
}
inline constexpr uint32_t kClkBankA = 0, kClkBankB = 1, kClkBankC = 2;
// DIVIDER [15:0] holds the divide ratio minus one: f_out = f_in / (DIVIDER + 1)
// (one source states the "+1" for this layout; another family's manual
// gives the same rule for its own divider register).
inline constexpr uint32_t kClkDividerValueMask = 0xFFFF;
// CASCADE (bit 30, banks B and C) chains the divider behind the one of the
// previous bank (two sources agree; not modelled by the emulator).
inline constexpr uint32_t kClkDividerCascade = 1u << 30;
inline constexpr uint32_t kClkDividerEnable = 1u << 31;

// CLK_DIVIDER_FRAC_A00 / B00 / C00: FRAC [20:16] in 1/32 steps
// (f_out = f_in / (INT + FRAC/32), the formula from another family's manual).
// The register map gives these registers the FRAC field alone (an embedded
// OS's header gives them a DIVIDER and ENABLE of their own, the layout of
// another family's block): with no integer part or enable of its own, and
// named beside A00, B00 and C00, FRAC_x00 is read here as the fraction of
// divider x00, whose ratio becomes DIVIDER + 1 + FRAC/32 (that pairing is
// this reading of the register map, stated nowhere: unverified).
inline constexpr uint32_t kClkDividerFracBase = kClkBase + 0x100;
inline constexpr uint32_t kClkDividerFracShift = 16;
inline constexpr uint32_t kClkDividerFracMask = 0x1Fu << kClkDividerFracShift;

// CLK_SELECT00..15, 4 bytes apart (register map and a library; one OS
// header spaces them 64 apart, which would run into the fractional
// dividers, so the register map's spacing).
inline constexpr uint32_t kClkSelectBase = kClkBase + 0x200;
inline constexpr uint32_t kClkSelectCount = 16;
constexpr uint32_t clkSelect(uint32_t index) { return kClkSelectBase + 4 * index; }
// DIVIDER_N [3:0] the divider within its bank, DIVIDER_ABC [5:4] the bank:
// 0 off, 1 A, 2 B, 3 C (register map and a library's use; one OS header
// names the two fields the other way round).
inline constexpr uint32_t kClkSelectDividerNMask = 0xF;
inline constexpr uint32_t kClkSelectAbcShift = 4;
inline constexpr uint32_t kClkSelectAbcMask = 0x3u << kClkSelectAbcShift;
inline constexpr uint32_t kClkSelectOff = 0;
constexpr uint32_t clkSelectValue(uint32_t bank, uint32_t n) { return ((bank + 1) << kClkSelectAbcShift) | n; }

// Which CLK_SELECT feeds which block (two sources agree).
inline constexpr uint32_t kClkSelScb0 = 2;
inline constexpr uint32_t kClkSelScb1 = 3;
constexpr uint32_t clkSelTcpwm(uint32_t counter) { return 8 + counter; }  // counters 0..3

static_assert(clkDivider(kClkBankC, kClkDividersPerBank - 1) < kClkDividerFracBase);
static_assert(clkSelect(kClkSelectCount - 1) < kClkBase + 0x1000, "the selects share the block's page");

}  // namespace psoc4

#endif  // HW_PSOC4_PERIPHERAL_CLOCKS_H
