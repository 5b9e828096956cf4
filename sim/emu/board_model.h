// The PSoC 4 board's peripherals as the emulated CPU sees them, at the
// addresses of the register map the firmware uses (hw/psoc4/registers.h).
//
//   CPUSS_CONFIG   VECS_IN_RAM: exceptions vector through the table at SRAM start
//   CLK_SELECT     plain storage; bit 18 switches the flash wait state on
//   HSIOM          who drives each pin: DR (firmware) or the digital logic
//   GPIO 0..4      DR, PS (read), PC (drive modes)
//   SysTick        CSR/RVR/CVR on the 48 MHz system clock, COUNTFLAG
//   SPI master     4-byte transmit FIFO and an 8-bit shifter, 16 shifter clocks
//                  per byte at system clock / (CLOCK_DIV + 1): 32 CPU cycles
//                  at the configured divide-by-2
//
// Time is passed in with every access (CPU cycles since reset). The SPI
// master is evaluated lazily: a byte leaves the shifter when the clock has
// passed its last bit, and the panel gets it then, as a Byte event with the
// D/C and chip-select levels on the pins at that moment.
//
// Panel lines. A pin's level comes from DR when its HSIOM selection is GPIO
// and its drive mode drives it; the chip select routed to the digital logic
// (DSI) follows the SPI master's own select output, which is low from the
// moment a byte starts shifting until the FIFO and the shifter are empty. An
// undriven line sits where the panel module's pull leaves it: D/C and CS
// high, RES and LED low (the levels before the firmware's configuration).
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
// Clock set-up of the GPIO-link images: CPUSS_FLASH_CTL (FLASH_WS),
// CLK_IMO_TRIM1/2 and PWR_BG_TRIM4/5 are kept; the factory trim table they
// read is emulator memory (sflash_model.h). Raising the IMO to 48 MHz with
// fewer than 2 flash wait states is a fault, and so is any frequency code
// but 48 MHz's: the emulated time is 48 MHz cycles.
//
// Faults: a D/C or chip-select change by the firmware while a byte is queued
// or shifting (the panel would take it under the wrong level), a byte written
// to the master before it is enabled or into a full FIFO, an access to an
// address inside a peripheral block where no register is modelled, a write to
// a read-only register. The first fault is kept; the emulator adds the PC.
#ifndef SIM_EMU_BOARD_MODEL_H
#define SIM_EMU_BOARD_MODEL_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/emu/fault_kind.h"
#include "sim/link/link.h"
#include "sim/link/spi_pin_receiver.h"

namespace sim::emu {

inline constexpr Cycles kNever = ~Cycles{0};

struct ModelFault {
  FaultKind kind = FaultKind::Register;
  std::string message;  // what happened, with the register address
  std::uint32_t address = 0;
};

class SysTickModel {
 public:
  std::uint32_t readCsr(Cycles t, Cycles* next_change);
  std::uint32_t readCvr(Cycles t, Cycles* next_change);
  std::uint32_t readRvr() const { return rvr_; }
  std::uint32_t peekCsr(Cycles t) const;  // CSR without clearing COUNTFLAG
  // Returns false when the setting cannot be modelled (external clock).
  bool writeCsr(Cycles t, std::uint32_t v);
  void writeRvr(Cycles t, std::uint32_t v);
  void writeCvr(Cycles t);
  bool enabled() const { return enabled_; }

 private:
  std::uint32_t valueAt(Cycles t) const;
  Cycles firstZeroAfterBase() const;  // absolute time of the next 1 -> 0 step
  bool flagAt(Cycles t) const { return flag_ || (enabled_ && firstZeroAfterBase() <= t); }
  void rebase(Cycles t);

  bool enabled_ = false;
  bool tickint_ = false;
  bool clksource_ = false;
  std::uint32_t rvr_ = 0;
  Cycles t0_ = 0;
  std::uint32_t v0_ = 0;
  bool flag_ = false;
};

struct BoardStats {
  std::uint64_t bytes = 0;
  std::uint64_t bytes_deselected = 0;  // shifted while CS was high
  std::uint64_t frames = 0;            // CS falling edges
  Cycles wire_busy = 0;                // cycles the shifter was shifting
  Cycles first_byte_start = kNever;
  Cycles last_byte_end = 0;
};

struct LinkStopRule {
  // The run stops at the first link activity (a byte written to the master,
  // or a D/C, CS, RES or LED change) after this many idle periods of at least
  // min_idle. 0: no such stop.
  std::uint32_t after_idle_periods = 0;
  Cycles min_idle = 0;
};

class BoardModel {
 public:
  explicit BoardModel(LinkSink* sink, LinkStopRule stop = {}, bool master_drives_pins = false);
  BoardModel(const BoardModel&) = delete;
  BoardModel& operator=(const BoardModel&) = delete;

  // Register access. size is 1, 2 or 4, addr aligned to it. next_change
  // (may be null) gets the earliest time the same read could return another
  // value without a write in between (kNever: only a write can change it).
  std::uint32_t read(std::uint32_t addr, unsigned size, Cycles t, Cycles* next_change);
  void write(std::uint32_t addr, unsigned size, std::uint32_t value, Cycles t);
  // A register as a debugger shows it: what a read at time t would give,
  // without a read's side effects (sticky status bits and COUNTFLAG stay, no
  // fault); the write-only transmit data register shows the last byte
  // written. nullopt where no register is modelled. addr is word-aligned.
  std::optional<std::uint32_t> peek(std::uint32_t addr, Cycles t);

  // Delivers every byte whose last bit has left the shifter by time t.
  void advance(Cycles t);

  bool waitState() const { return (clk_select_ & (1u << 18)) != 0 || (flash_ctl_ & 3u) != 0; }
  // Clock registers as the start-up left them.
  std::uint32_t flashCtl() const { return flash_ctl_; }
  std::uint32_t imoTrim1() const { return imo_trim1_; }
  std::uint32_t imoTrim2() const { return imo_trim2_; }
  std::uint32_t bgTrim4() const { return bg_trim4_; }
  std::uint32_t bgTrim5() const { return bg_trim5_; }
  bool vectorsInRam() const { return (cpuss_config_ & 1u) != 0; }
  bool spiIdle() const { return !busy_ && fifo_count_ == 0; }
  Cycles nextSpiEvent() const { return busy_ ? end_ : kNever; }

  const std::optional<ModelFault>& fault() const { return fault_; }
  bool stopRequested() const { return stop_requested_; }
  Cycles stopTime() const { return stop_time_; }
  std::uint32_t idlePeriods() const { return idle_periods_; }
  // Time of the last link activity or the end of the last byte.
  Cycles quietSince() const { return quiet_since_; }
  const BoardStats& stats() const { return stats_; }

  bool line(Line l) const { return levels_[static_cast<unsigned>(l)]; }

 private:
  static constexpr unsigned kPorts = 5;
  struct Port {
    std::uint32_t dr = 0;
    std::uint32_t pc = 0;
    std::uint32_t hsiom = 0;
  };

  std::uint32_t readReg(std::uint32_t reg, Cycles t, Cycles* next_change);
  void writeReg(std::uint32_t reg, std::uint32_t value, std::uint32_t lane_mask, Cycles t);
  void setFault(FaultKind kind, std::string message, std::uint32_t address);

  std::uint32_t spiStatus(Cycles t);
  void spiWrite(std::uint8_t b, Cycles t);
  void startShift(std::uint8_t b, Cycles start);
  Cycles byteCycles() const { return Cycles{16} * (spim_clock_div_ + 1); }

  bool pinLevel(std::uint8_t port, std::uint8_t pin, bool undriven_level) const;
  // Recomputes the four panel lines; by_firmware marks a DR/PC/HSIOM write.
  void updateLines(Cycles t, bool by_firmware);
  bool linkActivity(Cycles t);  // false: the stop rule fired, drop the access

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
  void masterEdges(std::uint8_t b, Cycles start);
  void writeImoFrequency(std::uint32_t value, std::uint32_t reg);

  LinkSink* sink_;
  LinkStopRule stop_rule_;
  std::array<Port, kPorts> ports_{};
  std::uint32_t cpuss_config_ = 0;
  std::uint32_t clk_select_ = 0;
  std::uint32_t flash_ctl_ = 0;
  std::uint32_t imo_trim1_ = 0;
  std::uint32_t imo_trim2_ = 0;
  std::uint32_t bg_trim4_ = 0;
  std::uint32_t bg_trim5_ = 0;
  SysTickModel systick_;

  // SPI master.
  std::uint32_t spim_control_ = 0;
  std::uint32_t spim_clock_div_ = 0;
  std::array<std::uint8_t, 4> fifo_{};
  unsigned fifo_head_ = 0;
  unsigned fifo_count_ = 0;
  bool busy_ = false;
  std::uint8_t shifting_ = 0;
  std::uint8_t last_written_ = 0;  // the transmit data register as a debugger sees it
  Cycles end_ = 0;
  bool done_sticky_ = false;
  bool byte_sticky_ = false;
  bool master_select_ = true;  // high: deselected
  bool master_drives_pins_ = false;
  bool master_sck_ = false;
  bool master_mosi_ = false;
  PinBytes pin_bytes_{this};
  SpiPinReceiver receiver_{&pin_bytes_};

  std::array<bool, 4> levels_{true, true, false, false};  // DC, CS, RES, LED
  std::uint64_t falling_edges_ = 0;

  std::optional<ModelFault> fault_;
  bool stop_requested_ = false;
  Cycles stop_time_ = 0;
  std::uint32_t idle_periods_ = 0;
  Cycles quiet_since_ = 0;
  BoardStats stats_;
};

}  // namespace sim::emu

#endif  // SIM_EMU_BOARD_MODEL_H
