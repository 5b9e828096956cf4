/*
 * Describes the display board as data (its blocks, pins, buttons and interrupt lines) and checks
 * such a description for contradictions. displayBoard hands out the built-in description, and
 * descriptionProblem takes any description and returns the first problem as a sentence, or
 * nothing. The check goes from pins to buttons, blocks, interrupt lines and required parts, and
 * later steps lean on what earlier ones have ruled out. The small naming functions supply the
 * wording of those sentences. displayBoard does not run the check itself, so a caller that wants a
 * checked board has to call both.
 */
#include "sim/board/board_description.h"

#include <iterator>

#include "hw/ili9341/memory.h"
#include "hw/psoc4/interrupts.h"
#include "hw/psoc4/peripheral_clocks.h"
#include "hw/psoc4/registers.h"
#include "hw/psoc4/scb.h"
#include "hw/psoc4/tcpwm.h"
#include "sim/common/hex.h"

namespace sim::emu {
namespace {

using namespace psoc4;

// SysTick's four registers, CSR to CALIB (ARMv6-M manual); the NVIC and the
// SCB answer the rest of its page.
constexpr std::uint32_t kSysTickWindow = 0x10;

const char* kindName(BlockKind k) {
  switch (k) {
    case BlockKind::SpiMaster: return "SPI master";
    case BlockKind::Hsiom: return "HSIOM";
    case BlockKind::Gpio: return "GPIO";
    case BlockKind::SysTick: return "SysTick";
    case BlockKind::Cpuss: return "CPUSS";
    case BlockKind::Srss: return "SRSS";
    case BlockKind::PeripheralClocks: return "peripheral clocks";
    case BlockKind::Tcpwm: return "TCPWM";
    case BlockKind::Scb: return "SCB";
    case BlockKind::Made: return "block";
  }
  // Reached only by a value outside the enumerators. With no default case in the switch, a
  // compiler can warn when a new kind is left out.
  return "block";
}

// Port and pin must both match: P0[4] and P4[0] are different pins.
bool samePin(PinId a, PinId b) { return a.port == b.port && a.pin == b.pin; }

}  // namespace

const char* lineName(Line l) {
  switch (l) {
    case Line::DC: return "D/C";
    case Line::CS: return "CS";
    case Line::RES: return "RES";
    case Line::LED: return "LED";
  }
  return "?";
}

// PinId{0, 5} becomes "P0[5]".
std::string pinName(PinId p) { return "P" + std::to_string(p.port) + "[" + std::to_string(p.pin) + "]"; }

// A Made block goes by its own name, or "block" if that is empty. SCB carries its instance, since
// the part has more than one, so instance 1 reads "SCB1"; the other kinds need only the kind's
// name.
std::string blockName(const BlockPlacement& p) {
  if (p.kind == BlockKind::Made) return p.name.empty() ? "block" : p.name;
  if (p.kind == BlockKind::Scb) return "SCB" + std::to_string(p.instance);
  return kindName(p.kind);
}

// Returns the first line that matches both kind and instance, or null if there is none. The
// pointer refers to an element of blocks, so it must not outlive the description or a change to
// that list.
const BlockPlacement* BoardDescription::find(BlockKind kind, unsigned instance) const {
  for (const BlockPlacement& p : blocks) {
    if (p.kind == kind && p.instance == instance) return &p;
  }
  return nullptr;
}

namespace {

// Field by field: the optimiser's uninitialised-use warning misfires on the
// strings of a nested designated initializer of a static (GCC 12 at -O3).
BoardDescription displayBoardValue() {
  BoardDescription d;
  d.name = "PSoC 4 display board";
  // The busiest block first: every byte polls the master's status.
  d.blocks = {
      {.kind = BlockKind::SpiMaster, .base = kSpimBase, .sink = Sink::PanelLink, .irq = static_cast<int>(kIrqSpimTx)},
      {.kind = BlockKind::Gpio, .base = kGpioBase},
      {.kind = BlockKind::Hsiom, .base = kHsiomBase},
      {.kind = BlockKind::SysTick, .base = kSysTickBase, .window = kSysTickWindow},
      {.kind = BlockKind::Cpuss, .base = kCpussBase},
      {.kind = BlockKind::Srss, .base = kSrssBase},
      {.kind = BlockKind::PeripheralClocks, .base = kClkBase},
      {.kind = BlockKind::Tcpwm, .base = kTcpwmBase},
      {.kind = BlockKind::Scb, .base = kScb0Base, .instance = 0, .sink = Sink::Console},
      {.kind = BlockKind::Scb, .base = kScb1Base, .instance = 1, .sink = Sink::Console},
  };
  PanelOnBoard& panel = d.panel;
  panel.controller = "ILI9341";
  panel.columns = ili9341::kMemoryColumns;
  panel.rows = ili9341::kMemoryRows;
  // D/C and CS sit high undriven, RES and LED low: the module's pulls, the
  // levels before the firmware's configuration.
  panel.dc = {Line::DC, kPinDc, true};
  panel.cs = {Line::CS, kPinCs, true};
  panel.res = {Line::RES, kPinRes, false};
  panel.led = {Line::LED, kPinLed, false};
  panel.sck = kPinSck;
  panel.mosi = kPinMosi;
  panel.supply = kPinVcc;
  d.buttons = {{"A", kPinButtonA}, {"B", kPinButtonB}};
  // SCB1 on P0.4 (RX) / P0.5 (TX) is the serial connector (board/board.h).
  d.serial_port = 1;
  return d;
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference; each
// call returns the same object.
const BoardDescription& displayBoard() {
  static const BoardDescription k = displayBoardValue();
  return k;
}

// Stops at the first problem, so a description with several faults shows them one at a time as
// each is corrected. Nothing is modified.
std::optional<std::string> descriptionProblem(const BoardDescription& d) {
  const std::string board = "board '" + d.name + "': ";
  // Every signal with its pin, in the order messages name them.
  struct Use {
    std::string what;
    PinId pin;
    bool button;
  };
  std::vector<Use> uses;
  for (const PanelWire* w : {&d.panel.dc, &d.panel.cs, &d.panel.res, &d.panel.led}) {
    uses.push_back({std::string("the panel's ") + lineName(w->line), w->pin, false});
  }
  uses.push_back({"the panel's SCK", d.panel.sck, false});
  uses.push_back({"the panel's MOSI", d.panel.mosi, false});
  uses.push_back({"the panel's supply", d.panel.supply, false});
  // Buttons go in after all panel signals. The clash check below relies on this: when a button and
  // a panel signal share a pin, the button is the later of the two.
  for (const ButtonWire& b : d.buttons) uses.push_back({"button " + b.name, b.pin, true});

  const Line kLines[] = {Line::DC, Line::CS, Line::RES, Line::LED};
  const PanelWire* wires[] = {&d.panel.dc, &d.panel.cs, &d.panel.res, &d.panel.led};
  // The entries above took their names from each wire's own line, so this must pass before later
  // messages can be relied on to name the right signal. A dc wire marked Line::CS gives "the
  // panel's D/C wire names the line CS".
  for (std::size_t i = 0; i < std::size(kLines); ++i) {
    if (wires[i]->line != kLines[i]) {
      return board + "the panel's " + lineName(kLines[i]) + " wire names the line " + lineName(wires[i]->line);
    }
  }
  for (const Use& u : uses) {
    if (u.pin.port >= kGpioPortCount || u.pin.pin >= kGpioPinsPerPort) {
      return board + u.what + " on " + pinName(u.pin) + ": the part has ports 0 to " +
             std::to_string(kGpioPortCount - 1) + " of " + std::to_string(kGpioPinsPerPort) + " pins";
    }
    // The debug port keeps its pins, so a debugger can always attach.
    for (const auto& [debug, name] : {std::pair{kPinSwdio, "SWDIO"}, std::pair{kPinSwdck, "SWDCK"}}) {
      if (samePin(u.pin, debug)) return board + u.what + " on " + pinName(u.pin) + " is the debug port's " + name;
    }
  }
  // Compares each pair once. If D/C and button A were both on {2, 1}, the result would be "button
  // A on P2[1] is the panel's D/C".
  for (std::size_t a = 0; a < uses.size(); ++a) {
    for (std::size_t b = a + 1; b < uses.size(); ++b) {
      if (!samePin(uses[a].pin, uses[b].pin)) continue;
      // A button on a panel pin would pull a link line low: say it so.
      if (uses[b].button && !uses[a].button) return board + uses[b].what + " on " + pinName(uses[b].pin) + " is " + uses[a].what;
      return board + uses[a].what + " and " + uses[b].what + " both on " + pinName(uses[a].pin);
    }
  }
  for (std::size_t a = 0; a < d.buttons.size(); ++a) {
    if (d.buttons[a].name.empty()) return board + "a button without a name on " + pinName(d.buttons[a].pin);
    for (std::size_t b = a + 1; b < d.buttons.size(); ++b) {
      if (d.buttons[a].name == d.buttons[b].name) {
        return board + "two buttons named " + d.buttons[a].name + " (" + pinName(d.buttons[a].pin) + " and " +
               pinName(d.buttons[b].pin) + ")";
      }
    }
  }

  // The board's logic drives the panel from the master and the pads, and
  // starts the clocks from CPUSS and SRSS: each exactly once.
  for (std::size_t a = 0; a < d.blocks.size(); ++a) {
    const BlockPlacement& p = d.blocks[a];
    if (p.kind == BlockKind::Made && p.make == nullptr) return board + blockName(p) + " at " + hex8(p.base) + " has no make";
    if (p.kind != BlockKind::Made && p.make != nullptr) return board + blockName(p) + " is built by the board: its line takes no make";
    // An SPI master may have PanelLink or None, and any other kind may have anything but
    // PanelLink. The two sides differ in just two cases: another kind with PanelLink, or an SPI
    // master with Console; the message picks its wording by which one it is.
    if ((p.sink == Sink::PanelLink) != (p.kind == BlockKind::SpiMaster && p.sink != Sink::None)) {
      return board + blockName(p) + (p.sink == Sink::PanelLink ? " cannot drive the panel link: only the SPI master does"
                                                               : " sends its bytes to the panel link or nowhere");
    }
    if (p.sink == Sink::Console && p.kind != BlockKind::Scb && p.kind != BlockKind::Made) {
      return board + blockName(p) + " has no bytes for the console";
    }
    if (p.kind == BlockKind::Scb && p.instance >= kScbCount) {
      return board + blockName(p) + ": the part has SCB0 to SCB" + std::to_string(kScbCount - 1);
    }
    // Single-copy kinds must keep instance 0, so the comparison of kind and instance below catches
    // a second line of the same kind. Made blocks are exempt from both and may repeat.
    if (p.kind != BlockKind::Scb && p.kind != BlockKind::Made && p.instance != 0) {
      return board + blockName(p) + " has one copy: instance " + std::to_string(p.instance);
    }
    for (std::size_t b = a + 1; b < d.blocks.size(); ++b) {
      if (p.kind != BlockKind::Made && d.blocks[b].kind == p.kind && d.blocks[b].instance == p.instance) {
        return board + "two " + blockName(p) + " lines (" + hex8(p.base) + " and " + hex8(d.blocks[b].base) + ")";
      }
    }
  }
  // Interrupt lines: the fixed-function blocks' own, then each line's irq.
  struct Owner {
    std::string who;
    int first, last;
  };
  std::vector<Owner> owners;
  for (const BlockPlacement& p : d.blocks) {
    if (p.kind == BlockKind::Gpio) owners.push_back({"GPIO's", int(irqGpioPort(0)), int(irqGpioPort(kGpioPortCount - 1))});
    // The instance is already known to be 0 or 1 here, so the two-way choice covers each SCB.
    if (p.kind == BlockKind::Scb) owners.push_back({blockName(p) + "'s", int(p.instance == 0 ? kIrqScb0 : kIrqScb1), int(p.instance == 0 ? kIrqScb0 : kIrqScb1)});
    if (p.kind == BlockKind::Tcpwm) owners.push_back({"TCPWM's", int(irqTcpwm(0)), int(irqTcpwm(kTcpwmCounterCount - 1))});
  }
  for (const BlockPlacement& p : d.blocks) {
    // -1 means the line requests no interrupt.
    if (p.irq == -1) continue;
    const std::string on = board + blockName(p) + "'s interrupt on NVIC line " + std::to_string(p.irq);
    if (p.kind != BlockKind::SpiMaster && p.kind != BlockKind::Made) {
      return board + blockName(p) + " raises the part's own interrupt line: its line takes no irq";
    }
    if (p.irq < 0 || p.irq > 31) return on + ": the Cortex-M0 has lines 0 to 31";
    if (p.kind == BlockKind::SpiMaster && p.irq < int(kIrqDsiFirst)) {
      return on + ": a UDB block's request reaches the NVIC only on the DSI lines " + std::to_string(kIrqDsiFirst) + " to 31";
    }
    for (const Owner& o : owners) {
      if (p.irq >= o.first && p.irq <= o.last) return on + " is " + o.who;
    }
    // Added after its own check, so a later block asking for the same line is refused with this
    // one named as the owner.
    owners.push_back({blockName(p) + "'s", p.irq, p.irq});
  }

  // The block loop above rules out duplicates; this rules out absence, so together they give
  // exactly one of each. SysTick, the peripheral clocks and TCPWM may be left out.
  for (BlockKind k : {BlockKind::SpiMaster, BlockKind::Gpio, BlockKind::Hsiom, BlockKind::Cpuss, BlockKind::Srss}) {
    if (d.find(k) == nullptr) return board + "no " + std::string(kindName(k)) + " line: the board needs one";
  }
  // An SCB is required only at the instance the serial connector uses: with serial_port 1, a board
  // listing just SCB0 fails here.
  if (d.find(BlockKind::Scb, d.serial_port) == nullptr) {
    return board + "the serial connector's SCB" + std::to_string(d.serial_port) + " is not on the board";
  }
  if (d.panel.columns <= 0 || d.panel.rows <= 0) {
    return board + "the panel's frame memory of " + std::to_string(d.panel.columns) + " x " + std::to_string(d.panel.rows);
  }
  return std::nullopt;
}

}  // namespace sim::emu
