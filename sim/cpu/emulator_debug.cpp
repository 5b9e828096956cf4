// The emulator's side of debugging: halts at instruction boundaries, the
// hooks that find them, and the CPU and memory as a debugger reads and
// writes them (see emulator_debug.h for how time is kept exact).
#include <algorithm>
#include <iterator>

#include "hw/psoc4/memory_map.h"
#include "hw/psoc4/registers.h"
#include "sim/cpu/emulator.h"
#include "sim/cpu/emulator_debug.h"

namespace sim::emu {
namespace {

using namespace psoc4;

bool inFlash(std::uint32_t a) { return a < kFlashBase + kFlashSize; }
bool inRam(std::uint32_t a) { return a >= kSramBase && a - kSramBase < kSramSize; }

}  // namespace

void Emulator::DebugStateDelete::operator()(DebugState* d) const { delete d; }

std::optional<RunResult> Emulator::debugStart(std::uint32_t* start) {
  if (!dbg_->wait_at_start) return std::nullopt;
  dbg_->stop = DebugStop{DebugStop::Kind::Start, *start & ~1u, false, WatchKind::Write, 0, nullptr};
  dbg_->halt_pc = *start & ~1u;
  dbg_->halt_time = 0;
  return debugServe(start);
}

bool Emulator::debugTakeHalt() {
  if (!dbg_->halt_pending) return false;
  dbg_->halt_pending = false;
  return true;
}

std::optional<RunResult> Emulator::debugFaultStop(const RunResult& res) {
  dbg_->stop = DebugStop{DebugStop::Kind::Fault, fault_->pc, false, WatchKind::Write, 0, &*fault_};
  dbg_->halt_pc = fault_->pc;
  dbg_->halt_time = accessTime(fault_->pc);
  std::uint32_t ignored = 0;
  if (std::optional<RunResult> r = debugServe(&ignored)) return r;
  debugEnded(res);
  return std::nullopt;
}

void Emulator::attachDebugger(DebugPort* port, bool wait_at_start) {
  if (port == nullptr) {
    dbg_.reset();
    updateSlowPath();
    return;
  }
  dbg_.reset(new DebugState());
  dbg_->port = port;
  dbg_->wait_at_start = wait_at_start;
  debug_countdown_ = 1;  // the first block may be a resumed one
  updateSlowPath();
}

// ---- Halts ----------------------------------------------------------------------

bool Emulator::debugAtBlock(std::uint32_t address) {
  DebugState& d = *dbg_;
  // A range step looks at every block; the port is still asked only every
  // kPollBlocks of them.
  debug_countdown_ = d.range_by_block ? 1 : DebugState::kPollBlocks;
  if (d.resume_pending) {
    // The block the CPU resumes at: it starts at the halted instruction's
    // time, and no branch into it is charged (none was taken).
    d.resume_pending = false;
    now_ = d.halt_time;
    prev_ = nullptr;
    marks_counted_below_ = d.counted_until;
    d.skip_block = counters_.blocks + 1;
    return false;
  }
  if (d.entry_pending) {
    d.entry_pending = false;
    debugHalt(DebugStop{DebugStop::Kind::FaultEntry, address, false, WatchKind::Write, 0, &d.entry_fault}, true);
    return true;
  }
  if (d.range_by_block) {
    if (address < d.range_start || address >= d.range_end) {
      debugHalt(DebugStop{DebugStop::Kind::Step, address, false, WatchKind::Write, 0, nullptr}, true);
      return true;
    }
    if (--d.poll_left != 0) return false;
    d.poll_left = DebugState::kPollBlocks;
  }
  if (!d.port->attention()) return false;
  debugHalt(DebugStop{DebugStop::Kind::Interrupt, address, false, WatchKind::Write, 0, nullptr}, true);
  return true;
}

void Emulator::debugHalt(const DebugStop& stop, bool at_block_start) {
  DebugState& d = *dbg_;
  const BlockInfo* ran = at_block_start ? prev_ : cur_;
  if (at_block_start) {
    // Before the block's accounting: the branch into it is owed, charged
    // here once (the resumed block starts with none).
    takeTransition(stop.pc);
    d.halt_time = now_;
    d.counted_until = 0;
  } else {
    d.halt_time = accessTime(stop.pc);
    d.counted_until = cur_ != nullptr ? cur_->start + cur_->size : 0;
  }
  if (ran != nullptr && ran->sp_down) {
    lowest_sp_ = std::min(lowest_sp_, cpu_->reg(kSp));
  }
  d.stop = stop;
  d.halt_pc = stop.pc;
  d.halt_pending = true;
  stopping_ = true;
  cpu_->stop();
}

// The instruction the CPU resumed on is passed once; a breakpoint at any
// other halts before it runs. true: the caller is done with this address.
bool Emulator::breakpointAt(std::uint32_t address) {
  DebugState& d = *dbg_;
  if (address == d.skip_at && counters_.blocks == d.skip_block) {
    d.skip_at = DebugState::kNoAddress;
    return true;
  }
  if (const BreakSet::Breakpoint* b = d.breakpoints.find(address)) {
    debugHalt(DebugStop{DebugStop::Kind::Breakpoint, address, b->hardware, WatchKind::Write, 0, nullptr}, false);
    return true;
  }
  return false;
}

void Emulator::onBreakCode(std::uint32_t address) {
  if (stopping_) return;
  DebugState& d = *dbg_;
  // Straight-line code of a range step ran out of its end inside a block.
  if (d.range_by_block && (address < d.range_start || address >= d.range_end)) {
    debugHalt(DebugStop{DebugStop::Kind::Step, address, false, WatchKind::Write, 0, nullptr}, false);
    return;
  }
  breakpointAt(address);
}

void Emulator::onDebugCode(std::uint32_t address) {
  if (stopping_) return;
  DebugState& d = *dbg_;
  const bool first = d.first_insn;
  d.first_insn = false;
  if (!first && d.step != DebugState::Step::None) {
    if (d.step == DebugState::Step::One || address < d.range_start || address >= d.range_end) {
      debugHalt(DebugStop{DebugStop::Kind::Step, address, false, WatchKind::Write, 0, nullptr}, false);
      return;
    }
  }
  if (breakpointAt(address)) return;
  if (d.watchpoints.empty() || cur_ == nullptr) return;
  // The instruction's load or store, its address range from the registers
  // as they stand before it runs.
  const std::uint32_t offset = address - cur_->start;
  for (const MemOp& op : cur_->mem_ops) {
    if (op.offset != offset) continue;
    const AccessRange r = accessRange(op, address, [this](unsigned n) { return reg(n); });
    if (const WatchSet::Watch* w = d.watchpoints.hit(r.lo, r.hi, op.store)) {
      debugHalt(DebugStop{DebugStop::Kind::Watch, address, false, w->kind, std::max(r.lo, w->address), nullptr}, false);
      return;
    }
  }
}

// Steps and watchpoints look at every instruction; breakpoints alone only
// at their own addresses.
void Emulator::debugApplyHooks() {
  DebugState& d = *dbg_;
  d.range_by_block = d.step == DebugState::Step::Range && d.watchpoints.empty();
  const bool all = (d.step != DebugState::Step::None && !d.range_by_block) || !d.watchpoints.empty();
  std::vector<std::uint32_t> bps;
  if (!all) {
    bps = d.breakpoints.addresses();
    if (d.range_by_block) {
      bps.push_back(d.range_end);
      bps.push_back(d.range_end + 2);
    }
  }
  cpu_->setCodeHooks(all, bps);
}

void Emulator::debugKeepFaultState() {
  DebugState& d = *dbg_;
  d.fault_regs = snapshot();
  d.fault_ram = ram();
  d.have_fault_state = true;
}

std::optional<RunResult> Emulator::debugServe(std::uint32_t* resume_pc) {
  DebugState& d = *dbg_;
  const bool fault = d.stop.kind == DebugStop::Kind::Fault;
  if (fault && d.have_fault_state) {
    // Back to the moment of the fault: the instructions Unicorn ran after it
    // in the same block never happened.
    cpu_->writeRegs(d.fault_regs.data());
    cpu_->writeRam(kSramBase, d.fault_ram.data(), d.fault_ram.size());
  }
  cpu_->setReg(kPc, d.halt_pc);
  board_.advance(d.halt_time);

  const DebugResume r = d.port->halted(*this, d.stop);
  RunResult res;
  res.end_time = d.halt_time;
  if (r.kind == DebugResume::Kind::Reset) {
    res.reason = StopReason::Reset;
    return res;
  }
  if (fault) return std::nullopt;  // the run ends with the fault
  if (r.kind == DebugResume::Kind::Kill) {
    res.reason = StopReason::Killed;
    board_.advance(res.end_time);
    debugEnded(res);
    return res;
  }
  d.step = DebugState::Step::None;
  switch (r.kind) {
    case DebugResume::Kind::Detach:
      d.breakpoints.clear();
      d.watchpoints.clear();
      break;
    case DebugResume::Kind::Step: d.step = DebugState::Step::One; break;
    case DebugResume::Kind::RangeStep:
      d.step = DebugState::Step::Range;
      d.range_start = r.range_start;
      d.range_end = r.range_end;
      // "Step once, then while in the range": from outside it (or an empty
      // range) that is one step.
      if (pc() < d.range_start || pc() >= d.range_end) d.step = DebugState::Step::One;
      d.poll_left = DebugState::kPollBlocks;
      break;
    default: break;
  }
  // A client that changed registers or memory breaks what the busy-wait
  // checks remember. One that only looked leaves the program as it was:
  // a wait skipped across the halt is skipped exactly as without it (so a
  // range step over a polling loop takes whole periods, not one round trip
  // per iteration).
  regs_dirty_ = ~0u;
  if (d.modified) {
    poll_.valid = false;
    poll_.have_regs = false;
    written_since_poll_ |= kStoreBit;
    spin_ = Spin{};
    d.modified = false;
  }
  stopping_ = false;
  d.resume_pending = true;
  d.first_insn = true;
  debug_countdown_ = 1;  // the next block is the resumed one
  deadline_ = 0;         // the port may have changed the board: look again
  wait_state_ = board_.waitState();
  const std::uint32_t at = pc();
  d.skip_at = at == d.halt_pc ? at : DebugState::kNoAddress;
  *resume_pc = at;
  return std::nullopt;
}

void Emulator::debugEnded(const RunResult& r) {
  if (dbg_->ended) return;
  dbg_->ended = true;
  dbg_->port->ended(r);
}

// NOLINTNEXTLINE(clang-analyzer-core.NullDereference): clang 14's analyser loses the test of a unique_ptr
Cycles Emulator::haltTime() const { return dbg_ != nullptr ? dbg_->halt_time : now_; }

// ---- Registers and memory -----------------------------------------------------------

std::uint32_t Emulator::debugRegister(unsigned n) const { return n <= 16 ? cpu_->reg(n) : 0; }

void Emulator::setDebugRegister(unsigned n, std::uint32_t value) {
  if (dbg_ != nullptr) dbg_->modified = true;
  if (n <= 16) cpu_->setReg(n, value);
}

std::size_t Emulator::debugRead(std::uint32_t addr, std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const std::uint32_t a = addr + static_cast<std::uint32_t>(done);
    if (a < addr) break;  // wrapped round the address space
    if (inFlash(a)) {
      const std::size_t k = std::min<std::size_t>(n - done, kFlashBase + kFlashSize - a);
      std::copy_n(flash_.begin() + (a - kFlashBase), k, out + done);
      done += k;
    } else if (inRam(a)) {
      const std::size_t k = std::min<std::size_t>(n - done, kSramBase + kSramSize - a);
      if (!cpu_->read(a, out + done, k)) break;
      done += k;
    } else if (board_.inWindow(a)) {
      // A word of a block's page that no register of the table models reads
      // as 0, as the part's unused words do (unverified: the facts sheet has
      // no statement), so a dump across a page does not stop at a gap; the
      // CPU's own read of such a word stays a fault.
      const std::uint32_t v = board_.peek(a & ~3u, haltTime()).value_or(0);
      out[done++] = static_cast<std::uint8_t>(v >> (8 * (a & 3u)));
    } else {
      break;
    }
  }
  return done;
}

bool Emulator::debugWrite(std::uint32_t addr, const std::uint8_t* data, std::size_t n) {
  if (n == 0) return true;
  if (dbg_ != nullptr) dbg_->modified = true;
  const std::uint32_t last = addr + static_cast<std::uint32_t>(n - 1);
  if (last < addr) return false;
  if (inRam(addr) && inRam(last)) return cpu_->writeRam(addr, data, n);
  if (board_.inWindow(addr) && (n == 1 || n == 2 || n == 4) && (addr & (n - 1)) == 0) {
    if (!board_.peek(addr & ~3u, haltTime())) return false;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    board_.write(addr, static_cast<unsigned>(n), v, haltTime());
    return true;
  }
  return false;  // flash is read-only to the CPU, and so to its debugger
}

// False for an address no instruction can have, and once the cap is
// reached (the client gets an error reply).
bool Emulator::setBreakpoint(std::uint32_t addr, bool hardware, bool insert) {
  if (dbg_ == nullptr || (addr & 1u) != 0) return false;
  if (!insert) {
    dbg_->breakpoints.remove(addr);
    return true;
  }
  return dbg_->breakpoints.insert(addr, hardware);
}

bool Emulator::setWatchpoint(WatchKind kind, std::uint32_t addr, std::uint32_t length, bool insert) {
  if (dbg_ == nullptr || length == 0 || addr + length < addr) return false;
  if (!insert) {
    dbg_->watchpoints.remove(kind, addr, length);
    return true;
  }
  return dbg_->watchpoints.insert(kind, addr, length);
}

}  // namespace sim::emu
