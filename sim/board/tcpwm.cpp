/*
 * Models the TCPWM counters as timers computed on demand rather than ticked. Each counter keeps a
 * base (time and value), a step length and the time up to which its events have been evaluated;
 * the current value, the interrupt flags and the next event follow from the number of counts since
 * the base. A change to a running counter first settles the past with evaluate() under the old
 * settings, then stores the new ones and moves the base with rebase(). updateLine() then passes on
 * a changed interrupt level.
 */
#include "sim/board/tcpwm.h"

#include <algorithm>
#include <string>

namespace sim::emu {
namespace {

using namespace psoc4;

constexpr std::uint32_t kN = kTcpwmCounterCount;
constexpr std::uint32_t kCnt = kTcpwmCntBase;
constexpr std::uint32_t kStride = kTcpwmCntStride;
constexpr std::uint32_t kCounterBits = kTcpwmCounterMask;
constexpr std::uint32_t kCtrlBits = (1u << kN) - 1;
constexpr std::uint32_t kCmdBits = 0x0F0F'0F0F;

// Floor division for the count arithmetic (values may start below 0).
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The time of count k after the counter's base (TcpwmCounterState::step).
Cycles countTime(const TcpwmCounterState& c, std::uint64_t k) {
  // The division comes last so the fraction is not lost between counts: a step of 48 (1.5 cycles)
  // puts counts 1, 2 and 3 at 1, 3 and 4 cycles after the base.
  return c.base_t + k * c.step / PeripheralClocks::kFracSteps;
}

}  // namespace

RegisterTable<Tcpwm> Tcpwm::table() {
  // Registers that shape the count (CNT_CTRL, CC, PERIOD, TR_CTRL0) have write handlers because
  // past counts must be settled before they change. INTR_SET reads back the INTR flags.
  static constexpr Register<Tcpwm> k[] = {
      {.offset = kTcpwmCtrl, .name = "TCPWM_CTRL", .reserved = ~kCtrlBits, .write = &Tcpwm::writeCtrl},
      {.offset = kTcpwmCmd, .name = "TCPWM_CMD", .reserved = ~kCmdBits, .write = &Tcpwm::writeCmd},
      {.offset = kTcpwmIntrCause, .name = "TCPWM_INTR_CAUSE", .access = Access::ReadOnly, .peek = &Tcpwm::cause},
      {.offset = kCnt + kCntCtrl, .name = "CNT%_CTRL", .reserved = ~kCntCtrlWritable, .count = kN,
       .stride = kStride, .write = &Tcpwm::writeCntCtrl},
      {.offset = kCnt + kCntStatus, .name = "CNT%_STATUS", .access = Access::ReadOnly, .count = kN,
       .stride = kStride, .peek = &Tcpwm::status},
      {.offset = kCnt + kCntCounter, .name = "CNT%_COUNTER", .reserved = ~kCounterBits, .count = kN,
       .stride = kStride, .peek = &Tcpwm::counterPeek, .write = &Tcpwm::writeCounter},
      {.offset = kCnt + kCntCc, .name = "CNT%_CC", .reserved = ~kCounterBits, .count = kN, .stride = kStride,
       .write = &Tcpwm::writeCompare},
      {.offset = kCnt + kCntCcBuff, .name = "CNT%_CC_BUFF", .reserved = ~kCounterBits, .count = kN,
       .stride = kStride},
      {.offset = kCnt + kCntPeriod, .name = "CNT%_PERIOD", .reset = kCntPeriodReset, .reserved = ~kCounterBits,
       .count = kN, .stride = kStride, .write = &Tcpwm::writeCompare},
      {.offset = kCnt + kCntPeriodBuff, .name = "CNT%_PERIOD_BUFF", .reset = kCntPeriodReset,
       .reserved = ~kCounterBits, .count = kN, .stride = kStride},
      {.offset = kCnt + kCntTrCtrl0, .name = "CNT%_TR_CTRL0", .reset = kTrCtrl0Reset,
       .reserved = ~kTrCtrl0Writable, .count = kN, .stride = kStride, .write = &Tcpwm::writeCompare},
      {.offset = kCnt + kCntTrCtrl1, .name = "CNT%_TR_CTRL1", .reset = kTrCtrl1Reset,
       .reserved = ~kTrCtrl1Writable, .count = kN, .stride = kStride},
      {.offset = kCnt + kCntTrCtrl2, .name = "CNT%_TR_CTRL2", .reset = kTrCtrl2Reset,
       .reserved = ~kTrCtrl2Writable, .count = kN, .stride = kStride},
      {.offset = kCnt + kCntIntr, .name = "CNT%_INTR", .reserved = ~kCntIntrMaskAll, .count = kN,
       .stride = kStride, .read = &Tcpwm::intrRead, .peek = &Tcpwm::intrPeek, .write = &Tcpwm::writeIntr},
      {.offset = kCnt + kCntIntrSet, .name = "CNT%_INTR_SET", .reserved = ~kCntIntrMaskAll, .count = kN,
       .stride = kStride, .read = &Tcpwm::intrRead, .peek = &Tcpwm::intrPeek, .write = &Tcpwm::writeIntrSet},
      {.offset = kCnt + kCntIntrMask, .name = "CNT%_INTR_MASK", .reserved = ~kCntIntrMaskAll, .count = kN,
       .stride = kStride, .write = &Tcpwm::writeIntrMask},
      {.offset = kCnt + kCntIntrMasked, .name = "CNT%_INTR_MASKED", .access = Access::ReadOnly, .count = kN,
       .stride = kStride, .read = &Tcpwm::maskedRead, .peek = &Tcpwm::maskedPeek},
  };
  static_assert(validRegisterTable<Tcpwm>(k));
  return k;
}

// ---- Counting ----------------------------------------------------------------------

std::uint32_t Tcpwm::ctrlOf(std::uint32_t n) const { return stored(kCnt + kCntCtrl, n); }

bool Tcpwm::countsUp(std::uint32_t n) const {
  return ((ctrlOf(n) & kCntCtrlUpDownMask) >> kCntCtrlUpDownShift) == kCntUpDownUp;
}

std::uint64_t Tcpwm::countsBy(std::uint32_t n, Cycles t) const {
  const TcpwmCounterState& c = state_.cnt[n];
  // A step of 0 means the counter is running but its count input or clock gives no counts;
  // returning here also avoids dividing by it.
  if (!c.running || c.step == 0 || t <= c.base_t) return 0;
  // The counts k with floor(k x step / 32) <= t - base_t.
  return ((t - c.base_t + 1) * PeripheralClocks::kFracSteps - 1) / c.step;
}

// The counter's position on its cycle as a count up from the step after a
// terminal count: counting up that is the value itself, counting down it is
// PERIOD - value. k counts after the base the position is u0 + k; a TC is
// the step onto position 0 of the next turn, a CC match the step onto the
// position of CC.
std::uint32_t Tcpwm::eventsBetween(std::uint32_t n, std::uint64_t from, std::uint64_t to) const {
  // The range leaves out from and includes to, so consecutive evaluations neither miss an event
  // nor report it twice.
  if (to <= from) return 0;
  const std::int64_t period = stored(kCnt + kCntPeriod, n);
  const std::int64_t turn = period + 1;
  const std::int64_t v0 = state_.cnt[n].base_v;
  const bool up = countsUp(n);
  // Counting down, PERIOD 9 and value 3 give position 6; four counts later (2, 1, 0, 9) the
  // position wraps to 0, so the terminal count falls on the reload to PERIOD.
  const std::int64_t u0 = up ? v0 : period - v0;
  // Steps k (from < k <= to) with (u0 + k) mod turn == target.
  auto hits = [&](std::int64_t target) {
    const std::int64_t a = u0 + static_cast<std::int64_t>(from) - target;
    const std::int64_t b = u0 + static_cast<std::int64_t>(to) - target;
    // Counts the multiples of turn in (a, b]. Counting up from 7 with PERIOD 9 and CC 9, counts 0
    // to 5 give a = -2 and b = 3, so 0 - (-1) = 1 match. A division truncating towards zero would
    // miss it.
    return floorDiv(b, turn) - floorDiv(a, turn);
  };
  std::uint32_t events = 0;
  if (hits(0) > 0) events |= kCntIntrTc;
  const std::int64_t cc = stored(kCnt + kCntCc, n);
  // A CC above PERIOD is never reached; without this test the modulo would fold CC 12 onto
  // position 2 when PERIOD is 9.
  if (cc <= period && hits(up ? cc : period - cc) > 0) events |= kCntIntrCcMatch;
  return events;
}

std::uint32_t Tcpwm::counterAt(std::uint32_t n, Cycles t) const {
  const TcpwmCounterState& c = state_.cnt[n];
  if (!c.running) return c.base_v;
  const std::int64_t period = stored(kCnt + kCntPeriod, n);
  const std::int64_t turn = period + 1;
  std::uint64_t k = countsBy(n, t);
  const bool up = countsUp(n);
  // A one-shot count stops on its first terminal count.
  if ((ctrlOf(n) & kCntCtrlOneShot) != 0) k = std::min<std::uint64_t>(k, countsToTc(n));
  // Works on positions and converts back at the end: counting down from 3 with PERIOD 9, four
  // counts give u = (6 + 4) % 10 = 0, which is the value 9.
  const std::int64_t u = (static_cast<std::int64_t>(up ? c.base_v : period - c.base_v) + static_cast<std::int64_t>(k)) % turn;
  return static_cast<std::uint32_t>(up ? u : period - u);
}

Cycles Tcpwm::nextEventOf(std::uint32_t n) const {
  const TcpwmCounterState& c = state_.cnt[n];
  if (!c.running || c.step == 0) return kNever;
  // A flag already set in INTR holds the line high, so its next occurrence would change nothing
  // and is left out.
  const std::uint32_t mask = stored(kCnt + kCntIntrMask, n) & ~stored(kCnt + kCntIntr, n);
  if (mask == 0) return kNever;
  const std::int64_t period = stored(kCnt + kCntPeriod, n);
  const std::int64_t turn = period + 1;
  const bool up = countsUp(n);
  const std::int64_t u0 = up ? c.base_v : period - c.base_v;
  const std::uint64_t done = countsBy(n, c.evaluated);
  std::uint64_t best = ~std::uint64_t{0};
  auto firstAfter = [&](std::int64_t target) {
    // Smallest k > done with (u0 + k) mod turn == target.
    const std::int64_t at = u0 + static_cast<std::int64_t>(done);
    // The second modulo makes a negative remainder positive: at position 7 of a turn of 10, target
    // 0 gives -7, then 3.
    std::int64_t d = ((target - at) % turn + turn) % turn;
    // The count that reached the present position has been evaluated already, so the next hit is a
    // full turn away.
    if (d == 0) d = turn;
    return done + static_cast<std::uint64_t>(d);
  };
  if ((mask & kCntIntrTc) != 0) best = std::min(best, firstAfter(0));
  const std::int64_t cc = stored(kCnt + kCntCc, n);
  if ((mask & kCntIntrCcMatch) != 0 && cc <= period) best = std::min(best, firstAfter(up ? cc : period - cc));
  if (best == ~std::uint64_t{0}) return kNever;
  // A one-shot counter stops on its first terminal count, so later events never happen. One
  // exactly on that count still does.
  if ((ctrlOf(n) & kCntCtrlOneShot) != 0 && best > countsToTc(n)) return kNever;
  return countTime(c, best);
}

// Counts from the base to the first terminal count.
std::uint64_t Tcpwm::countsToTc(std::uint32_t n) const {
  const TcpwmCounterState& c = state_.cnt[n];
  const std::int64_t period = stored(kCnt + kCntPeriod, n);
  const std::int64_t u0 = countsUp(n) ? c.base_v : period - c.base_v;
  // The result is a full turn when the base is at position 0: counting up with PERIOD 9, base 0
  // gives 10 counts and base 7 gives 3.
  return static_cast<std::uint64_t>(period + 1 - (u0 % (period + 1)));
}

void Tcpwm::evaluate(std::uint32_t n, Cycles t) {
  TcpwmCounterState& c = state_.cnt[n];
  // Makes repeated calls for the same time harmless, so handlers can call this freely before they
  // change anything.
  if (t <= c.evaluated) return;
  if (c.running && c.step != 0) {
    // Both ends are counted from the same base, so the base must not move between two evaluations
    // without settling first, as rebase() does.
    const std::uint64_t from = countsBy(n, c.evaluated);
    std::uint64_t to = countsBy(n, t);
    bool stops = false;
    if ((ctrlOf(n) & kCntCtrlOneShot) != 0 && to >= countsToTc(n)) {
      to = countsToTc(n);
      stops = true;
    }
    // The flags are sticky: they are only added here and stay until software clears them through
    // INTR.
    stored(kCnt + kCntIntr, n) |= eventsBetween(n, from, to);
    if (stops) {
      // A one-shot count ends on its terminal count and stays there.
      c.base_v = counterAt(n, t);
      c.base_t = t;
      c.running = false;
    }
  }
  c.evaluated = t;
}

void Tcpwm::advance(Cycles t) {
  for (std::uint32_t n = 0; n < kN; ++n) {
    evaluate(n, t);
    // Follows evaluate() because the line level is derived from the INTR flags that call has just
    // set.
    updateLine(n, t);
  }
}

Cycles Tcpwm::nextLineChange() const {
  Cycles best = kNever;
  // These are rising edges: a line falls only through register writes, which update it themselves.
  for (std::uint32_t n = 0; n < kN; ++n) best = std::min(best, nextEventOf(n));
  return best;
}

bool Tcpwm::line(std::uint32_t counter) const { return counter < kN && state_.line[counter]; }

void Tcpwm::updateLine(std::uint32_t n, Cycles t) {
  const bool high = (stored(kCnt + kCntIntr, n) & stored(kCnt + kCntIntrMask, n)) != 0;
  // InterruptLines hears of level changes only, not of each new flag while the line is already
  // high.
  if (high == state_.line[n]) return;
  state_.line[n] = high;
  if (lines_ != nullptr) lines_->tcpwmLine(n, high, t);
}

// The base moves to t on the value it has there, with the clock and the
// prescaler as they are now; counts before t stay on the old grid.
void Tcpwm::rebase(std::uint32_t n, Cycles t, std::uint32_t value) {
  TcpwmCounterState& c = state_.cnt[n];
  // Flags events on the old base, step and value before any of them is replaced.
  evaluate(n, t);
  if (c.running && c.step != 0) {
    // Keep the clock's phase: the next count comes where it would have (to
    // the CPU cycle: a fractional clock's grid starts again from there).
    c.base_t = countTime(c, countsBy(n, t));
  } else {
    c.base_t = t;
  }
  c.base_v = value & kCounterBits;
  // The period is in 1/32 CPU cycles, and the prescaler is a power of two applied as a shift: a
  // field of 3 makes the step 8 clocks long.
  const std::uint64_t clock = clocks_ != nullptr ? clocks_->period32(clkSelTcpwm(n)) : 0;
  const std::uint32_t prescale = (ctrlOf(n) & kCntCtrlPrescalerMask) >> kCntCtrlGenericShift;
  const std::uint32_t countSel = (stored(kCnt + kCntTrCtrl0, n) >> kTrCtrl0CountSelShift) & 0xF;
  c.step = countSel == kTriggerConstant1 ? clock << prescale : 0;
  // Only a running counter needs a clock; a stopped one may be configured before its divider is
  // set up.
  if (c.running && clock == 0 && countSel == kTriggerConstant1) {
    faults()->set(FaultKind::Register,
                  "TCPWM counter " + std::to_string(n) + " runs without a clock: CLK_SELECT" +
                      std::to_string(clkSelTcpwm(n)) + " (" + hex8(clkSelect(clkSelTcpwm(n))) +
                      ") picks no enabled divider",
                  clkSelect(clkSelTcpwm(n)));
  }
}

// Called when a counter starts or its settings change while it runs, so a stopped counter may hold
// a mode that is not modelled. The first reason found is the one reported.
bool Tcpwm::checkCounter(std::uint32_t n) {
  const std::uint32_t ctrl = ctrlOf(n);
  const std::uint32_t mode = (ctrl & kCntCtrlModeMask) >> kCntCtrlModeShift;
  const std::uint32_t updown = (ctrl & kCntCtrlUpDownMask) >> kCntCtrlUpDownShift;
  const std::uint32_t countSel = (stored(kCnt + kCntTrCtrl0, n) >> kTrCtrl0CountSelShift) & 0xF;
  std::string why;
  if (mode != kCntModeTimer) why = "mode " + std::to_string(mode) + " (only the timer, mode 0, is modelled)";
  else if (updown > kCntUpDownDown) why = "up/down counting (UP_DOWN_MODE " + std::to_string(updown) + "; up and down are modelled)";
  else if (countSel > kTriggerConstant1)
    why = "count input trigger " + std::to_string(countSel) + " (only the constants 0 and 1 are modelled)";
  if (why.empty()) return true;
  faults()->set(FaultKind::Register, "TCPWM counter " + std::to_string(n) + " started in " + why,
                base() + kCnt + kStride * n + kCntCtrl);
  return false;
}

void Tcpwm::start(std::uint32_t n, Cycles t) {
  if (!checkCounter(n)) return;
  // For a stopped counter this is the value it stopped on, so a start continues from there.
  const std::uint32_t v = counterAt(n, t);
  evaluate(n, t);
  state_.cnt[n].running = true;
  // Placing the base at t first makes rebase() find zero counts. With the old base, the time spent
  // stopped would shift the phase of the new count.
  state_.cnt[n].base_t = t;
  state_.cnt[n].evaluated = t;
  rebase(n, t, v);
}

void Tcpwm::clocksChanged(Cycles t) {
  for (std::uint32_t n = 0; n < kN; ++n) {
    // The counter's step still reflects the old clock, so time up to t is counted at the old rate
    // before rebase() fetches the new period. A stopped counter gets its step when it starts.
    if (state_.cnt[n].running) rebase(n, t, counterAt(n, t));
  }
}

// ---- Registers --------------------------------------------------------------------

std::uint32_t Tcpwm::cause(const RegisterRead& r) const {
  std::uint32_t c = 0;
  for (std::uint32_t n = 0; n < kN; ++n) {
    // Uses the peek, which computes the flags up to r.t without storing them, so reading the cause
    // has no side effects.
    if ((maskedPeek(RegisterRead{n, r.t, r.next_change, 0})) != 0) c |= 1u << n;
  }
  return c;
}

void Tcpwm::writeCtrl(RegisterWrite& w) {
  // Selects the counters going from enabled to disabled: 0b0011 overwritten by 0b0001 gives
  // 0b0010. Newly enabled counters stay stopped until a command starts them.
  const std::uint32_t off = w.stored & ~w.merged;
  for (std::uint32_t n = 0; n < kN; ++n) {
    if ((off >> n) & 1u) {
      // Disabled: the counter stops where it is.
      const std::uint32_t v = counterAt(n, w.t);
      evaluate(n, w.t);
      state_.cnt[n].running = false;
      state_.cnt[n].base_v = v;
      state_.cnt[n].base_t = w.t;
      updateLine(n, w.t);
    }
  }
  w.stored = w.merged;
}

void Tcpwm::writeCmd(RegisterWrite& w) {
  // Only the byte lanes actually written carry commands.
  const std::uint32_t cmd = w.value & w.lane_mask & kCmdBits;
  const std::uint32_t enabled = stored(kTcpwmCtrl);
  for (std::uint32_t n = 0; n < kN; ++n) {
    if (((enabled >> n) & 1u) == 0) continue;  // a disabled counter takes no command
    // Read before any command acts, so a capture together with a stop or reload records the count
    // as it was on arrival.
    const std::uint32_t v = counterAt(n, w.t);
    evaluate(n, w.t);
    if ((cmd & tcpwmCmdCapture(n)) != 0) {
      // CC moves to CC_BUFF before the captured value replaces it, so the previous capture stays
      // readable.
      stored(kCnt + kCntCcBuff, n) = stored(kCnt + kCntCc, n);
      stored(kCnt + kCntCc, n) = v;
      stored(kCnt + kCntIntr, n) |= kCntIntrCcMatch;
    }
    // Stop comes before reload and start: stop and start in one write restart the counter from its
    // present value.
    if ((cmd & tcpwmCmdStop(n)) != 0) {
      state_.cnt[n].running = false;
      state_.cnt[n].base_v = v;
      state_.cnt[n].base_t = w.t;
    }
    if ((cmd & tcpwmCmdReload(n)) != 0) {
      // Cleared before start() so that a reload into a setting checkCounter() refuses leaves the
      // counter stopped.
      state_.cnt[n].running = false;
      state_.cnt[n].base_v = countsUp(n) ? 0 : stored(kCnt + kCntPeriod, n);
      state_.cnt[n].base_t = w.t;
      start(n, w.t);
    } else if ((cmd & tcpwmCmdStart(n)) != 0 && !state_.cnt[n].running) {
      start(n, w.t);
    }
    updateLine(n, w.t);
  }
  w.stored = 0;  // taken at once
}

void Tcpwm::writeCntCtrl(RegisterWrite& w) {
  const std::uint32_t n = w.index;
  // Read under the old direction and prescaler. With PERIOD 9 the value 3 is position 3 counting
  // up but 6 counting down, so a later reading would give a different count.
  const std::uint32_t v = counterAt(n, w.t);
  evaluate(n, w.t);
  w.stored = w.merged;
  // Comes after the store because rebase() takes the prescaler from the new CTRL value.
  if (state_.cnt[n].running && checkCounter(n)) rebase(n, w.t, v);
}

std::uint32_t Tcpwm::status(const RegisterRead& r) const {
  std::uint32_t s = 0;
  if (!countsUp(r.index)) s |= kCntStatusDown;
  const TcpwmCounterState& c = state_.cnt[r.index];
  bool running = c.running;
  // A one-shot counter past its terminal count has stopped.
  if (running && (ctrlOf(r.index) & kCntCtrlOneShot) != 0 && c.step != 0 &&
      countsBy(r.index, r.t) >= countsToTc(r.index)) {
    running = false;
  }
  if (running) s |= kCntStatusRunning;
  return s;
}

std::uint32_t Tcpwm::counterPeek(const RegisterRead& r) const { return counterAt(r.index, r.t); }

void Tcpwm::writeCounter(RegisterWrite& w) {
  w.stored = w.merged;
  // Events up to now are evaluated on the old count before the written value becomes the base.
  rebase(w.index, w.t, w.merged);
  updateLine(w.index, w.t);
}

// CC, PERIOD and TR_CTRL0 change what the count does from now on: the
// counter is brought to now on the old values first.
void Tcpwm::writeCompare(RegisterWrite& w) {
  const std::uint32_t n = w.index;
  const std::uint32_t v = counterAt(n, w.t);
  evaluate(n, w.t);
  w.stored = w.merged;
  // The count goes on from the same value: at 7, raising PERIOD from 9 to 99 makes the next count
  // up 8, with the wrap now after 99.
  rebase(n, w.t, v);
  if (state_.cnt[n].running) checkCounter(n);
}

std::uint32_t Tcpwm::intrPeek(const RegisterRead& r) const {
  const TcpwmCounterState& c = state_.cnt[r.index];
  std::uint32_t bits = stored(kCnt + kCntIntr, r.index);
  // Mirrors evaluate() without storing anything; the one-shot limit has to stay the same in both,
  // or a peek and a read would disagree.
  if (c.running && r.t > c.evaluated) {
    std::uint64_t to = countsBy(r.index, r.t);
    if ((ctrlOf(r.index) & kCntCtrlOneShot) != 0) to = std::min(to, countsToTc(r.index));
    bits |= eventsBetween(r.index, countsBy(r.index, c.evaluated), to);
  }
  return bits;
}

// Reading stores the events that are due but clears none; a flag goes away when a 1 is written to
// it.
std::uint32_t Tcpwm::intrRead(const RegisterRead& r) {
  evaluate(r.index, r.t);
  updateLine(r.index, r.t);
  *r.next_change = nextEventOf(r.index);
  return stored(kCnt + kCntIntr, r.index);
}

void Tcpwm::writeIntr(RegisterWrite& w) {
  // Needed before the clear: an event from before the write that was still unevaluated would
  // otherwise show up afterwards as a new one.
  evaluate(w.index, w.t);
  stored(kCnt + kCntIntr, w.index) &= ~(w.value & w.lane_mask & kCntIntrMaskAll);
  updateLine(w.index, w.t);
}

void Tcpwm::writeIntrSet(RegisterWrite& w) {
  evaluate(w.index, w.t);
  // Lets software raise a flag, and with it the line if the flag is masked in, without any count.
  stored(kCnt + kCntIntr, w.index) |= w.value & w.lane_mask & kCntIntrMaskAll;
  updateLine(w.index, w.t);
}

void Tcpwm::writeIntrMask(RegisterWrite& w) {
  evaluate(w.index, w.t);
  w.stored = w.merged;
  // A mask change acts at once on flags already set: unmasking one raises the line, masking the
  // last one lowers it.
  updateLine(w.index, w.t);
}

std::uint32_t Tcpwm::maskedPeek(const RegisterRead& r) const {
  return intrPeek(r) & stored(kCnt + kCntIntrMask, r.index);
}

std::uint32_t Tcpwm::maskedRead(const RegisterRead& r) {
  // Goes through intrRead(), so the flags and the line are brought up to the time of the read
  // before the mask is applied.
  const std::uint32_t bits = intrRead(r);
  return bits & stored(kCnt + kCntIntrMask, r.index);
}

}  // namespace sim::emu
