// The PSoC 4 board as the emulated CPU sees it, built from a board
// description (board_description.h): its peripheral blocks on the bus at
// the bases the description gives, and the wiring of the SoC's pins to the
// panel module's lines and the buttons.
//
//   SPI master     TX FIFO and shifter (spi_master.h)
//   HSIOM, GPIO    who drives each pin, DR/PS/PC (gpio.h)
//   SysTick        the core's timer (systick.h)
//   CPUSS, SRSS    vector table, flash wait states, clocks and trims
//                  (system_control.h)
//   clocks, TCPWM  peripheral clock dividers, the timer/counters
//   SCB0, SCB1     the serial ports, onto the console
//
// Adding a block: its addresses and bits in hw/psoc4/, one class on a
// register table (register_block.h shows how), one line in the board
// description; the bus map, the bus tests and the debugger's list follow.
//
// Panel lines. A pin's level comes from DR when its HSIOM selection is GPIO
// and its drive mode drives it; the chip select routed to the digital logic
// (DSI) follows the SPI master's own select output, which is low from the
// moment a byte starts shifting until the FIFO and the shifter are empty. An
// undriven line sits where the panel module's pull leaves it: D/C and CS
// high, RES and LED low (the levels before the firmware's configuration).
// The master's bytes reach the panel as a Byte event at the end of their
// last bit, with the D/C and chip-select levels on the pins at that moment.
//
// The pins as the panel sees them. Whenever SCK is a firmware pin (HSIOM
// GPIO: the GPIO-link images bit-bang the link), the panel's serial
// interface is modelled at pin level: every change of CS, SCK, MOSI or D/C
// goes to a pin receiver (sim/link/spi_pin_receiver.h), whose bytes are the
// Byte events and whose framing and timing faults are the board's. With
// master_drives_pins the SPI master's bytes take the same way: each byte
// becomes its SCK and MOSI edges (mode 0, MSB first, the clock's half period
// per level) and the receiver reads them back; without it (the default) the
// master hands its bytes to the panel directly, exact and fast, one event a
// byte at the end of its last bit (the receiver's events come at the eighth
// rising edge, half a bit earlier).
//
// Faults: a D/C or chip-select change by the firmware while a byte is queued
// or shifting (the panel would take it under the wrong level), the blocks'
// own (see their headers), an access to an address inside a block's page
// where no register is modelled. The first fault is kept; the emulator adds
// the PC.
#ifndef SIM_BOARD_BOARD_MODEL_H
#define SIM_BOARD_BOARD_MODEL_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hw/psoc4/pins.h"
#include "sim/board/board_description.h"
#include "sim/board/bus.h"
#include "sim/board/console.h"
#include "sim/board/interrupt_lines.h"
#include "sim/board/gpio.h"
#include "sim/board/peripheral_clocks.h"
#include "sim/board/scb_uart.h"
#include "sim/board/spi_master.h"
#include "sim/board/system_control.h"
#include "sim/board/systick.h"
#include "sim/board/tcpwm.h"
#include "sim/link/link.h"
#include "sim/link/spi_pin_receiver.h"

namespace sim::emu {

struct BoardStats {
  std::uint64_t bytes = 0;
  std::uint64_t bytes_deselected = 0;  // shifted while CS was high
  std::uint64_t frames = 0;            // CS falling edges
  Cycles wire_busy = 0;                // cycles the shifter was shifting
  Cycles first_byte_start = kNever;
  Cycles last_byte_end = 0;
};

// The run's say over link activity (a byte written to the master, or a D/C,
// CS, RES or LED change by the firmware): the run layer may end the run
// there (link_stop.h). quiet_since is the board's time of the last link
// activity or byte end; a rule that counts an idle period restarts it.
class LinkActivityGate {
 public:
  virtual ~LinkActivityGate() = default;
  // false: the run stops here and the activity is dropped.
  virtual bool allow(Cycles t, bool spi_idle, std::uint64_t bytes_sent, Cycles& quiet_since) = 0;
  // Once true, the board takes no more writes.
  virtual bool stopped() const = 0;
};

class BoardModel final : private SpiMaster::Port,
                         private Pads,
                         private PeripheralClocks::Listener,
                         private Tcpwm::Lines,
                         private ScbUart::Outside {
 public:
  // The board the description gives (a copy is kept); a description that
  // cannot be a board throws BoardError with one line naming the parties.
  explicit BoardModel(LinkSink* sink, LinkActivityGate* gate = nullptr, bool master_drives_pins = false,
                      const BoardDescription& board = displayBoard());
  BoardModel(const BoardModel&) = delete;
  BoardModel& operator=(const BoardModel&) = delete;

  // Register access. size is 1, 2 or 4, addr aligned to it. next_change
  // (may be null) gets the earliest time the same read could return another
  // value without a write in between (kNever: only a write can change it).
  std::uint32_t read(std::uint32_t addr, unsigned size, Cycles t, Cycles* next_change) {
    return bus_.read(addr, size, t, next_change);
  }
  void write(std::uint32_t addr, unsigned size, std::uint32_t value, Cycles t) {
    if (gate_ != nullptr && gate_->stopped()) return;
    bus_.write(addr, size, value, t);
  }
  // A register as a debugger shows it: what a read at time t would give,
  // without a read's side effects (sticky status bits and COUNTFLAG stay, no
  // fault); the write-only transmit data register shows the last byte
  // written. nullopt where no register is modelled. addr is word-aligned.
  std::optional<std::uint32_t> peek(std::uint32_t addr, Cycles t);

  // Delivers every byte whose last bit has left the shifter by time t (the
  // panel link's and the serial ports').
  void advance(Cycles t) {
    spi_.advance(t);
    interruptsAt(t);
  }

  const BoardDescription& description() const { return desc_; }
  // The board's buttons, from its description (pressed pulls the pin to
  // ground; released, the pin is left to its own drive mode).
  const std::vector<ButtonWire>& buttons() const { return desc_.buttons; }
  // Presses (down) or releases a button at t, taken when the board is
  // brought up to t (so an event from the run's own callbacks is safe);
  // false: no button of that name.
  bool scheduleButton(const std::string& name, bool down, Cycles t);
  // The SCB of the board's serial connector (the description's).
  std::uint32_t serialPort() const { return desc_.serial_port; }
  // Bytes onto SCBn's RX line at t (taken as the button events are).
  void scheduleSerial(std::uint32_t scb, Cycles t, const std::string& bytes);
  // Bytes for SCBn not yet received at t: those scheduled and those still
  // on its RX line.
  std::size_t serialWaiting(std::uint32_t scb, Cycles t) const;
  // Bytes onto SCBn's RX line from the moment its receiver is first on.
  void serialAtStart(std::uint32_t scb, const std::string& bytes);
  // The level a pad shows (what PS reads) at t, the outside's inputs up to t
  // taken.
  bool padLevel(std::uint32_t port, std::uint32_t pin, Cycles t);

  // The board's console (console.h): the serial ports' transmitted bytes,
  // and what semihosting writes; null: dropped.
  void connectConsole(ConsoleSink* console) { console_ = console; }
  ConsoleSink* console() const { return console_; }
  // Bytes an outside sender starts on SCBn's RX line at t, back to back.
  void serialReceive(std::uint32_t scb, Cycles t, const std::string& bytes);

  // The address ranges the blocks answer, as the 4 KB pages that hold them,
  // for the CPU's map (the SysTick, the NVIC and the SCB share one page).
  std::vector<BusWindow> windows() const;
  bool inWindow(std::uint32_t addr) const;
  // The blocks on the bus with their windows, in the description's order
  // (then the core's own): their register tables are the debugger's list
  // and the bus tests' rows.
  std::vector<Bus::Attached> blocks() const { return bus_.blocks(); }

  // SYSRESETREQ: every block on the board back to its power-on state at t
  // (what they did up to t done first), the pins with them (the panel sees
  // its lines fall back to their pulls).
  void powerOnReset(Cycles t);
  // The latch the blocks report to, for the core's blocks on the bus.
  FaultLatch& faultLatch() { return faults_; }

  // The core's own blocks on the system page (the NVIC and the SCB, which
  // the CPU room owns with its exception model).
  void attachCoreBlock(Peripheral& block, BusWindow window) { bus_.attach(block, window); }
  // The blocks' interrupt requests go to lines (the core's exception model).
  void connectInterrupts(InterruptLines* lines);
  // The earliest time a block that keeps time (timed_) could change its
  // outputs by itself: an interrupt request, a serial port's line or a byte
  // onto the console; and the outside's next scheduled input (a button's
  // edge can wake the CPU). kNever: only a register access can.
  Cycles nextInterruptEvent() const {
    Cycles next = inputs_.empty() ? kNever : inputs_.front().t;
    for (const TimedBlock* b : timed_) next = std::min(next, b->nextChange());
    return next;
  }
  // Brings the blocks that keep time up to t: their requests as of t.
  void interruptsAt(Cycles t) {
    applyInputs(t);
    for (TimedBlock* b : timed_) b->advanceTo(t);
  }

  bool waitState() const { return (srss_.clkSelect() & psoc4::kClkSelectFlashWaitState) != 0; }
  // Clock registers as the start-up left them.
  std::uint32_t clkSelect() const { return srss_.clkSelect(); }
  std::uint32_t imoTrim1() const { return srss_.imoTrim1(); }
  std::uint32_t imoTrim2() const { return srss_.imoTrim2(); }
  std::uint32_t bgTrim4() const { return srss_.bgTrim4(); }
  std::uint32_t bgTrim5() const { return srss_.bgTrim5(); }
  bool vectorsInRam() const { return cpuss_.vectorsInRam(); }
  bool spiIdle() const { return spi_.idle(); }
  Cycles nextSpiEvent() const { return spi_.nextEvent(); }

  const std::optional<ModelFault>& fault() const { return faults_.fault(); }
  // Time of the last link activity or the end of the last byte.
  Cycles quietSince() const { return quiet_since_; }
  const BoardStats& stats() const { return stats_; }
  // Warnings about the board's own use, beside the faults: the debug port's
  // pins taken by the firmware.
  const std::vector<std::string>& warnings() const { return hsiom_.debugPortWarnings(); }

  bool line(Line l) const { return levels_[static_cast<unsigned>(l)]; }

 private:
  // SpiMaster::Port: where the master's outputs go.
  bool byteWritten(Cycles t) override { return linkActivity(t); }
  void shiftStarted(Cycles t) override;
  void byteShifted(std::uint8_t byte, Cycles end) override;
  void selectChanged(Cycles t) override { updateLines(t, false); }
  void edgesMoved(Cycles t) override { feedPins(t); }

  // Pads: the GPIO and HSIOM blocks' view of the wiring.
  void sync(Cycles t) override {
    spi_.advance(t);
    if (!inputs_.empty()) applyInputs(t);
  }
  void outputsChanged(Cycles t, std::uint32_t port, std::uint32_t changed) override;
  void routingChanged(Cycles t) override {
    updateLines(t, true);
    checkEdges(t);
  }
  std::uint32_t padStates(std::uint32_t port) const override;

  // PeripheralClocks::Listener, Tcpwm::Lines, ScbUart::Outside.
  void clocksChanged(Cycles t) override { tcpwm_.clocksChanged(t); }
  void tcpwmLine(std::uint32_t counter, bool high, Cycles t) override;
  void uartByte(std::uint32_t scb, std::uint8_t byte, Cycles end) override;
  bool uartPinsRouted(std::uint32_t scb, bool tx) const override;
  void uartLine(std::uint32_t scb, bool high, Cycles t) override;

  void setInterruptLine(std::uint32_t irq, bool high) {
    if (lines_ != nullptr) lines_->setLine(irq, high);
  }
  // Builds the board's bus from the description (the constructor's body).
  void place();

  void portLine(std::uint32_t port, bool high, Cycles t) override;
  void edgesConfigured(Cycles t) override;

  bool pinLevel(std::uint32_t port, std::uint32_t pin, bool undriven_level) const;
  // The pads' levels after a change at t, into the edge detectors.
  void checkEdges(Cycles t);
  void applyInputs(Cycles t);
  // Recomputes the four panel lines; by_firmware marks a DR/PC/HSIOM write.
  void updateLines(Cycles t, bool by_firmware);
  bool linkActivity(Cycles t);  // false: the run stops, drop the activity

  // The pin-level link (see above).
  class PinBytes final : public LinkSink {
   public:
    explicit PinBytes(BoardModel* board) : board_(board) {}
    void onEvent(const LinkEvent& e) override { board_->pinByte(e); }

   private:
    BoardModel* board_;
  };
  bool pinLink() const;  // SCK is a firmware pin, or the master's bytes go by pins
  void feedPins(Cycles t);
  void pinByte(const LinkEvent& e);

  // Where the description places a block the board knows (the part's own
  // base when the description leaves it out: built, not on the bus).
  std::uint32_t baseOf(BlockKind kind, std::uint32_t part_base, unsigned instance = 0) const {
    const BlockPlacement* p = desc_.find(kind, instance);
    return p != nullptr ? p->base : part_base;
  }

  const BoardDescription desc_;
  LinkSink* sink_;
  LinkActivityGate* gate_;
  FaultLatch faults_;
  Cpuss cpuss_{&faults_, baseOf(BlockKind::Cpuss, psoc4::kCpussBase)};
  Srss srss_{&faults_, baseOf(BlockKind::Srss, psoc4::kSrssBase)};
  Hsiom hsiom_{&faults_, this, baseOf(BlockKind::Hsiom, psoc4::kHsiomBase)};
  Gpio gpio_{&faults_, this, baseOf(BlockKind::Gpio, psoc4::kGpioBase)};
  SysTick systick_{&faults_, baseOf(BlockKind::SysTick, psoc4::kSysTickBase)};
  SpiMaster spi_;
  PeripheralClocks clk_{&faults_, this, baseOf(BlockKind::PeripheralClocks, psoc4::kClkBase)};
  Tcpwm tcpwm_{&faults_, &clk_, this, baseOf(BlockKind::Tcpwm, psoc4::kTcpwmBase)};
  ScbUart scb0_{0, &faults_, &clk_, this, baseOf(BlockKind::Scb, psoc4::scbBase(0), 0)};
  ScbUart scb1_{1, &faults_, &clk_, this, baseOf(BlockKind::Scb, psoc4::scbBase(1), 1)};
  // The blocks the description makes itself (BlockKind::Made), each with
  // the host it was handed: the board, with the console only for a block
  // whose line sends it there.
  class MadeHost final : public BlockHost {
   public:
    MadeHost(BoardModel* board, const BlockPlacement& line) : board_(board), sink_(line.sink), irq_(line.irq) {}
    FaultLatch* faults() override { return &board_->faults_; }
    ConsoleSink* console() const override { return sink_ == Sink::Console ? board_->console_ : nullptr; }
    void interrupt(bool high) override {
      if (irq_ >= 0) board_->setInterruptLine(static_cast<std::uint32_t>(irq_), high);
    }
    const PeripheralClocks& clocks() const override { return board_->clk_; }

   private:
    BoardModel* board_;
    Sink sink_;
    int irq_;
  };
  std::vector<std::unique_ptr<MadeHost>> made_hosts_;
  std::vector<std::unique_ptr<Peripheral>> made_;
  Bus bus_{&faults_};
  // Every block the description places, in its order (what a reset resets).
  std::vector<Peripheral*> placed_;
  // The blocks that keep time, in the order they are brought up to a time
  // (the description's).
  std::vector<TimedBlock*> timed_;
  // The outputs' sinks: the master's bytes onto the link, each serial
  // port's onto the console.
  bool spi_to_link_ = false;
  std::array<bool, psoc4::kScbCount> uart_to_console_{};
  InterruptLines* lines_ = nullptr;
  ConsoleSink* console_ = nullptr;

  // The panel module's lines on their pins, and per port the DR bits of the
  // four lines and of the clock and data pins.
  std::array<PanelWire, 4> wires_;
  std::array<std::uint32_t, psoc4::kGpioPortCount> line_pins_{};
  std::array<std::uint32_t, psoc4::kGpioPortCount> link_pins_{};

  // The outside: buttons held down (a bit a pin, by port), the pads' levels
  // as the edge detectors last saw them, and the inputs still to come.
  std::array<std::uint32_t, psoc4::kGpioPortCount> pulled_low_{};
  std::array<std::uint32_t, psoc4::kGpioPortCount> seen_ps_{};
  struct Input {
    Cycles t;
    std::uint32_t port_or_scb;
    std::uint32_t pin;  // a button's pin; kSerialInput for bytes
    bool down;
    std::string bytes;
  };
  static constexpr std::uint32_t kSerialInput = ~0u;
  std::vector<Input> inputs_;  // by time, in the order given

  PinBytes pin_bytes_{this};
  SpiPinReceiver receiver_{&pin_bytes_};

  std::array<bool, 4> levels_{true, true, false, false};  // DC, CS, RES, LED
  std::uint64_t falling_edges_ = 0;
  Cycles quiet_since_ = 0;
  BoardStats stats_;
};

}  // namespace sim::emu

#endif  // SIM_BOARD_BOARD_MODEL_H
