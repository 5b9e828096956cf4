#include "sim/board/systick.h"

#include <algorithm>

#include "hw/armv6m/system.h"
#include "hw/psoc4/registers.h"
#include "sim/common/hex.h"

namespace sim::emu {
namespace {

using namespace psoc4;

constexpr std::uint32_t kCsr = kSysTickCsr - kSysTickBase;
constexpr std::uint32_t kRvr = kSysTickRvr - kSysTickBase;
constexpr std::uint32_t kCvr = kSysTickCvr - kSysTickBase;
constexpr std::uint32_t kCalib = armv6m::kSysTickCalib - kSysTickBase;

}  // namespace

SysTick::SysTick(FaultLatch* faults) : Peripheral(kSysTickBase), faults_(faults) { reset(); }

void SysTick::reset() {
  enabled_ = tickint_ = clksource_ = false;
  rvr_ = 0;
  t0_ = 0;
  v0_ = 0;
  flag_ = false;
  asked_until_ = 0;
}

Cycles SysTick::nextZeroAfter(Cycles a) const {
  const Cycles first = firstZeroAfterBase();
  if (first == kNever || a < first) return first;
  if (rvr_ == 0) return kNever;
  const Cycles period = Cycles{rvr_} + 1;
  return first + ((a - first) / period + 1) * period;
}

Cycles SysTick::nextInterrupt() const {
  if (lines_ == nullptr || !enabled_ || !tickint_) return kNever;
  return nextZeroAfter(asked_until_);
}

void SysTick::interruptsAt(Cycles t) {
  if (t <= asked_until_) return;
  if (nextInterrupt() <= t) lines_->pendSysTick();
  asked_until_ = t;
}

std::uint32_t SysTick::valueAt(Cycles t) const {
  if (!enabled_ || t <= t0_) return v0_;
  const Cycles e = t - t0_;
  if (e <= v0_) return static_cast<std::uint32_t>(v0_ - e);
  const Cycles period = Cycles{rvr_} + 1;
  const Cycles f = (e - v0_) % period;
  return f == 0 ? 0u : static_cast<std::uint32_t>(period - f);
}

Cycles SysTick::firstZeroAfterBase() const {
  if (!enabled_) return kNever;
  if (v0_ > 0) return t0_ + v0_;
  if (rvr_ == 0) return kNever;  // reload 0: the counter stays at 0, no more wraps
  return t0_ + rvr_ + 1;
}

void SysTick::rebase(Cycles t) {
  if (t < t0_) t = t0_;
  flag_ = flagAt(t);
  v0_ = valueAt(t);
  t0_ = t;
}

std::uint32_t SysTick::csr(Cycles t) const {
  return (enabled_ ? kSysTickCsrEnable : 0u) | (tickint_ ? kSysTickCsrTickInt : 0u) |
         (clksource_ ? kSysTickCsrClkSource : 0u) | (flagAt(std::max(t, t0_)) ? kSysTickCsrCountFlag : 0u);
}

bool SysTick::read(std::uint32_t offset, Cycles t, Cycles* next_change, std::uint32_t& value) {
  interruptsAt(t);
  switch (offset) {
    case kCsr:
      rebase(t);
      value = csr(t);
      flag_ = false;  // COUNTFLAG clears when read
      *next_change = firstZeroAfterBase();
      return true;
    case kRvr: value = rvr_; return true;
    case kCvr:
      *next_change = enabled_ ? t + 1 : kNever;
      value = valueAt(t);
      return true;
    case kCalib: value = armv6m::kSysTickCalibValue; return true;
    default: return false;
  }
}

std::optional<std::uint32_t> SysTick::peek(std::uint32_t offset, Cycles t) const {
  switch (offset) {
    case kCsr: return csr(t);
    case kRvr: return rvr_;
    case kCvr: return valueAt(t);
    case kCalib: return armv6m::kSysTickCalibValue;
    default: return std::nullopt;
  }
}

bool SysTick::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lane_mask, Cycles t) {
  interruptsAt(t);
  switch (offset) {
    case kCsr: {
      rebase(t);
      // What stepped before this write asked (or not) under the old TICKINT.
      asked_until_ = t;
      const std::uint32_t v = merge(0, value, lane_mask);
      enabled_ = (v & kSysTickCsrEnable) != 0;
      tickint_ = (v & kSysTickCsrTickInt) != 0;
      clksource_ = (v & kSysTickCsrClkSource) != 0;
      if (enabled_ && !clksource_) {
        faults_->set(FaultKind::Register,
                     "SysTick enabled on the external reference clock (CSR.CLKSOURCE = 0): not modelled", kSysTickCsr);
      }
      return true;
    }
    case kRvr:
      rebase(t);
      rvr_ = merge(rvr_, value, lane_mask) & kSysTickMaxReload;
      return true;
    case kCvr:
      // Any write clears the counter and COUNTFLAG.
      rebase(t);
      v0_ = 0;
      flag_ = false;
      return true;
    case kCalib:
      faults_->set(FaultKind::Register, "write to SYST_CALIB (" + hex8(armv6m::kSysTickCalib) + "), which is read-only",
                   armv6m::kSysTickCalib);
      return true;
    default: return false;
  }
}

}  // namespace sim::emu
