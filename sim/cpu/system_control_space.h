// The Cortex-M0's NVIC and System Control Block as blocks on the bus, each
// a register table (sim/board/register_block.h): the registers through
// which the firmware reaches the exception model (exception_model.h).
// Addresses and fields: hw/armv6m/system.h.
//
//   NVIC at 0xE000E100   ISER, ICER, ISPR, ICPR (one bit an interrupt:
//                        write 1 to act, a read gives the state), IPR0..7
//                        (a priority byte an interrupt, bits [7:6] kept)
//   SCB at 0xE000ED00    CPUID (read-only), ICSR (VECTACTIVE, VECTPENDING,
//                        ISRPENDING; NMIPENDSET, PENDSV and PENDST set and
//                        clear), AIRCR (VECTKEY, SYSRESETREQ), SCR, CCR
//                        (read-only), SHPR2 (SVCall), SHPR3 (PendSV, SysTick)
//
// Both take whole words only (ARMv6-M: the System Control Space has no
// byte or halfword access): the bus refuses a narrower access, and the
// interpreter's run makes it a HardFault. A write to a read-only register,
// both the set and the clear bit of one ICSR pair at once, and
// AIRCR.VECTCLRACTIVE (defined only in Debug state) are faults too; an
// AIRCR write without the key 0x05FA is ignored, as on the core. The
// addresses the M0 leaves out (the second ISER word and up, VTOR, SHPR1,
// SHCSR, which only a debugger reaches on ARMv6-M) answer "no register
// there".
//
// The registers' state is the exception model's: the tables hold no value
// of their own but CPUID's and CCR's, and a block's reset() clears its part
// of the model (the core's reset clears the whole model).
#ifndef SIM_CPU_SYSTEM_CONTROL_SPACE_H
#define SIM_CPU_SYSTEM_CONTROL_SPACE_H

#include "sim/board/register_block.h"
#include "sim/cpu/exception_model.h"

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

class Nvic final : public RegisterBlock<Nvic> {
 public:
  Nvic(ExceptionModel* model, ScbHost* host, FaultLatch* faults);
  static constexpr std::uint32_t kWindowSize = 0x320;  // ISER .. IPR7

 private:
  static RegisterTable<Nvic> table();
  std::uint32_t enables(const RegisterRead&) const;
  std::uint32_t pendings(const RegisterRead&) const;
  std::uint32_t readPendings(const RegisterRead& r);
  std::uint32_t priorities(const RegisterRead& r) const;
  void setEnables(RegisterWrite& w);
  void clearEnables(RegisterWrite& w);
  void setPendings(RegisterWrite& w);
  void clearPendings(RegisterWrite& w);
  void setPriorities(RegisterWrite& w);
  void resetDone() override;

  ExceptionModel* model_;
  ScbHost* host_;
};

class Scb final : public RegisterBlock<Scb> {
 public:
  Scb(ExceptionModel* model, ScbHost* host, FaultLatch* faults);
  static constexpr std::uint32_t kWindowSize = 0x24;  // CPUID .. SHPR3

 private:
  static RegisterTable<Scb> table();
  std::uint32_t icsr(const RegisterRead&) const;
  std::uint32_t readIcsr(const RegisterRead& r);
  std::uint32_t aircr(const RegisterRead&) const;
  std::uint32_t scr(const RegisterRead&) const;
  std::uint32_t shpr2(const RegisterRead&) const;
  std::uint32_t shpr3(const RegisterRead&) const;
  void writeIcsr(RegisterWrite& w);
  void writeAircr(RegisterWrite& w);
  void writeScr(RegisterWrite& w);
  void writeShpr2(RegisterWrite& w);
  void writeShpr3(RegisterWrite& w);
  void resetDone() override;
  void fault(const std::string& what, std::uint32_t offset) const;

  ExceptionModel* model_;
  ScbHost* host_;
};

}  // namespace sim::emu

#endif  // SIM_CPU_SYSTEM_CONTROL_SPACE_H
