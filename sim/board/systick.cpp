/*
 * Computes the SysTick counter from elapsed time instead of stepping it. The state is a base
 * (time, value, flag) from which the value, COUNTFLAG and the next 1 -> 0 step at a later cycle
 * are derived. Register writes call rebase() first, while CSR and RVR still hold the settings the
 * elapsed steps ran under, and only then change them.
 */
#include "sim/board/systick.h"

#include <algorithm>

#include "hw/armv6m/system.h"
#include "hw/psoc4/registers.h"

namespace sim::emu {
namespace {

using namespace psoc4;

constexpr std::uint32_t kCsr = kSysTickCsr - kSysTickBase;
constexpr std::uint32_t kRvr = kSysTickRvr - kSysTickBase;
constexpr std::uint32_t kCvr = kSysTickCvr - kSysTickBase;
constexpr std::uint32_t kCalib = armv6m::kSysTickCalib - kSysTickBase;
// What CSR holds; COUNTFLAG is the counter's.
constexpr std::uint32_t kCsrControl = kSysTickCsrEnable | kSysTickCsrTickInt | kSysTickCsrClkSource;

}  // namespace

RegisterTable<SysTick> SysTick::table() {
  static constexpr Register<SysTick> k[] = {
      {.offset = kCsr, .name = "SYST_CSR", .reserved = ~kCsrControl, .read = &SysTick::readCsr,
       .peek = &SysTick::peekCsr, .write = &SysTick::writeCsr},
      {.offset = kRvr, .name = "SYST_RVR", .reserved = ~kSysTickMaxReload, .write = &SysTick::writeRvr},
      {.offset = kCvr, .name = "SYST_CVR", .read = &SysTick::readCvr, .peek = &SysTick::peekCvr,
       .write = &SysTick::writeCvr},
      {.offset = kCalib, .name = "SYST_CALIB", .access = Access::ReadOnly, .reset = armv6m::kSysTickCalibValue},
  };
  static_assert(validRegisterTable<SysTick>(k));
  return k;
}

SysTick::SysTick(FaultLatch* faults, std::uint32_t base)
    : RegisterBlock(base, "SysTick", table(), faults, AccessWidth::WordOnly), csr_(copies(kCsr)), rvr_(copies(kRvr)) {}

// Strictly after a: with the first zero at 103 and RVR 9 (period 10), a = 102 gives 103, a = 103
// gives 113 and a = 112 gives 113 too.
Cycles SysTick::nextZeroAfter(Cycles a) const {
  const Cycles first = firstZeroAfterBase();
  if (first == kNever || a < first) return first;
  if (reload() == 0) return kNever;
  const Cycles period = Cycles{reload()} + 1;
  return first + ((a - first) / period + 1) * period;
}

Cycles SysTick::nextInterrupt() const {
  if (lines_ == nullptr || !enabled() || (*csr_ & kSysTickCsrTickInt) == 0) return kNever;
  return nextZeroAfter(state_.asked_until);
}

void SysTick::interruptsAt(Cycles t) {
  if (t <= state_.asked_until) return;
  // Several zeros since asked_until give a single request. With no lines connected nextInterrupt()
  // is kNever, which keeps the null pointer from being used here.
  if (nextInterrupt() <= t) lines_->pendSysTick();
  state_.asked_until = t;
}

bool SysTick::enabled() const { return (*csr_ & kSysTickCsrEnable) != 0; }
std::uint32_t SysTick::reload() const { return *rvr_; }

std::uint32_t SysTick::valueAt(Cycles t) const {
  const SysTickState& s = state_;
  if (!enabled() || t <= s.t0) return s.v0;
  const Cycles e = t - s.t0;
  if (e <= s.v0) return static_cast<std::uint32_t>(s.v0 - e);
  const Cycles period = Cycles{reload()} + 1;
  // Past the first zero, f counts steps into the current turn. With v0 = 3 and RVR 9, e = 4 gives
  // f = 1 and value 9, e = 12 gives 1, e = 13 gives 0.
  const Cycles f = (e - s.v0) % period;
  return f == 0 ? 0u : static_cast<std::uint32_t>(period - f);
}

Cycles SysTick::firstZeroAfterBase() const {
  if (!enabled()) return kNever;
  // From v0 = 0 the first step loads RVR, hence the extra cycle below: RVR 9 reaches zero again 10
  // cycles after t0.
  if (state_.v0 > 0) return state_.t0 + state_.v0;
  if (reload() == 0) return kNever;  // reload 0: the counter stays at 0, no more wraps
  return state_.t0 + reload() + 1;
}

void SysTick::rebase(Cycles t) {
  if (t < state_.t0) t = state_.t0;
  // The order matters: flagAt() needs the old v0 and t0, and valueAt() needs the old t0.
  state_.flag = flagAt(t);
  state_.v0 = valueAt(t);
  state_.t0 = t;
}

std::uint32_t SysTick::csr(Cycles t) const {
  return *csr_ | (flagAt(std::max(t, state_.t0)) ? kSysTickCsrCountFlag : 0u);
}

std::uint32_t SysTick::readCsr(const RegisterRead& r) {
  rebase(r.t);
  const std::uint32_t v = csr(r.t);
  state_.flag = false;  // COUNTFLAG clears when read
  *r.next_change = firstZeroAfterBase();
  return v;
}

// The lanes not written read as 0 here: a write sets all of CSR's fields.
void SysTick::writeCsr(RegisterWrite& w) {
  rebase(w.t);
  // What stepped before this write asked (or not) under the old TICKINT.
  state_.asked_until = w.t;
  w.stored = w.value & w.lane_mask & kCsrControl;
  if (enabled() && (w.stored & kSysTickCsrClkSource) == 0) {
    faults()->set(FaultKind::Register,
                  "SysTick enabled on the external reference clock (CSR.CLKSOURCE = 0): not modelled", base() + kCsr);
  }
}

void SysTick::writeRvr(RegisterWrite& w) {
  // The count under way keeps its value; the new reload is used from the next wrap on.
  rebase(w.t);
  w.stored = w.merged;
}

std::uint32_t SysTick::readCvr(const RegisterRead& r) {
  *r.next_change = enabled() ? r.t + 1 : kNever;
  return valueAt(r.t);
}

// Any write clears the counter and COUNTFLAG.
void SysTick::writeCvr(RegisterWrite& w) {
  rebase(w.t);
  // The clear is not a 1 -> 0 step, so it raises no flag; when enabled, the next step loads RVR.
  state_.v0 = 0;
  state_.flag = false;
}

}  // namespace sim::emu
