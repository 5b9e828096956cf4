#include "sim/cpu/emulator.h"

#include "sim/common/hex.h"

#include <algorithm>
#include <cstdio>

#include "hw/armv6m/system.h"
#include "hw/psoc4/memory_map.h"
#include "hw/psoc4/registers.h"
#include "sim/cpu/block_observer.h"
#include "sim/cpu/outside_port.h"
#include "sim/board/sflash_model.h"

namespace sim::emu {
namespace {

using namespace psoc4;

// A stack that runs below RAM first touches the page under it.
constexpr std::uint32_t kPage = 0x1000;

constexpr unsigned kHardFaultVector = 3;
constexpr unsigned kSvcVector = 11;

bool inFlash(std::uint32_t a) { return a < kFlashBase + kFlashSize; }
bool inRam(std::uint32_t a) { return a >= kSramBase && a < kSramBase + kSramSize; }

}  // namespace

const char* stopReasonName(StopReason r) {
  switch (r) {
    case StopReason::TimeLimit: return "time limit";
    case StopReason::LinkIdlePeriods: return "demo cycles complete";
    case StopReason::DemoCycles: return "demo cycles complete";
    case StopReason::UntilPc: return "stop address reached";
    case StopReason::Requested: return "stopped on request";
    case StopReason::Fault: return "fault";
    case StopReason::Killed: return "ended by the debugger";
    case StopReason::Reset: return "reset by the debugger";
    case StopReason::ProgramExit: return "the program exited";
  }
  return "?";
}

Emulator::Emulator(const FirmwareImage& image, LinkSink* sink, const EmulatorOptions& options)
    : image_(image), options_(options), link_stop_(options.link_stop),
      board_(sink, &link_stop_, options.master_drives_pins, options.board != nullptr ? *options.board : displayBoard()),
      flash_(kFlashSize, 0) {
  for (const FlashChunk& c : image_.flash) std::copy(c.bytes.begin(), c.bytes.end(), flash_.begin() + c.address);
  flash_blocks_.resize(kFlashSize / 2);
  dead_at_.assign(kFlashSize / 2, kDeadUnknown);
  lowest_sp_ = options.initial_sp;
  board_.connectConsole(options.console);
  if (options.outside != nullptr) next_look_ = 0;
  updateSlowPath();
}

Emulator::~Emulator() = default;

std::unique_ptr<Emulator> Emulator::create(const FirmwareImage& image, LinkSink* sink, const EmulatorOptions& options,
                                           std::string* error) {
  std::unique_ptr<Emulator> emu;
  try {
    emu.reset(new Emulator(image, sink, options));
  } catch (const BoardError& e) {
    // A board description that cannot be built: its one line says why.
    if (error != nullptr) *error = e.what();
    return nullptr;
  }
  if (!emu->setUp(error)) return nullptr;
  return emu;
}

bool Emulator::setUp(std::string* error) {
  const std::vector<std::uint8_t> sflash = sflashImage();
  CpuSetup setup;
  setup.flash = flash_;
  setup.ram_base = kSramBase;
  setup.ram_size = kSramSize;
  setup.poison = options_.poison;
  // The supervisory flash with the factory trim table, read-only.
  setup.rom_base = kSflashBase;
  setup.rom = sflash;
  // The board's blocks, each at the page of its registers.
  setup.windows = board_.windows();
  setup.initial_sp = options_.initial_sp;
  cpu_ = makeCpuEngine(options_.engine, setup, this, error);
  if (!cpu_) return false;
  // The interpreter's core takes exceptions; the NVIC and the SCB go onto
  // the system page with its exception model.
  if (cpu::Armv6mCore* core = cpu_->core(); core != nullptr) {
    exc_ = std::make_unique<CoreExceptions>(core, &board_, &board_.faultLatch());
    excRefresh();
  } else {
    // Unicorn: the requests are watched for (onWrite) and go nowhere.
    board_.connectInterrupts(&no_lines_);
  }
  for (std::uint32_t a = kFlashBase; a + 1 < kFlashBase + kFlashSize; a += 2) {
    if (m0MissingThumb16(static_cast<std::uint16_t>(flash_[a] | (flash_[a + 1] << 8))) != nullptr) {
      m0_missing_.push_back(a);
    }
  }
  return true;
}

std::uint32_t Emulator::reg(unsigned n) const { return n < 16 ? cpu_->reg(n) : 0; }

std::uint32_t Emulator::pc() const { return cpu_->reg(15); }

Emulator::Regs Emulator::snapshot() const {
  Regs r{};
  cpu_->readRegs(0xFFFFu, r.data());
  return r;
}

// Busy-wait checks compare all sixteen registers at every poll, but a poll
// loop writes only two or three of them: the emulator keeps the registers as
// last read and the set every block run since then may have written (each
// block's decoded write set, a superset), and reads only those again.
void Emulator::snapshotInto(Regs& r) {
  std::uint32_t dirty = regs_dirty_ | written_since_poll_;
  if ((dirty & kFlagsBit) != 0) dirty |= 1u << 15;  // the flags live in xPSR (slot 15)
  cpu_->readRegs(dirty & 0xFFFFu, regs_cache_.data());
  // Instructions after this access in the current block may still write.
  regs_dirty_ = cur_ != nullptr ? cur_->writes : ~0u;
  written_since_poll_ = 0;  // the read ends by setting it (onRead)
  r = regs_cache_;
}

std::uint32_t Emulator::ramWord(std::uint32_t addr) const {
  std::uint32_t v = 0;
  if (inRam(addr) && inRam(addr + 3)) cpu_->read(addr, &v, 4);
  return v;
}

std::vector<std::uint8_t> Emulator::ram() const {
  std::vector<std::uint8_t> r(kSramSize);
  cpu_->read(kSramBase, r.data(), r.size());
  return r;
}

void Emulator::fail(FaultKind kind, std::string message, std::uint32_t at, std::optional<std::uint32_t> address) {
  if (!fault_ && dbg_ != nullptr) debugKeepFaultState();
  if (!fault_) fault_ = Fault{kind, std::move(message) + " (PC " + hex8(at) + ")", at, address};
  stopping_ = true;
  cpu_->stop();
}

// ---- Blocks and time ------------------------------------------------------------

// The block hook's common case, inlined into it: a flash block decoded before.
inline const Emulator::BlockRec* Emulator::lookup(std::uint32_t address, std::uint32_t size) {
  if (address + size <= kFlashBase + kFlashSize) {
    const BlockRec* slot = flash_blocks_[address / 2].get();
    if (slot != nullptr && slot->size == size) [[likely]] return slot;
  }
  return decodeBlock(address, size);
}

[[gnu::noinline]] const Emulator::BlockRec* Emulator::decodeBlock(std::uint32_t address, std::uint32_t size) {
  BlockRec* b = nullptr;
  if (address + size <= kFlashBase + kFlashSize) {
    auto& slot = flash_blocks_[address / 2];
    // The same start with another size (a block cut short): the old record
    // may be the block just run, which the hook still reads as prev_.
    if (slot) retired_block_ = std::move(slot);
    slot = std::make_unique<BlockRec>();
    static_cast<BlockInfo&>(*slot) = analyseBlock(address, std::span<const std::uint8_t>(flash_.data() + address, size));
    b = slot.get();
  } else {
    // Code in RAM can change under us: decode it every time.
    std::vector<std::uint8_t> code(size);
    cpu_->read(address, code.data(), size);
    b = &ram_blocks_[ram_block_next_];
    ram_block_next_ ^= 1u;
    static_cast<BlockInfo&>(*b) = analyseBlock(address, code);
  }
  // Per memory operation and direction: the one operation of that
  // direction from there to the block's end, if there is exactly one.
  for (unsigned dir = 0; dir < 2; ++dir) {
    auto& sole = b->sole[dir];
    sole.assign(b->mem_ops.size(), -1);
    std::int32_t last = -1;
    unsigned count = 0;
    for (std::size_t i = b->mem_ops.size(); i-- > 0;) {
      const MemOp& op = b->mem_ops[i];
      if (op.store == (dir == 1)) {
        // LDM/STM/PUSH/POP make several accesses from one instruction: the
        // next access may be the same one.
        const std::size_t next = op.single() ? i + 1 : i;
        last = next <= 0xFFFFu && op.offset <= 0x7FFFu ? static_cast<std::int32_t>((std::uint32_t{op.offset} << 16) | next)
                                                       : -1;
        ++count;
      }
      sole[i] = count == 1 ? last : -1;
    }
  }
  unsigned stores = 0;
  for (const MemOp& op : b->mem_ops) {
    if (op.store) stores += op.single() ? 1u : op.count;
  }
  b->store_accesses = static_cast<std::uint16_t>(std::min(stores, 0xFFFFu));
  if (b->has_store) b->writes |= kStoreBit;
  b->marked = holdsCycleMark(*b);
  b->special = b->marked || b->m0_undefined_at != 0;
  return b;
}

void Emulator::updateSlowPath() {
  slow_path_ = dbg_ != nullptr || options_.observer != nullptr || options_.stop_request != nullptr ||
               options_.stop_signal != nullptr || options_.count_stores;
}

// The cycles of the branch that ended the block before: a B<cond> taken
// (it went elsewhere than its fall-through) costs kTakenExtraCycles more,
// and with the flash wait state on, every taken branch into flash one more.
void Emulator::takeTransition(std::uint32_t address) { chargeBranch(address); }

[[gnu::always_inline]] inline void Emulator::chargeBranch(std::uint32_t address) {
  if (prev_ == nullptr) return;
  const Flow f = prev_->last_flow;
  if (f == Flow::None || f == Flow::Trap) return;
  if (f == Flow::CondBranch) {
    if (address == prev_->fallthrough) {
      if (prev_->last_target != prev_->fallthrough) return;  // not taken
      takeTransitionSlow(address);
      return;
    }
    now_ += kTakenExtraCycles;
  } else if (f == Flow::Indirect) {
    indirect_from_ = prev_->last_insn;
    indirect_to_ = address;
  }
  if (wait_state_ && inFlash(address)) now_ += kFlashWaitCycles;
}

// A B<cond> to the very next instruction lands there taken or not: the
// flags decide (a branch does not change them), and taken costs 3.
[[gnu::noinline]] void Emulator::takeTransitionSlow(std::uint32_t address) {
  const std::uint32_t xpsr = cpu_->reg(16);
  if (!conditionPasses(prev_->last_cond, xpsr)) return;
  now_ += kTakenExtraCycles;
  if (wait_state_ && inFlash(address)) now_ += kFlashWaitCycles;
}

// Every block pays what is above the first special case: the count, the
// decode lookup, the register write sets, the branch into it and its cost.
// Everything rarer (a debugger, an observer, a stop request, a block with a
// mark or a spin loop, a block after one that lowered SP, the time limits)
// is one flag or one compare here and handled out of line.
inline void Emulator::onBlock(std::uint32_t address, std::uint32_t size) {
  if (stopping_) return;
  if (slow_path_) [[unlikely]] {
    if (dbg_ != nullptr && --debug_countdown_ == 0 && debugAtBlock(address)) return;
  }
  ++counters_.blocks;
  const BlockRec* b = lookup(address, size);
  written_since_poll_ |= b->writes;
  chargeBranch(address);
  if (slow_path_ && options_.count_stores) counters_.store_accesses += b->store_accesses;
  if (slow_path_ && options_.observer != nullptr) [[unlikely]] {
    std::uint32_t lr = 0;
    Flow flow = prev_ != nullptr ? prev_->last_flow : Flow::None;
    std::uint32_t fallthrough = prev_ != nullptr ? prev_->fallthrough : 0;
    // An exception's handler is called from where the exception was taken.
    if (exc_entered_from_) {
      flow = Flow::Call;
      fallthrough = *exc_entered_from_;
    }
    if (flow == Flow::Indirect) lr = cpu_->reg(kLr);
    options_.observer->onBlockStart(address, now_, flow, fallthrough, lr);
    exc_entered_from_.reset();
  }
  if (prev_ != nullptr && prev_->sp_down) trackSp();
  const bool again = prev_ != nullptr && prev_->start == b->start;
  block_start_ = now_;
  now_ += b->cost();
  cur_ = b;
  prev_ = b;
  next_mem_op_ = 0;
  if (exc_watch_ || now_ >= next_irq_) [[unlikely]] excBlock();
  if (b->special && specialBlock(*b, address, again)) [[unlikely]] return;
  if (block_start_ >= deadline_ && deadlineReached(address)) [[unlikely]] return;
  if (slow_path_ && stopAsked()) [[unlikely]] {
    now_ = block_start_;
    stop_on_request_ = true;
    stopping_ = true;
    cpu_->stop();
    return;
  }
  // (After 64 rounds of the same loop it is not looked at again.)
  if (b->self_loop_no_memory && !(again && spin_.start == b->start && spin_.checks >= 64)) [[unlikely]] {
    spinCheck(address, again);
  }
}

// The lowest SP is looked at after every block that lowered it.
[[gnu::noinline]] void Emulator::trackSp() {
  const std::uint32_t sp = cpu_->reg(kSp);
  if (sp < lowest_sp_) {
    lowest_sp_ = sp;
    lowest_sp_pc_ = prev_->start;
  }
}

// A block with an instruction the M0 lacks or a demo-cycle mark: true when
// the run ends at it.
[[gnu::noinline]] bool Emulator::specialBlock(const BlockRec& b, std::uint32_t address, bool) {
  if (b.m0_undefined_at != 0) {
    // Code in RAM (flash code stops at the instruction itself, see setUp):
    // the block is refused before it runs.
    m0UndefinedFault(b.m0_undefined_at);
    return true;
  }
  (void)address;
  if (b.marked && passCycleMarks(b)) {
    now_ = block_start_;
    stop_for_cycles_ = true;
    stopping_ = true;
    cpu_->stop();
    return true;
  }
  return false;
}

// The block starts at or past deadline_: the time limit or the idle limit
// may end the run here (true), else the next deadline is set.
[[gnu::noinline]] bool Emulator::deadlineReached(std::uint32_t address) {
  if (options_.stop_at != 0 && block_start_ >= options_.stop_at) {
    now_ = block_start_;
    stop_for_time_ = true;
    stopping_ = true;
    cpu_->stop();
    return true;
  }
  if (block_start_ >= next_look_) lookOutside(block_start_);
  if (stopAsked()) {
    // Checked before the idle limit, as when each is looked at per block.
    now_ = block_start_;
    stop_on_request_ = true;
    stopping_ = true;
    cpu_->stop();
    return true;
  }
  if (options_.idle_limit != 0 && block_start_ > board_.quietSince() + options_.idle_limit) {
    const std::string since = board_.stats().bytes == 0
                                  ? "no byte has been sent since reset"
                                  : "the last byte left at " + std::to_string(toSeconds(board_.quietSince()) * 1e3) +
                                        " ms";
    fail(FaultKind::Idle,
         "the panel link has been idle for " + std::to_string(options_.idle_limit / kCyclesPerMs) + " ms (" + since +
             "): the program has not touched the panel since (an app that draws only now and then, sleeping or "
             "busy elsewhere: raise the limit with --idle-limit-ms, 0 turns it off)",
         address, std::nullopt);
    return true;
  }
  Cycles next = kNever;
  if (options_.stop_at != 0) next = options_.stop_at;
  if (options_.idle_limit != 0) next = std::min(next, board_.quietSince() + options_.idle_limit + 1);
  deadline_ = std::min(next, next_look_);
  return false;
}

void Emulator::lookOutside(Cycles t) {
  options_.outside->look(t, board_);
  // On the grid of steps from 0: a look that came late (at the block after
  // its time) moves none after it.
  const Cycles step = std::max<Cycles>(1, options_.outside->lookEvery());
  next_look_ = (t / step + 1) * step;
}

// A branch-to-itself loop without memory access that comes round with the
// same registers can never leave: nothing outside the CPU feeds it.
[[gnu::noinline]] void Emulator::spinCheck(std::uint32_t address, bool again) {
  const BlockInfo& b = *cur_;
  if (!again || spin_.start != b.start) {
    spin_ = Spin{b.start, false, {}, 0, 0};
  }
  if (spin_.checks < 64) {
    ++spin_.checks;
    const Regs r = snapshot();
    if (spin_.have_regs && r == spin_.regs) {
      if (exc_ != nullptr && excSpinWait(address)) return;
      std::string where;
      if (board_.vectorsInRam() && ramWord(kRamVectorTable + 4 * kHardFaultVector) == (address | 1u)) {
        where = " (the exception handler of the RAM vector table)";
      }
      fail(FaultKind::EndlessLoop, "endless loop at " + hex8(address) + where + " with the link idle: the program can never leave it",
           address, std::nullopt);
      return;
    }
    spin_.regs = r;
    spin_.have_regs = true;
    spin_.time = block_start_;
  }
}

// A mark inside the block is passed when the block runs; the stop comes at
// the block's start, a few cycles before the mark itself.
bool Emulator::holdsCycleMark(const BlockInfo& b) const {
  const DemoCycleMarks& m = options_.cycle_stop.marks;
  auto inside = [&](std::uint32_t a) { return a >= b.start && a < b.start + b.size; };
  return std::any_of(m.start.begin(), m.start.end(), inside) || std::any_of(m.end.begin(), m.end.end(), inside);
}

bool Emulator::passCycleMarks(const BlockInfo& b) {
  const DemoCycleMarks& m = options_.cycle_stop.marks;
  // A block resumed after a debugger's halt in its middle: the marks the
  // halted block held were counted when it was entered.
  const std::uint32_t from = std::max(b.start, marks_counted_below_);
  marks_counted_below_ = 0;
  auto inside = [&](std::uint32_t a) { return a >= from && a < b.start + b.size; };
  for (std::uint32_t a : m.start) cycle_starts_ += inside(a) ? 1 : 0;
  for (std::uint32_t a : m.end) cycle_ends_ += inside(a) ? 1 : 0;
  return options_.cycle_stop.cycles != 0 && cyclesComplete() >= options_.cycle_stop.cycles;
}

std::uint64_t Emulator::cyclesComplete() const {
  const std::uint64_t by_start = cycle_starts_ > 0 ? cycle_starts_ - 1 : 0;
  return std::max(by_start, cycle_ends_);
}

std::uint32_t Emulator::accessPc(std::uint32_t address, bool store) {
  if (cur_ == nullptr) return pc();
  const auto& ops = cur_->mem_ops;
  // Accesses come in program order from the block's loads and stores, so
  // when a single instruction of the access's direction is left it is the
  // one: no registers need to be read to find it. (An LDM/STM/PUSH/POP makes
  // all its accesses before the next instruction's.)
  const std::vector<std::int32_t>& sole = cur_->sole[store ? 1 : 0];
  if (next_mem_op_ < sole.size() && sole[next_mem_op_] >= 0) {
    const std::uint32_t v = static_cast<std::uint32_t>(sole[next_mem_op_]);
    next_mem_op_ = v & 0xFFFFu;
    return cur_->start + (v >> 16);
  }
  for (std::size_t i = next_mem_op_; i < ops.size(); ++i) {
    const MemOp& op = ops[i];
    if (op.store != store) continue;
    const std::uint32_t at = cur_->start + op.offset;
    const AccessRange r = accessRange(op, at, [this](unsigned n) { return reg(n); });
    if (address >= r.lo && address < r.hi) {
      // LDM/STM/PUSH/POP make several accesses from one instruction.
      next_mem_op_ = op.single() ? i + 1 : i;
      return at;
    }
  }
  return cur_->start;
}

Cycles Emulator::accessTime(std::uint32_t at) const {
  if (cur_ == nullptr || at < cur_->start || at >= cur_->start + cur_->size) return block_start_;
  return block_start_ + cur_->offsetOf(at);
}

void Emulator::checkBoardFault(std::uint32_t at) {
  if (board_.fault()) {
    const ModelFault& f = *board_.fault();
    fail(f.kind, f.message, at, f.address);
  } else if (link_stop_.stopped()) {
    stopping_ = true;
    cpu_->stop();
  }
}

// Registers (bits as in BlockInfo::writes) that the code from the load at
// pc to the end of its block writes before it reads them, the load's own
// destination included: whatever they hold at the load can never be seen.
// Past the block's end nothing is known, so every other register is live.
std::uint32_t Emulator::deadAt(std::uint32_t at) {
  if (cur_ == nullptr || at < cur_->start || at >= cur_->start + cur_->size) return 0;
  const bool cached = inFlash(at) && at + 1 < kFlashSize;
  if (cached && dead_at_[at / 2] != kDeadUnknown) return dead_at_[at / 2];
  std::uint32_t live = 0, dead = 0;
  const std::uint32_t end = cur_->start + cur_->size;
  for (std::uint32_t a = at; a < end;) {
    std::uint16_t hw[2] = {0, 0};
    if (a + 3 < kFlashSize) {
      hw[0] = static_cast<std::uint16_t>(flash_[a] | (flash_[a + 1] << 8));
      hw[1] = static_cast<std::uint16_t>(flash_[a + 2] | (flash_[a + 3] << 8));
    } else if (!cpu_->read(a, hw, 4)) {
      break;
    }
    const Insn in = decodeThumb(a, hw[0], hw[1]);
    live |= in.reads & ~dead;
    dead |= in.writes & ~live;
    a += in.size;
  }
  dead &= ~(1u << kPc);
  if (cached) dead_at_[at / 2] = dead;
  return dead;
}

std::uint32_t Emulator::onRead(std::uint32_t address, unsigned size, std::uint32_t pc) {
  if (stopping_) return 0;
  ++counters_.register_accesses;
  const std::uint32_t at = pc != kUnknownPc ? pc : accessPc(address, false);
  if ((address & (size - 1)) != 0) {
    fail(FaultKind::Unaligned, "unaligned " + std::to_string(size) + "-byte read of peripheral register " + hex8(address), at,
         address);
    return 0;
  }
  if (size != 4 && exc_ != nullptr && address - armv6m::kScsBase < armv6m::kScsSize) [[unlikely]] {
    narrowSystemAccess(false, address, size, 0, at);
    return 0;
  }
  Cycles t = accessTime(at);
  Cycles next = kNever;
  std::uint32_t v = board_.read(address, size, t, &next);
  if (board_.fault()) {
    checkBoardFault(at);
    return 0;
  }
  // Busy-wait skipping (see emulator.h).
  if (poll_.valid && poll_.pc == at && poll_.address == address && poll_.value == v &&
      poll_.access_seq == access_seq_ && (written_since_poll_ & kStoreBit) == 0 && t > poll_.time) {
    // Registers the code after the load overwrites before reading them do
    // not decide anything: when the blocks run since the last poll wrote
    // only such registers, the loop's state is the same without reading one.
    const std::uint32_t dead = deadAt(at);
    bool same = (written_since_poll_ & ~dead) == 0;
    if (!same) {
      // The registers go straight into the spare buffer, which then becomes
      // the one kept for the next read (no copy on this hot path).
      Regs& r = poll_.regs[poll_.spare];
      snapshotInto(r);
      same = poll_.have_regs && sameLive(r, poll_.regs[poll_.spare ^ 1u], dead);
      poll_.spare ^= 1u;
      poll_.have_regs = true;
    }
    // An interrupt may end the loop: the skip stops short of the next
    // request (the boundary after it takes the exception), and a loop an
    // exception can interrupt now is not skipped at all.
    bool capped = false;
    if (same && exc_ != nullptr) {
      if (exc_->takeable() != 0) same = false;
      if (next_irq_ < next) {
        next = next_irq_;
        capped = true;
      }
    }
    // The outside may change what the loop reads (a button on the pin it
    // polls): the skip stops short of its next look.
    if (same && next_look_ < next) {
      next = next_look_;
      capped = true;
    }
    if (same) {
      if (next == kNever) {
        fail(FaultKind::WaitForever,
             "the program polls " + hex8(address) + " (read " + hex8(v) +
                 ") in a loop that nothing can end: no pending peripheral event changes that register",
             at, address);
        return 0;
      }
      const Cycles period = t - poll_.time;
      if (next > t) {
        const Cycles k = capped ? (next - t) / period : (next - t + period - 1) / period;
        const Cycles jump = k * period;
        block_start_ += jump;
        now_ += jump;
        t += jump;
        ++counters_.skips;
        counters_.skipped_cycles += jump;
        v = board_.read(address, size, t, &next);
        if (board_.fault()) {
          checkBoardFault(at);
          return 0;
        }
      }
    }
  } else {
    poll_.have_regs = false;
  }
  // Instructions after this access in the current block may still write.
  regs_dirty_ |= written_since_poll_;
  // (The block's own stores count once it is entered again, as a block's
  // stores count from its entry.)
  written_since_poll_ = cur_ != nullptr ? cur_->writes & ~kStoreBit : ~0u;
  ++access_seq_;
  poll_.valid = true;
  poll_.pc = at;
  poll_.address = address;
  poll_.value = v;
  poll_.time = t;
  poll_.access_seq = access_seq_;
  noteQuiet();
  if (link_stop_.stopped()) checkBoardFault(at);
  if (exc_ != nullptr && exc_->changed()) excRefresh();
  if (exc_ == nullptr && no_lines_.requested && !fault_) unicornRequest(at);
  return v;
}

void Emulator::onWrite(std::uint32_t address, unsigned size, std::uint32_t value, std::uint32_t pc) {
  if (stopping_) return;
  ++counters_.register_accesses;
  ++counters_.register_writes;
  ++access_seq_;
  const std::uint32_t at = pc != kUnknownPc ? pc : accessPc(address, true);
  if ((address & (size - 1)) != 0) {
    fail(FaultKind::Unaligned, "unaligned " + std::to_string(size) + "-byte write of peripheral register " + hex8(address), at,
         address);
    return;
  }
  if (size != 4 && exc_ != nullptr && address - armv6m::kScsBase < armv6m::kScsSize) [[unlikely]] {
    narrowSystemAccess(true, address, size, value, at);
    return;
  }
  board_.write(address, size, value, accessTime(at));
  wait_state_ = board_.waitState();
  noteQuiet();
  if (board_.fault() || link_stop_.stopped()) checkBoardFault(at);
  if (exc_ != nullptr) {
    excRefresh();
  } else if (no_lines_.requested && !fault_) {
    unicornRequest(at);
  }
}

// Unicorn takes no exceptions: a program whose block asked for one would
// run on without it.
void Emulator::unicornRequest(std::uint32_t at) {
  fail(FaultKind::Cpu,
       no_lines_.what + " asked for its interrupt, but the Unicorn engine takes no exceptions; the interpreter does "
                        "(--engine interp)",
       at, std::nullopt);
}

bool Emulator::sameLive(const Regs& a, const Regs& b, std::uint32_t dead) {
  for (unsigned i = 0; i < 16; ++i) {
    const std::uint32_t bit = i == 15 ? kFlagsBit : 1u << i;  // slot 15 is xPSR
    if ((dead & bit) == 0 && a[i] != b[i]) return false;
  }
  return true;
}

// ---- Faults -------------------------------------------------------------------

std::string Emulator::exceptionContext(unsigned vector) const {
  if (!board_.vectorsInRam()) {
    return "; the core would take exception " + std::to_string(vector) + " through the bootloader's vector table";
  }
  const std::uint32_t handler = ramWord(kRamVectorTable + 4 * vector);
  if (handler == options_.poison) {
    return "; the RAM vector table is selected but its entry " + std::to_string(vector) +
           " still holds the poison pattern " + hex8(options_.poison);
  }
  std::uint16_t first = 0;
  const bool loops = cpu_->read(handler & ~1u, &first, 2) && first == 0xE7FE;  // b .
  return "; the RAM vector table sends exception " + std::to_string(vector) + " (" + exceptionName(vector) + ") to " +
         hex8(handler) + (loops ? ", a handler that loops forever" : "");
}

// The address an ARMv6-M load or store at pc would use, for messages.
std::string Emulator::describeAccess(std::uint32_t at) const {
  std::uint16_t hw = 0;
  if (at + 1 < kFlashSize) {
    hw = static_cast<std::uint16_t>(flash_[at] | (flash_[at + 1] << 8));
  } else if (!cpu_->read(at, &hw, 2)) {
    return "";
  }
  // A 32-bit encoding makes no access: its second halfword does not matter.
  const MemAccess a = decodeThumb(at, hw, 0).access;
  switch (a.kind) {
    case MemAccess::None: return "";
    case MemAccess::Multi: return "multiple-register access at " + hex8(reg(a.rn)) + " (base not word-aligned)";
    case MemAccess::Push:
    case MemAccess::Pop: return "stack access at " + hex8(reg(a.rn)) + " (base not word-aligned)";
    default: break;
  }
  const AccessRange r = accessRange(a, at, [this](unsigned n) { return reg(n); });
  return std::to_string(a.size) + "-byte " + (a.store ? "write to " : "read of ") + hex8(r.lo);
}

void Emulator::onInvalid(bool write, bool fetch, bool prot, std::uint32_t address, std::uint32_t value,
                         std::uint32_t at) {
  // The PC is exact only once the emulator has returned: the fault is worded then.
  if (invalid_.pending) return;
  const std::uint32_t sp = cpu_->reg(kSp);
  invalid_ = Invalid{true, write, fetch, prot, address, value, sp,
                     fetch ? address : at != kUnknownPc ? at : accessPc(address, write)};
}

// ARMv6-M gives the System Control Space word accesses only; the safe form
// of what the manual leaves unpredictable is the M0's answer to any access
// its bus refuses: the instruction does nothing and faults.
void Emulator::narrowSystemAccess(bool write, std::uint32_t address, unsigned size, std::uint32_t value,
                                  std::uint32_t at) {
  if (invalid_.pending) return;
  invalid_ = Invalid{true, write, false, false, address, value, cpu_->reg(kSp), at, size};
  cpu_->stop();
}

Fault Emulator::invalidDescription() const {
  const Invalid v = invalid_;
  const std::uint32_t at = v.pc;
  if (v.narrow != 0) {
    return Fault{FaultKind::Register,
                 std::to_string(v.narrow) + "-byte " + (v.write ? "write to " : "read of ") + hex8(v.address) +
                     " in the System Control Space, which takes word accesses only (a HardFault on the Cortex-M0)",
                 at, v.address};
  }
  if (v.fetch) {
    return Fault{FaultKind::BadJump,
                 "instruction fetch from " + hex8(v.address) + ", which is " + (v.prot ? "not executable" : "not mapped") +
                     ": a jump out of flash and RAM",
                 v.address, v.address};
  }
  if (v.write && v.prot && inFlash(v.address)) {
    return Fault{FaultKind::FlashWrite,
                 "write of " + hex8(v.value) + " to flash at " + hex8(v.address) + ": flash is read-only to the CPU", at,
                 v.address};
  }
  if (v.address < kSramBase && v.address >= kSramBase - kPage && v.sp < kSramBase + 64) {
    return Fault{FaultKind::Stack,
                 "stack overflow: SP " + hex8(v.sp) + " ran below RAM (" + hex8(kSramBase) + "), " +
                     (v.write ? "write to " : "read of ") + hex8(v.address),
                 at, v.address};
  }
  const bool peripheral = v.address >= 0x4000'0000 && v.address < 0x6000'0000;
  const bool system = v.address >= 0xE000'0000;
  std::string what = peripheral ? "unmapped peripheral address " : system ? "unmapped system address " : "unmapped address ";
  return Fault{FaultKind::Unmapped,
               std::string(v.write ? "write to " : "read of ") + what + hex8(v.address) +
                   (peripheral || system ? " (no block of the board's register map there)" : ""),
               at, v.address};
}

void Emulator::invalidFault(std::uint32_t) {
  const Fault f = invalidDescription();
  fail(f.kind, f.message, f.pc, f.address);
}

void Emulator::onException(CpuTrap trap, std::uint32_t number) {
  const std::uint32_t at = pc();
  if ((trap == CpuTrap::Undefined || trap == CpuTrap::InvalidState) && armStateFault(at)) return;
  if (trap == CpuTrap::Bkpt && semihost(at)) return;
  FaultKind kind = FaultKind::Exception;
  std::string message;
  std::uint32_t vector = kHardFaultVector;
  switch (trap) {
    case CpuTrap::Undefined: kind = FaultKind::Undefined, message = "undefined instruction"; break;
    case CpuTrap::Svc:
      kind = FaultKind::Svc, message = "SVC with no handler in this system", vector = kSvcVector;
      break;
    case CpuTrap::PrefetchAbort: kind = FaultKind::BadJump, message = "prefetch abort"; break;
    case CpuTrap::Unaligned: {
      const std::string access = describeAccess(at);
      kind = FaultKind::Unaligned;
      message = "unaligned access" + (access.empty() ? std::string() : ": " + access) +
                " (the Cortex-M0 faults on every unaligned load and store)";
      break;
    }
    case CpuTrap::Bkpt: kind = FaultKind::Bkpt, message = "BKPT instruction with no debugger attached"; break;
    case CpuTrap::InvalidState:
      kind = FaultKind::BadJump, message = "invalid state: a branch to an ARM (non-Thumb) address";
      break;
    case CpuTrap::Other: kind = FaultKind::Exception, message = "CPU exception " + std::to_string(number); break;
  }
  // SVC leaves the PC after it: it returns there, and it ran from 2 before.
  const std::uint32_t insn = trap == CpuTrap::Svc ? at - 2 : at;
  if (exc_ != nullptr && excFault(vector, kind, message, insn, accessTime(insn), at)) return;
  fail(kind, message + exceptionContext(vector), at, std::nullopt);
}

// BX, BLX or POP {pc} to an address with bit 0 clear switches an ARMv7 core
// to ARM state; the Cortex-M0 has only Thumb state and takes a HardFault at
// the target. The emulated core then fails to decode the target as an ARM
// instruction; this says what really happened.
bool Emulator::armStateFault(std::uint32_t at) {
  if (cpu_->thumb()) return false;  // still in Thumb state
  fail(FaultKind::ArmState, armStateMessage(at) + exceptionContext(kHardFaultVector), at, std::nullopt);
  return true;
}

std::string Emulator::armStateMessage(std::uint32_t at) const {
  const std::string from =
      indirect_to_ == at ? " from " + hex8(indirect_from_) : std::string(" (from a register branch)");
  return "branch to " + hex8(at) + " with bit 0 clear" + from +
         ": an attempt to enter ARM state, which the Cortex-M0 does not have (a HardFault on the M0)";
}

std::string Emulator::m0UndefinedMessage(std::uint32_t at) const {
  std::uint16_t hw = 0;
  if (!cpu_->read(at, &hw, 2)) hw = 0;
  const char* name = decodeThumb(at, hw, 0).m0_missing;
  return "undefined instruction " + hex4(hw) + " at " + hex8(at) + " (" + (name != nullptr ? name : "?") +
         ": a Thumb-2 instruction the Cortex-M0 lacks)";
}

std::string Emulator::undefinedMessage(std::uint32_t at) const {
  std::uint16_t hw[2] = {0, 0};
  if (!cpu_->read(at, hw, 4)) cpu_->read(at, hw, 2);
  const bool wide = isThumb32(hw[0]);
  return "undefined instruction " + (wide ? hex4(hw[0]) + " " + hex4(hw[1]) : hex4(hw[0])) + " at " + hex8(at) +
         (wide ? " (a 32-bit Thumb-2 encoding the Cortex-M0 lacks)" : "");
}

void Emulator::m0UndefinedFault(std::uint32_t at) {
  fail(FaultKind::Undefined, m0UndefinedMessage(at) + exceptionContext(kHardFaultVector), at, std::nullopt);
  stopping_ = true;
  cpu_->stop();
}

// ---- Run ----------------------------------------------------------------------

RunResult Emulator::run() {
  RunResult res;
  if (ran_) {
    res.reason = StopReason::Fault;
    res.fault = Fault{FaultKind::Usage, "an emulator runs once", 0, std::nullopt};
    return res;
  }
  ran_ = true;
  const std::uint64_t until = options_.until_pc != 0 ? (options_.until_pc & ~1u) : 0xFFFF'FFFFu;
  // The emulated core runs CBZ, CBNZ and IT, which the Cortex-M0 lacks:
  // every flash halfword with such an encoding is an exit, so the run stops
  // right before one executes (a halfword of data there is never reached).
  if (!m0_missing_.empty()) {
    std::vector<std::uint32_t> exits(m0_missing_.begin(), m0_missing_.end());
    exits.push_back(static_cast<std::uint32_t>(until));
    if (!cpu_->setExits(exits)) {
      res.reason = StopReason::Fault;
      res.fault = Fault{FaultKind::Cpu, "CPU emulator: the stops at CBZ/CBNZ/IT could not be set", 0, std::nullopt};
      return res;
    }
  }
  std::uint32_t start = image_.start;
  if (dbg_ != nullptr) {
    if (std::optional<RunResult> r = debugStart(&start)) return *r;
  }
  wait_state_ = board_.waitState();
  CpuRunEnd e;
  for (;;) {
    if (dbg_ != nullptr) debugApplyHooks();
    e = cpu_->run(start | 1u, static_cast<std::uint32_t>(until));
    // A halt for the debugger: serve it, then start again where it left the PC.
    if (dbg_ != nullptr && e.kind == CpuRunEnd::Ok && !fault_ && !invalid_.pending && debugTakeHalt()) {
      if (std::optional<RunResult> r = debugServe(&start)) return *r;
      continue;
    }
    // A fault the firmware's own HardFault handler takes, or a reset: on
    // from where the core now is.
    if (exc_ != nullptr && excResume(e, static_cast<std::uint32_t>(until), &start)) continue;
    break;
  }
  const std::uint32_t at = pc();
  if (invalid_.pending && !fault_) invalidFault(at);
  if (e.kind == CpuRunEnd::Ok && !fault_ && !stopping_ && at != until &&
      std::binary_search(m0_missing_.begin(), m0_missing_.end(), at)) {
    m0UndefinedFault(at);
  }
  // Unicorn halts at WFI and stops at WFE and YIELD as if the next
  // instruction were undefined: the hint is what it cannot run.
  if (exc_ == nullptr && !fault_ && !stopping_ && at != until &&
      (e.kind == CpuRunEnd::InvalidInstruction || e.kind == CpuRunEnd::Ok)) {
    std::uint16_t before = 0;
    if (cpu_->read(at - 2, &before, 2)) {
      const char* hint = before == 0xBF30 ? "WFI" : before == 0xBF20 ? "WFE" : before == 0xBF10 ? "YIELD" : nullptr;
      if (hint != nullptr && (e.kind == CpuRunEnd::Ok) == (before == 0xBF30)) {
        fail(FaultKind::Cpu,
             std::string(hint) + " at " + hex8(at - 2) +
                 ": a hint the Unicorn engine cannot run (it has no sleep and no events); the interpreter runs it "
                 "(--engine interp)",
             at - 2, std::nullopt);
      }
    }
  }
  if (e.kind != CpuRunEnd::Ok && !fault_) {
    if (armStateFault(at)) {
      // reported
    } else if (e.kind == CpuRunEnd::InvalidInstruction) {
      fail(FaultKind::Undefined, undefinedMessage(at) + exceptionContext(kHardFaultVector), at, std::nullopt);
    } else {
      fail(FaultKind::Cpu, std::string("CPU emulator stopped: ") + e.error, at, std::nullopt);
    }
  }
  if (fault_) {
    res.reason = StopReason::Fault;
    res.fault = fault_;
    res.end_time = now_;
    res.demo_cycles = cyclesComplete();
    board_.advance(block_start_);
    if (dbg_ != nullptr) {
      if (std::optional<RunResult> r = debugFaultStop(res)) return *r;
    }
    return res;
  }
  if (exit_) {
    res.reason = StopReason::ProgramExit;
    res.exit = exit_;
    res.end_time = now_;
  } else if (link_stop_.stopped()) {
    res.reason = StopReason::LinkIdlePeriods;
    res.end_time = link_stop_.stopTime();
  } else if (stop_for_cycles_) {
    res.reason = StopReason::DemoCycles;
    res.end_time = now_;
  } else if (stop_for_time_) {
    res.reason = StopReason::TimeLimit;
    res.end_time = options_.stop_at;
  } else if (stop_on_request_) {
    res.reason = StopReason::Requested;
    res.end_time = now_;
  } else {
    // Reached until_pc: the branch into it has not been charged yet.
    takeTransition(at);
    prev_ = nullptr;
    res.reason = StopReason::UntilPc;
    res.end_time = now_;
  }
  res.demo_cycles = cyclesComplete();
  board_.advance(res.end_time);
  if (dbg_ != nullptr) debugEnded(res);
  return res;
}

StackInfo Emulator::stack() const {
  StackInfo s;
  s.initial_sp = options_.initial_sp;
  s.lowest_sp = lowest_sp_;
  s.lowest_sp_pc = lowest_sp_pc_;
  const std::vector<std::uint8_t> r = ram();
  auto word = [&](std::size_t i) {
    return static_cast<std::uint32_t>(r[i]) | (static_cast<std::uint32_t>(r[i + 1]) << 8) |
           (static_cast<std::uint32_t>(r[i + 2]) << 16) | (static_cast<std::uint32_t>(r[i + 3]) << 24);
  };
  // Static data sits at the bottom of RAM and the stack at the top, with a
  // gap between them that nothing writes: the stack's deepest word is the
  // lowest changed word above the longest run of poison words. (Holes inside
  // the stack, locals never written, are shorter than that gap.)
  const std::size_t words = r.size() / 4;
  std::size_t best_start = words, best_len = 0, run_start = 0, run_len = 0;
  for (std::size_t k = 0; k < words; ++k) {
    if (word(4 * k) == options_.poison) {
      if (run_len == 0) run_start = k;
      ++run_len;
      if (run_len > best_len) {
        best_len = run_len;
        best_start = run_start;
      }
    } else {
      run_len = 0;
    }
  }
  s.lowest_changed_word = 0;
  for (std::size_t k = best_len == 0 ? 0 : best_start + best_len; k < words; ++k) {
    if (word(4 * k) != options_.poison) {
      s.lowest_changed_word = kSramBase + static_cast<std::uint32_t>(4 * k);
      break;
    }
  }
  for (std::size_t k = 0; k + 4 <= r.size(); k += 4) {
    if (word(k) != options_.poison) ++s.ram_words_changed;
  }
  for (std::uint32_t v = 0; v < kVectorCount; ++v) {
    if (word(4 * v) == options_.poison) ++s.vector_entries_poisoned;
  }
  return s;
}

}  // namespace sim::emu
