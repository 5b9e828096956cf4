// The Cortex-M0's SysTick timer (ARMv6-M): CSR, RVR and CVR on the 48 MHz
// system clock, a 24-bit down counter with COUNTFLAG.
//
// The counter runs v0, v0-1, ..., 0, RVR, RVR-1, ..., 0, RVR, ... one step
// per system clock from the base time t0; COUNTFLAG rises on every step from
// 1 to 0 and clears when CSR is read or CVR written. The external reference
// clock (CSR.CLKSOURCE = 0) is not modelled: enabling the counter on it is
// a fault. CALIB is read-only: no reference clock, the 10 ms count not
// known (hw/armv6m/system.h).
//
// With TICKINT set, every 1 -> 0 step asks for the SysTick exception
// (interrupt_lines.h) at the cycle it happens; reading CSR clears COUNTFLAG,
// not the request. Steps before TICKINT was set ask for nothing.
#ifndef SIM_BOARD_SYSTICK_H
#define SIM_BOARD_SYSTICK_H

#include "sim/board/interrupt_lines.h"
#include "sim/board/peripheral.h"

namespace sim::emu {

class SysTick final : public Peripheral {
 public:
  explicit SysTick(FaultLatch* faults);

  bool read(std::uint32_t offset, Cycles t, Cycles* next_change, std::uint32_t& value) override;
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lane_mask, Cycles t) override;
  std::optional<std::uint32_t> peek(std::uint32_t offset, Cycles t) const override;
  void reset() override;

  // Where the exception requests go (none: nowhere).
  void connectInterrupt(InterruptLines* lines) { lines_ = lines; }
  // The time of the next request, kNever if none can come without a write.
  Cycles nextInterrupt() const;
  // Asks for the exception if a step with TICKINT set happened by t.
  void interruptsAt(Cycles t);

 private:
  // The first 1 -> 0 step after time a (kNever: none).
  Cycles nextZeroAfter(Cycles a) const;
  std::uint32_t csr(Cycles t) const;
  std::uint32_t valueAt(Cycles t) const;
  Cycles firstZeroAfterBase() const;  // absolute time of the next 1 -> 0 step
  bool flagAt(Cycles t) const { return flag_ || (enabled_ && firstZeroAfterBase() <= t); }
  void rebase(Cycles t);

  FaultLatch* faults_;
  bool enabled_ = false;
  bool tickint_ = false;
  bool clksource_ = false;
  std::uint32_t rvr_ = 0;
  Cycles t0_ = 0;
  std::uint32_t v0_ = 0;
  bool flag_ = false;
  InterruptLines* lines_ = nullptr;
  Cycles asked_until_ = 0;  // steps up to here have asked already
};

}  // namespace sim::emu

#endif  // SIM_BOARD_SYSTICK_H
