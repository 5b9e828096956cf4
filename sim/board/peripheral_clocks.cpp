/*
 * Keeps the divider and select registers and works out a peripheral's clock period from them on
 * request. Nothing derived is cached: each write hook stores the new value and then notifies the
 * listener, and period32 reads the registers afresh. Settings the model cannot reproduce are still
 * stored, but they also raise a register fault.
 */
#include "sim/board/peripheral_clocks.h"

#include <string>

namespace sim::emu {
namespace {

using namespace psoc4;

// Offsets are taken relative to the block's base because the table and stored() count from there.
constexpr std::uint32_t kDividerA = clkDivider(kClkBankA, 0) - kClkBase;
constexpr std::uint32_t kDividerB = clkDivider(kClkBankB, 0) - kClkBase;
constexpr std::uint32_t kDividerC = clkDivider(kClkBankC, 0) - kClkBase;
constexpr std::uint32_t kFrac = kClkDividerFracBase - kClkBase;
constexpr std::uint32_t kSelect = kClkSelectBase - kClkBase;
// The table reserves the complement of these masks, so a CASCADE bit written to bank A is dropped,
// while banks B and C keep it for their hook to check.
constexpr std::uint32_t kBankA = kClkDividerValueMask | kClkDividerEnable;
constexpr std::uint32_t kBankBC = kBankA | kClkDividerCascade;
constexpr std::uint32_t kSelectBits = kClkSelectDividerNMask | kClkSelectAbcMask;

// Bank 1 with n 2 gives "B02".
std::string bankName(std::uint32_t bank, std::uint32_t n) {
  return std::string(1, static_cast<char>('A' + bank)) + (n < 10 ? "0" : "") + std::to_string(n);
}

}  // namespace

RegisterTable<PeripheralClocks> PeripheralClocks::table() {
  // Static storage is needed: the base class keeps a span of this table and pointers to its rows.
  static constexpr Register<PeripheralClocks> k[] = {
      {.offset = kDividerA, .name = "CLK_DIVIDER_A0%", .reserved = ~kBankA, .count = kClkDividersPerBank,
       .stride = 4, .write = &PeripheralClocks::writeDivider},
      {.offset = kDividerB, .name = "CLK_DIVIDER_B0%", .reserved = ~kBankBC, .count = kClkDividersPerBank,
       .stride = 4, .write = &PeripheralClocks::writeDividerB},
      {.offset = kDividerC, .name = "CLK_DIVIDER_C0%", .reserved = ~kBankBC, .count = kClkDividersPerBank,
       .stride = 4, .write = &PeripheralClocks::writeDividerC},
      {.offset = kFrac, .name = "CLK_DIVIDER_FRAC_%", .reserved = ~kClkDividerFracMask, .count = kClkDividerBanks,
       .stride = kClkDividerBankStride, .write = &PeripheralClocks::writeDivider},
      {.offset = kSelect, .name = "CLK_SELECT%", .reserved = ~kSelectBits, .count = kClkSelectCount, .stride = 4,
       .write = &PeripheralClocks::writeSelect},
  };
  static_assert(validRegisterTable<PeripheralClocks>(k));
  return k;
}

// Serves bank A and the fraction registers. The value must be stored before the listener is
// called, or a listener asking for period32 would get the old rate.
void PeripheralClocks::writeDivider(RegisterWrite& w) {
  w.stored = w.merged;
  if (listener_ != nullptr) listener_->clocksChanged(w.t);
}

void PeripheralClocks::writeCascadable(RegisterWrite& w, std::uint32_t bank) {
  w.stored = w.merged;
  if ((w.merged & kClkDividerCascade) != 0) {
    faults()->set(FaultKind::Register,
                  "CLK_DIVIDER_" + bankName(bank, w.index) + " (" + hex8(clkDivider(bank, w.index)) +
                      ") chained to the bank before it (CASCADE, bit 30): not modelled",
                  clkDivider(bank, w.index));
  }
  if (listener_ != nullptr) listener_->clocksChanged(w.t);
}

void PeripheralClocks::writeSelect(RegisterWrite& w) {
  w.stored = w.merged;
  const std::uint32_t abc = (w.merged & kClkSelectAbcMask) >> kClkSelectAbcShift;
  const std::uint32_t n = w.merged & kClkSelectDividerNMask;
  // A select that is off may hold any divider number without a fault, as it uses none.
  if (abc != kClkSelectOff && n >= kClkDividersPerBank) {
    faults()->set(FaultKind::Register,
                  "CLK_SELECT" + std::string(w.index < 10 ? "0" : "") + std::to_string(w.index) + " (" +
                      hex8(clkSelect(w.index)) + ") picks divider " + bankName(abc - 1, n) +
                      ", which this part does not have (three a bank: 00 to 02)",
                  clkSelect(w.index));
  }
  if (listener_ != nullptr) listener_->clocksChanged(w.t);
}

// Follows the select to its divider and returns 0 wherever the chain gives no clock: a select out
// of range, one that is off, a divider number beyond the bank, or a disabled divider. CASCADE
// plays no part in the result.
std::uint64_t PeripheralClocks::period32(std::uint32_t select) const {
  if (select >= kClkSelectCount) return 0;
  const std::uint32_t sel = stored(kSelect, select);
  const std::uint32_t abc = (sel & kClkSelectAbcMask) >> kClkSelectAbcShift;
  const std::uint32_t n = sel & kClkSelectDividerNMask;
  if (abc == kClkSelectOff || n >= kClkDividersPerBank) return 0;
  // In the order of the select's bank field, where 1, 2 and 3 mean A, B and C; the off case has
  // returned already, before abc - 1 is used as an index.
  const std::uint32_t bankOffset[] = {kDividerA, kDividerB, kDividerC};
  const std::uint32_t div = stored(bankOffset[abc - 1], n);
  if ((div & kClkDividerEnable) == 0) return 0;
  // The bank's first divider takes the bank's fraction.
  const std::uint64_t frac = n == 0 ? (stored(kFrac, abc - 1) & kClkDividerFracMask) >> kClkDividerFracShift : 0;
  // The register holds the ratio less one. DIVIDER 2 with FRAC 16 gives (2 + 1) * 32 + 16 = 112,
  // which is 3.5 CPU cycles.
  return (std::uint64_t{div & kClkDividerValueMask} + 1) * kFracSteps + frac;
}

}  // namespace sim::emu
