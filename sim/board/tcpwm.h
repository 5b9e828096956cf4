// The TCPWM block of the PSoC 4100/4200: four 16-bit counters
// (hw/psoc4/tcpwm.h), each clocked from the peripheral clock its select
// gives it (CLK_SELECT08..11, peripheral_clocks.h), with an interrupt line of
// its own (IRQ 16 + n).
//
//   TCPWM_CTRL        COUNTER_ENABLED, a bit a counter
//   TCPWM_CMD         CAPTURE, RELOAD, STOP, START a bit a counter; taken at
//                     once (reads 0)
//   TCPWM_INTR_CAUSE  a bit a counter: its INTR_MASKED is not 0
//   CNTn_CTRL         mode, up/down, one-shot, prescaler (GENERIC [10:8])
//   CNTn_STATUS       DOWN, RUNNING (read-only)
//   CNTn_COUNTER, CC, CC_BUFF, PERIOD, PERIOD_BUFF  16 bits each
//   CNTn_TR_CTRL0..2  trigger selects, edges, line-out modes
//   CNTn_INTR         TC 0, CC_MATCH 1, write 1 to clear; _SET writes 1 to
//                     set, _MASK, _MASKED (INTR AND MASK, read-only)
//
// Modelled: timer mode counting up or down, free-running or one-shot, every
// count of the prescaled clock (COUNT_SEL the constant '1', its reset
// value; '0' stops the count). Counting up, the counter steps 0, 1, ...,
// PERIOD, 0, ...: the step from PERIOD to 0 is the terminal count (TC).
// Counting down it steps PERIOD, ..., 0, PERIOD: the step from 0 is TC. The
// step onto the value CC is a CC match. A one-shot counter stops at its
// terminal count. START counts on from COUNTER as it stands, RELOAD sets it
// to 0 (up) or PERIOD (down) and starts, STOP holds it, CAPTURE copies CC to
// CC_BUFF and COUNTER to CC and raises CC_MATCH. The exact step on which
// the hardware raises TC and CC_MATCH is unverified (the register map gives
// the fields only); this model's is the one above, so a period of PERIOD + 1
// clocks from one TC to the next.
//
// Faults, each naming the register: the other modes (capture, quadrature,
// PWM), the up/down modes, a count or a trigger input other than the two
// constants, a running counter without a clock.
//
// Time is lazy: a counter is a base time, a base value and a step period;
// an access brings it up to its time. nextLineChange() is when the next
// masked interrupt could rise, for a CPU that sleeps until then.
#ifndef SIM_BOARD_TCPWM_H
#define SIM_BOARD_TCPWM_H

#include <array>

#include "hw/psoc4/tcpwm.h"
#include "sim/board/peripheral_clocks.h"
#include "sim/board/register_block.h"

namespace sim::emu {

struct TcpwmCounterState {
  bool running = false;
  Cycles base_t = 0;         // time of the base value
  std::uint32_t base_v = 0;  // COUNTER at base_t
  // A count's length in 1/32 CPU cycles (0: no clock): count k after the
  // base comes at base_t + floor(k x step / 32), whole cycles for an
  // integer divider, the fractional divider's grid otherwise.
  std::uint64_t step = 0;
  Cycles evaluated = 0;      // events up to here are in INTR
};

struct TcpwmState {
  std::array<TcpwmCounterState, psoc4::kTcpwmCounterCount> cnt{};
  std::array<bool, psoc4::kTcpwmCounterCount> line{};
};

class Tcpwm final : public RegisterBlock<Tcpwm, TcpwmState>, public PeripheralClocks::Listener, public TimedBlock {
 public:
  // Interrupt lines as they change (IRQ 16 + n), at the time of the access
  // that changed them; may be null.
  class Lines {
   public:
    virtual ~Lines() = default;
    virtual void tcpwmLine(std::uint32_t counter, bool high, Cycles t) = 0;
  };

  Tcpwm(FaultLatch* faults, const PeripheralClocks* clocks, Lines* lines = nullptr,
        std::uint32_t base = psoc4::kTcpwmBase)
      : RegisterBlock(base, "TCPWM", table(), faults), clocks_(clocks), lines_(lines) {}

  // Brings every counter's interrupt bits up to t (lines follow).
  void advance(Cycles t);
  // The earliest time after the last advance at which a masked interrupt
  // could rise; kNever if none can.
  Cycles nextLineChange() const;
  // TimedBlock: the counters and their lines.
  void advanceTo(Cycles t) override { advance(t); }
  Cycles nextChange() const override { return nextLineChange(); }
  bool line(std::uint32_t counter) const;

  void clocksChanged(Cycles t) override;

  // COUNTER of a counter at t (what a read would give).
  std::uint32_t counterAt(std::uint32_t n, Cycles t) const;

 private:
  static RegisterTable<Tcpwm> table();

  std::uint32_t ctrlOf(std::uint32_t n) const;
  bool countsUp(std::uint32_t n) const;
  // Counts of counter n in (base_t, t].
  std::uint64_t countsBy(std::uint32_t n, Cycles t) const;
  // TC and CC_MATCH steps of counter n among its counts (from, to].
  std::uint32_t eventsBetween(std::uint32_t n, std::uint64_t from, std::uint64_t to) const;
  Cycles nextEventOf(std::uint32_t n) const;
  std::uint64_t countsToTc(std::uint32_t n) const;
  void evaluate(std::uint32_t n, Cycles t);
  void rebase(std::uint32_t n, Cycles t, std::uint32_t value);
  void start(std::uint32_t n, Cycles t);
  void updateLine(std::uint32_t n, Cycles t);
  bool checkCounter(std::uint32_t n);

  std::uint32_t cause(const RegisterRead& r) const;
  void writeCtrl(RegisterWrite& w);
  void writeCmd(RegisterWrite& w);
  void writeCntCtrl(RegisterWrite& w);
  std::uint32_t status(const RegisterRead& r) const;
  std::uint32_t counterPeek(const RegisterRead& r) const;
  void writeCounter(RegisterWrite& w);
  void writeCompare(RegisterWrite& w);  // CC, PERIOD, TR_CTRL0: rebase first
  std::uint32_t intrRead(const RegisterRead& r);
  std::uint32_t intrPeek(const RegisterRead& r) const;
  void writeIntr(RegisterWrite& w);
  void writeIntrSet(RegisterWrite& w);
  void writeIntrMask(RegisterWrite& w);
  std::uint32_t maskedPeek(const RegisterRead& r) const;
  std::uint32_t maskedRead(const RegisterRead& r);

  const PeripheralClocks* clocks_;
  Lines* lines_;
};

}  // namespace sim::emu

#endif  // SIM_BOARD_TCPWM_H
