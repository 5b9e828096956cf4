#include "sim/cpu/system_control_space.h"

#include "sim/common/hex.h"

namespace sim::emu {
namespace {

using namespace armv6m;

constexpr std::uint32_t kIser = 0, kIcer = kNvicIcer - kNvicIser, kIspr = kNvicIspr - kNvicIser,
                        kIcpr = kNvicIcpr - kNvicIser, kIpr0 = kNvicIpr0 - kNvicIser,
                        kIprEnd = kIpr0 + 4 * kNvicIprCount;
constexpr std::uint32_t kCpuid = 0, kIcsr = kScbIcsr - kScbCpuid, kAircr = kScbAircr - kScbCpuid,
                        kScr = kScbScr - kScbCpuid, kCcr = kScbCcr - kScbCpuid, kShpr2 = kScbShpr2 - kScbCpuid,
                        kShpr3 = kScbShpr3 - kScbCpuid;
static_assert(kIprEnd == Nvic::kWindowSize);
static_assert(kShpr3 + 4 == Scb::kWindowSize);

// A pending state can change at any time (a timer wraps, a line rises):
// a poll of it is never a wait that nothing can end.
constexpr Cycles kAnyTime = 1;

bool narrow(std::uint32_t lane_mask, std::uint32_t address, FaultLatch* faults) {
  if (lane_mask == ~0u) return false;
  faults->set(FaultKind::Register,
              "byte or halfword write to " + hex8(address) + ": the Cortex-M0's system registers take word accesses only",
              address);
  return true;
}

}  // namespace

// ---- NVIC ---------------------------------------------------------------------------

Nvic::Nvic(ExceptionModel* model, ScbHost* host, FaultLatch* faults)
    : Peripheral(kNvicIser), model_(model), host_(host), faults_(faults) {}

std::optional<std::uint32_t> Nvic::peek(std::uint32_t offset, Cycles) const {
  switch (offset) {
    case kIser:
    case kIcer: return model_->irqEnables();
    case kIspr:
    case kIcpr: return model_->irqPendings();
    default: break;
  }
  if (offset >= kIpr0 && offset < kIprEnd) {
    const std::uint32_t first = kExcIrq0 + (offset - kIpr0);
    std::uint32_t v = 0;
    for (std::uint32_t k = 0; k < 4; ++k) v |= std::uint32_t{model_->priorityByte(first + k)} << (8 * k);
    return v;
  }
  return std::nullopt;
}

bool Nvic::read(std::uint32_t offset, Cycles t, Cycles* next_change, std::uint32_t& value) {
  const std::optional<std::uint32_t> v = peek(offset, t);
  if (!v) return false;
  if (offset == kIspr || offset == kIcpr) *next_change = t + kAnyTime;
  value = *v;
  return true;
}

bool Nvic::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lane_mask, Cycles) {
  if (!peek(offset, 0)) return false;
  if (narrow(lane_mask, base() + offset, faults_)) return true;
  for (std::uint32_t irq = 0; irq < kIrqCount; ++irq) {
    if (offset >= kIpr0) break;
    if (((value >> irq) & 1u) == 0) continue;
    switch (offset) {
      case kIser: model_->setIrqEnabled(irq, true); break;
      case kIcer: model_->setIrqEnabled(irq, false); break;
      case kIspr: model_->setPending(kExcIrq0 + irq); break;
      case kIcpr: model_->clearPending(kExcIrq0 + irq); break;
      default: break;
    }
  }
  if (offset >= kIpr0) {
    const std::uint32_t first = kExcIrq0 + (offset - kIpr0);
    for (std::uint32_t k = 0; k < 4; ++k) model_->setPriorityByte(first + k, static_cast<std::uint8_t>(value >> (8 * k)));
  }
  host_->exceptionStateChanged();
  return true;
}

// ---- SCB ------------------------------------------------------------------------------

Scb::Scb(ExceptionModel* model, ScbHost* host, FaultLatch* faults)
    : Peripheral(kScbCpuid), model_(model), host_(host), faults_(faults) {}

std::uint32_t Scb::icsr() const {
  std::uint32_t v = host_->currentIpsr() & kIcsrVectActiveMask;
  v |= (model_->highestPending() << kIcsrVectPendingShift) & kIcsrVectPendingMask;
  if (model_->irqPendings() != 0) v |= kIcsrIsrPending;
  if (model_->pending(kExcSysTick)) v |= kIcsrPendStSet;
  if (model_->pending(kExcPendSv)) v |= kIcsrPendSvSet;
  if (model_->pending(kExcNmi)) v |= kIcsrNmiPendSet;
  return v;
}

std::optional<std::uint32_t> Scb::peek(std::uint32_t offset, Cycles) const {
  switch (offset) {
    case kCpuid: return kCpuidCortexM0r0p0;
    case kIcsr: return icsr();
    case kAircr: return kAircrVectKeyStat;  // little-endian, no request pending
    case kScr: return model_->scr();
    case kCcr: return kCcrValue;
    case kShpr2: return std::uint32_t{model_->priorityByte(kExcSvCall)} << kShpr2SvCallShift;
    case kShpr3:
      return (std::uint32_t{model_->priorityByte(kExcPendSv)} << kShpr3PendSvShift) |
             (std::uint32_t{model_->priorityByte(kExcSysTick)} << kShpr3SysTickShift);
    default: return std::nullopt;
  }
}

bool Scb::read(std::uint32_t offset, Cycles t, Cycles* next_change, std::uint32_t& value) {
  const std::optional<std::uint32_t> v = peek(offset, t);
  if (!v) return false;
  if (offset == kIcsr) *next_change = t + kAnyTime;
  value = *v;
  return true;
}

bool Scb::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lane_mask, Cycles t) {
  if (!peek(offset, t)) return false;
  const std::uint32_t address = base() + offset;
  if (narrow(lane_mask, address, faults_)) return true;
  auto fault = [&](const std::string& what) { faults_->set(FaultKind::Register, what, address); };
  switch (offset) {
    case kCpuid: fault("write of " + hex8(value) + " to CPUID (" + hex8(address) + "), which is read-only"); return true;
    case kCcr:
      fault("write of " + hex8(value) + " to CCR (" + hex8(address) + "), which is read-only on the Cortex-M0");
      return true;
    case kIcsr: {
      auto pair = [&](std::uint32_t set, std::uint32_t clr, std::uint32_t n, const char* name) {
        if ((value & set) != 0 && (value & clr) != 0) {
          fault("write of " + hex8(value) + " to ICSR sets both " + name + "SET and " + name + "CLR");
          return;
        }
        if ((value & set) != 0) model_->setPending(n);
        if ((value & clr) != 0) model_->clearPending(n);
      };
      pair(kIcsrPendSvSet, kIcsrPendSvClr, kExcPendSv, "PENDSV");
      pair(kIcsrPendStSet, kIcsrPendStClr, kExcSysTick, "PENDST");
      if ((value & kIcsrNmiPendSet) != 0) model_->setPending(kExcNmi);
      break;
    }
    case kAircr:
      if ((value & 0xFFFF'0000u) != kAircrVectKey) return true;  // without the key the core ignores it
      if ((value & kAircrVectClrActive) != 0) {
        fault("AIRCR.VECTCLRACTIVE written outside Debug state, where the ARMv6-M leaves it unpredictable");
        return true;
      }
      if ((value & kAircrSysResetReq) != 0) host_->resetRequested(t);
      return true;
    case kScr: model_->setScr(value); break;
    case kShpr2: model_->setPriorityByte(kExcSvCall, static_cast<std::uint8_t>(value >> kShpr2SvCallShift)); break;
    case kShpr3:
      model_->setPriorityByte(kExcPendSv, static_cast<std::uint8_t>(value >> kShpr3PendSvShift));
      model_->setPriorityByte(kExcSysTick, static_cast<std::uint8_t>(value >> kShpr3SysTickShift));
      break;
    default: return false;
  }
  host_->exceptionStateChanged();
  return true;
}

}  // namespace sim::emu
