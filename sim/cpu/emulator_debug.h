// The emulator's debugging state (private to emulator.cpp and
// emulator_debug.cpp).
//
// Halts happen only at instruction boundaries, where either CPU engine can
// be stopped exactly: in the block hook before a block's accounting, or in
// a code hook before an instruction runs. The engine's run then returns,
// the port serves the client, and the run starts again at the PC. A restart in
// the middle of a translated block begins a new block there; the time of the
// halted instruction is kept and the first block after the restart starts
// at that time with no branch charged, so the cycle count is the one a run
// without halts gives.
//
// Cost: with no breakpoint and no watchpoint nothing but a countdown in the
// block hook. Breakpoints are code hooks on their own address only (in
// Unicorn a translated block holds the call only where the breakpoint is).
// Single steps and watchpoints use one code hook on every instruction while
// they are in use; the hooks change only while halted (Unicorn then
// translates again the blocks the change touches). A range step is answered
// in the emulator at the speed of a run: the block hook halts before a block
// that starts outside the range, and code hooks at the range's end (and the
// halfword after it, for a 32-bit instruction) catch straight-line code that
// runs out of it inside a block, so no instruction of the range costs a hook.
#ifndef SIM_CPU_EMULATOR_DEBUG_H
#define SIM_CPU_EMULATOR_DEBUG_H

#include <cstdint>
#include <vector>

#include "sim/cpu/debug_port.h"
#include "sim/cpu/emulator.h"
#include "sim/cpu/watch_set.h"

namespace sim::emu {

struct Emulator::DebugState {
  static constexpr std::uint32_t kNoAddress = 1;  // odd: never an instruction address
  static constexpr unsigned kPollBlocks = 4096;

  DebugPort* port = nullptr;
  bool wait_at_start = true;

  // The pending halt (set in a hook, served once the engine's run returned).
  bool halt_pending = false;
  DebugStop stop{};
  Cycles halt_time = 0;
  std::uint32_t halt_pc = 0;
  bool resume_pending = false;  // the next block starts at halt_time
  std::uint32_t counted_until = 0;  // the halted block's end: its demo-cycle marks are counted
  bool modified = false;        // the client wrote registers or memory while halted

  // Resuming at the halted instruction does not stop at its own breakpoint
  // or watchpoint again (the client steps over them itself, this only
  // spares clients that do not).
  std::uint32_t skip_at = kNoAddress;
  std::uint64_t skip_block = 0;  // ... in the first block after the restart only
  bool first_insn = false;

  enum class Step : std::uint8_t { None, One, Range };
  Step step = Step::None;
  std::uint32_t range_start = 0, range_end = 0;
  bool range_by_block = false;  // a range step watched by blocks (no watchpoint needs every instruction)
  unsigned poll_left = kPollBlocks;  // blocks until the port is asked again while range stepping

  BreakSet breakpoints;
  WatchSet watchpoints;

  // The CPU and RAM at the moment of a fault raised inside a hook (the rest
  // of the translated block still runs before Unicorn stops).
  bool have_fault_state = false;
  Regs fault_regs{};
  std::vector<std::uint8_t> fault_ram;
  bool ended = false;
  // A fault the firmware's HardFault handler took: the halt at its handler.
  bool entry_pending = false;
  Fault entry_fault{};
};

}  // namespace sim::emu

#endif  // SIM_CPU_EMULATOR_DEBUG_H
