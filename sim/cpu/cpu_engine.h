// The CPU of the board emulator behind one interface, with two engines:
//
//   Interp   the ARMv6-M interpreter (armv6m_core.h), the default: exact
//            at every instruction boundary, a peripheral access one call, a
//            RAM store the cost of any instruction, exceptions taken;
//   Unicorn  the Unicorn library (QEMU's translator) in its Cortex-M0
//            model, the reference the interpreter is checked against in
//            lockstep (tests/cpu/lockstep_test.cpp).
//
// Whoever runs the engine (the emulator, emulator.h) is its CpuClient and
// hears, in this order for every piece of straight-line code:
//   cpuBlock     before a block runs: the straight-line code from its
//                address up to the next instruction that can change the PC
//                or the processor state, as Unicorn's translator cuts it
//                (a branch, SVC, BKPT, an undefined encoding, CPS, MSR, ISB,
//                WFI, WFE, YIELD; the end of a 1 KB page; an exit address);
//   cpuCode      before each instruction while every instruction is hooked
//                (debugger steps and watchpoints), cpuBreak before one at a
//                breakpoint;
//   cpuRead/cpuWrite  each load and store in a peripheral window;
//   cpuInvalid   a load, store or fetch where nothing is (the run ends);
//   cpuTrap      an exception the instruction raises (the run ends unless
//                the client moved the PC on and did not stop);
//   cpuHint      WFI, WFE, SEV, YIELD (interpreter only; Unicorn halts);
//   cpuAttention at an instruction boundary, while the client asked for it
//                with setAttention (interpreter only): the hook for taking
//                a pending exception where it becomes pending;
//   cpuExceptionReturn  BX or POP {pc} of an EXC_RETURN value in handler
//                mode (interpreter only).
// stop() from inside a callback ends the run: before the block from
// cpuBlock, before the instruction from cpuCode, cpuBreak and
// cpuAttention; from cpuRead and cpuWrite at the access, the instruction
// left without its results (a load does not write its register), as
// Unicorn leaves it.
//
// Registers are numbered r0..r12, 13 SP, 14 LR, 15 PC (bit 0 clear), 16
// xPSR; the special registers by their MRS/MSR numbers (kSysMsp...).
#ifndef SIM_CPU_CPU_ENGINE_H
#define SIM_CPU_CPU_ENGINE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/cpu/armv6m_core.h"
#include "sim/board/bus.h"

namespace sim::emu {

enum class EngineKind : std::uint8_t { Unicorn, Interp };

// The interpreter: exact at every instruction boundary, the engine that takes
// exceptions (an interrupt-driven program runs without naming an engine),
// and the faster of the two on the demos. Unicorn stays selectable and
// stays the interpreter's oracle in the lockstep tests.
inline constexpr EngineKind kDefaultEngine = EngineKind::Interp;

constexpr const char* engineName(EngineKind k) { return k == EngineKind::Interp ? "interp" : "unicorn"; }
constexpr std::optional<EngineKind> engineFromName(std::string_view name) {
  if (name == "interp") return EngineKind::Interp;
  if (name == "unicorn") return EngineKind::Unicorn;
  return std::nullopt;
}

// The exceptions an instruction raises, as the emulator words them.
enum class CpuTrap : std::uint8_t {
  Undefined,      // the PC at the instruction
  Svc,            // the PC after it
  PrefetchAbort,  // the PC at the target
  Unaligned,      // the PC at the load or store
  Bkpt,           // the PC at it
  InvalidState,   // a branch with bit 0 clear: the PC at the target
  Other,          // any other (number: the engine's own)
};

// The pc a client is given with an access when the engine cannot say
// which instruction made it (Unicorn inside a translated block).
inline constexpr std::uint32_t kUnknownPc = 1;

class CpuClient {
 public:
  virtual ~CpuClient() = default;
  virtual void cpuBlock(std::uint32_t address, std::uint32_t size) = 0;
  virtual void cpuCode(std::uint32_t address) = 0;
  virtual void cpuBreak(std::uint32_t address) = 0;
  virtual std::uint32_t cpuRead(std::uint32_t address, unsigned size, std::uint32_t pc) = 0;
  virtual void cpuWrite(std::uint32_t address, unsigned size, std::uint32_t value, std::uint32_t pc) = 0;
  virtual void cpuInvalid(bool write, bool fetch, bool prot, std::uint32_t address, std::uint32_t value,
                          std::uint32_t pc) = 0;
  virtual void cpuTrap(CpuTrap trap, std::uint32_t number) = 0;
  virtual void cpuHint(cpu::Hint) {}
  // true: the client moved the PC (an exception entered): a new block starts there.
  virtual bool cpuAttention(std::uint32_t) { return false; }
  virtual void cpuExceptionReturn(std::uint32_t) {}
};

// What the engine is built with: the memory and the board's windows.
struct CpuSetup {
  std::span<const std::uint8_t> flash;  // at 0
  std::uint32_t ram_base = 0, ram_size = 0;
  std::uint32_t poison = 0;  // RAM's first content, a word repeated
  std::uint32_t rom_base = 0;
  std::span<const std::uint8_t> rom;  // read-only (the supervisory flash)
  std::vector<BusWindow> windows;     // peripheral registers: cpuRead, cpuWrite
  std::uint32_t initial_sp = 0;       // r0..r12 start at 0, LR at 0xFFFF_FFFF
};

struct CpuRunEnd {
  enum Kind : std::uint8_t { Ok, InvalidInstruction, MemoryFault, Error } kind = Ok;
  std::string error;  // Error: the engine's own words
};

class CpuEngine {
 public:
  virtual ~CpuEngine() = default;
  virtual EngineKind kind() const = 0;

  virtual std::uint32_t reg(unsigned n) const = 0;
  // 15: the PC (the core runs Thumb code: bit 0 is dropped); 16: only the
  // N Z C V Q bits of xPSR.
  virtual void setReg(unsigned n, std::uint32_t value) = 0;
  // Slots r0..r14 and xPSR (in slot 15), those whose bit in mask is set.
  virtual void readRegs(std::uint32_t mask, std::uint32_t* slots) const = 0;
  virtual void writeRegs(const std::uint32_t* slots) = 0;  // all 16 slots
  virtual std::uint32_t sysReg(unsigned sysm) const = 0;
  virtual void setSysReg(unsigned sysm, std::uint32_t value) = 0;
  // EPSR.T: false after a branch to an even address.
  virtual bool thumb() const = 0;

  // Flash, RAM and the supervisory flash; writes to RAM only.
  virtual bool read(std::uint32_t address, void* out, std::size_t n) const = 0;
  virtual bool writeRam(std::uint32_t address, const void* data, std::size_t n) = 0;

  // Addresses a run stops at before running them (no cpuBlock for them),
  // the run's until address among them.
  virtual bool setExits(const std::vector<std::uint32_t>& exits) = 0;
  // Code hooks: on every instruction, or at the breakpoints only.
  virtual void setCodeHooks(bool every, const std::vector<std::uint32_t>& breakpoints) = 0;
  // cpuAttention at every instruction boundary while on (interpreter).
  virtual void setAttention(bool on) = 0;

  // Runs from start (Thumb) until stop(), until (0xFFFF_FFFF: none), an
  // exit or a fault.
  virtual CpuRunEnd run(std::uint32_t start, std::uint32_t until) = 0;
  virtual void stop() = 0;

  // The interpreter's core (nullptr for Unicorn): the state an exception
  // model reads and writes.
  virtual cpu::Armv6mCore* core() { return nullptr; }
};

// An engine of the kind asked for (cpu_engines.cpp, above both engines:
// this interface knows neither); nullptr with *error when it cannot be set up.
std::unique_ptr<CpuEngine> makeCpuEngine(EngineKind kind, const CpuSetup& setup, CpuClient* client, std::string* error);

}  // namespace sim::emu

#endif  // SIM_CPU_CPU_ENGINE_H
