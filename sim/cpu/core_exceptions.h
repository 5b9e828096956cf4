// The ARMv6-M system around the interpreter's core: the exception model,
// the NVIC and SCB blocks on the board's system page, the board's interrupt
// requests, and the core's registers as exception entry and return see
// them. The emulator (emulator.h) owns one when it runs the interpreter and
// asks it at instruction boundaries; the Unicorn engine takes no exceptions.
#ifndef SIM_CPU_CORE_EXCEPTIONS_H
#define SIM_CPU_CORE_EXCEPTIONS_H

#include "sim/board/board_model.h"
#include "sim/board/interrupt_lines.h"
#include "sim/cpu/armv6m_core.h"
#include "sim/cpu/exception_model.h"
#include "sim/cpu/system_control_space.h"

namespace sim::emu {

class CoreExceptions final : public ExceptionCore, public ScbHost, public InterruptLines {
 public:
  CoreExceptions(cpu::Armv6mCore* core, BoardModel* board, FaultLatch* faults);

  ExceptionModel& model() { return model_; }
  const ExceptionModel& model() const { return model_; }
  cpu::Armv6mCore& core() { return *core_; }

  // The exception the core takes at this boundary (0: none).
  std::uint32_t takeable() const { return model_.takeable(core_->primask); }
  // Whether anything is pending and enabled, taken now or held by PRIMASK
  // or the current priority: the run looks at every boundary while so.
  bool watching() const { return model_.highestPending() != 0; }

  // AIRCR.SYSRESETREQ was written (cleared by the reset).
  bool resetPending() const { return reset_pending_; }
  void clearReset() { reset_pending_ = false; }
  // A register write or a request changed the exception state since the
  // run last looked.
  bool changed() const { return changed_; }
  void clearChanged() { changed_ = false; }

  // ExceptionCore.
  std::uint32_t reg(unsigned n) const override { return core_->r[n]; }
  void setReg(unsigned n, std::uint32_t value) override { core_->r[n] = n == 15 ? value & ~1u : value; }
  std::uint32_t apsr() const override { return core_->apsr(); }
  void setApsr(std::uint32_t value) override { core_->setApsr(value); }
  bool thumb() const override { return core_->thumb; }
  void setThumb(bool t) override { core_->thumb = t; }
  std::uint32_t ipsr() const override { return core_->ipsr; }
  void setIpsr(std::uint32_t value) override { core_->setIpsr(value); }
  std::uint32_t primask() const override { return core_->primask; }
  std::uint32_t control() const override { return core_->control; }
  void setControl(std::uint32_t value) override { core_->setControl(value); }
  std::uint32_t msp() const override { return core_->msp(); }
  std::uint32_t psp() const override { return core_->psp(); }
  void setMsp(std::uint32_t value) override { core_->setMsp(value); }
  void setPsp(std::uint32_t value) override { core_->setPsp(value); }
  // The frame goes to RAM only (a stack anywhere else is a bus fault on the
  // M0); the vector comes from flash or RAM.
  bool readWord(std::uint32_t address, std::uint32_t* value) override;
  bool writeWord(std::uint32_t address, std::uint32_t value) override;

  // ScbHost.
  std::uint32_t currentIpsr() const override { return core_->ipsr; }
  void resetRequested(Cycles) override { reset_pending_ = changed_ = true; }
  void exceptionStateChanged() override { changed_ = true; }

  // InterruptLines.
  void setLine(std::uint32_t irq, bool high) override {
    model_.setLine(irq, high);
    changed_ = true;
  }
  void pendSysTick() override {
    model_.setPending(armv6m::kExcSysTick);
    changed_ = true;
  }

  // Power-on state of the core's system: nothing pending or active.
  void reset();

 private:
  cpu::Armv6mCore* core_;
  ExceptionModel model_;
  Nvic nvic_;
  Scb scb_;
  bool reset_pending_ = false;
  bool changed_ = false;
};

}  // namespace sim::emu

#endif  // SIM_CPU_CORE_EXCEPTIONS_H
