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

SpiMaster::SpiMaster(FaultLatch* faults, Port* port, bool drives_pins)
    : Peripheral(kSpimBase), faults_(faults), port_(port), drives_pins_(drives_pins) {
  reset();
}

void SpiMaster::reset() {
  control_ = 0;
  clock_div_ = 0;
  fifo_ = {};
  fifo_head_ = fifo_count_ = 0;
  busy_ = false;
  shifting_ = last_written_ = 0;
  end_ = 0;
  done_sticky_ = byte_sticky_ = false;
  select_ = true;
  sck_ = mosi_ = false;
  int_mask_ = 0;
  updateLine();
}

void SpiMaster::connectInterrupt(InterruptLines* lines, std::uint32_t irq) {
  lines_ = lines;
  irq_ = irq;
  line_ = false;
  updateLine();
}

void SpiMaster::updateLine() {
  if (lines_ == nullptr) return;
  const bool high = (status() & int_mask_) != 0;
  if (high == line_) return;
  line_ = high;
  lines_->setLine(irq_, high);
}

std::uint32_t SpiMaster::status() const {
  std::uint32_t s = 0;
  if (done_sticky_) s |= kSpimStatusDone;
  if (fifo_count_ == 0) s |= kSpimStatusFifoEmpty;
  if (fifo_count_ < kSpimFifoDepth) s |= kSpimStatusFifoNotFull;
  if (byte_sticky_) s |= kSpimStatusByteComplete;
  if (idle()) s |= kSpimStatusIdle;
  return s;
}

bool SpiMaster::read(std::uint32_t offset, Cycles t, Cycles* next_change, std::uint32_t& value) {
  switch (offset) {
    case kTxStatus:  // the hot path: every byte polls it
      advance(t);
      *next_change = nextEvent();
      value = status();
      done_sticky_ = false;
      byte_sticky_ = false;
      updateLine();
      return true;
    case kControl: value = control_; return true;
    case kTxIntMask: value = int_mask_; return true;
    case kClockDiv: value = clock_div_; return true;
    case kTxData:
      faults_->set(FaultKind::Register,
                   "read of the SPI master's write-only transmit data register " + hex8(kSpimTxData), kSpimTxData);
      value = 0;
      return true;
    default: return false;
  }
}

std::optional<std::uint32_t> SpiMaster::peek(std::uint32_t offset, Cycles) const {
  switch (offset) {
    case kTxStatus: return status();
    case kTxData: return last_written_;
    case kControl: return control_;
    case kClockDiv: return clock_div_;
    case kTxIntMask: return int_mask_;
    default: return std::nullopt;
  }
}

bool SpiMaster::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lane_mask, Cycles t) {
  switch (offset) {
    case kTxData:
      writeByte(static_cast<std::uint8_t>(value >> (lane_mask == ~0u ? 0 : __builtin_ctz(lane_mask))), t);
      updateLine();
      return true;
    case kTxIntMask:
      advance(t);
      int_mask_ = merge(int_mask_, value, lane_mask) & kStatusBits;
      updateLine();
      return true;
    case kControl:
      advance(t);
      control_ = merge(control_, value, lane_mask);
      return true;
    case kClockDiv:
      advance(t);
      if (!idle()) {
        faults_->set(FaultKind::Spi, "SPI clock divider changed while a byte is queued or shifting", kSpimClockDiv);
        return true;
      }
      clock_div_ = merge(clock_div_, value, lane_mask) & kSpimClockDivMask;
      return true;
    case kTxStatus:
      faults_->set(FaultKind::Register,
                   "write to the SPI master's read-only status register " + hex8(kSpimTxStatus), kSpimTxStatus);
      return true;
    default: return false;
  }
}

void SpiMaster::startShift(std::uint8_t b, Cycles start) {
  busy_ = true;
  shifting_ = b;
  end_ = start + byteCycles();
  port_->shiftStarted(start);
}

void SpiMaster::writeByte(std::uint8_t b, Cycles t) {
  advance(t);
  last_written_ = b;
  if ((control_ & kSpimControlEnable) == 0) {
    faults_->set(FaultKind::Spi,
                 "byte " + hex2(b) + " written to the SPI master (" + hex8(kSpimTxData) +
                     ") before it was enabled (control register " + hex8(kSpimControl) + " bit 0)",
                 kSpimTxData);
    return;
  }
  if (busy_ && fifo_count_ >= kSpimFifoDepth) {
    faults_->set(FaultKind::Spi,
                 "transmit FIFO overflow: byte " + hex2(b) + " written while the FIFO held " +
                     std::to_string(kSpimFifoDepth) + " bytes (the master drops it)",
                 kSpimTxData);
    return;
  }
  if (!port_->byteWritten(t)) return;
  if (!busy_) {
    startShift(b, t);
    if (select_) {
      select_ = false;
      port_->selectChanged(t);
    }
    return;
  }
  fifo_[(fifo_head_ + fifo_count_) % kSpimFifoDepth] = b;
  ++fifo_count_;
}

void SpiMaster::advance(Cycles t) {
  while (busy_ && end_ <= t) {
    const Cycles end = end_;
    byte_sticky_ = true;
    if (drives_pins_) {
      edges(shifting_, end - byteCycles());
    } else {
      port_->byteShifted(shifting_, end);
    }
    if (fifo_count_ > 0) {
      const std::uint8_t next = fifo_[fifo_head_];
      fifo_head_ = (fifo_head_ + 1) % kSpimFifoDepth;
      --fifo_count_;
      startShift(next, end);
    } else {
      busy_ = false;
      done_sticky_ = true;
      if (!select_) {
        select_ = true;
        port_->selectChanged(end);
      }
    }
  }
  updateLine();
}

// Mode 0, MSB first: each bit is put on MOSI with SCK low and taken at the
// rising edge half a bit later; the clock ends low at the byte's end.
void SpiMaster::edges(std::uint8_t b, Cycles start) {
  const Cycles half = spimCyclesPerBit(clock_div_) / 2;
  for (unsigned i = 0; i < 8; ++i) {
    sck_ = false;
    mosi_ = ((b >> (7 - i)) & 1u) != 0;
    port_->edgesMoved(start + 2 * half * i);
    sck_ = true;
    port_->edgesMoved(start + 2 * half * i + half);
  }
  sck_ = false;
  port_->edgesMoved(start + byteCycles());
}

}  // namespace sim::emu
