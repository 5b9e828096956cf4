#include "sim/cpu/exception_model.h"

#include <bit>

#include "sim/common/hex.h"

namespace sim::emu {
namespace {

using namespace armv6m;

constexpr std::uint64_t bit(std::uint32_t n) { return std::uint64_t{1} << n; }

// The priority a pending or active exception number can have at all: the
// fixed three, the configurable system ones and the interrupts.
constexpr bool configurable(std::uint32_t n) {
  return n == kExcSvCall || n == kExcPendSv || n == kExcSysTick || (n >= kExcIrq0 && n < kExceptionCount);
}
constexpr bool exists(std::uint32_t n) { return n == kExcNmi || n == kExcHardFault || configurable(n); }

// Below every priority an exception can have: Thread mode with nothing
// active and PRIMASK clear.
constexpr int kThreadPriority = static_cast<int>(kPriorityLevels);

}  // namespace

std::string exceptionName(std::uint32_t n) {
  switch (n) {
    case kExcReset: return "Reset";
    case kExcNmi: return "NMI";
    case kExcHardFault: return "HardFault";
    case kExcSvCall: return "SVCall";
    case kExcPendSv: return "PendSV";
    case kExcSysTick: return "SysTick";
    default: break;
  }
  if (n >= kExcIrq0 && n < kExceptionCount) return "IRQ " + std::to_string(n - kExcIrq0);
  return "exception " + std::to_string(n) + " (reserved)";
}

void ExceptionModel::reset() {
  pending_ = active_ = 0;
  irq_enabled_ = 0;
  lines_ = 0;
  for (std::uint8_t& p : prio_) p = 0;
  scr_ = 0;
  event_ = false;
  vector_table_ = 0;
}

void ExceptionModel::setPending(std::uint32_t n) {
  if (!exists(n)) return;
  // SEVONPEND: an exception becoming pending is a WFE wake-up event, even
  // one that is disabled or masked.
  if ((pending_ & bit(n)) == 0 && (scr_ & kScrSevOnPend) != 0) event_ = true;
  pending_ |= bit(n);
}

void ExceptionModel::clearPending(std::uint32_t n) {
  if (n >= kExceptionCount) return;
  pending_ &= ~bit(n);
  // A line still high asserts its request again at once.
  if (n >= kExcIrq0 && ((lines_ >> (n - kExcIrq0)) & 1u) != 0) setPending(n);
}

bool ExceptionModel::enabled(std::uint32_t n) const {
  if (n >= kExcIrq0) return n < kExceptionCount && ((irq_enabled_ >> (n - kExcIrq0)) & 1u) != 0;
  return exists(n);
}

void ExceptionModel::setIrqEnabled(std::uint32_t irq, bool on) {
  if (irq >= kIrqCount) return;
  if (on) {
    irq_enabled_ |= 1u << irq;
  } else {
    irq_enabled_ &= ~(1u << irq);
  }
}

unsigned ExceptionModel::activeCount() const { return static_cast<unsigned>(std::popcount(active_)); }

int ExceptionModel::priority(std::uint32_t n) const {
  switch (n) {
    case kExcReset: return kPriorityReset;
    case kExcNmi: return kPriorityNmi;
    case kExcHardFault: return kPriorityHardFault;
    default: break;
  }
  if (!configurable(n)) return kThreadPriority;
  return prio_[n] >> kPriorityShift;
}

std::uint8_t ExceptionModel::priorityByte(std::uint32_t n) const { return configurable(n) ? prio_[n] : 0; }

void ExceptionModel::setPriorityByte(std::uint32_t n, std::uint8_t value) {
  // The unimplemented low six bits read as zero.
  if (configurable(n)) prio_[n] = static_cast<std::uint8_t>(value & (0xFFu << kPriorityShift));
}

void ExceptionModel::setLine(std::uint32_t irq, bool high) {
  if (irq >= kIrqCount) return;
  if (high) {
    lines_ |= 1u << irq;
    setPending(kExcIrq0 + irq);
  } else {
    lines_ &= ~(1u << irq);
  }
}

int ExceptionModel::executionPriority(std::uint32_t primask) const {
  int highest = kThreadPriority;
  for (std::uint64_t a = active_; a != 0; a &= a - 1) {
    const int p = priority(static_cast<std::uint32_t>(std::countr_zero(a)));
    if (p < highest) highest = p;
  }
  // PRIMASK raises the priority to 0: only NMI and HardFault preempt.
  const int boosted = (primask & 1u) != 0 ? 0 : kThreadPriority;
  return highest < boosted ? highest : boosted;
}

std::uint32_t ExceptionModel::highestPending() const {
  std::uint32_t best = 0;
  int best_p = kThreadPriority + 1;
  // Lowest number first, so a later one wins only with a strictly higher priority.
  for (std::uint64_t p = pending_; p != 0; p &= p - 1) {
    const auto n = static_cast<std::uint32_t>(std::countr_zero(p));
    if (!enabled(n)) continue;
    const int pr = priority(n);
    if (pr < best_p) {
      best = n;
      best_p = pr;
    }
  }
  return best;
}

std::uint32_t ExceptionModel::takeable(std::uint32_t primask) const {
  const std::uint32_t n = highestPending();
  return n != 0 && priority(n) < executionPriority(primask) ? n : 0;
}

ExceptionModel::Outcome ExceptionModel::lockup(std::string why) const {
  Outcome o;
  o.kind = Outcome::Kind::Lockup;
  o.why = std::move(why);
  return o;
}

ExceptionModel::Outcome ExceptionModel::enter(ExceptionCore& core, std::uint32_t n) {
  const bool thread = core.ipsr() == 0;
  const bool on_psp = thread && (core.control() & kControlSpsel) != 0;
  const std::uint32_t sp = on_psp ? core.psp() : core.msp();
  // The frame starts 8-byte aligned: 4 more bytes below an SP that is only
  // word-aligned, and the stacked xPSR's bit 9 says so.
  const std::uint32_t align = sp & 4u;
  const std::uint32_t frame = (sp - kFrameBytes) & ~4u;
  std::uint32_t xpsr = (core.apsr() & kApsrMask) | (core.ipsr() & kIpsrMask) | (core.thumb() ? kXpsrThumb : 0u);
  xpsr = (xpsr & ~kFrameAlignBit) | (align != 0 ? kFrameAlignBit : 0u);
  const std::uint32_t words[kFrameWords] = {core.reg(0),  core.reg(1),  core.reg(2),  core.reg(3),
                                            core.reg(12), core.reg(14), core.reg(15), xpsr};
  for (std::uint32_t i = 0; i < kFrameWords; ++i) {
    if (!core.writeWord(frame + 4 * i, words[i])) {
      // The derived HardFault would stack on the same SP and fail the same way.
      return lockup("the exception frame of " + exceptionName(n) + " cannot be written at " + hex8(frame + 4 * i) +
                    " (SP " + hex8(sp) + "): a fault while stacking, which the HardFault's own stacking repeats");
    }
  }
  if (on_psp) {
    core.setPsp(frame);
  } else {
    core.setMsp(frame);
  }
  core.setReg(14, !thread ? kExcReturnHandler : on_psp ? kExcReturnThreadPsp : kExcReturnThreadMsp);
  return take(core, n, frame, false);
}

ExceptionModel::Outcome ExceptionModel::take(ExceptionCore& core, std::uint32_t n, std::uint32_t frame, bool escalated) {
  std::uint32_t vector = 0;
  const std::uint32_t at = vector_table_ + 4 * n;
  if (!core.readWord(at, &vector)) {
    return lockup("the vector of " + exceptionName(n) + " cannot be read at " + hex8(at));
  }
  core.setReg(15, vector & ~1u);
  // A vector with bit 0 clear leaves EPSR.T clear: the handler's first
  // instruction then faults (INVSTATE).
  core.setThumb((vector & 1u) != 0);
  core.setIpsr(n);
  core.setControl(core.control() & ~kControlSpsel);
  active_ |= bit(n);
  pending_ &= ~bit(n);
  Outcome o;
  o.kind = Outcome::Kind::Entered;
  o.number = n;
  o.handler = vector;
  o.escalated = escalated;
  o.frame = frame;
  return o;
}

ExceptionModel::Outcome ExceptionModel::raise(ExceptionCore& core, std::uint32_t n, std::uint32_t primask) {
  const int exec = executionPriority(primask);
  if (n != kExcHardFault && enabled(n) && priority(n) < exec) {
    setPending(n);
    return enter(core, n);
  }
  // A synchronous exception the core cannot take now is a HardFault; a
  // HardFault the core cannot take (in HardFault or NMI) is lockup.
  if (exec <= kPriorityHardFault) {
    return lockup(exceptionName(n) + " at " + hex8(core.reg(15)) + " while in " + exceptionName(core.ipsr()) +
                  ": a fault the core cannot take");
  }
  Outcome o = enter(core, kExcHardFault);
  if (o.kind == Outcome::Kind::Entered) o.escalated = n != kExcHardFault;
  return o;
}

ExceptionModel::Outcome ExceptionModel::exceptionReturn(ExceptionCore& core, std::uint32_t exc_return) {
  auto bad = [](std::string why) {
    Outcome o;
    o.kind = Outcome::Kind::Bad;
    o.why = std::move(why);
    return o;
  };
  const std::uint32_t n = core.ipsr();
  const bool to_handler = exc_return == kExcReturnHandler;
  const bool to_psp = exc_return == kExcReturnThreadPsp;
  if (!to_handler && !to_psp && exc_return != kExcReturnThreadMsp) {
    return bad("exception return with " + hex8(exc_return) + ", which is none of the three EXC_RETURN values");
  }
  if (!active(n)) return bad("exception return from " + exceptionName(n) + ", which is not active");
  const unsigned nested = activeCount();
  if (to_handler && nested == 1) {
    return bad("exception return to Handler mode (" + hex8(exc_return) + ") with no other exception active");
  }
  if (!to_handler && nested != 1) {
    return bad("exception return to Thread mode (" + hex8(exc_return) + ") with " + std::to_string(nested - 1) +
               " other exception(s) still active");
  }
  const std::uint32_t frame = to_psp ? core.psp() : core.msp();

  active_ &= ~bit(n);
  // A level-sensitive line still high asks again.
  if (n >= kExcIrq0 && ((lines_ >> (n - kExcIrq0)) & 1u) != 0) setPending(n);

  // Tail-chaining: what would preempt the context being returned to is
  // entered on the frame already stacked, with the same EXC_RETURN.
  if (const std::uint32_t next = takeable(core.primask()); next != 0) {
    core.setReg(14, exc_return);
    Outcome o = take(core, next, frame, false);
    if (o.kind == Outcome::Kind::Entered) o.kind = Outcome::Kind::TailChained;
    return o;
  }

  std::uint32_t w[kFrameWords];
  for (std::uint32_t i = 0; i < kFrameWords; ++i) {
    if (!core.readWord(frame + 4 * i, &w[i])) {
      active_ |= bit(n);  // nothing changed: the caller takes the HardFault from the handler
      return bad("exception return: the frame cannot be read at " + hex8(frame + 4 * i));
    }
  }
  const std::uint32_t psr = w[kFrameXpsr / 4];
  const std::uint32_t ipsr = psr & kIpsrMask;
  if (to_handler ? ipsr == 0 : ipsr != 0) {
    active_ |= bit(n);
    return bad("exception return to " + std::string(to_handler ? "Handler" : "Thread") + " mode with a stacked IPSR of " +
               std::to_string(ipsr));
  }
  for (unsigned r = 0; r < 4; ++r) core.setReg(r, w[r]);
  core.setReg(12, w[kFrameR12 / 4]);
  core.setReg(14, w[kFrameLr / 4]);
  core.setIpsr(ipsr);
  core.setControl(to_psp ? core.control() | kControlSpsel : core.control() & ~kControlSpsel);
  const std::uint32_t sp = (frame + kFrameBytes) | ((psr & kFrameAlignBit) != 0 ? 4u : 0u);
  if (to_psp) {
    core.setPsp(sp);
  } else {
    core.setMsp(sp);
  }
  core.setApsr(psr & kApsrMask);
  core.setThumb((psr & kXpsrThumb) != 0);
  core.setReg(15, w[kFramePc / 4] & ~1u);
  Outcome o;
  o.kind = Outcome::Kind::Returned;
  o.number = n;
  o.frame = frame;
  return o;
}

}  // namespace sim::emu
