// The CLK block of the PSoC 4100/4200: the peripheral clock dividers and the
// selects that hand one of them to each block (hw/psoc4/peripheral_clocks.h).
//
//   CLK_DIVIDER_A00..C02   DIVIDER [15:0] (ratio - 1), CASCADE 30 (B, C),
//                          ENABLE 31
//   CLK_DIVIDER_FRAC_A00..C00   FRAC [20:16]
//   CLK_SELECT00..15       DIVIDER_N [3:0], DIVIDER_ABC [5:4]
//
// The dividers run from HFCLK, which is the CPU's clock here (SYSCLK_DIV is
// /1 on this board), so a peripheral clock is a whole number of CPU cycles.
// Modelled: the integer dividers. A select of a divider number this part does
// not have (3 to 15), a cascaded divider or a fractional part in use are
// faults that name the register: the blocks would run at a rate the model
// cannot give them.
//
// A block asks for its clock when it needs it (a counter's start, a UART
// frame): period(select) is the CPU cycles of one clock edge to the next, 0
// when the select is off or its divider disabled. Listener hears every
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

  // CPU cycles a clock period of the peripheral behind CLK_SELECTnn; 0: no clock.
  Cycles period(std::uint32_t select) const;

 private:
  static RegisterTable<PeripheralClocks> table();
  void writeDivider(RegisterWrite& w);
  void writeDividerB(RegisterWrite& w) { writeCascadable(w, psoc4::kClkBankB); }
  void writeDividerC(RegisterWrite& w) { writeCascadable(w, psoc4::kClkBankC); }
  void writeCascadable(RegisterWrite& w, std::uint32_t bank);
  void writeFrac(RegisterWrite& w);
  void writeSelect(RegisterWrite& w);

  Listener* listener_;
};

}  // namespace sim::emu

#endif  // SIM_BOARD_PERIPHERAL_CLOCKS_H
