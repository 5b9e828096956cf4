// The board as data: which blocks sit on the bus at which base, which of the
// SoC's pins carry which line of the panel module, which pins carry the
// buttons, and where each block's outputs go (the panel link, the console).
// BoardModel is built from one such value: its bus map, its pin-to-panel
// wiring, its buttons and its sinks all come from here, so another board
// (the SPI master placed elsewhere in the UDB array, the panel on other pins)
// is another value, not edits in many files.
//
// The display board itself is displayBoard(): bases from the register map
// (hw/psoc4/), pins from the board's wiring (hw/psoc4/pins.h, the same for
// the SPI-master and the GPIO-link images: the twins drive the same pins by
// firmware, so they run on this one description too).
//
// A description that cannot be a board (two blocks answering one page, a
// block on the core's system control space, a pin used twice, a button on a
// panel pin, a base off its page, an interrupt on a line already held) fails
// when the board is built, with one line naming both parties (BoardError).
#ifndef SIM_BOARD_BOARD_DESCRIPTION_H
#define SIM_BOARD_BOARD_DESCRIPTION_H

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hw/psoc4/pins.h"
#include "sim/board/console.h"
#include "sim/board/peripheral.h"
#include "sim/link/link.h"

namespace sim::emu {

class PeripheralClocks;

// What the board hands a block it makes from a description line (a block
// the board's own logic does not know by name): the fault latch, the
// console (if the line's sink is the console), its interrupt line (the
// line's irq) and the peripheral clocks. Valid for the board's life; the
// console and the core's lines may be connected after the block is built,
// so a block asks each time.
class BlockHost {
 public:
  virtual ~BlockHost() = default;
  virtual FaultLatch* faults() = 0;
  // Null: the console is not connected (bytes are dropped).
  virtual ConsoleSink* console() const = 0;
  // The block's request high or low, onto the NVIC line its description
  // line gives; nowhere without one, or until the core is connected.
  virtual void interrupt(bool high) = 0;
  // The clock dividers and their selections (CLK_SELECTn), for a block's
  // own clock.
  virtual const PeripheralClocks& clocks() const = 0;
};

// Builds a block of a description line at its base. A block that changes
// by itself with time also derives from TimedBlock; the board puts it in the
// list that its advance and its next-event computation walk.
using MakeBlock = std::unique_ptr<Peripheral> (*)(BlockHost& host, std::uint32_t base);

// The maker of a block class whose constructor takes (BlockHost&, base):
// a description line says .make = &makeBlock<Chime>.
template <class Block>
std::unique_ptr<Peripheral> makeBlock(BlockHost& host, std::uint32_t base) {
  return std::make_unique<Block>(host, base);
}

// The blocks the board's own logic knows: the panel link, the pads, the
// clocks and the timers. Made: any other block, built by the line's make.
enum class BlockKind : std::uint8_t { SpiMaster, Hsiom, Gpio, SysTick, Cpuss, Srss, PeripheralClocks, Tcpwm, Scb, Made };

// Where a block's outputs go.
enum class Sink : std::uint8_t {
  None,       // nowhere (a block without outputs, or one left unconnected)
  PanelLink,  // the panel link: its bytes become the run's link events (and the glass)
  Console,    // the board's console (console.h)
};

struct BlockPlacement {
  BlockKind kind = BlockKind::Made;
  std::uint32_t base = 0;
  // The block's copy, for the kinds the part has more than one of (SCB0, SCB1).
  unsigned instance = 0;
  // 0: the block answers the whole 4 KB pages that hold its registers (base
  // on a page boundary); else the bytes from base it answers (base aligned
  // to that size): SysTick's four registers, whose page the NVIC and the SCB
  // share.
  std::uint32_t window = 0;
  Sink sink = Sink::None;
  // The NVIC line (0..31) the block's interrupt request drives, where the
  // board chooses it: a UDB block's request reaches the NVIC through one of
  // the DSI lines 20..31 (the SPI master's on line 20 on this board). -1:
  // none, and always for the part's fixed-function blocks, whose lines the
  // part fixes (GPIO ports 0..4, SCB0 10, SCB1 11, TCPWM 16..19).
  int irq = -1;
  MakeBlock make = nullptr;  // BlockKind::Made only
  std::string name{};        // BlockKind::Made only: what messages call it
};

// A line of the panel module and the SoC pin that carries it, with the level
// it sits at undriven (the module's pull).
struct PanelWire {
  Line line;
  psoc4::PinId pin;
  bool pull;
};

// The panel module the board carries: its controller's frame memory, and
// its lines on the SoC's pins.
struct PanelOnBoard {
  std::string controller{};
  int columns = 0;  // memory columns (source lines)
  int rows = 0;     // memory rows (gate lines)
  PanelWire dc{}, cs{}, res{}, led{};
  psoc4::PinId sck{}, mosi{};
  // The module's supply, held high by the programmable logic when the pin
  // is routed to it.
  psoc4::PinId supply{};
};

// A button to ground: pressed pulls its pin low; released, the pin is left
// to its own drive mode.
struct ButtonWire {
  std::string name{};
  psoc4::PinId pin;
};

// A value: it holds no pointer into anything but the makers' functions, so a
// copy (the board keeps one) outlives whatever built it.
struct BoardDescription {
  std::string name{};
  std::vector<BlockPlacement> blocks;  // the busiest first: the bus looks them up in this order
  PanelOnBoard panel;
  std::vector<ButtonWire> buttons;
  // The SCB wired to the board's serial connector: what the outside sends
  // (--uart-in, an input script's uart line, a scenario's, the live view's)
  // arrives on its RX line.
  unsigned serial_port = 0;

  // The first line of a kind (and copy), or null.
  const BlockPlacement* find(BlockKind kind, unsigned instance = 0) const;
};

// The display board: the PSoC 4 with its ILI9341 module and two buttons.
const BoardDescription& displayBoard();

// A description that cannot be built: the one line says which parties
// collide ("button A on P3[6] is the panel's SCK").
class BoardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What is wrong with the description's pins and lines alone (no block need be
// built): a pin outside the part, one pin for two signals, a button on a panel
// or debug pin, two buttons of one name, a built-in block missing or twice, a
// made line without its maker, an interrupt on a line the part or another
// block holds. nullopt: nothing.
std::optional<std::string> descriptionProblem(const BoardDescription& d);

// What messages call a line's block ("SPI master", "SCB1").
std::string blockName(const BlockPlacement& p);
// "P3[6]"
std::string pinName(psoc4::PinId p);
// A panel line as the module's pins are labelled: "D/C", "CS", "RES", "LED".
const char* lineName(Line l);

}  // namespace sim::emu

#endif  // SIM_BOARD_BOARD_DESCRIPTION_H
