#include "sim/board/board_model.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>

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

// The CPU sees each block as the 4 KB page that holds its registers; the
// rest of the peripheral space is unmapped.
constexpr std::uint32_t kPage = 0x1000;
constexpr std::uint32_t pageOf(std::uint32_t a) { return a & ~(kPage - 1); }
static_assert(pageOf(kClkImoTrim1) == pageOf(kPwrBgTrim5), "the trim registers share one page");
// SysTick's four registers, CSR to CALIB; the NVIC and the SCB share its page.
constexpr std::uint32_t kSysTickWindow = 0x10;
static_assert(kGpioPortStride * kGpioPortCount <= kPage, "the GPIO ports share one page");
static_assert(hsiomPortSel(kGpioPortCount - 1) < kHsiomBase + kPage, "the port selections share one page");

// The panel module's lines on the board's pins, and the level each sits at
// undriven (the module's pulls).
struct Wire {
  Line line;
  PinId pin;
  bool pull;
};
constexpr Wire kWires[] = {
    {Line::DC, kPinDc, true}, {Line::CS, kPinCs, true}, {Line::RES, kPinRes, false}, {Line::LED, kPinLed, false}};

// Per port, the DR bits of the four panel lines and of the clock and data pins.
constexpr std::array<std::uint32_t, kGpioPortCount> pinsOnPorts(std::initializer_list<PinId> pins) {
  std::array<std::uint32_t, kGpioPortCount> m{};
  for (PinId p : pins) m[p.port] |= 1u << p.pin;
  return m;
}
constexpr auto kLinePins = pinsOnPorts({kPinDc, kPinCs, kPinRes, kPinLed});
constexpr auto kLinkPins = pinsOnPorts({kPinSck, kPinMosi});

const char* lineName(Line l) {
  switch (l) {
    case Line::DC: return "D/C";
    case Line::CS: return "CS";
    case Line::RES: return "RES";
    case Line::LED: return "LED";
  }
  return "?";
}

}  // namespace

BoardModel::BoardModel(LinkSink* sink, LinkActivityGate* gate, bool master_drives_pins)
    : sink_(sink), gate_(gate), spi_(&faults_, this, master_drives_pins) {
  // The busiest block first: every byte polls the master's status.
  bus_.attach(spi_, {pageOf(kSpimBase), kPage});
  bus_.attach(gpio_, {pageOf(kGpioBase), kPage});
  bus_.attach(hsiom_, {pageOf(kHsiomBase), kPage});
  bus_.attach(systick_, {kSysTickBase, kSysTickWindow});
  bus_.attach(cpuss_, {pageOf(kCpussBase), kPage});
  bus_.attach(srss_, {pageOf(kClkSelect), kPage});
  bus_.attach(srss_, {pageOf(kClkImoTrim1), kPage});
  bus_.attach(clk_, {pageOf(kClkBase), kPage});
  bus_.attach(tcpwm_, {pageOf(kTcpwmBase), kPage});
  bus_.attach(scb0_, {pageOf(kScb0Base), kPage});
  bus_.attach(scb1_, {pageOf(kScb1Base), kPage});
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
  spi_.advance(t);
  cpuss_.reset();
  srss_.reset();
  hsiom_.reset();
  gpio_.reset();
  systick_.reset();
  spi_.reset();
  updateLines(t, false);
}

void BoardModel::connectInterrupts(InterruptLines* lines) {
  lines_ = lines;
  systick_.connectInterrupt(lines);
  spi_.connectInterrupt(lines, kIrqSpimTx);
}

// ---- Timers and serial ports ----------------------------------------------------

void BoardModel::tcpwmLine(std::uint32_t counter, bool high, Cycles) {
  if (lines_ != nullptr) lines_->setLine(irqTcpwm(counter), high);
}

void BoardModel::uartLine(std::uint32_t scb, bool high, Cycles) {
  if (lines_ != nullptr) lines_->setLine(scb == 0 ? kIrqScb0 : kIrqScb1, high);
}

void BoardModel::uartByte(std::uint32_t scb, std::uint8_t byte, Cycles end) {
  (void)scb;  // every serial port writes to the one console
  // The panel link's bytes up to this moment go out first: whoever hears
  // both (a scenario) sees them in time order.
  spi_.advance(end);
  if (console_ != nullptr) {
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
  static constexpr Pair kScb1Pins[] = {{kPinScb1UartRx, kPinScb1UartTx}, {PinId{3, 0}, PinId{3, 1}}};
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
    if (port == kPinCs.port && pin == kPinCs.pin) return spi_.select();
    if (port == kPinSck.port && pin == kPinSck.pin) return spi_.sck();
    if (port == kPinMosi.port && pin == kPinMosi.pin) return spi_.mosi();
    if (port == kPinVcc.port && pin == kPinVcc.pin) return true;  // held high by the logic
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

const std::vector<BoardModel::Button>& BoardModel::buttons() {
  static const std::vector<Button> k = {{"A", PinId{1, 0}}, {"B", PinId{1, 1}}};
  return k;
}

bool BoardModel::scheduleButton(const std::string& name, bool down, Cycles t) {
  for (const Button& b : buttons()) {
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
  if ((changed & kLinePins[port]) == 0) {
    if ((changed & kLinkPins[port]) != 0 && pinLink()) feedPins(t);
    return;
  }
  updateLines(t, true);
}

void BoardModel::updateLines(Cycles t, bool by_firmware) {
  for (const Wire& w : kWires) {
    const bool level = pinLevel(w.pin.port, w.pin.pin, w.pull);
    bool& cur = levels_[static_cast<unsigned>(w.line)];
    if (level == cur) continue;
    if (by_firmware && (w.line == Line::DC || w.line == Line::CS) && !spi_.idle()) {
      faults_.set(FaultKind::Framing,
                  std::string("framing fault: ") + lineName(w.line) + " changed to " + (level ? "high" : "low") +
                      " while " + std::to_string(spi_.bytesHeld()) +
                      " byte(s) were still queued or shifting (byte " + hex2(spi_.shifting()) +
                      " in the shifter): the panel would take them under the new level",
                  gpioPort(w.pin.port) + kGpioDr);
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
  stats_.wire_busy += spi_.byteCycles();
  stats_.last_byte_end = end;
  quiet_since_ = end;
  if (sink_ != nullptr) sink_->onEvent(LinkEvent::makeByte(end, byte, dc, cs, frame));
}

// ---- Pin-level link -----------------------------------------------------------

bool BoardModel::pinLink() const {
  return spi_.drivesPins() || hsiom_.select(kPinSck.port, kPinSck.pin) == kHsiomGpio;
}

void BoardModel::feedPins(Cycles t) {
  SpiPins p;
  p.cs = levels_[static_cast<unsigned>(Line::CS)];
  p.dc = levels_[static_cast<unsigned>(Line::DC)];
  // An undriven clock or data line sits low.
  p.sck = pinLevel(kPinSck.port, kPinSck.pin, false);
  p.mosi = pinLevel(kPinMosi.port, kPinMosi.pin, false);
  receiver_.update(t, p);
  if (receiver_.fault() && !faults_) {
    faults_.set(FaultKind::Framing, receiver_.fault()->message, gpioPort(kPinSck.port) + kGpioDr);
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
  if (sink_ != nullptr) sink_->onEvent(e);
}

}  // namespace sim::emu
