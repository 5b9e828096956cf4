// Exceptions on the interpreter: where the emulator's time, the board's
// interrupt requests and the core's exception model (core_exceptions.h)
// meet.
//
// An asynchronous exception (SysTick, PendSV, an NVIC line, NMI) is taken
// at the first instruction boundary at or after the cycle it becomes
// takeable: the engine asks at every boundary of a block while the block
// hook says something is pending and enabled, or while the board's next
// interrupt request falls inside the block. The interrupted block's cycles
// after that boundary are not spent; entry costs the Cortex-M0's 16 cycles
// (hw/armv6m/system.h) from the boundary, plus the flash wait state's cycle
// when the handler is in flash (the rule a taken branch into flash follows).
// A return costs the instruction that wrote EXC_RETURN and then the return's
// 16 cycles, a tail-chain 6 (both unverified, beside their facts).
#include "sim/cpu/emulator.h"

#include <algorithm>

#include "sim/cpu/emulator_debug.h"

#include "hw/armv6m/system.h"
#include "hw/psoc4/memory_map.h"
#include "sim/common/hex.h"

namespace sim::emu {
namespace {

using namespace armv6m;
using Kind = ExceptionModel::Outcome::Kind;

constexpr std::uint16_t kBranchToItself = 0xE7FE;  // b .

bool inFlashSpace(std::uint32_t a) { return a < psoc4::kFlashBase + psoc4::kFlashSize; }

}  // namespace

void Emulator::excRefresh() {
  exc_->clearChanged();
  next_irq_ = board_.nextInterruptEvent();
  exc_watch_ = exc_->watching() || exc_->resetPending();
  if (exc_watch_ || next_irq_ < now_) cpu_->setAttention(true);
}

// The block just entered may hold the boundary where an exception is
// taken: the engine asks at each of its instructions.
void Emulator::excBlock() { cpu_->setAttention(true); }

bool Emulator::cpuAttention(std::uint32_t pc) {
  if (exc_ == nullptr) return false;
  const Cycles t = accessTime(pc);
  if (t >= next_irq_) {
    board_.interruptsAt(t);
    if (board_.fault()) {
      checkBoardFault(pc);
      return false;
    }
  }
  if (exc_->resetPending()) {
    // SYSRESETREQ: the run goes on from the reset (excResume).
    cpu_->stop();
    return false;
  }
  excRefresh();
  if (const std::uint32_t n = exc_->takeable(); n != 0) return excTake(n, pc, t);
  // Nothing to look for before the next block.
  if (!exc_watch_ && next_irq_ >= now_) cpu_->setAttention(false);
  return false;
}

bool Emulator::excUnhandled(std::uint32_t n) const {
  // The bootloader's table: its handlers are not part of the image.
  if (!board_.vectorsInRam()) return true;
  const std::uint32_t handler = ramWord(psoc4::kRamVectorTable + 4 * n);
  if (handler == options_.poison) return true;
  std::uint16_t first = 0;
  if (!cpu_->read(handler & ~1u, &first, 2)) return false;  // entry faults at the fetch: the model says so
  return first == kBranchToItself;
}

bool Emulator::excTake(std::uint32_t n, std::uint32_t at, Cycles t) {
  if (excUnhandled(n)) {
    fail(FaultKind::Exception, exceptionName(n) + " taken" + exceptionContext(n), at, std::nullopt);
    return false;
  }
  exc_->model().setVectorTable(board_.vectorsInRam() ? psoc4::kRamVectorTable : 0);
  exc_->setReg(15, at);
  return excEntered(exc_->model().enter(*exc_, n), t, at);
}

bool Emulator::excFault(std::uint32_t n, FaultKind kind, const std::string& message, std::uint32_t at, Cycles t,
                        std::uint32_t return_pc) {
  ExceptionModel& m = exc_->model();
  const int exec = m.executionPriority(exc_->primask());
  const bool taken_as_is = n != kExcHardFault && m.priority(n) < exec;
  const std::uint32_t target = taken_as_is ? n : kExcHardFault;
  if (target == kExcHardFault && exec <= kPriorityHardFault) {
    fail(FaultKind::Lockup,
         "lockup: " + message + " in " + exceptionName(exc_->ipsr()) + ", where the core cannot take a HardFault", at,
         std::nullopt);
    return true;
  }
  if (excUnhandled(target)) {
    if (target == n) return false;  // the caller's message, as without exceptions
    fail(kind,
         message + "; " + exceptionName(n) + " cannot be taken at the current priority, so it is a HardFault" +
             exceptionContext(kExcHardFault),
         at, std::nullopt);
    return true;
  }
  m.setVectorTable(board_.vectorsInRam() ? psoc4::kRamVectorTable : 0);
  exc_->setReg(15, return_pc);
  const ExceptionModel::Outcome o = m.raise(*exc_, n, exc_->primask());
  if (o.kind == Kind::Lockup) {
    fail(FaultKind::Lockup, "lockup: " + message + "; " + o.why, at, std::nullopt);
    return true;
  }
  const bool entered = excEntered(o, t, return_pc);
  if (entered && dbg_ != nullptr && o.number == kExcHardFault) {
    // The debugger stops at the handler's first instruction with the fault's signal.
    dbg_->entry_fault = Fault{kind, message + ", taken by the firmware's HardFault handler", at, std::nullopt};
    dbg_->entry_pending = true;
    debug_countdown_ = 1;
  }
  return entered || fault_.has_value();
}

bool Emulator::excEntered(const ExceptionModel::Outcome& o, Cycles t, std::uint32_t from) {
  if (o.kind == Kind::Lockup) {
    fail(FaultKind::Lockup, "lockup: " + o.why, from, std::nullopt);
    return false;
  }
  ++counters_.exceptions;
  const std::uint32_t handler = o.handler & ~1u;
  const Cycles cost = o.kind == Kind::TailChained ? kTailChainCycles : kEntryCycles;
  now_ = t + cost + (wait_state_ && inFlashSpace(handler) ? kFlashWaitCycles : 0);
  if ((o.handler & 1u) == 0) {
    // The entry took EPSR.T from the vector's bit 0: the handler's first
    // instruction faults (INVSTATE), a HardFault at the handler's address
    // with T clear in the frame; in HardFault itself that is lockup.
    const std::string why = "the vector of " + exceptionName(o.number) + " is " + hex8(o.handler) +
                            ", with bit 0 clear: its handler would run in ARM state, which the Cortex-M0 does not have";
    if (!excFault(kExcHardFault, FaultKind::ArmState, why, handler, now_, handler)) {
      fail(FaultKind::ArmState, why + exceptionContext(kExcHardFault), from, std::nullopt);
      return false;
    }
    return !fault_.has_value();
  }
  block_start_ = now_;
  cur_ = nullptr;
  prev_ = nullptr;
  poll_.valid = false;
  written_since_poll_ = ~0u;
  // The frame is stack the program used.
  const std::uint32_t sp = exc_->msp();
  if (sp < lowest_sp_) {
    lowest_sp_ = sp;
    lowest_sp_pc_ = from;
  }
  if (options_.observer != nullptr && o.kind == Kind::Entered) exc_entered_from_ = from;
  excRefresh();
  return true;
}

void Emulator::cpuExceptionReturn(std::uint32_t value) {
  if (exc_ == nullptr) return;
  // The instruction writing EXC_RETURN (BX, POP {pc}) ends its block and
  // has run: its cycles are the block's.
  const std::uint32_t at = exc_->reg(15);
  const Cycles t = now_;
  const ExceptionModel::Outcome o = exc_->model().exceptionReturn(*exc_, value);
  switch (o.kind) {
    case Kind::Returned: {
      now_ = t + kReturnCycles;
      block_start_ = now_;
      cur_ = nullptr;
      prev_ = nullptr;
      poll_.valid = false;
      written_since_poll_ = ~0u;
      excRefresh();
      // SLEEPONEXIT: back in Thread mode the core sleeps as at a WFI.
      if (exc_->ipsr() == 0 && (exc_->model().scr() & kScrSleepOnExit) != 0) excSleep(false, exc_->reg(15), now_);
      return;
    }
    case Kind::TailChained:
      if (excUnhandled(o.number)) {
        fail(FaultKind::Exception, exceptionName(o.number) + " taken (tail-chained)" + exceptionContext(o.number), at,
             std::nullopt);
        return;
      }
      excEntered(o, t, at);
      return;
    case Kind::Bad:
      if (!excFault(kExcHardFault, FaultKind::Exception, o.why, at, t, at)) {
        fail(FaultKind::Exception, o.why + exceptionContext(kExcHardFault), at, std::nullopt);
      }
      return;
    case Kind::Lockup:
    case Kind::Entered: excEntered(o, t, at); return;
  }
}

void Emulator::cpuHint(cpu::Hint hint) {
  if (exc_ == nullptr) return;
  const std::uint32_t at = exc_->reg(15) - 2;  // the hint has run: the PC is after it
  switch (hint) {
    case cpu::Hint::Sev: exc_->model().setEvent(); return;
    case cpu::Hint::Yield: return;
    case cpu::Hint::Wfi: excSleep(false, at, accessTime(at) + 1); return;
    case cpu::Hint::Wfe:
      if (exc_->model().consumeEvent()) return;
      excSleep(true, at, accessTime(at) + 1);
      return;
  }
}

// The core sleeps from t: emulated time jumps from one interrupt request
// to the next until one wakes it (WFI: an exception that would be taken
// with PRIMASK clear; WFE: one taken now, or an event), the run's time
// limit, or nothing more can come.
void Emulator::excSleep(bool wfe, std::uint32_t at, Cycles t) {
  const char* what = wfe ? "WFE" : "WFI";
  auto awake = [&] {
    if (wfe) return exc_->takeable() != 0 || exc_->model().consumeEvent();
    return exc_->model().wakesWfi();
  };
  Cycles wake = t;
  board_.interruptsAt(t);
  while (!awake()) {
    const Cycles next = board_.nextInterruptEvent();
    if (options_.outside != nullptr && next_look_ <= next) {
      // The outside looks in before anything else comes: what it hands in
      // (a button's edge) may be what wakes the core.
      if (options_.stop_at != 0 && next_look_ >= options_.stop_at) {
        wake = options_.stop_at;
        break;
      }
      wake = std::max(wake, next_look_);
      lookOutside(wake);
      board_.interruptsAt(wake);
      if (board_.fault()) {
        checkBoardFault(at);
        return;
      }
      if (stopAsked()) break;
      continue;
    }
    if (next == kNever) {
      fail(FaultKind::SleepForever,
           std::string(what) + " at " + hex8(at) + " sleeps with no interrupt that can wake it" +
               (exc_->model().highestPending() != 0 ? " (what is pending cannot be taken at this priority)" : ""),
           at, std::nullopt);
      return;
    }
    if (options_.stop_at != 0 && next >= options_.stop_at) {
      wake = options_.stop_at;
      break;
    }
    wake = std::max(wake, next);
    board_.interruptsAt(wake);
    if (board_.fault()) {
      checkBoardFault(at);
      return;
    }
  }
  if (wake > t) {
    const Cycles jump = wake - t;
    block_start_ += jump;
    now_ += jump;
    ++counters_.skips;
    counters_.skipped_cycles += jump;
  }
  excRefresh();
}

// A loop with no memory access whose registers repeat: nothing inside can
// end it, but an interrupt can, and one the outside may cause (a button the
// outside presses at its next look). Time jumps whole rounds of the loop to
// the round in which the next request or look comes (true); false: nothing
// can come.
bool Emulator::excSpinWait(std::uint32_t) {
  if (exc_->takeable() != 0) return true;
  const Cycles until = std::min(next_irq_, next_look_);  // next_look_ is kNever without a port
  if (until == kNever) return false;
  const Cycles period = block_start_ - spin_.time;
  if (period == 0 || until <= block_start_) return true;
  const Cycles jump = (until - block_start_) / period * period;
  block_start_ += jump;
  now_ += jump;
  ++counters_.skips;
  counters_.skipped_cycles += jump;
  spin_.time = block_start_;
  return true;
}

bool Emulator::excResume(const CpuRunEnd& e, std::uint32_t until, std::uint32_t* start) {
  if (fault_ || exit_) return false;
  if (exc_->resetPending()) {
    excReset(start);
    return true;
  }
  if (stopping_) return false;
  const std::uint32_t at = pc();
  if (invalid_.pending) {
    // A bus fault or a fetch from nowhere: a HardFault on the M0.
    const Fault f = invalidDescription();
    invalid_.pending = false;
    if (!excFault(kExcHardFault, f.kind, f.message, f.pc, accessTime(f.pc), f.pc)) {
      fail(f.kind, f.message, f.pc, f.address);
      return false;
    }
    *start = pc();
    return !fault_;
  }
  std::string message;
  FaultKind kind = FaultKind::Undefined;
  if (e.kind == CpuRunEnd::InvalidInstruction && cpu_->thumb()) {
    message = undefinedMessage(at);
  } else if (e.kind == CpuRunEnd::InvalidInstruction) {
    // EPSR.T clear after a BX, BLX or POP {pc} to an even address: the
    // instruction there faults (INVSTATE), a HardFault whose frame holds
    // the target as the return address and T clear.
    message = armStateMessage(at);
    kind = FaultKind::ArmState;
  } else if (e.kind == CpuRunEnd::Ok && at != until && std::binary_search(m0_missing_.begin(), m0_missing_.end(), at)) {
    message = m0UndefinedMessage(at);
  } else {
    return false;
  }
  if (!excFault(kExcHardFault, kind, message, at, accessTime(at), at)) return false;
  *start = pc();
  return !fault_;
}

// SYSRESETREQ: the core and every block as at power-on, RAM as it was;
// the bootloader hands over to the image again (its start address, its
// stack pointer left as at the first start).
void Emulator::excReset(std::uint32_t* start) {
  const Cycles t = accessTime(pc());
  now_ = block_start_ = t;
  board_.powerOnReset(t);
  exc_->reset();
  cpu::Armv6mCore& core = exc_->core();
  core.setIpsr(0);
  core.setControl(0);
  core.primask = 0;
  core.setApsr(0);
  core.thumb = true;
  for (unsigned i = 0; i < 13; ++i) core.r[i] = 0;
  core.r[14] = 0xFFFF'FFFFu;
  core.setMsp(options_.initial_sp);
  core.setPsp(0);
  cur_ = prev_ = nullptr;
  poll_.valid = false;
  spin_ = Spin{};
  written_since_poll_ = ~0u;
  wait_state_ = board_.waitState();
  ++counters_.resets;
  *start = image_.start;
  excRefresh();
}

std::string Emulator::exceptionState() const {
  if (exc_ == nullptr) return "the Unicorn engine takes no exceptions (the interpreter does: --engine interp)\n";
  const ExceptionModel& m = exc_->model();
  const std::uint32_t ipsr = exc_->ipsr();
  auto list = [&](std::uint64_t set) {
    std::string s;
    for (std::uint32_t n = 1; n < kExceptionCount; ++n) {
      if (((set >> n) & 1u) == 0) continue;
      s += (s.empty() ? "" : ", ") + exceptionName(n);
      if (n >= kExcIrq0 && !m.enabled(n)) s += " (disabled)";
      if (m.priority(n) >= 0) s += " prio " + std::to_string(m.priority(n));
    }
    return s.empty() ? std::string("none") : s;
  };
  std::string enabled;
  for (std::uint32_t irq = 0; irq < kIrqCount; ++irq) {
    if (((m.irqEnables() >> irq) & 1u) == 0) continue;
    enabled += (enabled.empty() ? "" : ", ") + std::to_string(irq) + " prio " + std::to_string(m.priority(kExcIrq0 + irq));
  }
  const int exec = m.executionPriority(exc_->primask());
  std::string o;
  o += ipsr == 0 ? "Thread mode" : "Handler mode, IPSR " + std::to_string(ipsr) + " (" + exceptionName(ipsr) + ")";
  o += ", PRIMASK " + std::to_string(exc_->primask() & 1u) + ", execution priority " +
       (exec >= static_cast<int>(kPriorityLevels) ? std::string("none (below every level)") : std::to_string(exec)) + "\n";
  o += "active: " + list(m.activeSet()) + "\n";
  o += "pending: " + list(m.pendingSet()) + "\n";
  o += "enabled interrupts: " + (enabled.empty() ? std::string("none") : enabled) + "\n";
  o += "SysTick prio " + std::to_string(m.priority(kExcSysTick)) + ", PendSV prio " +
       std::to_string(m.priority(kExcPendSv)) + ", SVCall prio " + std::to_string(m.priority(kExcSvCall)) + "\n";
  o += std::string("vector table: ") +
       (board_.vectorsInRam() ? "RAM at " + hex8(psoc4::kRamVectorTable) : std::string("the bootloader's, in flash at 0")) +
       "; SCR " + hex8(m.scr()) + ", event register " + (m.eventRegister() ? "set" : "clear") + "\n";
  return o;
}

}  // namespace sim::emu
