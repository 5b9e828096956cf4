// The board emulator: a firmware image on an emulated Cortex-M0 (one of
// the CPU engines of cpu/cpu_engine.h: the ARMv6-M interpreter or Unicorn)
// with the board (board_model.h): its peripheral blocks on the bus at their
// register addresses, wired to the panel.
//
// Start-up is the bootloader's hand-over: flash programmed from the image,
// RAM filled with a poison pattern, SP left at a bootloader-like value (the
// image must load its own), and a jump to the metadata's start address (or
// the application's reset vector).
//
// Exceptions (interpreter only; emulator_exceptions.cpp). The core's
// exception model (core_exceptions.h) takes SysTick, PendSV, NVIC
// interrupts, SVC and the HardFaults at the instruction boundary where they
// become takeable, through the vector table in use, with the Cortex-M0's
// entry latency; EXC_RETURN returns, tail-chains and escalates as ARMv6-M
// says. An exception whose vector leads to the image's default handler (a
// branch to itself), to the poison pattern or to the bootloader's table
// ends the run with a fault naming it, as does lockup; WFI and WFE sleep
// with time jumping to the next event that can wake them. On Unicorn no
// exception is delivered: any exception the CPU raises (undefined
// instruction, unaligned access, SVC, BKPT) ends the run with a fault naming
// it and the handler the vector table in use would have run. Either engine
// serves a semihosting BKPT 0xAB (semihosting.h) as a debugger would.
//
// Time is CPU cycles from the Cortex-M0 cycle model (cortex_m0_cycles.h), counted
// per translated block; a peripheral access inside a block happens at the
// block's start plus the cycles of the instructions before it.
//
// Busy-wait skipping. When the firmware reads the same register at the same
// instruction again, gets the same value, has made no other register access
// and no store in between, and the CPU registers are the same as at the last
// read, then the loop between the two reads is deterministic and nothing but
// the peripheral can end it. The emulator then jumps whole loop periods
// forward, to the first read at or after the register's next possible
// change (the next byte leaving the shifter, the next SysTick wrap). The
// cycle count is exactly what executing the loop would give. If nothing can
// ever change the register, the program would wait forever: a fault.
#ifndef SIM_CPU_EMULATOR_H
#define SIM_CPU_EMULATOR_H

#include <algorithm>
#include <array>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/board_model.h"
#include "sim/cpu/core_exceptions.h"
#include "sim/cpu/cpu_engine.h"
#include "sim/cpu/demo_cycle.h"
#include "sim/cpu/elf_image.h"
#include "sim/common/fault_kind.h"
#include "sim/cpu/link_stop.h"
#include "sim/cpu/semihosting.h"
#include "sim/cpu/thumb_decoder.h"
#include "sim/link/link.h"

namespace sim::emu {

class BlockObserver;  // block_observer.h
class OutsidePort;    // outside_port.h

inline constexpr std::uint32_t kBootloaderStackPointer = 0x2000'0FF0;
inline constexpr std::uint32_t kPoisonWord = 0xDEAD'BEEF;

struct EmulatorOptions {
  std::uint32_t initial_sp = kBootloaderStackPointer;
  std::uint32_t poison = kPoisonWord;
  LinkStopRule link_stop{};
  // Demo cycles by the program's own marks (demo_cycle.h): the run stops
  // where the marks say cycle_stop.cycles cycles are complete.
  DemoCycleStop cycle_stop{};
  Cycles stop_at = 0;                         // 0: no time limit
  Cycles idle_limit = 10'000 * kCyclesPerMs;  // link idle this long: fault (0: none)
  std::uint32_t until_pc = 0;                 // stop when execution reaches it (0: never)
  // Read before every block: once it is true the run ends there
  // (StopReason::Requested). A link observer that has seen all it needs
  // (the scenario engine) sets it from inside its event handler.
  const bool* stop_request = nullptr;
  // The same, set from a signal handler (SIGINT, SIGTERM): non-zero ends
  // the run at the next block.
  const volatile std::sig_atomic_t* stop_signal = nullptr;
  // The SPI master's bytes go to the panel as pin edges through the pin
  // receiver instead of one event each (board_model.h): slower, for tests.
  bool master_drives_pins = false;
  // Told the start of every block (the profiler); null: nobody.
  BlockObserver* observer = nullptr;
  // Looks in at steps of emulated time (the live view, outside_port.h);
  // null: nobody.
  OutsidePort* outside = nullptr;
  // The board's console (sim/board/console.h): the serial ports' bytes and
  // the program's semihosting writes; null: they are dropped.
  ConsoleSink* console = nullptr;
  // Counts the stores the blocks make (EmulatorCounters::store_accesses),
  // for the perf report; off, the block hook does not look.
  bool count_stores = false;
  // The CPU engine (cpu/cpu_engine.h); every output is the same with either.
  EngineKind engine = kDefaultEngine;
  // The board the image runs on (sim/board/board_description.h), kept by
  // the caller for the emulator's life; null: the display board.
  const BoardDescription* board = nullptr;
};

enum class StopReason { TimeLimit, LinkIdlePeriods, DemoCycles, UntilPc, Requested, Fault, Killed, Reset, ProgramExit };

struct Fault {
  FaultKind kind = FaultKind::Cpu;
  std::string message;  // one line: cause, address, PC
  std::uint32_t pc = 0;
  std::optional<std::uint32_t> address;
};

struct RunResult {
  StopReason reason = StopReason::TimeLimit;
  Cycles end_time = 0;
  std::optional<Fault> fault;
  std::uint64_t demo_cycles = 0;  // cycles the program's marks say are complete
  std::optional<ProgramExit> exit;  // with StopReason::ProgramExit: how the program ended itself
};

struct StackInfo {
  std::uint32_t initial_sp = 0;
  std::uint32_t lowest_sp = 0;           // lowest SP seen after a push or SP decrement
  std::uint32_t lowest_sp_pc = 0;        // start of the block that took SP there
  std::uint32_t lowest_changed_word = 0; // lowest RAM word above the static data no longer poison (0: none)
  std::uint32_t ram_words_changed = 0;
  std::uint32_t vector_entries_poisoned = 0;  // RAM vector table entries never written

  // The stack watermark every tool reports: from the top of RAM (where the
  // image sets SP) down to the lowest SP the program took, in bytes. The
  // stack the program reserved, whether or not it wrote every word of it.
  std::uint32_t depthBytes() const {
    constexpr std::uint32_t kTop = 0x2000'0000u + 0x1000u;
    return lowest_sp != 0 && lowest_sp <= kTop ? kTop - lowest_sp : 0;
  }
  // From the top of RAM down to the lowest word no longer holding the poison
  // pattern: the part of it the program wrote.
  std::uint32_t writtenBytes() const {
    constexpr std::uint32_t kTop = 0x2000'0000u + 0x1000u;
    return lowest_changed_word != 0 && lowest_changed_word <= kTop ? kTop - lowest_changed_word : 0;
  }
};

struct EmulatorCounters {
  std::uint64_t blocks = 0;
  std::uint64_t register_accesses = 0;
  std::uint64_t register_writes = 0;
  // With EmulatorOptions::count_stores: every store access the blocks
  // entered make (a PUSH or STM one per register), to RAM and to registers.
  std::uint64_t store_accesses = 0;
  std::uint64_t skips = 0;  // busy-wait and sleep skips
  Cycles skipped_cycles = 0;
  std::uint64_t exceptions = 0;  // handlers entered (tail-chains included)
  std::uint64_t resets = 0;      // SYSRESETREQ resets
};

class DebugPort;
struct DebugStop;
enum class WatchKind : std::uint8_t { Write, Read, Access };

class Emulator final : private CpuClient {
 public:
  // nullptr with a message when the CPU cannot be set up.
  static std::unique_ptr<Emulator> create(const FirmwareImage& image, LinkSink* sink, const EmulatorOptions& options,
                                          std::string* error);
  ~Emulator() override;
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Runs until a stop condition or a fault. May be called once.
  RunResult run();

  Cycles now() const { return now_; }
  EngineKind engine() const { return options_.engine; }
  std::uint32_t reg(unsigned n) const;  // r0..r15
  const BoardModel& board() const { return board_; }
  // Demo pauses counted by the link stop rule.
  std::uint32_t idlePeriods() const { return link_stop_.idlePeriods(); }
  StackInfo stack() const;
  const EmulatorCounters& counters() const { return counters_; }
  std::vector<std::uint8_t> ram() const;

  // Debugging (emulator_debug.cpp, the protocol in sim/gdb). With a port
  // attached the run halts at the reset handler (wait) or whenever the port
  // asks, at breakpoints, after steps and before accesses to watched
  // addresses; emulated time stands still while halted. The accessors
  // below are for the port while it holds the CPU halted.
  void attachDebugger(DebugPort* port, bool wait_at_start);
  std::uint32_t debugRegister(unsigned n) const;  // r0..r15, 16: xPSR
  void setDebugRegister(unsigned n, std::uint32_t value);
  // Bytes readable from addr on (at most n): flash, RAM, modelled registers.
  std::size_t debugRead(std::uint32_t addr, std::uint8_t* out, std::size_t n);
  bool debugWrite(std::uint32_t addr, const std::uint8_t* data, std::size_t n);
  bool setBreakpoint(std::uint32_t addr, bool hardware, bool insert);
  bool setWatchpoint(WatchKind kind, std::uint32_t addr, std::uint32_t length, bool insert);
  Cycles haltTime() const;  // emulated time at the halted instruction
  // The core's exception state as a few lines (monitor exceptions): mode,
  // PRIMASK, execution priority, what is active and pending, the enabled
  // interrupts and their priorities, the vector table in use.
  std::string exceptionState() const;
  BoardModel& debugBoard() { return board_; }

 private:
  using Regs = std::array<std::uint32_t, 16>;

  Emulator(const FirmwareImage& image, LinkSink* sink, const EmulatorOptions& options);
  bool setUp(std::string* error);

  // Debugging's state (emulator_debug.h), owned here and known only to
  // emulator_debug.cpp, which destroys it.
  struct DebugState;
  struct DebugStateDelete {
    void operator()(DebugState* d) const;
  };

  // The engine's reports (cpu/cpu_engine.h).
  void cpuBlock(std::uint32_t address, std::uint32_t size) override { onBlock(address, size); }
  void cpuCode(std::uint32_t address) override { onDebugCode(address); }
  void cpuBreak(std::uint32_t address) override { onBreakCode(address); }
  std::uint32_t cpuRead(std::uint32_t address, unsigned size, std::uint32_t pc) override {
    return onRead(address, size, pc);
  }
  void cpuWrite(std::uint32_t address, unsigned size, std::uint32_t value, std::uint32_t pc) override {
    onWrite(address, size, value, pc);
  }
  void cpuInvalid(bool write, bool fetch, bool prot, std::uint32_t address, std::uint32_t value,
                  std::uint32_t pc) override {
    onInvalid(write, fetch, prot, address, value, pc);
  }
  void cpuTrap(CpuTrap trap, std::uint32_t number) override { onException(trap, number); }
  void cpuHint(cpu::Hint hint) override;
  bool cpuAttention(std::uint32_t pc) override;
  void cpuExceptionReturn(std::uint32_t value) override;

  // Exceptions on the interpreter (emulator_exceptions.cpp).
  void excRefresh();
  [[gnu::noinline]] void excBlock();
  // Enters exception n (asynchronous) at the boundary `at`, time t.
  bool excTake(std::uint32_t n, std::uint32_t at, Cycles t);
  // A synchronous exception (HardFault or SVCall) raised by the instruction
  // at `at`, which started at t, with the message a run that cannot take it
  // stops with; the PC is left at return_pc. true: the fault is dealt with
  // (a handler entered, or the run stopped in lockup).
  bool excFault(std::uint32_t n, FaultKind kind, const std::string& message, std::uint32_t at, Cycles t,
                std::uint32_t return_pc);
  bool excEntered(const ExceptionModel::Outcome& o, Cycles t, std::uint32_t from);
  // Whether exception n would run the image's default handler (or none
  // at all), which the run reports instead of running.
  bool excUnhandled(std::uint32_t n) const;
  void excSleep(bool wfe, std::uint32_t at, Cycles t);
  bool excSpinWait(std::uint32_t address);
  void excReset(std::uint32_t* start);

  void onBlock(std::uint32_t address, std::uint32_t size);
  void onInvalid(bool write, bool fetch, bool prot, std::uint32_t address, std::uint32_t value, std::uint32_t pc);
  void invalidFault(std::uint32_t at);
  // A byte or halfword access to the System Control Space on the
  // interpreter: the bus error the M0 takes as a HardFault (excResume).
  void narrowSystemAccess(bool write, std::uint32_t address, unsigned size, std::uint32_t value, std::uint32_t at);
  Fault invalidDescription() const;  // the pending invalid access, worded
  std::string undefinedMessage(std::uint32_t at) const;
  std::string m0UndefinedMessage(std::uint32_t at) const;
  // After the engine's run ended: true if the run goes on from *start (a
  // fault entered the firmware's HardFault handler, or a reset).
  bool excResume(const CpuRunEnd& e, std::uint32_t until, std::uint32_t* start);
  void onException(CpuTrap trap, std::uint32_t number);
  std::uint32_t onRead(std::uint32_t address, unsigned size, std::uint32_t pc);
  void onWrite(std::uint32_t address, unsigned size, std::uint32_t value, std::uint32_t pc);
  // A decoded block and what the block hook must do beyond counting it.
  struct BlockRec : BlockInfo {
    bool marked = false;  // holds a demo-cycle mark
    // A mark or an instruction the M0 lacks: the block hook looks closer.
    bool special = false;
    std::uint16_t store_accesses = 0;  // the block's stores, a PUSH or STM one per register
    // accessPc's common case: sole[store][i] is, for the only load (0) or
    // store (1) among mem_ops[i..], its offset in the block (bits 16..30)
    // and the index to look from at the next access (bits 0..15); -1 when
    // there are none or several.
    std::vector<std::int32_t> sole[2];
  };
  const BlockRec* lookup(std::uint32_t address, std::uint32_t size);
  const BlockRec* decodeBlock(std::uint32_t address, std::uint32_t size);
  void chargeBranch(std::uint32_t address);  // takeTransition, inlined into the block hook
  void takeTransitionSlow(std::uint32_t address);
  bool specialBlock(const BlockRec& b, std::uint32_t address, bool again);
  bool deadlineReached(std::uint32_t address);
  // The outside's look at t (outside_port.h); the next one a step later.
  void lookOutside(Cycles t);
  bool stopAsked() const {
    return (options_.stop_request != nullptr && *options_.stop_request) ||
           (options_.stop_signal != nullptr && *options_.stop_signal != 0);
  }
  void spinCheck(std::uint32_t address, bool again);
  void trackSp();
  void updateSlowPath();
  // The board's quiet time moved (a register access): the idle limit may
  // now come earlier than deadline_ says.
  void noteQuiet() {
    if (options_.idle_limit != 0) deadline_ = std::min(deadline_, board_.quietSince() + options_.idle_limit + 1);
  }
  Cycles accessTime(std::uint32_t pc) const;
  std::uint32_t pc() const;
  // The instruction making a peripheral access: Unicorn keeps PC at the
  // block's start inside a translated block, so the access is matched to the
  // block's next load or store whose address the registers give.
  std::uint32_t accessPc(std::uint32_t address, bool store);
  Regs snapshot() const;
  std::uint32_t deadAt(std::uint32_t at);
  static bool sameLive(const Regs& a, const Regs& b, std::uint32_t dead);
  void snapshotInto(Regs& r);  // through the register cache
  void fail(FaultKind kind, std::string message, std::uint32_t pc, std::optional<std::uint32_t> address);
  void checkBoardFault(std::uint32_t pc);
  std::string exceptionContext(unsigned vector) const;
  std::string describeAccess(std::uint32_t pc) const;
  std::uint32_t ramWord(std::uint32_t addr) const;
  void takeTransition(std::uint32_t address);
  // CBZ, CBNZ or IT at `at`: undefined on the Cortex-M0.
  void m0UndefinedFault(std::uint32_t at);
  // A jump to an even address that put the emulated core in ARM state.
  bool armStateFault(std::uint32_t at);
  std::string armStateMessage(std::uint32_t at) const;
  // A BKPT at `at`: true if it was a semihosting call that was served
  // (semihosting.cpp); false leaves it to fault.
  bool semihost(std::uint32_t at);
  bool passCycleMarks(const BlockInfo& b);
  bool holdsCycleMark(const BlockInfo& b) const;
  std::uint64_t cyclesComplete() const;

  // Debugging (emulator_debug.cpp).
  bool debugAtBlock(std::uint32_t address);  // true: halted before the block
  void onDebugCode(std::uint32_t address);
  void onBreakCode(std::uint32_t address);
  bool breakpointAt(std::uint32_t address);
  void debugHalt(const DebugStop& stop, bool at_block_start);
  std::optional<RunResult> debugServe(std::uint32_t* resume_pc);
  // The halt at the reset handler, when the port asked to wait there.
  std::optional<RunResult> debugStart(std::uint32_t* start);
  // After the engine's run returned: true when it stopped for a halt the
  // hooks set (now taken), which debugServe serves.
  bool debugTakeHalt();
  // The run faulted: the port sees the CPU on the faulting instruction.
  std::optional<RunResult> debugFaultStop(const RunResult& res);
  void debugKeepFaultState();
  void debugApplyHooks();
  void debugEnded(const RunResult& r);

  std::unique_ptr<CpuEngine> cpu_;
  FirmwareImage image_;
  EmulatorOptions options_;
  LinkIdleStop link_stop_;  // before board_: the board asks it
  BoardModel board_;
  std::vector<std::uint8_t> flash_;

  Cycles now_ = 0;          // end of the current block
  Cycles block_start_ = 0;  // start of the current block
  const BlockRec* cur_ = nullptr;
  const BlockRec* prev_ = nullptr;
  std::uint32_t indirect_from_ = 0;  // the last BX/BLX/POP {pc}/MOV pc and where it went
  std::uint32_t indirect_to_ = 0;
  std::vector<std::uint32_t> m0_missing_;  // flash halfwords encoding CBZ, CBNZ or IT, ascending
  std::vector<std::unique_ptr<BlockRec>> flash_blocks_;  // by halfword address
  std::unique_ptr<BlockRec> retired_block_;  // the record a re-decode replaced last
  BlockRec ram_blocks_[2];
  unsigned ram_block_next_ = 0;
  std::uint64_t access_seq_ = 0;  // register accesses so far

  struct Poll {
    bool valid = false;
    bool have_regs = false;
    std::uint32_t pc = 0;
    std::uint32_t address = 0;
    std::uint32_t value = 0;
    Cycles time = 0;
    std::uint64_t access_seq = 0;
    Regs regs[2]{};      // the kept registers are regs[spare ^ 1]
    unsigned spare = 0;
  } poll_;
  struct Spin {
    std::uint32_t start = 0;
    bool have_regs = false;
    Regs regs{};
    unsigned checks = 0;
    Cycles time = 0;  // the start of the loop's block when regs were taken
  } spin_;

  std::size_t next_mem_op_ = 0;  // first candidate in the current block
  // Registers the blocks since the last read may have written, and
  // kStoreBit if any of them stores (a block's writes carry it).
  std::uint32_t written_since_poll_ = ~0u;
  static constexpr std::uint32_t kStoreBit = 1u << 17;
  bool wait_state_ = false;  // the board's flash wait state, as of the last register write
  static constexpr std::uint32_t kDeadUnknown = ~0u;
  std::vector<std::uint32_t> dead_at_;  // deadAt per flash halfword, kDeadUnknown until asked
  Regs regs_cache_{};             // registers as last read by snapshotInto
  // Those the blocks since then may have written (bit 16: flags), with
  // written_since_poll_: the block hook adds each block's writes to that one
  // only, and each read folds it into this one before starting it anew.
  std::uint32_t regs_dirty_ = ~0u;
  struct Invalid {
    bool pending = false;
    bool write = false, fetch = false, prot = false;
    std::uint32_t address = 0, value = 0, sp = 0, pc = 0;
    unsigned narrow = 0;  // a byte or halfword access to the System Control Space: its size
  } invalid_;
  std::optional<Fault> fault_;
  std::optional<ProgramExit> exit_;
  bool stop_for_time_ = false;
  bool stop_on_request_ = false;
  bool stop_for_cycles_ = false;
  std::uint64_t cycle_starts_ = 0;  // start marks passed
  std::uint64_t cycle_ends_ = 0;    // end marks passed
  bool stopping_ = false;
  bool ran_ = false;
  std::uint32_t lowest_sp_ = 0;
  std::uint32_t lowest_sp_pc_ = 0;
  EmulatorCounters counters_;
  std::unique_ptr<DebugState, DebugStateDelete> dbg_;  // null: no debugger
  std::uint32_t debug_countdown_ = 0;  // blocks to the debugger's next look
  std::uint32_t marks_counted_below_ = 0;  // see passCycleMarks
  // The block hook's one look at the time limits: the earliest block start
  // at which stop_at or the idle limit may end the run (the idle limit from
  // the board's quiet time as last seen, which only moves later; reaching
  // it only means look again).
  Cycles deadline_ = 0;
  // The outside's next look (kNever: no port).
  Cycles next_look_ = kNever;
  // A debugger, an observer or a stop request: the block hook looks at them
  // at every block.
  bool slow_path_ = false;
  // The exception model (interpreter only, else null); the earliest time a
  // block's interrupt request can change (kNever: none without a write);
  // whether something is pending and enabled. The block hook looks closer
  // while either says so.
  std::unique_ptr<CoreExceptions> exc_;
  // Unicorn's: the first request a block makes, which ends the run.
  struct NoLines final : InterruptLines {
    void setLine(std::uint32_t irq, bool high) override {
      if (high && !requested) {
        requested = true;
        what = "IRQ " + std::to_string(irq);
      }
    }
    void pendSysTick() override {
      if (!requested) {
        requested = true;
        what = "SysTick";
      }
    }
    bool requested = false;
    std::string what;
  } no_lines_;
  void unicornRequest(std::uint32_t at);
  Cycles next_irq_ = kNever;
  bool exc_watch_ = false;
  // An exception was entered from this address: the next block is its
  // handler, a call for the profiler.
  std::optional<std::uint32_t> exc_entered_from_;
};

// One line describing a stop reason, for summaries.
const char* stopReasonName(StopReason r);

}  // namespace sim::emu

#endif  // SIM_CPU_EMULATOR_H
