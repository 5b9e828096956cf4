// The ARMv6-M exception model of the Cortex-M0: what is pending and
// active, the priorities, and the two transitions that change the core's
// state outside the instruction stream, exception entry and exception
// return, with tail-chaining, escalation to HardFault and lockup. From the
// ARMv6-M Architecture Reference Manual's pseudo-code (PushStack,
// ExceptionTaken, ExceptionReturn, PopStack, ExecutionPriority) and the
// facts in hw/armv6m/system.h.
//
// The model reaches the core through ExceptionCore, a narrow view of its
// registers and of memory for the frame and the vector; whichever engine
// runs the instructions implements it. The run loop asks, at every
// instruction boundary where something may have changed, whether an
// exception should be taken (takeable()), and tells the model about the
// synchronous ones (a fault, SVC) and about EXC_RETURN reaching the PC.
//
// Not modelled: NMI from the SROM system call (only ICSR.NMIPENDSET), the
// debug-only fields (ICSR.ISRPREEMPT, AIRCR.VECTCLRACTIVE), the deep-sleep
// distinction of SCR.SLEEPDEEP (both sleeps wake the same way here), and the
// M0's abandoning of a multi-cycle instruction for a late interrupt (an
// interrupt is taken at the next instruction boundary).
#ifndef SIM_CPU_EXCEPTION_MODEL_H
#define SIM_CPU_EXCEPTION_MODEL_H

#include <cstdint>
#include <string>

#include "hw/armv6m/system.h"

namespace sim::emu {

// The core as exception entry and return see it.
class ExceptionCore {
 public:
  virtual ~ExceptionCore() = default;
  // r0..r12, 14 (LR) and 15 (PC: the address of the next instruction; a
  // write is a branch there, bit 0 ignored).
  virtual std::uint32_t reg(unsigned n) const = 0;
  virtual void setReg(unsigned n, std::uint32_t value) = 0;
  virtual std::uint32_t apsr() const = 0;  // N Z C V in [31:28]
  virtual void setApsr(std::uint32_t value) = 0;
  virtual bool thumb() const = 0;  // EPSR.T
  virtual void setThumb(bool t) = 0;
  virtual std::uint32_t ipsr() const = 0;
  // Handler mode with IPSR != 0, Thread mode with 0; the SP in use follows.
  virtual void setIpsr(std::uint32_t value) = 0;
  virtual std::uint32_t primask() const = 0;  // bit 0
  virtual std::uint32_t control() const = 0;  // bit 1: SPSEL
  virtual void setControl(std::uint32_t value) = 0;
  virtual std::uint32_t msp() const = 0;
  virtual std::uint32_t psp() const = 0;
  virtual void setMsp(std::uint32_t value) = 0;
  virtual void setPsp(std::uint32_t value) = 0;
  // A word of memory for the frame and the vector table; false: nothing
  // there that the core could read or write (a bus fault).
  virtual bool readWord(std::uint32_t address, std::uint32_t* value) = 0;
  virtual bool writeWord(std::uint32_t address, std::uint32_t value) = 0;
};

// The exception's name as a debugger and the fault messages give it.
std::string exceptionName(std::uint32_t number);

class ExceptionModel {
 public:
  ExceptionModel() { reset(); }

  // Power-on state: nothing pending, active or enabled, every priority 0.
  void reset();

  // ---- State ----------------------------------------------------------------------
  bool pending(std::uint32_t n) const { return n < armv6m::kExceptionCount && ((pending_ >> n) & 1u) != 0; }
  bool active(std::uint32_t n) const { return n < armv6m::kExceptionCount && ((active_ >> n) & 1u) != 0; }
  void setPending(std::uint32_t n);
  void clearPending(std::uint32_t n);
  // An interrupt's enable (NVIC_ISER/ICER); the system exceptions are always enabled.
  bool enabled(std::uint32_t n) const;
  void setIrqEnabled(std::uint32_t irq, bool on);
  std::uint32_t irqEnables() const { return irq_enabled_; }
  std::uint32_t irqPendings() const { return static_cast<std::uint32_t>(pending_ >> armv6m::kExcIrq0); }
  std::uint32_t irqActives() const { return static_cast<std::uint32_t>(active_ >> armv6m::kExcIrq0); }
  std::uint64_t pendingSet() const { return pending_; }
  std::uint64_t activeSet() const { return active_; }
  unsigned activeCount() const;

  // The priority byte of a configurable exception as the registers hold it
  // (bits [7:6] kept); fixed ones give -3, -2, -1.
  int priority(std::uint32_t n) const;
  std::uint8_t priorityByte(std::uint32_t n) const;
  void setPriorityByte(std::uint32_t n, std::uint8_t value);

  // Interrupt request lines as the board's blocks drive them: a line high
  // makes its interrupt pending, and keeps it pending again after its
  // handler returns while the line stays high (a level-sensitive input).
  void setLine(std::uint32_t irq, bool high);
  std::uint32_t lines() const { return lines_; }

  // The priority the core runs at (ExecutionPriority): the highest of the
  // active exceptions', 0 with PRIMASK set, 4 (below every level) in
  // Thread mode with nothing active.
  int executionPriority(std::uint32_t primask) const;
  // The pending, enabled exception taken next (highest priority, then the
  // lowest number), 0 if none.
  std::uint32_t highestPending() const;
  // The exception the core takes now at this priority, 0 if none.
  std::uint32_t takeable(std::uint32_t primask) const;
  // What WFI waits for: an exception that would be taken with PRIMASK clear.
  bool wakesWfi() const { return takeable(0) != 0; }

  // ---- Sleep and events -------------------------------------------------------------
  std::uint32_t scr() const { return scr_; }
  void setScr(std::uint32_t v) { scr_ = v & armv6m::kScrMask; }
  bool eventRegister() const { return event_; }
  void setEvent() { event_ = true; }
  // WFE's test: clears the event register and says whether it was set.
  bool consumeEvent() {
    const bool e = event_;
    event_ = false;
    return e;
  }

  // ---- Transitions ------------------------------------------------------------------
  struct Outcome {
    enum class Kind : std::uint8_t {
      Entered,      // a handler's first instruction is next (number)
      Returned,     // back where the exception was taken, frame unstacked
      TailChained,  // a pending exception entered instead of returning (number)
      Lockup,       // the core stops: a fault it cannot take (why)
      Bad,          // an EXC_RETURN the architecture leaves unpredictable, taken as HardFault (why)
    };
    Kind kind = Kind::Entered;
    std::uint32_t number = 0;     // the exception entered
    std::uint32_t handler = 0;    // its vector, bit 0 as the table holds it
    bool escalated = false;       // a fault or SVC that became a HardFault
    std::uint32_t frame = 0;      // where the frame is
    std::string why;              // Lockup and Bad: one line
  };

  // The vector table the core reads: CPUSS_CONFIG.VECS_IN_RAM picks the one
  // the start-up builds at the start of SRAM, else the bootloader's at 0.
  void setVectorTable(std::uint32_t base) { vector_table_ = base; }
  std::uint32_t vectorTable() const { return vector_table_; }

  // Takes exception n now: stacks the frame of the context at the core's
  // PC (the return address: the next instruction for an interrupt or SVC,
  // the faulting one for a fault, as the caller leaves the PC) and enters
  // the handler.
  Outcome enter(ExceptionCore& core, std::uint32_t n);
  // A synchronous exception raised by the instruction at the core's PC
  // (the return address): SVC, or a fault (HardFault). One that cannot be
  // taken at the current priority escalates to HardFault; HardFault itself
  // in HardFault or NMI is lockup.
  Outcome raise(ExceptionCore& core, std::uint32_t n, std::uint32_t primask);
  // EXC_RETURN was written to the PC in Handler mode.
  Outcome exceptionReturn(ExceptionCore& core, std::uint32_t exc_return);

 private:
  // Entry after the frame is in place (tail-chaining reuses the frame).
  Outcome take(ExceptionCore& core, std::uint32_t n, std::uint32_t frame, bool escalated);
  Outcome lockup(std::string why) const;

  std::uint64_t pending_ = 0;
  std::uint64_t active_ = 0;
  std::uint32_t irq_enabled_ = 0;
  std::uint32_t lines_ = 0;
  std::uint8_t prio_[armv6m::kExceptionCount] = {};  // the priority bytes, bits [7:6]
  std::uint32_t scr_ = 0;
  bool event_ = false;
  std::uint32_t vector_table_ = 0;
};

}  // namespace sim::emu

#endif  // SIM_CPU_EXCEPTION_MODEL_H
