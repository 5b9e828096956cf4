#include "sim/board/spi_master.h"

#include "hw/psoc4/registers.h"
#include "sim/common/hex.h"

namespace sim::emu {
namespace {

using namespace psoc4;

constexpr std::uint32_t kTxData = kSpimTxData - kSpimBase;
constexpr std::uint32_t kTxStatus = kSpimTxStatus - kSpimBase;
constexpr std::uint32_t kControl = kSpimControl - kSpimBase;
constexpr std::uint32_t kClockDiv = kSpimClockDiv - kSpimBase;
constexpr std::uint32_t kTxIntMask = kSpimTxIntMask - kSpimBase;
constexpr std::uint32_t kStatusBits = kSpimStatusDone | kSpimStatusFifoEmpty | kSpimStatusFifoNotFull |
                                      kSpimStatusByteComplete | kSpimStatusIdle;
static_assert(kSpimFifoDepth == 4, "the FIFO array holds kSpimFifoDepth bytes");

}  // namespace

RegisterTable<SpiMaster> SpiMaster::table() {
  static constexpr Register<SpiMaster> k[] = {
      // The last byte written is what a debugger sees of the transmit data.
      {.offset = kTxData, .name = "SPIM_TX_DATA", .access = Access::WriteOnly, .write = &SpiMaster::writeData},
      // The hot path: every byte polls it.
      {.offset = kTxStatus, .name = "SPIM_TX_STATUS", .access = Access::ReadOnly,
       .read = &SpiMaster::readStatus, .peek = &SpiMaster::status},
      {.offset = kControl, .name = "SPIM_CONTROL", .write = &SpiMaster::writeControl},
      {.offset = kClockDiv, .name = "SPIM_CLOCK_DIV", .reserved = ~kSpimClockDivMask, .write = &SpiMaster::writeClockDiv},
      {.offset = kTxIntMask, .name = "SPIM_TX_INT_MASK", .reserved = ~kStatusBits, .write = &SpiMaster::writeIntMask},
  };
  static_assert(validRegisterTable<SpiMaster>(k));
  return k;
}

SpiMaster::SpiMaster(FaultLatch* faults, Port* port, bool drives_pins, std::uint32_t base)
    : RegisterBlock(base, "SPI master", table(), faults),
      port_(port),
      drives_pins_(drives_pins),
      control_(copies(kControl)),
      clock_div_(copies(kClockDiv)),
      int_mask_(copies(kTxIntMask)) {}

void SpiMaster::connectInterrupt(InterruptLines* lines, std::uint32_t irq) {
  lines_ = lines;
  irq_ = irq;
  line_ = false;
  updateLine();
}

void SpiMaster::updateLine() {
  if (lines_ == nullptr) return;
  const bool high = (status(RegisterRead{0, 0, nullptr, 0}) & *int_mask_) != 0;
  if (high == line_) return;
  line_ = high;
  lines_->setLine(irq_, high);
}

Cycles SpiMaster::byteCycles() const { return psoc4::spimCyclesPerByte(*clock_div_); }

std::uint32_t SpiMaster::status(const RegisterRead&) const {
  std::uint32_t s = 0;
  if (state_.done_sticky) s |= kSpimStatusDone;
  if (state_.fifo_count == 0) s |= kSpimStatusFifoEmpty;
  if (state_.fifo_count < kSpimFifoDepth) s |= kSpimStatusFifoNotFull;
  if (state_.byte_sticky) s |= kSpimStatusByteComplete;
  if (idle()) s |= kSpimStatusIdle;
  return s;
}

std::uint32_t SpiMaster::readStatus(const RegisterRead& r) {
  advance(r.t);
  *r.next_change = nextEvent();
  const std::uint32_t s = status(r);
  state_.done_sticky = false;
  state_.byte_sticky = false;
  updateLine();
  return s;
}

void SpiMaster::writeIntMask(RegisterWrite& w) {
  advance(w.t);
  w.stored = w.merged;
  updateLine();
}

void SpiMaster::writeControl(RegisterWrite& w) {
  advance(w.t);
  w.stored = w.merged;
}

void SpiMaster::writeClockDiv(RegisterWrite& w) {
  advance(w.t);
  if (!idle()) {
    faults()->set(FaultKind::Spi, "SPI clock divider changed while a byte is queued or shifting", base() + kClockDiv);
    return;
  }
  w.stored = w.merged;
}

// The byte is the lowest lane the access writes.
void SpiMaster::writeData(RegisterWrite& w) {
  const std::uint8_t b = static_cast<std::uint8_t>(w.value >> (w.lane_mask == ~0u ? 0 : __builtin_ctz(w.lane_mask)));
  advance(w.t);
  w.stored = b;
  queueByte(b, w.t);
  updateLine();
}

void SpiMaster::queueByte(std::uint8_t b, Cycles t) {
  if ((*control_ & kSpimControlEnable) == 0) {
    faults()->set(FaultKind::Spi,
                  "byte " + hex2(b) + " written to the SPI master (" + hex8(base() + kTxData) +
                      ") before it was enabled (control register " + hex8(base() + kControl) + " bit 0)",
                  base() + kTxData);
    return;
  }
  if (state_.busy && state_.fifo_count >= kSpimFifoDepth) {
    faults()->set(FaultKind::Spi,
                  "transmit FIFO overflow: byte " + hex2(b) + " written while the FIFO held " +
                      std::to_string(kSpimFifoDepth) + " bytes (the master drops it)",
                  base() + kTxData);
    return;
  }
  if (!port_->byteWritten(t)) return;
  if (!state_.busy) {
    startShift(b, t);
    if (state_.select) {
      state_.select = false;
      port_->selectChanged(t);
    }
    return;
  }
  state_.fifo[(state_.fifo_head + state_.fifo_count) % kSpimFifoDepth] = b;
  ++state_.fifo_count;
}

void SpiMaster::startShift(std::uint8_t b, Cycles start) {
  state_.busy = true;
  state_.shifting = b;
  state_.end = start + byteCycles();
  port_->shiftStarted(start);
}

void SpiMaster::advance(Cycles t) {
  SpiMasterState& s = state_;
  while (s.busy && s.end <= t) {
    const Cycles end = s.end;
    s.byte_sticky = true;
    if (drives_pins_) {
      edges(s.shifting, end - byteCycles());
    } else {
      port_->byteShifted(s.shifting, end);
    }
    if (s.fifo_count > 0) {
      const std::uint8_t next = s.fifo[s.fifo_head];
      s.fifo_head = (s.fifo_head + 1) % kSpimFifoDepth;
      --s.fifo_count;
      startShift(next, end);
    } else {
      s.busy = false;
      s.done_sticky = true;
      if (!s.select) {
        s.select = true;
        port_->selectChanged(end);
      }
    }
  }
  updateLine();
}

// Mode 0, MSB first: each bit is put on MOSI with SCK low and taken at the
// rising edge half a bit later; the clock ends low at the byte's end.
void SpiMaster::edges(std::uint8_t b, Cycles start) {
  const Cycles half = spimCyclesPerBit(*clock_div_) / 2;
  for (unsigned i = 0; i < 8; ++i) {
    state_.sck = false;
    state_.mosi = ((b >> (7 - i)) & 1u) != 0;
    port_->edgesMoved(start + 2 * half * i);
    state_.sck = true;
    port_->edgesMoved(start + 2 * half * i + half);
  }
  state_.sck = false;
  port_->edgesMoved(start + byteCycles());
}

}  // namespace sim::emu
