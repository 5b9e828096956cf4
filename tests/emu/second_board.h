// A second board for the tests: the display board's description with the
// SPI master placed one page on in the UDB array (as another placement of
// the programmable logic would put it), the panel module on port 2 (D/C
// P2[0], CS P2[1], RES P2[2], LED P2[3]) with its clock and data on
// P0[0]/P0[1] and its supply on P0[7], and the buttons on P0[2]/P0[3].
// One value: nothing else of the board changes.
#ifndef TESTS_EMU_SECOND_BOARD_H
#define TESTS_EMU_SECOND_BOARD_H

#include <cstdint>

#include "hw/psoc4/registers.h"
#include "sim/board/board_description.h"

namespace emutest {

inline constexpr std::uint32_t kOtherSpim = psoc4::kSpimBase + 0x1000;

inline sim::emu::BoardDescription otherBoard() {
  using psoc4::PinId;
  sim::emu::BoardDescription d = sim::emu::displayBoard();
  d.name = "second board";
  for (sim::emu::BlockPlacement& p : d.blocks) {
    if (p.kind == sim::emu::BlockKind::SpiMaster) p.base = kOtherSpim;
  }
  d.panel.dc.pin = PinId{2, 0};
  d.panel.cs.pin = PinId{2, 1};
  d.panel.res.pin = PinId{2, 2};
  d.panel.led.pin = PinId{2, 3};
  d.panel.sck = PinId{0, 0};
  d.panel.mosi = PinId{0, 1};
  d.panel.supply = PinId{0, 7};
  d.buttons = {{"A", PinId{0, 2}}, {"B", PinId{0, 3}}};
  return d;
}

}  // namespace emutest

#endif  // TESTS_EMU_SECOND_BOARD_H
