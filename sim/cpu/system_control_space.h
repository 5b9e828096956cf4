// The Cortex-M0's NVIC and System Control Block as blocks on the bus: the
// registers through which the firmware reaches the exception model
// (exception_model.h). Addresses and fields: hw/armv6m/system.h.
//
//   NVIC at 0xE000E100   ISER, ICER, ISPR, ICPR (one bit an interrupt:
//                        write 1 to act, a read gives the state), IPR0..7
//                        (a priority byte an interrupt, bits [7:6] kept)
//   SCB at 0xE000ED00    CPUID (read-only), ICSR (VECTACTIVE, VECTPENDING,
//                        ISRPENDING; NMIPENDSET, PENDSV and PENDST set and
//                        clear), AIRCR (VECTKEY, SYSRESETREQ), SCR, CCR
//                        (read-only), SHPR2 (SVCall), SHPR3 (PendSV, SysTick)
//
// The M0 takes only word accesses to them: a byte or halfword write is a
// fault (a narrow read gives its lanes of the word). A write to a read-only
// register, both the set and the clear bit of one ICSR pair at once, and
// AIRCR.VECTCLRACTIVE (defined only in Debug state) are faults too; an AIRCR
// write without the key 0x05FA is ignored, as on the core. The addresses
// the M0 leaves out (the second ISER word and up, VTOR, SHPR1, SHCSR, which
// only a debugger reaches on ARMv6-M) answer "no register there".
#ifndef SIM_CPU_SYSTEM_CONTROL_SPACE_H
#define SIM_CPU_SYSTEM_CONTROL_SPACE_H

#include "sim/cpu/exception_model.h"
#include "sim/board/peripheral.h"

namespace sim::emu {

// What the SCB needs from the core around it.
class ScbHost {
 public:
  virtual ~ScbHost() = default;
  virtual std::uint32_t currentIpsr() const = 0;  // ICSR.VECTACTIVE
  // AIRCR.SYSRESETREQ with the key, at time t.
  virtual void resetRequested(Cycles t) = 0;
  // A write changed what is pending, enabled or its priority: the core
  // looks again before its next instruction.
  virtual void exceptionStateChanged() = 0;
};

class Nvic final : public Peripheral {
 public:
  Nvic(ExceptionModel* model, ScbHost* host, FaultLatch* faults);
  bool read(std::uint32_t offset, Cycles t, Cycles* next_change, std::uint32_t& value) override;
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lane_mask, Cycles t) override;
  std::optional<std::uint32_t> peek(std::uint32_t offset, Cycles t) const override;
  // The NVIC's state lives in the exception model; the core's reset resets it.
  void reset() override {}
  static constexpr std::uint32_t kWindowSize = 0x320;  // ISER .. IPR7

 private:
  ExceptionModel* model_;
  ScbHost* host_;
  FaultLatch* faults_;
};

class Scb final : public Peripheral {
 public:
  Scb(ExceptionModel* model, ScbHost* host, FaultLatch* faults);
  bool read(std::uint32_t offset, Cycles t, Cycles* next_change, std::uint32_t& value) override;
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lane_mask, Cycles t) override;
  std::optional<std::uint32_t> peek(std::uint32_t offset, Cycles t) const override;
  void reset() override {}
  static constexpr std::uint32_t kWindowSize = 0x24;  // CPUID .. SHPR3

 private:
  std::uint32_t icsr() const;
  ExceptionModel* model_;
  ScbHost* host_;
  FaultLatch* faults_;
};

}  // namespace sim::emu

#endif  // SIM_CPU_SYSTEM_CONTROL_SPACE_H
