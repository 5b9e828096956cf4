// The board's SPI master, a block in the programmable digital logic: a
// 4-byte transmit FIFO in front of an 8-bit shifter, mode 0, MSB first,
// 16 shifter clocks per byte at system clock / (CLOCK_DIV + 1), so 32 CPU
// cycles at the configured divide-by-2. Its own select output is low from
// the moment a byte starts shifting until the FIFO and the shifter are empty.
//
//   TX_DATA    write: queue a byte (write-only: a read is a fault)
//   TX_STATUS  read-only: DONE and BYTE_COMPLETE (sticky, cleared on read),
//              FIFO_EMPTY, FIFO_NOT_FULL, IDLE
//   CONTROL    bit 0 enables the master
//   CLOCK_DIV  the 8-bit divider; changed only while idle
//   TX_INT_MASK  which TX_STATUS bits raise the master's interrupt line
//              (a level: high while any masked bit is set; IRQ in
//              hw/psoc4/interrupts.h)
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

#include "sim/board/interrupt_lines.h"
#include "sim/board/peripheral.h"

namespace sim::emu {

class SpiMaster final : public Peripheral {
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
  SpiMaster(FaultLatch* faults, Port* port, bool drives_pins);

  bool read(std::uint32_t offset, Cycles t, Cycles* next_change, std::uint32_t& value) override;
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lane_mask, Cycles t) override;
  std::optional<std::uint32_t> peek(std::uint32_t offset, Cycles t) const override;
  void reset() override;

  // Lets out every byte whose last bit has left the shifter by t.
  void advance(Cycles t);

  // The interrupt line's wiring (none: nowhere).
  void connectInterrupt(InterruptLines* lines, std::uint32_t irq);
  // When the line could next change without a register access: the end of
  // the byte shifting, while any status bit is masked in.
  Cycles nextInterrupt() const { return lines_ != nullptr && int_mask_ != 0 ? nextEvent() : kNever; }

  bool idle() const { return !busy_ && fifo_count_ == 0; }
  Cycles nextEvent() const { return busy_ ? end_ : kNever; }
  unsigned bytesHeld() const { return fifo_count_ + (busy_ ? 1u : 0u); }  // queued and shifting
  std::uint8_t shifting() const { return shifting_; }
  Cycles byteCycles() const { return psoc4::spimCyclesPerByte(clock_div_); }
  bool drivesPins() const { return drives_pins_; }

  // Outputs: the select (high: deselected), the clock and the data line.
  bool select() const { return select_; }
  bool sck() const { return sck_; }
  bool mosi() const { return mosi_; }

 private:
  std::uint32_t status() const;
  void updateLine();
  void writeByte(std::uint8_t b, Cycles t);
  void startShift(std::uint8_t b, Cycles start);
  void edges(std::uint8_t b, Cycles start);

  FaultLatch* faults_;
  Port* port_;
  bool drives_pins_;

  std::uint32_t control_ = 0;
  std::uint32_t clock_div_ = 0;
  std::array<std::uint8_t, 4> fifo_{};
  unsigned fifo_head_ = 0;
  unsigned fifo_count_ = 0;
  bool busy_ = false;
  std::uint8_t shifting_ = 0;
  std::uint8_t last_written_ = 0;  // the transmit data register as a debugger sees it
  Cycles end_ = 0;
  bool done_sticky_ = false;
  bool byte_sticky_ = false;
  bool select_ = true;
  bool sck_ = false;
  bool mosi_ = false;
  std::uint32_t int_mask_ = 0;
  InterruptLines* lines_ = nullptr;
  std::uint32_t irq_ = 0;
  bool line_ = false;
};

}  // namespace sim::emu

#endif  // SIM_BOARD_SPI_MASTER_H
