// What a debugger attached to the emulator sees of a run: why the CPU
// halted, and how it is to go on. The emulator calls the port from its own
// thread; the port answers while the CPU stands still (sim/gdb's server).
#ifndef SIM_CPU_DEBUG_PORT_H
#define SIM_CPU_DEBUG_PORT_H

#include <cstdint>

#include "sim/cpu/emulator.h"

namespace sim::emu {

struct DebugStop {
  enum class Kind : std::uint8_t {
    Start,       // at the reset handler's first instruction, before it runs
    Interrupt,   // the port asked (a client's interrupt, a client attaching)
    Breakpoint,  // before the instruction at a breakpoint
    Step,        // a step or range step ended
    Watch,       // before an instruction accessing a watched address
    Fault,       // on the instruction that faulted; the run cannot go on
    FaultEntry,  // at the first instruction of the firmware's own HardFault
                 // handler, which takes the fault (the frame stacked, LR an
                 // EXC_RETURN): the run goes on from there
  };
  Kind kind = Kind::Start;
  std::uint32_t pc = 0;
  bool hardware = false;                // Breakpoint: set as a hardware one
  WatchKind watch = WatchKind::Write;   // Watch
  std::uint32_t data_address = 0;       // Watch: first watched byte accessed
  const Fault* fault = nullptr;         // Fault
};

struct DebugResume {
  enum class Kind : std::uint8_t {
    Continue,
    Step,       // one instruction
    RangeStep,  // until the PC leaves [range_start, range_end)
    Detach,     // breakpoints and watchpoints dropped, run on
    Kill,       // end the run here
    Reset,      // end the run here; the caller powers the board on again
  };
  Kind kind = Kind::Continue;
  std::uint32_t range_start = 0, range_end = 0;
};

class DebugPort {
 public:
  // Asked every few thousand blocks while the CPU runs: true halts it at the
  // next block (DebugStop::Interrupt).
  virtual bool attention() = 0;
  // The CPU is halted; returns when it is to go on.
  virtual DebugResume halted(Emulator& emu, const DebugStop& stop) = 0;
  // The run ended (after the last halted() returned).
  virtual void ended(const RunResult& result) = 0;

 protected:
  ~DebugPort() = default;
};

}  // namespace sim::emu

#endif  // SIM_CPU_DEBUG_PORT_H
