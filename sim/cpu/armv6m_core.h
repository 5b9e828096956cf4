// An ARMv6-M (Cortex-M0) instruction interpreter: the architectural state
// and the execution of every 16-bit Thumb instruction and the six 32-bit
// ones the profile has (BL, MSR, MRS, DSB, DMB, ISB), from the ARMv6-M
// Architecture Reference Manual's pseudo-code.
//
// The core owns the state and nothing else: flash, RAM and the supervisory
// flash are byte arrays it reads and writes directly (a RAM store costs what
// any other instruction costs), every other address goes to a CoreBus,
// which answers for the peripheral windows and says "nothing there" for
// the rest. It counts no time: the cycle table (cortex_m0_cycles.h) is
// applied by whoever runs it, per instruction or per block.
//
// The core reports instead of acting on everything an M0 would turn into an
// exception or a state change outside the instruction stream: an undefined
// encoding, SVC, BKPT, an unaligned access, a bus fault, a branch with bit 0
// clear (an attempt to enter ARM state), a hint (WFI, WFE, SEV, YIELD), and
// a PC write of an EXC_RETURN value in handler mode (BX or POP {pc} to
// 0xFxxx_xxxx). Each leaves the state as it was before the instruction (the
// PC at the instruction; an LDM or POP that faults part-way has loaded the
// registers before the fault, its base and SP unchanged, as Unicorn leaves
// them), except the hint, SVC and the exception return,
// which complete the instruction with the PC after it (for the return: all
// but the PC write, whose value is excReturnValue(); POP has loaded its
// registers and moved SP).
#ifndef SIM_CPU_ARMV6M_CORE_H
#define SIM_CPU_ARMV6M_CORE_H

#include <cstddef>
#include <cstdint>

namespace sim::emu::cpu {

// What lies beyond flash and RAM, for the core's loads and stores.
class CoreBus {
 public:
  virtual ~CoreBus() = default;
  // false: nothing answers there (a bus fault). size is 1, 2 or 4, the
  // address aligned to it; pc is the instruction making the access.
  virtual bool busRead(std::uint32_t address, unsigned size, std::uint32_t pc, std::uint32_t* value) = 0;
  virtual bool busWrite(std::uint32_t address, unsigned size, std::uint32_t pc, std::uint32_t value) = 0;
  // Whether anything answers at address (for an unaligned access, which
  // faults as unaligned there and as a bus fault elsewhere).
  virtual bool busMaps(std::uint32_t address) const = 0;
};

enum class CoreEvent : std::uint8_t {
  None,          // the instructions ran; a branch may have ended the run
  Undefined,     // an encoding ARMv6-M does not have (incl. CBZ, CBNZ, IT)
  Svc,           // completed: PC after it
  Bkpt,          // PC at it
  Unaligned,     // PC at the load or store
  BusFault,      // PC at the instruction; faultAddress() and the kind below
  FetchFault,    // an instruction fetch where nothing executable is; PC there
  InvalidState,  // EPSR.T clear at the next fetch: PC at the target
  Hint,          // WFI, WFE, SEV or YIELD completed: hint() says which
  ExcReturn,     // BX or POP {pc} of an EXC_RETURN value in handler mode
  Attention,     // attention was set: stopped at the boundary before pc
  Aborted,       // the bus asked to stop during an access (abortAccess): the
                 // instruction did not complete; PC at it
};

enum class Hint : std::uint8_t { Yield = 1, Wfe = 2, Wfi = 3, Sev = 4 };

// Special registers as MRS and MSR number them (SYSm).
inline constexpr unsigned kSysApsr = 0, kSysIpsr = 5, kSysEpsr = 6, kSysXpsr = 3, kSysMsp = 8, kSysPsp = 9,
                          kSysPrimask = 16, kSysControl = 20;

class Armv6mCore {
 public:
  struct Memory {
    const std::uint8_t* flash = nullptr;  // at 0
    std::uint32_t flash_size = 0;
    std::uint8_t* ram = nullptr;
    std::uint32_t ram_base = 0, ram_size = 0;
    const std::uint8_t* rom = nullptr;  // read-only, not executable (supervisory flash)
    std::uint32_t rom_base = 0, rom_size = 0;
  };
  Armv6mCore(const Memory& memory, CoreBus* bus) : mem_(memory), bus_(bus) {}

  // r0..r12, 13 the SP in use, 14 LR, 15 the address of the next instruction.
  std::uint32_t r[16] = {};

  // ---- Program status -----------------------------------------------------------
  std::uint32_t apsr() const {
    return ((n_ >> 31) << 31) | (static_cast<std::uint32_t>(z_ == 0) << 30) | (c_ << 29) | (v_ << 28);
  }
  void setApsr(std::uint32_t v) {  // N Z C V from bits 31..28
    n_ = v & 0x8000'0000u;
    z_ = (v & 0x4000'0000u) != 0 ? 0u : 1u;
    c_ = (v >> 29) & 1u;
    v_ = (v >> 28) & 1u;
  }
  // xPSR as the debugger and MRS XPSR see it: APSR, IPSR and the T bit.
  std::uint32_t xpsr() const { return apsr() | ipsr | (thumb ? 1u << 24 : 0u); }
  bool thumb = true;            // EPSR.T
  std::uint32_t ipsr = 0;       // exception number, 0 in thread mode
  std::uint32_t primask = 0;    // bit 0
  std::uint32_t control = 0;    // bit 1 SPSEL (the M0 has no nPRIV)
  // The stack pointer not in use (r[13] is the one in use): the process
  // stack while CONTROL.SPSEL is 0 or in handler mode, else the main one.
  std::uint32_t other_sp = 0;
  std::uint32_t msp() const { return usingPsp() ? other_sp : r[13]; }
  std::uint32_t psp() const { return usingPsp() ? r[13] : other_sp; }
  void setMsp(std::uint32_t v) { (usingPsp() ? other_sp : r[13]) = v & ~3u; }
  void setPsp(std::uint32_t v) { (usingPsp() ? r[13] : other_sp) = v & ~3u; }
  bool usingPsp() const { return ipsr == 0 && (control & 2u) != 0; }
  // Changes CONTROL or IPSR keeping r[13] the SP they select.
  void setControl(std::uint32_t v);
  void setIpsr(std::uint32_t v);

  // ---- Running ----------------------------------------------------------------
  // Runs from r[15] until the instruction at last has run, an instruction
  // wrote the PC (a branch: it ends the run whatever last is), or an event.
  // With attention set, every instruction boundary after the first stops
  // the run there (Attention); the caller looks at what needs it and calls
  // run again, which runs that instruction.
  CoreEvent run(std::uint32_t last);
  CoreEvent step() { return run(r[15]); }
  bool attention = false;
  // From inside a CoreBus call: the access is the instruction's last act,
  // which ends there without writing its results (run returns Aborted).
  void abortAccess() { abort_ = true; }
  // Whether the last run ended with an instruction that wrote the PC.
  bool branched() const { return branched_; }

  // ---- What an event left ---------------------------------------------------------
  std::uint32_t faultAddress() const { return fault_address_; }
  bool faultWrite() const { return fault_write_; }
  bool faultReadOnly() const { return fault_read_only_; }  // flash or ROM written, or not executable
  std::uint32_t faultValue() const { return fault_value_; }
  Hint hint() const { return hint_; }
  std::uint32_t excReturnValue() const { return exc_return_; }
  // BX, BLX or POP {pc} whose target had bit 0 clear: where it was (the
  // InvalidState event comes at the next fetch).
  std::uint32_t invalidStateFrom() const { return invalid_from_; }

  // Plain memory access for debuggers and tools (flash, RAM, ROM only).
  bool peek(std::uint32_t address, void* out, std::size_t n) const;
  bool poke(std::uint32_t address, const void* data, std::size_t n);  // RAM only
  // Whether address holds executable memory (flash or RAM); `known` set if
  // anything is there at all.
  bool executable(std::uint32_t address, bool* known) const;

 private:
  CoreEvent load(std::uint32_t a, unsigned size, std::uint32_t* v);
  CoreEvent store(std::uint32_t a, unsigned size, std::uint32_t v);
  CoreEvent busFault(std::uint32_t a, bool write, bool read_only, std::uint32_t value);
  CoreEvent exec32(std::uint16_t hw1, std::uint16_t hw2);
  CoreEvent execMisc(std::uint16_t hw);
  CoreEvent bxWritePc(std::uint32_t target, bool may_return);
  void setNZ(std::uint32_t v) {
    n_ = v;
    z_ = v;
  }
  std::uint32_t addWithCarry(std::uint32_t x, std::uint32_t y, std::uint32_t carry_in);
  std::uint32_t readSpecial(unsigned sysm) const;
  void writeSpecial(unsigned sysm, std::uint32_t v);

  Memory mem_;
  CoreBus* bus_;
  // Flags: N is bit 31 of n_, Z is z_ == 0, C and V are 0 or 1.
  std::uint32_t n_ = 0, z_ = 1, c_ = 0, v_ = 0;
  std::uint32_t pc_ = 0;  // the instruction being run
  bool branched_ = false;
  bool abort_ = false;
  std::uint32_t fault_address_ = 0, fault_value_ = 0;
  bool fault_write_ = false, fault_read_only_ = false;
  Hint hint_ = Hint::Yield;
  std::uint32_t exc_return_ = 0;
  std::uint32_t invalid_from_ = 0;
};

}  // namespace sim::emu::cpu

#endif  // SIM_CPU_ARMV6M_CORE_H
