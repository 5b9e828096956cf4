#include "sim/board/board_model.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>

#include "hw/armv6m/system.h"
#include "hw/psoc4/gpio_input.h"
#include "hw/psoc4/interrupts.h"
#include "hw/psoc4/pins.h"
#include "hw/psoc4/registers.h"
#include "hw/psoc4/scb.h"
#include "hw/psoc4/tcpwm.h"
#include "sim/common/hex.h"

namespace sim::emu {
namespace {

using namespace psoc4;

// The CPU sees each block as the 4 KB pages that hold its registers; the
// rest of the peripheral space is unmapped.
constexpr std::uint32_t kPage = 0x1000;
constexpr std::uint32_t pageOf(std::uint32_t a) { return a & ~(kPage - 1); }

// Per port, the DR bits of a set of pins.
std::array<std::uint32_t, kGpioPortCount> pinsOnPorts(std::initializer_list<PinId> pins) {
  std::array<std::uint32_t, kGpioPortCount> m{};
  for (PinId p : pins) m[p.port] |= 1u << p.pin;
  return m;
}

bool samePin(std::uint32_t port, std::uint32_t pin, PinId p) { return port == p.port && pin == p.pin; }

}  // namespace

BoardModel::BoardModel(LinkSink* sink, LinkActivityGate* gate, bool master_drives_pins, const BoardDescription& board)
    : desc_(board),
      sink_(sink),
      gate_(gate),
      spi_(&faults_, this, master_drives_pins, baseOf(BlockKind::SpiMaster, kSpimBase)),
      wires_{board.panel.dc, board.panel.cs, board.panel.res, board.panel.led} {
  place();
}

void BoardModel::place() {
  if (const std::optional<std::string> problem = descriptionProblem(desc_)) throw BoardError(*problem);
  const PanelOnBoard& panel = desc_.panel;
  line_pins_ = pinsOnPorts({panel.dc.pin, panel.cs.pin, panel.res.pin, panel.led.pin});
  link_pins_ = pinsOnPorts({panel.sck, panel.mosi});

  struct Placed {
    std::string name;
    std::uint32_t base;
    BusWindow window;
  };
  std::vector<Placed> taken;
  for (const BlockPlacement& p : desc_.blocks) {
    Peripheral* block = nullptr;
    TimedBlock* timed = nullptr;
    switch (p.kind) {
      case BlockKind::SpiMaster: block = &spi_, timed = &spi_, spi_to_link_ = p.sink == Sink::PanelLink; break;
      case BlockKind::Hsiom: block = &hsiom_; break;
      case BlockKind::Gpio: block = &gpio_; break;
      case BlockKind::SysTick: block = &systick_, timed = &systick_; break;
      case BlockKind::Cpuss: block = &cpuss_; break;
      case BlockKind::Srss: block = &srss_; break;
      case BlockKind::PeripheralClocks: block = &clk_; break;
      case BlockKind::Tcpwm: block = &tcpwm_, timed = &tcpwm_; break;
      case BlockKind::Scb:
        block = p.instance == 0 ? &scb0_ : &scb1_;
        timed = p.instance == 0 ? &scb0_ : &scb1_;
        uart_to_console_[p.instance] = p.sink == Sink::Console;
        break;
      case BlockKind::Made:
        made_hosts_.push_back(std::make_unique<MadeHost>(this, p));
        made_.push_back(p.make(*made_hosts_.back(), p.base));
        block = made_.back().get();
        if (block == nullptr) throw BoardError("board '" + desc_.name + "': " + blockName(p) + " at " + hex8(p.base) + ": its make built nothing");
        timed = dynamic_cast<TimedBlock*>(block);
        break;
    }
    const std::string name = p.kind == BlockKind::Made ? std::string(block->title()) : blockName(p);
    const std::string at = name + " at " + hex8(p.base);
    const std::string board = "board '" + desc_.name + "': ";
    if (block->base() != p.base) throw BoardError(board + at + ": the block was built at " + hex8(block->base()));

    // The windows it answers: the pages its registers lie on, or the one
    // window the line gives.
    std::vector<BusWindow> windows;
    const std::vector<RegisterInfo> regs = block->registers();
    if (p.window == 0) {
      if (p.base % kPage != 0) throw BoardError(board + at + " is not on a 4 KB page boundary (its page would start at " + hex8(pageOf(p.base)) + ")");
      windows.push_back({p.base, kPage});
      for (const RegisterInfo& r : regs) {
        const bool known = std::any_of(windows.begin(), windows.end(), [&](const BusWindow& w) { return w.start == pageOf(r.address); });
        if (!known) windows.push_back({pageOf(r.address), kPage});
      }
    } else {
      if (p.base % p.window != 0) {
        throw BoardError(board + at + " is not aligned to its window of " + std::to_string(p.window) + " bytes");
      }
      windows.push_back({p.base, p.window});
      for (const RegisterInfo& r : regs) {
        if (r.address - p.base >= p.window) {
          throw BoardError(board + at + ": its register " + r.name + " at " + hex8(r.address) + " lies outside its window of " +
                           std::to_string(p.window) + " bytes");
        }
      }
    }
    // The system control space is the core's (the NVIC and the SCB go there
    // with the exception model); of the board's blocks only SysTick, the
    // core's timer, has its registers inside it.
    for (const BusWindow& w : windows) {
      const std::uint64_t end = std::uint64_t{w.start} + w.size;
      const bool in_scs = w.start < armv6m::kScsBase + armv6m::kScsSize && end > armv6m::kScsBase;
      if (p.kind != BlockKind::SysTick && in_scs) {
        throw BoardError(board + at + " and the core's system control space (NVIC, SCB) both answer " +
                         hex8(std::max(w.start, armv6m::kScsBase)) + ".." +
                         hex8(static_cast<std::uint32_t>(std::min<std::uint64_t>(end, armv6m::kScsBase + armv6m::kScsSize) - 1)));
      }
      if (p.kind == BlockKind::SysTick && p.window == 0) {
        throw BoardError(board + at + " takes the whole page: give it the window of its registers (the NVIC and the SCB "
                         "share its page)");
      }
      if (p.kind == BlockKind::SysTick && (w.start < armv6m::kScsBase || end > armv6m::kScsBase + armv6m::kScsSize)) {
        throw BoardError(board + at + " lies outside the core's system control space " + hex8(armv6m::kScsBase) + ".." +
                         hex8(armv6m::kScsBase + armv6m::kScsSize - 1) + " (the core's SysTick is at " + hex8(kSysTickBase) + ")");
      }
    }
    for (const BusWindow& w : windows) {
      for (const Placed& other : taken) {
        const std::uint32_t from = std::max(w.start, other.window.start);
        const std::uint64_t to = std::min<std::uint64_t>(std::uint64_t{w.start} + w.size, std::uint64_t{other.window.start} + other.window.size);
        if (from < to) {
          throw BoardError(board + other.name + " at " + hex8(other.base) + " and " + at + " both answer " + hex8(from) + ".." +
                           hex8(static_cast<std::uint32_t>(to - 1)));
        }
      }
    }
    for (const BusWindow& w : windows) {
      taken.push_back({name, p.base, w});
      bus_.attach(*block, w);
    }
    placed_.push_back(block);
    if (timed != nullptr) timed_.push_back(timed);
  }
}

std::vector<BusWindow> BoardModel::windows() const {
  std::vector<BusWindow> pages;
  for (const BusWindow& w : bus_.windows()) {
    for (std::uint32_t p = pageOf(w.start); p < w.start + w.size; p += kPage) {
      if (pages.empty() || pages.back().start < p) pages.push_back({p, kPage});
    }
  }
  return pages;
}

bool BoardModel::inWindow(std::uint32_t addr) const {
  for (const BusWindow& w : bus_.windows()) {
    if (pageOf(addr) >= pageOf(w.start) && pageOf(addr) < w.start + w.size) return true;
  }
  return false;
}

void BoardModel::powerOnReset(Cycles t) {
  for (TimedBlock* b : timed_) b->advanceTo(t);
  for (Peripheral* b : placed_) b->reset();
  updateLines(t, false);
}

void BoardModel::connectInterrupts(InterruptLines* lines) {
  lines_ = lines;
  systick_.connectInterrupt(lines);
  // The master's request on the DSI line the description routes it to.
  const BlockPlacement* spi = desc_.find(BlockKind::SpiMaster);
  if (spi->irq >= 0) spi_.connectInterrupt(lines, static_cast<std::uint32_t>(spi->irq));
}

// ---- Timers and serial ports ----------------------------------------------------

void BoardModel::tcpwmLine(std::uint32_t counter, bool high, Cycles) {
  if (lines_ != nullptr) lines_->setLine(irqTcpwm(counter), high);
}

void BoardModel::uartLine(std::uint32_t scb, bool high, Cycles) {
  if (lines_ != nullptr) lines_->setLine(scb == 0 ? kIrqScb0 : kIrqScb1, high);
}

void BoardModel::uartByte(std::uint32_t scb, std::uint8_t byte, Cycles end) {
  // The panel link's bytes up to this moment go out first: whoever hears
  // both (a scenario) sees them in time order.
  spi_.advance(end);
  if (console_ != nullptr && scb < uart_to_console_.size() && uart_to_console_[scb]) {
    const char c = static_cast<char>(byte);
    console_->write(end, std::string_view(&c, 1));
  }
}

// A UART's pins: the pair the sheet gives the block, routed to it (HSIOM
// select 9); TX also driven (a drive mode that drives both levels), RX with
// its input buffer on (any mode but the analog one).
bool BoardModel::uartPinsRouted(std::uint32_t scb, bool tx) const {
  struct Pair {
    PinId rx, tx;
  };
  static constexpr Pair kScb0Pins[] = {{kPinScb0UartRx, kPinScb0UartTx}};
  static constexpr Pair kScb1Pins[] = {{kPinScb1UartRx, kPinScb1UartTx}, {kPinScb1UartRxAlt, kPinScb1UartTxAlt}};
  const Pair* pairs = scb == 0 ? kScb0Pins : kScb1Pins;
  const std::size_t n = scb == 0 ? std::size(kScb0Pins) : std::size(kScb1Pins);
  for (std::size_t i = 0; i < n; ++i) {
    const PinId p = tx ? pairs[i].tx : pairs[i].rx;
    if (hsiom_.select(p.port, p.pin) != kHsiomScbUart) continue;
    const std::uint32_t drive = gpio_.driveMode(p.port, p.pin);
    if (tx ? drive == kDriveStrong : drive != kDriveAnalogHighZ) return true;
  }
  return false;
}

void BoardModel::serialReceive(std::uint32_t scb, Cycles t, const std::string& bytes) {
  ScbUart& u = scb == 0 ? scb0_ : scb1_;
  u.advance(t);
  u.receive(t, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::optional<std::uint32_t> BoardModel::peek(std::uint32_t addr, Cycles t) {
  advance(t);
  return bus_.peek(addr, t);
}

// ---- Pads ---------------------------------------------------------------------

bool BoardModel::pinLevel(std::uint32_t port, std::uint32_t pin, bool undriven_level) const {
  const std::uint32_t sel = hsiom_.select(port, pin);
  // DSI_GPIO and DSI_DSI: the programmable logic gives the output.
  if (sel == kHsiomDsiGpio || sel == kHsiomDsiDsi) {
    const PanelOnBoard& panel = desc_.panel;
    if (samePin(port, pin, panel.cs.pin)) return spi_.select();
    if (samePin(port, pin, panel.sck)) return spi_.sck();
    if (samePin(port, pin, panel.mosi)) return spi_.mosi();
    if (samePin(port, pin, panel.supply)) return true;  // held high by the logic
    return undriven_level;
  }
  // GPIO_DSI takes DR but its output enable from the logic, and this board's
  // logic enables no pin's driver: the pin floats. Every other select value
  // hands the pin to a block the board does not model.
  if (sel != kHsiomGpio) return undriven_level;
  const std::uint32_t drive = gpio_.driveMode(port, pin);
  if (drive == kDriveAnalogHighZ || drive == kDriveHighZ) return undriven_level;
  return gpio_.dr(port, pin);
}

// What each pad's input buffer sees: off (analog mode or INP_DIS) reads 0;
// a button held down pulls the pad to ground through the switch, which
// wins over a resistive or open-drain level and an undriven pin but not
// over a strong output (drive modes 6, and 3 driving high); otherwise the
// pin's own level (an undriven pin with no pull reads 0: unverified, the
// data sheet leaves a floating input undefined).
std::uint32_t BoardModel::padStates(std::uint32_t port) const {
  std::uint32_t ps = 0;
  for (std::uint32_t pin = 0; pin < kGpioPinsPerPort; ++pin) {
    const std::uint32_t drive = gpio_.driveMode(port, pin);
    if (drive == kDriveAnalogHighZ || gpio_.inputDisabled(port, pin)) continue;
    bool level = pinLevel(port, pin, false);
    if ((pulled_low_[port] >> pin) & 1u) {
      const bool gpio = hsiom_.select(port, pin) == kHsiomGpio;
      const bool strong = gpio && (drive == kDriveStrong || (drive == kDrivePullDown && gpio_.dr(port, pin)) ||
                                   (drive == kDriveOpenDrainHigh && gpio_.dr(port, pin)));
      if (!strong) level = false;
    }
    if (level) ps |= 1u << pin;
  }
  return ps;
}

// ---- Buttons and the outside's inputs ---------------------------------------------

bool BoardModel::scheduleButton(const std::string& name, bool down, Cycles t) {
  for (const ButtonWire& b : buttons()) {
    if (name != b.name) continue;
    Input in{t, b.pin.port, b.pin.pin, down, {}};
    const auto at = std::upper_bound(inputs_.begin(), inputs_.end(), t, [](Cycles v, const Input& e) { return v < e.t; });
    inputs_.insert(at, std::move(in));
    return true;
  }
  return false;
}

void BoardModel::scheduleSerial(std::uint32_t scb, Cycles t, const std::string& bytes) {
  Input in{t, scb, kSerialInput, false, bytes};
  const auto at = std::upper_bound(inputs_.begin(), inputs_.end(), t, [](Cycles v, const Input& e) { return v < e.t; });
  inputs_.insert(at, std::move(in));
}

std::size_t BoardModel::serialWaiting(std::uint32_t scb, Cycles t) const {
  std::size_t n = (scb == 0 ? scb0_ : scb1_).rxBytesAfter(t);
  for (const Input& in : inputs_) {
    if (in.pin == kSerialInput && in.port_or_scb == scb) n += in.bytes.size();
  }
  return n;
}

void BoardModel::serialAtStart(std::uint32_t scb, const std::string& bytes) {
  (scb == 0 ? scb0_ : scb1_).receiveWhenOn(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void BoardModel::applyInputs(Cycles t) {
  while (!inputs_.empty() && inputs_.front().t <= t) {
    const Input in = std::move(inputs_.front());
    inputs_.erase(inputs_.begin());
    if (in.pin == kSerialInput) {
      ScbUart& u = in.port_or_scb == 0 ? scb0_ : scb1_;
      u.advance(in.t);
      u.receive(in.t, reinterpret_cast<const std::uint8_t*>(in.bytes.data()), in.bytes.size());
      continue;
    }
    const std::uint32_t bit = 1u << in.pin;
    pulled_low_[in.port_or_scb] = in.down ? pulled_low_[in.port_or_scb] | bit : pulled_low_[in.port_or_scb] & ~bit;
    checkEdges(in.t);
  }
}

// Only the outside's inputs are brought up to t: no block runs, so nothing
// reaches the link or the console from inside a caller's own callback.
bool BoardModel::padLevel(std::uint32_t port, std::uint32_t pin, Cycles t) {
  applyInputs(t);
  return port < kGpioPortCount && pin < kGpioPinsPerPort && ((padStates(port) >> pin) & 1u) != 0;
}

void BoardModel::checkEdges(Cycles t) {
  if (!gpio_.edgesEnabled()) return;
  for (std::uint32_t port = 0; port < kGpioPortCount; ++port) {
    const std::uint32_t now = padStates(port);
    if (now == seen_ps_[port]) continue;
    const std::uint32_t before = seen_ps_[port];
    seen_ps_[port] = now;
    gpio_.inputsChanged(t, port, before, now);
  }
}

void BoardModel::edgesConfigured(Cycles) {
  for (std::uint32_t port = 0; port < kGpioPortCount; ++port) seen_ps_[port] = padStates(port);
}

void BoardModel::portLine(std::uint32_t port, bool high, Cycles) {
  if (lines_ != nullptr) lines_->setLine(irqGpioPort(port), high);
}

void BoardModel::outputsChanged(Cycles t, std::uint32_t port, std::uint32_t changed) {
  if (gpio_.edgesEnabled()) checkEdges(t);
  // The bit-banged link writes DR twice a bit: when no panel line's bit
  // moved, only the clock and data pins can have changed.
  if ((changed & line_pins_[port]) == 0) {
    if ((changed & link_pins_[port]) != 0 && pinLink()) feedPins(t);
    return;
  }
  updateLines(t, true);
}

void BoardModel::updateLines(Cycles t, bool by_firmware) {
  for (const PanelWire& w : wires_) {
    const bool level = pinLevel(w.pin.port, w.pin.pin, w.pull);
    bool& cur = levels_[static_cast<unsigned>(w.line)];
    if (level == cur) continue;
    if (by_firmware && (w.line == Line::DC || w.line == Line::CS) && !spi_.idle()) {
      faults_.set(FaultKind::Framing,
                  std::string("framing fault: ") + lineName(w.line) + " changed to " + (level ? "high" : "low") +
                      " while " + std::to_string(spi_.bytesHeld()) +
                      " byte(s) were still queued or shifting (byte " + hex2(spi_.shifting()) +
                      " in the shifter): the panel would take them under the new level",
                  gpio_.base() + kGpioPortStride * w.pin.port + kGpioDr);
      return;
    }
    if (by_firmware && !linkActivity(t)) return;
    cur = level;
    if (w.line == Line::CS && !level) {
      ++falling_edges_;
      ++stats_.frames;
    }
    if (by_firmware) quiet_since_ = t;
    if (sink_ != nullptr) sink_->onEvent(LinkEvent::makeLine(t, w.line, level));
  }
  if (pinLink()) feedPins(t);
}

bool BoardModel::linkActivity(Cycles t) {
  return gate_ == nullptr || gate_->allow(t, spi_.idle(), stats_.bytes, quiet_since_);
}

// ---- The master's bytes -------------------------------------------------------

void BoardModel::shiftStarted(Cycles t) {
  if (stats_.first_byte_start == kNever) stats_.first_byte_start = t;
}

void BoardModel::byteShifted(std::uint8_t byte, Cycles end) {
  const bool dc = levels_[static_cast<unsigned>(Line::DC)];
  const bool cs = levels_[static_cast<unsigned>(Line::CS)];
  const auto frame = static_cast<std::uint32_t>(falling_edges_ == 0 ? 0 : falling_edges_ - 1);
  ++stats_.bytes;
  if (cs) ++stats_.bytes_deselected;
  // The divider cannot change while a byte shifts (the master faults such a
  // write), so the one in force now is the one this byte was shifted at.
  const Cycles duration = spi_.byteCycles();
  stats_.wire_busy += duration;
  stats_.last_byte_end = end;
  quiet_since_ = end;
  if (sink_ != nullptr && spi_to_link_) sink_->onEvent(LinkEvent::makeByte(end, byte, dc, cs, frame, duration));
}

// ---- Pin-level link -----------------------------------------------------------

bool BoardModel::pinLink() const {
  return spi_.drivesPins() || hsiom_.select(desc_.panel.sck.port, desc_.panel.sck.pin) == kHsiomGpio;
}

void BoardModel::feedPins(Cycles t) {
  SpiPins p;
  p.cs = levels_[static_cast<unsigned>(Line::CS)];
  p.dc = levels_[static_cast<unsigned>(Line::DC)];
  // An undriven clock or data line sits low.
  p.sck = pinLevel(desc_.panel.sck.port, desc_.panel.sck.pin, false);
  p.mosi = pinLevel(desc_.panel.mosi.port, desc_.panel.mosi.pin, false);
  receiver_.update(t, p);
  if (receiver_.fault() && !faults_) {
    faults_.set(FaultKind::Framing, receiver_.fault()->message, gpio_.base() + kGpioPortStride * desc_.panel.sck.port + kGpioDr);
  }
}

void BoardModel::pinByte(const LinkEvent& e) {
  ++stats_.bytes;
  // The byte's eight bit periods at its own clock: first to eighth rising
  // edge is seven of them.
  stats_.wire_busy += (e.time - receiver_.lastByteFirstEdge()) * 8 / 7;
  if (stats_.first_byte_start == kNever) stats_.first_byte_start = receiver_.lastByteFirstEdge();
  stats_.last_byte_end = e.time;
  quiet_since_ = e.time;
  // The byte's duration downstream: the master's own byte when it drives
  // the pins; a byte the firmware toggles out by GPIO is held against the
  // master's default byte (32 cycles), the yardstick its figures compare
  // the bit-banged link with (its own bits' time is the wire_busy above).
  LinkEvent b = e;
  b.duration = spi_.drivesPins() ? spi_.byteCycles() : kCyclesPerByte;
  if (sink_ != nullptr) sink_->onEvent(b);
}

}  // namespace sim::emu
