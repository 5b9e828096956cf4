// The board's SPI master, a block in the programmable digital logic: a
// 4-byte transmit FIFO in front of an 8-bit shifter, mode 0, MSB first,
// 16 shifter clocks per byte at system clock / (CLOCK_DIV + 1), so 32 CPU
// cycles at the configured divide-by-2. Its own select output is low from
// the moment a byte starts shifting until the FIFO and the shifter are empty.
//
// Its registers are the table in spi_master.cpp: TX_DATA (write-only, queues
// a byte), TX_STATUS (read-only; DONE and BYTE_COMPLETE sticky, cleared on
// read), CONTROL (bit 0 enables the master), CLOCK_DIV (the 8-bit divider,
// changed only while idle), TX_INT_MASK (which TX_STATUS bits raise the
// master's interrupt line: a level, high while any masked bit is set; IRQ in
// hw/psoc4/interrupts.h).
//
// The shifter is evaluated lazily: advance(t) lets out every byte whose last
// bit has left by t. Where the bytes go is the board's wiring (Port): to
// the panel as one event a byte, or, when the master drives its clock and
// data pins, as their edges. Faults: a byte written before the master is
// enabled or into a full FIFO, the divider changed while busy.
#ifndef SIM_BOARD_SPI_MASTER_H
#define SIM_BOARD_SPI_MASTER_H

#include <array>

#include "hw/psoc4/clocks.h"
#include "hw/psoc4/registers.h"

#include "sim/board/interrupt_lines.h"
#include "sim/board/register_block.h"

namespace sim::emu {

// The master's own state; the defaults are its power-on state.
struct SpiMasterState {
  std::array<std::uint8_t, 4> fifo{};
  unsigned fifo_head = 0;
  unsigned fifo_count = 0;
  bool busy = false;
  std::uint8_t shifting = 0;
  Cycles end = 0;
  bool done_sticky = false;
  bool byte_sticky = false;
  bool select = true;
  bool sck = false;
  bool mosi = false;
};

class SpiMaster final : public RegisterBlock<SpiMaster, SpiMasterState>, public TimedBlock {
 public:
  // What the master's outputs are wired to.
  class Port {
   public:
    virtual ~Port() = default;
    // A byte is written at t and about to be queued: false drops it.
    virtual bool byteWritten(Cycles t) = 0;
    // The shifter starts a byte at t.
    virtual void shiftStarted(Cycles t) = 0;
    // A byte's last bit has left the shifter at end (it started at
    // end - byteCycles()). With drives_pins, the master has moved SCK and
    // MOSI through the byte's edges already (edgesMoved).
    virtual void byteShifted(std::uint8_t byte, Cycles end) = 0;
    // The select output changed at t (see select()).
    virtual void selectChanged(Cycles t) = 0;
    // SCK or MOSI moved at t (drives_pins only).
    virtual void edgesMoved(Cycles t) = 0;
  };

  // drives_pins: each byte leaves as its SCK and MOSI edges (slower; for
  // tests of the pin-level link), else as one byteShifted a byte.
  // base: where the board description places the master in the UDB array
  // (the display board's is kSpimBase).
  SpiMaster(FaultLatch* faults, Port* port, bool drives_pins, std::uint32_t base = psoc4::kSpimBase);

  // Lets out every byte whose last bit has left the shifter by t.
  void advance(Cycles t);

  // The interrupt line's wiring (none: nowhere).
  void connectInterrupt(InterruptLines* lines, std::uint32_t irq);
  // When the line could next change without a register access: the end of
  // the byte shifting, while any status bit is masked in.
  Cycles nextInterrupt() const { return lines_ != nullptr && *int_mask_ != 0 ? nextEvent() : kNever; }
  // TimedBlock: the shifter, as its interrupt line sees it.
  void advanceTo(Cycles t) override { advance(t); }
  Cycles nextChange() const override { return nextInterrupt(); }

  bool idle() const { return !state_.busy && state_.fifo_count == 0; }
  Cycles nextEvent() const { return state_.busy ? state_.end : kNever; }
  unsigned bytesHeld() const { return state_.fifo_count + (state_.busy ? 1u : 0u); }  // queued and shifting
  std::uint8_t shifting() const { return state_.shifting; }
  Cycles byteCycles() const;
  bool drivesPins() const { return drives_pins_; }

  // Outputs: the select (high: deselected), the clock and the data line.
  bool select() const { return state_.select; }
  bool sck() const { return state_.sck; }
  bool mosi() const { return state_.mosi; }

 private:
  static RegisterTable<SpiMaster> table();
  std::uint32_t status(const RegisterRead& r) const;
  std::uint32_t readStatus(const RegisterRead& r);
  void writeData(RegisterWrite& w);
  void writeControl(RegisterWrite& w);
  void writeClockDiv(RegisterWrite& w);
  void writeIntMask(RegisterWrite& w);
  void queueByte(std::uint8_t b, Cycles t);
  void updateLine();
  void resetDone() override { updateLine(); }

  void startShift(std::uint8_t b, Cycles start);
  void edges(std::uint8_t b, Cycles start);

  Port* port_;
  bool drives_pins_;
  const std::uint32_t* control_;
  const std::uint32_t* clock_div_;
  const std::uint32_t* int_mask_;
  InterruptLines* lines_ = nullptr;
  std::uint32_t irq_ = 0;
  bool line_ = false;  // the level last driven
};

}  // namespace sim::emu

#endif  // SIM_BOARD_SPI_MASTER_H
