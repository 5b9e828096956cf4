/*
 * Turns bus accesses to the interrupt controller and system control registers into calls on the
 * shared exception model. Each block hands its base class a constant table that maps offsets to
 * member hooks: read and peek hooks assemble a word from the model, write hooks split the written
 * word into model calls. A hook that changes the model notifies the host last, so the core looks
 * again at a finished change rather than a half-applied one. Reads of pending state also tell the
 * caller how soon the value may change. Each block's reset clears its own part of the model.
 */
#include "sim/cpu/system_control_space.h"

#include "sim/common/hex.h"

namespace sim::emu {
namespace {

using namespace armv6m;

// Offsets from the block's first register, since the tables hold offsets and the constructor
// passes the base address. kIprEnd is one past the last priority word.
constexpr std::uint32_t kIser = 0, kIcer = kNvicIcer - kNvicIser, kIspr = kNvicIspr - kNvicIser,
                        kIcpr = kNvicIcpr - kNvicIser, kIpr0 = kNvicIpr0 - kNvicIser,
                        kIprEnd = kIpr0 + 4 * kNvicIprCount;
constexpr std::uint32_t kCpuid = 0, kIcsr = kScbIcsr - kScbCpuid, kAircr = kScbAircr - kScbCpuid,
                        kScr = kScbScr - kScbCpuid, kCcr = kScbCcr - kScbCpuid, kShpr2 = kScbShpr2 - kScbCpuid,
                        kShpr3 = kScbShpr3 - kScbCpuid;
// Ties the window size in the header to the table: 0x300 for IPR0 plus eight words of 4 bytes is
// 0x320.
static_assert(kIprEnd == Nvic::kWindowSize);
static_assert(kShpr3 + 4 == Scb::kWindowSize);

// IPRn: bits [7:6] of each interrupt's byte (ARM B3.4.7, two priority bits
// on the M0); SHPR2: SVCall's byte [31:24]; SHPR3: PendSV [23:16] and
// SysTick [31:24] (ARM B3.2.10, B3.2.11). The rest reads 0.
constexpr std::uint32_t kIprBits = 0xC0C0'C0C0u;
// The mask 0xC0 is the two kept bits of one priority byte, moved to that handler's place in the
// word.
constexpr std::uint32_t kShpr2Bits = 0xC0u << kShpr2SvCallShift;
constexpr std::uint32_t kShpr3Bits = (0xC0u << kShpr3PendSvShift) | (0xC0u << kShpr3SysTickShift);

// A pending state can change at any time (a timer wraps, a line rises):
// a poll of it is never a wait that nothing can end.
constexpr Cycles kAnyTime = 1;

// Each interrupt whose bit is set in v.
template <class F>
void eachIrq(std::uint32_t v, F&& f) {
  // Ascending order, and bits that are 0 are skipped: v = 0x5 calls f(0), then f(2), and v = 0
  // calls nothing.
  for (std::uint32_t irq = 0; irq < kIrqCount; ++irq) {
    if (((v >> irq) & 1u) != 0) f(irq);
  }
}

}  // namespace

// ---- NVIC ---------------------------------------------------------------------------

RegisterTable<Nvic> Nvic::table() {
  // The write hooks store nothing: the state is the exception model's.
  static constexpr Register<Nvic> k[] = {
      {.offset = kIser, .name = "NVIC_ISER", .peek = &Nvic::enables, .write = &Nvic::setEnables},
      {.offset = kIcer, .name = "NVIC_ICER", .peek = &Nvic::enables, .write = &Nvic::clearEnables},
      {.offset = kIspr, .name = "NVIC_ISPR", .read = &Nvic::readPendings, .peek = &Nvic::pendings,
       .write = &Nvic::setPendings},
      {.offset = kIcpr, .name = "NVIC_ICPR", .read = &Nvic::readPendings, .peek = &Nvic::pendings,
       .write = &Nvic::clearPendings},
      {.offset = kIpr0, .name = "NVIC_IPR%", .reserved = ~kIprBits, .count = kNvicIprCount, .stride = 4,
       .peek = &Nvic::priorities, .write = &Nvic::setPriorities},
  };
  static_assert(validRegisterTable<Nvic>(k));
  // The array has static storage, so it is still there after the return.
  return k;
}

// table() is static, so it can be called here before the object's own members exist.
Nvic::Nvic(ExceptionModel* model, ScbHost* host, FaultLatch* faults)
    : RegisterBlock(kNvicIser, "NVIC", table(), faults, AccessWidth::WordOnly), model_(model), host_(host) {}

// Serves both ISER and ICER: the two differ in what a write does, not in what they read as.
std::uint32_t Nvic::enables(const RegisterRead&) const { return model_->irqEnables(); }
std::uint32_t Nvic::pendings(const RegisterRead&) const { return model_->irqPendings(); }
std::uint32_t Nvic::readPendings(const RegisterRead& r) {
  *r.next_change = r.t + kAnyTime;
  // The same value as pendings(); the difference is the next_change set above, which a peek leaves
  // alone.
  return model_->irqPendings();
}
// Packs four priorities into one word, lowest interrupt in the lowest byte: index 1 covers
// interrupts 4 to 7, with interrupt 4 in bits [7:0].
std::uint32_t Nvic::priorities(const RegisterRead& r) const {
  const std::uint32_t first = kExcIrq0 + 4 * r.index;
  std::uint32_t v = 0;
  for (std::uint32_t k = 0; k < 4; ++k) v |= std::uint32_t{model_->priorityByte(first + k)} << (8 * k);
  return v;
}

// Uses the word as written, not a merge with the old state: a 0 bit leaves its interrupt as it
// was, so firmware can enable one without a read first.
void Nvic::setEnables(RegisterWrite& w) {
  eachIrq(w.value, [&](std::uint32_t irq) { model_->setIrqEnabled(irq, true); });
  host_->exceptionStateChanged();
}
void Nvic::clearEnables(RegisterWrite& w) {
  eachIrq(w.value, [&](std::uint32_t irq) { model_->setIrqEnabled(irq, false); });
  host_->exceptionStateChanged();
}
// Pending state is kept by exception number, so kExcIrq0 is added here, while setIrqEnabled()
// takes the bare interrupt number. Mixing the two would hit the wrong exception.
void Nvic::setPendings(RegisterWrite& w) {
  eachIrq(w.value, [&](std::uint32_t irq) { model_->setPending(kExcIrq0 + irq); });
  host_->exceptionStateChanged();
}
void Nvic::clearPendings(RegisterWrite& w) {
  eachIrq(w.value, [&](std::uint32_t irq) { model_->clearPending(kExcIrq0 + irq); });
  host_->exceptionStateChanged();
}
void Nvic::setPriorities(RegisterWrite& w) {
  const std::uint32_t first = kExcIrq0 + 4 * w.index;
  // The cast keeps the low byte after the shift: merged 0x80400000 at index 1 gives interrupt 6
  // priority 0x40, interrupt 7 priority 0x80 and interrupts 4 and 5 priority 0.
  for (std::uint32_t k = 0; k < 4; ++k) model_->setPriorityByte(first + k, static_cast<std::uint8_t>(w.merged >> (8 * k)));
  host_->exceptionStateChanged();
}

// Power-on: no interrupt enabled or pending, every priority 0.
void Nvic::resetDone() {
  // Goes through the model's setters one interrupt at a time, and tells the host once when the
  // loop is done.
  for (std::uint32_t irq = 0; irq < kIrqCount; ++irq) {
    model_->setIrqEnabled(irq, false);
    model_->clearPending(kExcIrq0 + irq);
    model_->setPriorityByte(kExcIrq0 + irq, 0);
  }
  host_->exceptionStateChanged();
}

// ---- SCB ------------------------------------------------------------------------------

RegisterTable<Scb> Scb::table() {
  static constexpr Register<Scb> k[] = {
      // CPUID and CCR: constants of the core (ARM B3.2.3, B3.2.8).
      {.offset = kCpuid, .name = "CPUID", .access = Access::ReadOnly, .reset = kCpuidCortexM0r0p0},
      {.offset = kIcsr, .name = "ICSR", .read = &Scb::readIcsr, .peek = &Scb::icsr, .write = &Scb::writeIcsr},
      {.offset = kAircr, .name = "AIRCR", .peek = &Scb::aircr, .write = &Scb::writeAircr},
      {.offset = kScr, .name = "SCR", .reserved = ~kScrMask, .peek = &Scb::scr, .write = &Scb::writeScr},
      {.offset = kCcr, .name = "CCR", .access = Access::ReadOnly, .reset = kCcrValue},
      {.offset = kShpr2, .name = "SHPR2", .reserved = ~kShpr2Bits, .peek = &Scb::shpr2, .write = &Scb::writeShpr2},
      {.offset = kShpr3, .name = "SHPR3", .reserved = ~kShpr3Bits, .peek = &Scb::shpr3, .write = &Scb::writeShpr3},
  };
  static_assert(validRegisterTable<Scb>(k));
  return k;
}

Scb::Scb(ExceptionModel* model, ScbHost* host, FaultLatch* faults)
    : RegisterBlock(kScbCpuid, "SCB", table(), faults, AccessWidth::WordOnly), model_(model), host_(host) {}

// Builds the word from two sources: the active exception number from the host, the pending state
// from the model. ISRPENDING covers external interrupts; SysTick, PendSV and NMI have bits of
// their own.
std::uint32_t Scb::icsr(const RegisterRead&) const {
  std::uint32_t v = host_->currentIpsr() & kIcsrVectActiveMask;
  v |= (model_->highestPending() << kIcsrVectPendingShift) & kIcsrVectPendingMask;
  if (model_->irqPendings() != 0) v |= kIcsrIsrPending;
  if (model_->pending(kExcSysTick)) v |= kIcsrPendStSet;
  if (model_->pending(kExcPendSv)) v |= kIcsrPendSvSet;
  if (model_->pending(kExcNmi)) v |= kIcsrNmiPendSet;
  return v;
}
std::uint32_t Scb::readIcsr(const RegisterRead& r) {
  *r.next_change = r.t + kAnyTime;
  // Shares icsr() with the peek, so the two cannot disagree on the value.
  return icsr(r);
}
// Little-endian, no request pending: only the key's read-back value.
std::uint32_t Scb::aircr(const RegisterRead&) const { return kAircrVectKeyStat; }
std::uint32_t Scb::scr(const RegisterRead&) const { return model_->scr(); }
std::uint32_t Scb::shpr2(const RegisterRead&) const {
  return std::uint32_t{model_->priorityByte(kExcSvCall)} << kShpr2SvCallShift;
}
// With PendSV at 0x40 and SysTick at 0xC0 the word reads 0xC0400000.
std::uint32_t Scb::shpr3(const RegisterRead&) const {
  return (std::uint32_t{model_->priorityByte(kExcPendSv)} << kShpr3PendSvShift) |
         (std::uint32_t{model_->priorityByte(kExcSysTick)} << kShpr3SysTickShift);
}

// The fault carries the full bus address, not the offset: ICSR at offset 4 is reported as
// 0xE000ED04.
void Scb::fault(const std::string& what, std::uint32_t offset) const {
  faults()->set(FaultKind::Register, what, base() + offset);
}

void Scb::writeIcsr(RegisterWrite& w) {
  const std::uint32_t v = w.value;
  // Setting both bits of a pair is unpredictable on ARMv6-M: refused
  // before either half acts.
  auto both = [&](std::uint32_t set, std::uint32_t clr, const char* name) {
    if ((v & set) == 0 || (v & clr) == 0) return false;
    fault("write of " + hex8(v) + " to ICSR sets both " + name + "SET and " + name + "CLR", kIcsr);
    return true;
  };
  // The first bad pair ends the write, so one write records at most one of these faults, and the
  // host is not notified because the model is untouched.
  if (both(kIcsrPendSvSet, kIcsrPendSvClr, "PENDSV") || both(kIcsrPendStSet, kIcsrPendStClr, "PENDST")) return;
  // No pair has both bits set by now, so the order of these steps does not matter. NMI has a set
  // bit but no clear bit here.
  if ((v & kIcsrPendSvSet) != 0) model_->setPending(kExcPendSv);
  if ((v & kIcsrPendSvClr) != 0) model_->clearPending(kExcPendSv);
  if ((v & kIcsrPendStSet) != 0) model_->setPending(kExcSysTick);
  if ((v & kIcsrPendStClr) != 0) model_->clearPending(kExcSysTick);
  if ((v & kIcsrNmiPendSet) != 0) model_->setPending(kExcNmi);
  host_->exceptionStateChanged();
}

void Scb::writeAircr(RegisterWrite& w) {
  if ((w.value & 0xFFFF'0000u) != kAircrVectKey) return;  // without the key the core ignores it
  // Tested before the reset request: a write with both bits set faults and does not reset.
  if ((w.value & kAircrVectClrActive) != 0) {
    fault("AIRCR.VECTCLRACTIVE written outside Debug state, where the ARMv6-M leaves it unpredictable", kAircr);
    return;
  }
  // The request goes to the host with the time of the write. Nothing in the model changes here, so
  // there is no exceptionStateChanged().
  if ((w.value & kAircrSysResetReq) != 0) host_->resetRequested(w.t);
}

void Scb::writeScr(RegisterWrite& w) {
  model_->setScr(w.merged);
  host_->exceptionStateChanged();
}
void Scb::writeShpr2(RegisterWrite& w) {
  model_->setPriorityByte(kExcSvCall, static_cast<std::uint8_t>(w.merged >> kShpr2SvCallShift));
  host_->exceptionStateChanged();
}
void Scb::writeShpr3(RegisterWrite& w) {
  // The cast drops SysTick's byte, which the shift leaves above PendSV's: merged 0xC0400000
  // shifted by 16 is 0xC040, and PendSV gets 0x40.
  model_->setPriorityByte(kExcPendSv, static_cast<std::uint8_t>(w.merged >> kShpr3PendSvShift));
  model_->setPriorityByte(kExcSysTick, static_cast<std::uint8_t>(w.merged >> kShpr3SysTickShift));
  host_->exceptionStateChanged();
}

// Power-on: SCR 0, the system handlers' priorities 0, nothing of ICSR's
// pending (PendSV, SysTick, NMI).
void Scb::resetDone() {
  // External interrupts are left to the NVIC block's reset. CPUID, CCR and AIRCR have no state in
  // the model to clear.
  model_->setScr(0);
  for (const std::uint32_t n : {kExcSvCall, kExcPendSv, kExcSysTick}) model_->setPriorityByte(n, 0);
  for (const std::uint32_t n : {kExcPendSv, kExcSysTick, kExcNmi}) model_->clearPending(n);
  host_->exceptionStateChanged();
}

}  // namespace sim::emu
