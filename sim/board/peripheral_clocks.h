// The CLK block of the PSoC 4100/4200: the peripheral clock dividers and the
// selects that hand one of them to each block (hw/psoc4/peripheral_clocks.h).
//
//   CLK_DIVIDER_A00..C02   DIVIDER [15:0] (ratio - 1), CASCADE 30 (B, C),
//                          ENABLE 31
//   CLK_DIVIDER_FRAC_A00..C00   FRAC [20:16]
//   CLK_SELECT00..15       DIVIDER_N [3:0], DIVIDER_ABC [5:4]
//
// The dividers run from HFCLK, which is the CPU's clock here (SYSCLK_DIV is
// /1 on this board), so an integer divider's clock is a whole number of CPU
// cycles. The fractional part FRAC_x00 adds FRAC/32 to the ratio of divider
// x00 (hw/psoc4/peripheral_clocks.h): its clock averages DIVIDER + 1 +
// FRAC/32 CPU cycles, and the blocks place their edges on that grid to the
// CPU cycle (a counter's counts, a UART's frame length). A select of a
// divider number this part does not have (3 to 15) or a cascaded divider are
// faults that name the register: the blocks would run at a rate the model
// cannot give them.
//
// A block asks for its clock when it needs it (a counter's start, a UART
// frame): period32(select) is the time from one clock edge to the next in
// 1/32 CPU cycles (32 x the ratio), 0 when the select is off or its divider
// disabled. Listener hears every
// write, so a running counter can take the new rate from that time on.
#ifndef SIM_BOARD_PERIPHERAL_CLOCKS_H
#define SIM_BOARD_PERIPHERAL_CLOCKS_H

#include "hw/psoc4/peripheral_clocks.h"
#include "sim/board/register_block.h"

namespace sim::emu {

class PeripheralClocks final : public RegisterBlock<PeripheralClocks> {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void clocksChanged(Cycles t) = 0;
  };

  explicit PeripheralClocks(FaultLatch* faults, Listener* listener = nullptr, std::uint32_t base = psoc4::kClkBase)
      : RegisterBlock(base, "peripheral clocks", table(), faults), listener_(listener) {}

  // A clock period of the peripheral behind CLK_SELECTnn in 1/32 CPU
  // cycles; 0: no clock.
  std::uint64_t period32(std::uint32_t select) const;
  static constexpr std::uint64_t kFracSteps = 32;

 private:
  static RegisterTable<PeripheralClocks> table();
  void writeDivider(RegisterWrite& w);
  void writeDividerB(RegisterWrite& w) { writeCascadable(w, psoc4::kClkBankB); }
  void writeDividerC(RegisterWrite& w) { writeCascadable(w, psoc4::kClkBankC); }
  void writeCascadable(RegisterWrite& w, std::uint32_t bank);
  void writeSelect(RegisterWrite& w);

  Listener* listener_;
};

}  // namespace sim::emu

#endif  // SIM_BOARD_PERIPHERAL_CLOCKS_H
