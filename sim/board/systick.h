// The Cortex-M0's SysTick timer (ARMv6-M): CSR, RVR and CVR on the 48 MHz
// system clock, a 24-bit down counter with COUNTFLAG.
//
// The counter runs v0, v0-1, ..., 0, RVR, RVR-1, ..., 0, RVR, ... one step
// per system clock from the base time t0; COUNTFLAG rises on every step from
// 1 to 0 and clears when CSR is read or CVR written. The external reference
// clock (CSR.CLKSOURCE = 0) is not modelled: enabling the counter on it is
// a fault. CALIB is read-only: no reference clock, the 10 ms count not
// known (hw/armv6m/system.h). Its registers lie in the System Control
// Space and take whole words only.
//
// With TICKINT set, every 1 -> 0 step asks for the SysTick exception
// (interrupt_lines.h) at the cycle it happens; reading CSR clears COUNTFLAG,
// not the request. Steps before TICKINT was set ask for nothing.
#ifndef SIM_BOARD_SYSTICK_H
#define SIM_BOARD_SYSTICK_H

#include "hw/psoc4/registers.h"
#include "sim/board/interrupt_lines.h"
#include "sim/board/register_block.h"

namespace sim::emu {

// The counter as of the base time t0: it read v0 then, COUNTFLAG was flag.
struct SysTickState {
  Cycles t0 = 0;
  std::uint32_t v0 = 0;
  bool flag = false;
  Cycles asked_until = 0;  // steps up to here have asked already
};

class SysTick final : public RegisterBlock<SysTick, SysTickState>, public TimedBlock {
 public:
  explicit SysTick(FaultLatch* faults, std::uint32_t base = psoc4::kSysTickBase);

  // Where the exception requests go (none: nowhere).
  void connectInterrupt(InterruptLines* lines) { lines_ = lines; }
  // The time of the next request, kNever if none can come without a write.
  Cycles nextInterrupt() const;
  // Asks for the exception if a step with TICKINT set happened by t.
  void interruptsAt(Cycles t);
  // Every register access first brings the requests up to its time.
  void bringUpTo(Cycles t) { interruptsAt(t); }
  // TimedBlock: the counter's exception requests.
  void advanceTo(Cycles t) override { interruptsAt(t); }
  Cycles nextChange() const override { return nextInterrupt(); }

 private:
  // The first 1 -> 0 step after time a (kNever: none).
  Cycles nextZeroAfter(Cycles a) const;
  static RegisterTable<SysTick> table();
  std::uint32_t readCsr(const RegisterRead& r);
  std::uint32_t peekCsr(const RegisterRead& r) const { return csr(r.t); }
  void writeCsr(RegisterWrite& w);
  void writeRvr(RegisterWrite& w);
  std::uint32_t readCvr(const RegisterRead& r);
  std::uint32_t peekCvr(const RegisterRead& r) const { return valueAt(r.t); }
  void writeCvr(RegisterWrite& w);

  bool enabled() const;
  std::uint32_t reload() const;
  std::uint32_t csr(Cycles t) const;
  std::uint32_t valueAt(Cycles t) const;
  Cycles firstZeroAfterBase() const;  // absolute time of the next 1 -> 0 step
  bool flagAt(Cycles t) const { return state_.flag || (enabled() && firstZeroAfterBase() <= t); }
  void rebase(Cycles t);

  const std::uint32_t* csr_;
  const std::uint32_t* rvr_;
  InterruptLines* lines_ = nullptr;
};

}  // namespace sim::emu

#endif  // SIM_BOARD_SYSTICK_H
