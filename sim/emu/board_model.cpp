#include "sim/emu/board_model.h"

#include "sim/common/hex.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "hw/psoc4/pins.h"
#include "hw/psoc4/registers.h"

namespace sim::emu {
namespace {

using namespace psoc4;

constexpr std::uint32_t kSysTickCsrWritable = kSysTickCsrEnable | kSysTickCsrTickInt | kSysTickCsrClkSource;
constexpr std::uint32_t kGpioEnd = kGpioBase + kGpioPortStride * kGpioPortCount;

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

// ---- SysTick ------------------------------------------------------------------
// The counter runs v0, v0-1, ..., 0, RVR, RVR-1, ..., 0, RVR, ... one step per
// system clock from the base time t0; COUNTFLAG rises on every step from 1 to 0.

std::uint32_t SysTickModel::valueAt(Cycles t) const {
  if (!enabled_ || t <= t0_) return v0_;
  const Cycles e = t - t0_;
  if (e <= v0_) return static_cast<std::uint32_t>(v0_ - e);
  const Cycles period = Cycles{rvr_} + 1;
  const Cycles f = (e - v0_) % period;
  return f == 0 ? 0u : static_cast<std::uint32_t>(period - f);
}

Cycles SysTickModel::firstZeroAfterBase() const {
  if (!enabled_) return kNever;
  if (v0_ > 0) return t0_ + v0_;
  if (rvr_ == 0) return kNever;  // reload 0: the counter stays at 0, no more wraps
  return t0_ + rvr_ + 1;
}

void SysTickModel::rebase(Cycles t) {
  if (t < t0_) t = t0_;
  flag_ = flagAt(t);
  v0_ = valueAt(t);
  t0_ = t;
}

std::uint32_t SysTickModel::readCsr(Cycles t, Cycles* next_change) {
  rebase(t);
  const std::uint32_t v = (enabled_ ? kSysTickCsrEnable : 0u) | (tickint_ ? kSysTickCsrTickInt : 0u) |
                          (clksource_ ? kSysTickCsrClkSource : 0u) | (flag_ ? kSysTickCsrCountFlag : 0u);
  flag_ = false;  // COUNTFLAG clears when read
  if (next_change != nullptr) *next_change = firstZeroAfterBase();
  return v;
}

std::uint32_t SysTickModel::readCvr(Cycles t, Cycles* next_change) {
  if (next_change != nullptr) *next_change = enabled_ ? t + 1 : kNever;
  return valueAt(t);
}

std::uint32_t SysTickModel::peekCsr(Cycles t) const {
  return (enabled_ ? kSysTickCsrEnable : 0u) | (tickint_ ? kSysTickCsrTickInt : 0u) |
         (clksource_ ? kSysTickCsrClkSource : 0u) | (flagAt(std::max(t, t0_)) ? kSysTickCsrCountFlag : 0u);
}

bool SysTickModel::writeCsr(Cycles t, std::uint32_t v) {
  rebase(t);
  enabled_ = (v & kSysTickCsrEnable) != 0;
  tickint_ = (v & kSysTickCsrTickInt) != 0;
  clksource_ = (v & kSysTickCsrClkSource) != 0;
  (void)kSysTickCsrWritable;
  return !(enabled_ && !clksource_);
}

void SysTickModel::writeRvr(Cycles t, std::uint32_t v) {
  rebase(t);
  rvr_ = v & kSysTickMaxReload;
}

void SysTickModel::writeCvr(Cycles t) {
  rebase(t);
  v0_ = 0;
  flag_ = false;
}

// ---- Board --------------------------------------------------------------------

BoardModel::BoardModel(LinkSink* sink, LinkStopRule stop, bool master_drives_pins)
    : sink_(sink), stop_rule_(stop), master_drives_pins_(master_drives_pins) {}

void BoardModel::setFault(FaultKind kind, std::string message, std::uint32_t address) {
  if (!fault_) fault_ = ModelFault{kind, std::move(message), address};
}

std::uint32_t BoardModel::read(std::uint32_t addr, unsigned size, Cycles t, Cycles* next_change) {
  if (next_change != nullptr) *next_change = kNever;
  const std::uint32_t reg = addr & ~3u;
  const std::uint32_t v = readReg(reg, t, next_change);
  if (size == 4) return v;
  const unsigned shift = (addr & 3u) * 8;
  return (v >> shift) & (size == 1 ? 0xFFu : 0xFFFFu);
}

void BoardModel::write(std::uint32_t addr, unsigned size, std::uint32_t value, Cycles t) {
  if (stop_requested_) return;
  const std::uint32_t reg = addr & ~3u;
  const unsigned shift = (addr & 3u) * 8;
  const std::uint32_t mask = size == 4 ? ~0u : ((size == 1 ? 0xFFu : 0xFFFFu) << shift);
  writeReg(reg, (value << shift) & mask, mask, t);
}

std::uint32_t BoardModel::readReg(std::uint32_t reg, Cycles t, Cycles* next_change) {
  if (reg == kSpimTxStatus) {  // the hot path: every byte polls it
    advance(t);
    if (next_change != nullptr) *next_change = busy_ ? end_ : kNever;
    return spiStatus(t);
  }
  if (reg >= kGpioBase && reg < kGpioEnd) {
    const std::uint32_t port = (reg - kGpioBase) / kGpioPortStride;
    const std::uint32_t off = (reg - kGpioBase) % kGpioPortStride;
    const Port& p = ports_[port];
    if (off == kGpioDr) return p.dr;
    if (off == kGpioPc) return p.pc;
    if (off == kGpioPs) {
      advance(t);
      std::uint32_t ps = 0;
      for (std::uint8_t pin = 0; pin < 8; ++pin) {
        if (pinLevel(static_cast<std::uint8_t>(port), pin, false)) ps |= 1u << pin;
      }
      return ps;
    }
  } else if (reg >= kHsiomBase && reg < kHsiomBase + 4 * kPorts) {
    return ports_[(reg - kHsiomBase) / 4].hsiom;
  } else {
    switch (reg) {
      case kSysTickCsr: return systick_.readCsr(t, next_change);
      case kSysTickRvr: return systick_.readRvr();
      case kSysTickCvr: return systick_.readCvr(t, next_change);
      case kCpussConfig: return cpuss_config_;
      case kClkSelect: return clk_select_;
      case kCpussFlashCtl: return flash_ctl_;
      case kClkImoTrim1: return imo_trim1_;
      case kClkImoTrim2: return imo_trim2_;
      case kPwrBgTrim4: return bg_trim4_;
      case kPwrBgTrim5: return bg_trim5_;
      case kSpimControl: return spim_control_;
      case kSpimClockDiv: return spim_clock_div_;
      case kSpimTxData:
        setFault(FaultKind::Register, "read of the SPI master's write-only transmit data register " + hex8(reg), reg);
        return 0;
      default: break;
    }
  }
  setFault(FaultKind::Unmapped, "read of " + hex8(reg) + ": no register there in the board's register map", reg);
  return 0;
}

std::optional<std::uint32_t> BoardModel::peek(std::uint32_t reg, Cycles t) {
  advance(t);
  if (reg >= kGpioBase && reg < kGpioEnd) {
    const std::uint32_t port = (reg - kGpioBase) / kGpioPortStride;
    const std::uint32_t off = (reg - kGpioBase) % kGpioPortStride;
    const Port& p = ports_[port];
    if (off == kGpioDr) return p.dr;
    if (off == kGpioPc) return p.pc;
    if (off == kGpioPs) {
      std::uint32_t ps = 0;
      for (std::uint8_t pin = 0; pin < 8; ++pin) {
        if (pinLevel(static_cast<std::uint8_t>(port), pin, false)) ps |= 1u << pin;
      }
      return ps;
    }
    return std::nullopt;
  }
  if (reg >= kHsiomBase && reg < kHsiomBase + 4 * kPorts) return ports_[(reg - kHsiomBase) / 4].hsiom;
  switch (reg) {
    case kSpimTxStatus: {
      std::uint32_t s = 0;
      if (done_sticky_) s |= kSpimStatusDone;
      if (fifo_count_ == 0) s |= kSpimStatusFifoEmpty;
      if (fifo_count_ < kSpimFifoDepth) s |= kSpimStatusFifoNotFull;
      if (byte_sticky_) s |= kSpimStatusByteComplete;
      if (!busy_ && fifo_count_ == 0) s |= kSpimStatusIdle;
      return s;
    }
    case kSpimTxData: return last_written_;
    case kSysTickCsr: return systick_.peekCsr(t);
    case kSysTickRvr: return systick_.readRvr();
    case kSysTickCvr: return systick_.readCvr(t, nullptr);
    case kCpussConfig: return cpuss_config_;
    case kClkSelect: return clk_select_;
    case kCpussFlashCtl: return flash_ctl_;
    case kClkImoTrim1: return imo_trim1_;
    case kClkImoTrim2: return imo_trim2_;
    case kPwrBgTrim4: return bg_trim4_;
    case kPwrBgTrim5: return bg_trim5_;
    case kSpimControl: return spim_control_;
    case kSpimClockDiv: return spim_clock_div_;
    default: return std::nullopt;
  }
}

void BoardModel::writeReg(std::uint32_t reg, std::uint32_t value, std::uint32_t mask, Cycles t) {
  auto merge = [&](std::uint32_t old) { return (old & ~mask) | (value & mask); };
  if (reg == kSpimTxData) {
    spiWrite(static_cast<std::uint8_t>(value >> (mask == ~0u ? 0 : __builtin_ctz(mask))), t);
    return;
  }
  if (reg >= kGpioBase && reg < kGpioEnd) {
    const std::uint32_t port = (reg - kGpioBase) / kGpioPortStride;
    const std::uint32_t off = (reg - kGpioBase) % kGpioPortStride;
    Port& p = ports_[port];
    if (off == kGpioDr || off == kGpioPc) {
      advance(t);
      if (off == kGpioDr) {
        const std::uint32_t changed = p.dr ^ (merge(p.dr) & 0xFFu);
        p.dr ^= changed;
        // The bit-banged link writes DR twice a bit: when no panel line's
        // bit moved, only the clock and data pins can have changed.
        if ((changed & kLinePins[port]) == 0) {
          if ((changed & kLinkPins[port]) != 0 && pinLink()) feedPins(t);
          return;
        }
      } else {
        p.pc = merge(p.pc) & 0x00FF'FFFFu;
      }
      updateLines(t, true);
      return;
    }
    if (off == kGpioPs) {
      setFault(FaultKind::Register, "write to the read-only pin state register " + hex8(reg), reg);
      return;
    }
  } else if (reg >= kHsiomBase && reg < kHsiomBase + 4 * kPorts) {
    advance(t);
    Port& p = ports_[(reg - kHsiomBase) / 4];
    p.hsiom = merge(p.hsiom);
    updateLines(t, true);
    return;
  } else {
    switch (reg) {
      case kSysTickCsr:
        if (!systick_.writeCsr(t, merge(0))) {
          setFault(FaultKind::Register, "SysTick enabled on the external reference clock (CSR.CLKSOURCE = 0): not modelled",
                   reg);
        }
        return;
      case kSysTickRvr: systick_.writeRvr(t, merge(systick_.readRvr())); return;
      case kSysTickCvr: systick_.writeCvr(t); return;
      case kCpussConfig: cpuss_config_ = merge(cpuss_config_); return;
      case kClkSelect: clk_select_ = merge(clk_select_); return;
      case kCpussFlashCtl: flash_ctl_ = merge(flash_ctl_); return;
      case kClkImoTrim1: imo_trim1_ = merge(imo_trim1_) & kImoTrim1OffsetMask; return;
      case kClkImoTrim2: writeImoFrequency(merge(imo_trim2_) & kImoTrim2FreqMask, reg); return;
      case kPwrBgTrim4: bg_trim4_ = merge(bg_trim4_) & kBgTrimMask; return;
      case kPwrBgTrim5: bg_trim5_ = merge(bg_trim5_) & kBgTrimMask; return;
      case kSpimControl:
        advance(t);
        spim_control_ = merge(spim_control_);
        return;
      case kSpimClockDiv:
        advance(t);
        if (!spiIdle()) {
          setFault(FaultKind::Spi, "SPI clock divider changed while a byte is queued or shifting", reg);
          return;
        }
        spim_clock_div_ = merge(spim_clock_div_) & 0xFFu;
        return;
      case kSpimTxStatus:
        setFault(FaultKind::Register, "write to the SPI master's read-only status register " + hex8(reg), reg);
        return;
      default: break;
    }
  }
  setFault(FaultKind::Unmapped, "write of " + hex8(value) + " to " + hex8(reg) + ": no register there in the board's register map",
           reg);
}

// ---- SPI master ------------------------------------------------------------

std::uint32_t BoardModel::spiStatus(Cycles) {
  std::uint32_t s = 0;
  if (done_sticky_) s |= kSpimStatusDone;
  if (fifo_count_ == 0) s |= kSpimStatusFifoEmpty;
  if (fifo_count_ < kSpimFifoDepth) s |= kSpimStatusFifoNotFull;
  if (byte_sticky_) s |= kSpimStatusByteComplete;
  if (!busy_ && fifo_count_ == 0) s |= kSpimStatusIdle;
  done_sticky_ = false;
  byte_sticky_ = false;
  return s;
}

void BoardModel::startShift(std::uint8_t b, Cycles start) {
  busy_ = true;
  shifting_ = b;
  end_ = start + byteCycles();
  if (stats_.first_byte_start == kNever) stats_.first_byte_start = start;
}

void BoardModel::spiWrite(std::uint8_t b, Cycles t) {
  advance(t);
  last_written_ = b;
  if ((spim_control_ & kSpimControlEnable) == 0) {
    setFault(FaultKind::Spi, "byte " + hex2(b) + " written to the SPI master (" + hex8(kSpimTxData) +
                        ") before it was enabled (control register " + hex8(kSpimControl) + " bit 0)",
             kSpimTxData);
    return;
  }
  if (busy_ && fifo_count_ >= kSpimFifoDepth) {
    setFault(FaultKind::Spi, "transmit FIFO overflow: byte " + hex2(b) + " written while the FIFO held " +
                        std::to_string(kSpimFifoDepth) + " bytes (the master drops it)",
             kSpimTxData);
    return;
  }
  if (!linkActivity(t)) return;
  if (!busy_) {
    startShift(b, t);
    if (master_select_) {
      master_select_ = false;
      updateLines(t, false);
    }
    return;
  }
  fifo_[(fifo_head_ + fifo_count_) % kSpimFifoDepth] = b;
  ++fifo_count_;
}

void BoardModel::advance(Cycles t) {
  while (busy_ && end_ <= t) {
    const Cycles end = end_;
    const bool dc = levels_[static_cast<unsigned>(Line::DC)];
    const bool cs = levels_[static_cast<unsigned>(Line::CS)];
    const auto frame = static_cast<std::uint32_t>(falling_edges_ == 0 ? 0 : falling_edges_ - 1);
    byte_sticky_ = true;
    if (master_drives_pins_) {
      // The byte as its clock and data edges; the receiver's byte is the event.
      masterEdges(shifting_, end - byteCycles());
    } else {
      ++stats_.bytes;
      if (cs) ++stats_.bytes_deselected;
      stats_.wire_busy += byteCycles();
      stats_.last_byte_end = end;
      quiet_since_ = end;
      if (sink_ != nullptr) sink_->onEvent(LinkEvent::makeByte(end, shifting_, dc, cs, frame));
    }
    if (fifo_count_ > 0) {
      const std::uint8_t next = fifo_[fifo_head_];
      fifo_head_ = (fifo_head_ + 1) % kSpimFifoDepth;
      --fifo_count_;
      startShift(next, end);
    } else {
      busy_ = false;
      done_sticky_ = true;
      if (!master_select_) {
        master_select_ = true;
        updateLines(end, false);
      }
    }
  }
}

// ---- Pins ---------------------------------------------------------------------

bool BoardModel::pinLevel(std::uint8_t port, std::uint8_t pin, bool undriven_level) const {
  const Port& p = ports_[port];
  const std::uint32_t sel = (p.hsiom >> (kHsiomBitsPerPin * pin)) & 0xFu;
  if (sel == kHsiomDsi) {
    if (port == kPinCs.port && pin == kPinCs.pin) return master_select_;
    if (port == kPinSck.port && pin == kPinSck.pin) return master_sck_;
    if (port == kPinMosi.port && pin == kPinMosi.pin) return master_mosi_;
    if (port == kPinVcc.port && pin == kPinVcc.pin) return true;  // held high by the logic
    return undriven_level;
  }
  if (sel != kHsiomGpio) return undriven_level;
  const std::uint32_t drive = (p.pc >> (kGpioPcBitsPerPin * pin)) & 7u;
  if (drive == 0 || drive == kDriveHighZ) return undriven_level;
  return ((p.dr >> pin) & 1u) != 0;
}

void BoardModel::updateLines(Cycles t, bool by_firmware) {
  struct Wire {
    Line line;
    PinId pin;
    bool pull;
  };
  static constexpr Wire kWires[] = {
      {Line::DC, kPinDc, true}, {Line::CS, kPinCs, true}, {Line::RES, kPinRes, false}, {Line::LED, kPinLed, false}};
  for (const Wire& w : kWires) {
    const bool level = pinLevel(w.pin.port, w.pin.pin, w.pull);
    bool& cur = levels_[static_cast<unsigned>(w.line)];
    if (level == cur) continue;
    if (by_firmware && (w.line == Line::DC || w.line == Line::CS) && !spiIdle()) {
      setFault(FaultKind::Framing,
               std::string("framing fault: ") + lineName(w.line) + " changed to " + (level ? "high" : "low") +
                   " while " + std::to_string(fifo_count_ + (busy_ ? 1 : 0)) +
                   " byte(s) were still queued or shifting (byte " + hex2(shifting_) +
                   " in the shifter): the panel would take them under the new level",
               kGpioBase + kGpioPortStride * w.pin.port + kGpioDr);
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

// ---- Pin-level link -----------------------------------------------------------

bool BoardModel::pinLink() const {
  if (master_drives_pins_) return true;
  const std::uint32_t sel = (ports_[kPinSck.port].hsiom >> (kHsiomBitsPerPin * kPinSck.pin)) & 0xFu;
  return sel == kHsiomGpio;
}

void BoardModel::feedPins(Cycles t) {
  SpiPins p;
  p.cs = levels_[static_cast<unsigned>(Line::CS)];
  p.dc = levels_[static_cast<unsigned>(Line::DC)];
  // An undriven clock or data line sits low.
  p.sck = pinLevel(kPinSck.port, kPinSck.pin, false);
  p.mosi = pinLevel(kPinMosi.port, kPinMosi.pin, false);
  receiver_.update(t, p);
  if (receiver_.fault() && !fault_) {
    const PinLinkFault& f = *receiver_.fault();
    setFault(FaultKind::Framing, f.message, kGpioBase + kGpioPortStride * kPinSck.port + kGpioDr);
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

// Mode 0, MSB first: each bit is put on MOSI with SCK low and taken at the
// rising edge half a bit later; the clock ends low at the byte's end.
void BoardModel::masterEdges(std::uint8_t b, Cycles start) {
  const Cycles half = byteCycles() / 16;
  for (unsigned i = 0; i < 8; ++i) {
    master_sck_ = false;
    master_mosi_ = ((b >> (7 - i)) & 1u) != 0;
    feedPins(start + 2 * half * i);
    master_sck_ = true;
    feedPins(start + 2 * half * i + half);
  }
  master_sck_ = false;
  feedPins(start + 16 * half);
}

// The emulated time counts 48 MHz cycles: the IMO may be set to 48 MHz only,
// and only once the flash has the wait states 48 MHz needs.
void BoardModel::writeImoFrequency(std::uint32_t value, std::uint32_t reg) {
  if (value != kImoFreqCode48MHz) {
    setFault(FaultKind::Clock,
             "IMO frequency code " + hex2(static_cast<std::uint8_t>(value)) + " written to CLK_IMO_TRIM2 (" + hex8(reg) +
                 "): the emulated board runs at 48 MHz only (code " +
                 hex2(static_cast<std::uint8_t>(kImoFreqCode48MHz)) + ")",
             reg);
    return;
  }
  if ((flash_ctl_ & kFlashWsMask) < kFlashWsFor48MHz) {
    setFault(FaultKind::Clock,
             "IMO raised to 48 MHz with " + std::to_string(flash_ctl_ & kFlashWsMask) +
                 " flash wait state(s): 48 MHz needs CPUSS_FLASH_CTL.FLASH_WS = 2 first (" + hex8(kCpussFlashCtl) + ")",
             reg);
    return;
  }
  imo_trim2_ = value;
}

bool BoardModel::linkActivity(Cycles t) {
  if (stop_requested_) return false;
  if (stop_rule_.after_idle_periods == 0) return true;
  if (spiIdle() && t >= quiet_since_ && t - quiet_since_ >= stop_rule_.min_idle && stats_.bytes > 0) {
    ++idle_periods_;
    quiet_since_ = t;
    if (idle_periods_ >= stop_rule_.after_idle_periods) {
      stop_requested_ = true;
      stop_time_ = t;
      return false;
    }
  }
  return true;
}

}  // namespace sim::emu
