// The CPU on the ARMv6-M interpreter (armv6m_core.h).
//
// The interpreter reports blocks as Unicorn's translator cuts them, so that
// everything the emulator decides at a block's start (time and idle
// limits, demo-cycle marks, the stack watermark, the busy-wait checks)
// happens at the same instruction with either engine and every output is
// the same bytes: a block runs up to and including the first instruction
// that ends a translation block in QEMU's Thumb translator (a PC write,
// an exception, CPS, MSR, ISB, WFI, WFE, YIELD), never past the end of a
// 1 KB page (a 32-bit instruction that would cross it starts the next
// block), and stops before an exit address.
#include <algorithm>
#include <cstring>

#include "sim/cpu/interp_engine.h"
#include "sim/cpu/thumb_decoder.h"

namespace sim::emu {
namespace {

constexpr std::uint32_t kPageSize = 1024;

// Whether the instruction ends a translation block (see the top).
bool endsBlock(std::uint16_t hw, std::uint16_t hw2) {
  if (isThumb32(hw)) {
    if ((hw & 0xF800) == 0xF000 && (hw2 & 0xD000) == 0xD000) return true;           // BL
    if (hw == 0xF3EF && (hw2 & 0xF000) == 0x8000) return false;                     // MRS
    if (hw == 0xF3BF && hw2 >= 0x8F40 && hw2 <= 0x8F5F) return false;               // DSB, DMB
    return true;                                                                    // MSR, ISB, undefined
  }
  switch (hw >> 12) {
    case 0x4:
      if ((hw & 0xFF00) == 0x4700) return true;                                      // BX, BLX
      if ((hw & 0xFD87) == 0x4487) return true;                                      // ADD pc / MOV pc
      return false;
    case 0xB:
      if ((hw & 0xFE00) == 0xBC00) return (hw & 0x100) != 0;                         // POP {.., pc}
      if ((hw & 0xFF00) == 0xBF00) {
        if ((hw & 0xF) != 0) return false;                                           // IT
        const unsigned op = (hw >> 4) & 0xFu;
        return op >= 1 && op <= 3;                                                   // YIELD, WFE, WFI
      }
      if ((hw & 0xFF00) == 0xB000 || (hw & 0xFF00) == 0xB200 || (hw & 0xFE00) == 0xB400) return false;
      if ((hw & 0xFF00) == 0xBA00) return (hw & 0xFFC0) == 0xBA80;                   // REV*, or undefined
      return true;  // CBZ, CBNZ, CPS, BKPT, the undefined rest
    case 0xD: return true;  // B<cond>, UDF, SVC
    case 0xE: return true;  // B
    default: return false;
  }
}

// The windows, never empty (a board without blocks gets one of no size).
CpuSetup withWindow(CpuSetup s) {
  if (s.windows.empty()) s.windows.push_back(BusWindow{0, 0});
  s.rom = {};  // copied, not kept
  return s;
}

class InterpEngine final : public CpuEngine, private cpu::CoreBus {
 public:
  InterpEngine(const CpuSetup& setup, CpuClient* client)
      : setup_(withWindow(setup)), client_(client), flash_(setup.flash.begin(), setup.flash.end()), ram_(setup.ram_size),
        rom_(setup.rom.begin(), setup.rom.end()), core_(memory(), this) {
    for (std::uint32_t i = 0; i + 3 < setup_.ram_size; i += 4) std::memcpy(&ram_[i], &setup_.poison, 4);
    core_.r[13] = setup_.initial_sp;
    core_.r[14] = 0xFFFF'FFFFu;
    extents_.assign(flash_.size() / 2, Extent{});
    exit_map_.assign(flash_.size() / 2, 0);
    bp_map_.assign(flash_.size() / 2, 0);
  }

  EngineKind kind() const override { return EngineKind::Interp; }

  std::uint32_t reg(unsigned n) const override {
    if (n < 16) return core_.r[n];
    if (n == 16) return core_.xpsr();
    return 0;
  }
  void setReg(unsigned n, std::uint32_t value) override {
    if (n < 13 || n == 14) {
      core_.r[n] = value;
    } else if (n == 13) {
      core_.r[13] = value;
    } else if (n == 15) {
      core_.r[15] = value & ~1u;
      core_.thumb = true;
    } else if (n == 16) {
      core_.setApsr(value);
    }
  }
  void readRegs(std::uint32_t mask, std::uint32_t* slots) const override {
    for (unsigned i = 0; i < 15; ++i) {
      if ((mask >> i) & 1u) slots[i] = core_.r[i];
    }
    if ((mask >> 15) & 1u) slots[15] = core_.xpsr();
  }
  void writeRegs(const std::uint32_t* slots) override {
    for (unsigned i = 0; i < 15; ++i) setReg(i, slots[i]);
    core_.setApsr(slots[15]);
  }
  std::uint32_t sysReg(unsigned sysm) const override {
    switch (sysm) {
      case cpu::kSysMsp: return core_.msp();
      case cpu::kSysPsp: return core_.psp();
      case cpu::kSysPrimask: return core_.primask;
      case cpu::kSysControl: return core_.control;
      case cpu::kSysIpsr: return core_.ipsr;
      default: return core_.xpsr();
    }
  }
  void setSysReg(unsigned sysm, std::uint32_t value) override {
    switch (sysm) {
      case cpu::kSysMsp: core_.setMsp(value); break;
      case cpu::kSysPsp: core_.setPsp(value); break;
      case cpu::kSysPrimask: core_.primask = value & 1u; break;
      case cpu::kSysControl: core_.setControl(value); break;
      case cpu::kSysIpsr: core_.setIpsr(value); break;
      default: break;
    }
  }
  bool thumb() const override { return core_.thumb; }
  bool read(std::uint32_t address, void* out, std::size_t n) const override { return core_.peek(address, out, n); }
  bool writeRam(std::uint32_t address, const void* data, std::size_t n) override { return core_.poke(address, data, n); }

  bool setExits(const std::vector<std::uint32_t>& exits) override {
    exits_ = exits;
    std::sort(exits_.begin(), exits_.end());
    std::fill(exit_map_.begin(), exit_map_.end(), 0);
    for (std::uint32_t a : exits_) {
      if (a < flash_.size()) exit_map_[a / 2] = 1;
    }
    std::fill(extents_.begin(), extents_.end(), Extent{});
    return true;
  }
  void setCodeHooks(bool every, const std::vector<std::uint32_t>& breakpoints) override {
    every_ = every;
    std::fill(bp_map_.begin(), bp_map_.end(), 0);
    ram_bps_.clear();
    for (std::uint32_t a : breakpoints) {
      if (a < flash_.size()) {
        bp_map_[a / 2] = 1;
      } else {
        ram_bps_.push_back(a);
      }
    }
    any_bp_ = !breakpoints.empty();
    updateAttention();
  }
  void setAttention(bool on) override {
    client_attention_ = on;
    updateAttention();
  }

  CpuRunEnd run(std::uint32_t start, std::uint32_t until) override;
  void stop() override { stop_ = true; }
  cpu::Armv6mCore* core() override { return &core_; }

 private:
  struct Extent {
    std::uint16_t size = 0;  // 0: not known yet
    std::uint16_t last = 0;  // offset of the last instruction
  };

  cpu::Armv6mCore::Memory memory() {
    cpu::Armv6mCore::Memory m;
    m.flash = flash_.data();
    m.flash_size = static_cast<std::uint32_t>(flash_.size());
    m.ram = ram_.data();
    m.ram_base = setup_.ram_base;
    m.ram_size = setup_.ram_size;
    m.rom = rom_.data();
    m.rom_base = setup_.rom_base;
    m.rom_size = static_cast<std::uint32_t>(rom_.size());
    return m;
  }
  void updateAttention() { core_.attention = every_ || any_bp_ || client_attention_; }

  bool busRead(std::uint32_t address, unsigned size, std::uint32_t pc, std::uint32_t* value) override {
    if (!inWindow(address)) return false;
    *value = client_->cpuRead(address, size, pc);
    if (stop_) core_.abortAccess();
    return true;
  }
  bool busWrite(std::uint32_t address, unsigned size, std::uint32_t pc, std::uint32_t value) override {
    if (!inWindow(address)) return false;
    client_->cpuWrite(address, size, value, pc);
    if (stop_) core_.abortAccess();
    return true;
  }
  bool busMaps(std::uint32_t address) const override { return inWindow(address); }
  // A program keeps to one or two blocks at a time: the window of the
  // last hit is tried first.
  bool inWindow(std::uint32_t a) const {
    const BusWindow& last = setup_.windows[last_window_];
    if (a - last.start < last.size) return true;
    for (std::size_t i = 0; i < setup_.windows.size(); ++i) {
      if (a - setup_.windows[i].start < setup_.windows[i].size) {
        last_window_ = i;
        return true;
      }
    }
    return false;
  }
  bool isExit(std::uint32_t a) const {
    if (a < flash_.size()) return exit_map_[a / 2] != 0;
    return std::binary_search(exits_.begin(), exits_.end(), a);
  }
  // Flash or RAM, the halfword whole (addresses are even).
  bool fetchable(std::uint32_t a) const {
    return a < flash_.size() || a - setup_.ram_base < setup_.ram_size;
  }
  std::uint16_t halfword(std::uint32_t a) const {
    std::uint16_t h = 0;
    core_.peek(a, &h, 2);
    return h;
  }
  Extent extentAt(std::uint32_t start);
  Extent computeExtent(std::uint32_t start) const;
  // The hooks before the instruction at pc; true: the run stops there.
  bool hooksAt(std::uint32_t pc);
  CpuRunEnd trap(CpuTrap t, std::uint32_t number, bool* go_on);

  CpuSetup setup_;
  CpuClient* client_;
  std::vector<std::uint8_t> flash_, ram_, rom_;
  cpu::Armv6mCore core_;
  std::vector<Extent> extents_;   // per flash halfword
  std::vector<std::uint8_t> exit_map_;
  std::vector<std::uint32_t> exits_;
  std::vector<std::uint8_t> bp_map_;
  std::vector<std::uint32_t> ram_bps_;
  bool every_ = false, any_bp_ = false, client_attention_ = false;
  bool stop_ = false;
  mutable std::size_t last_window_ = 0;
};

InterpEngine::Extent InterpEngine::computeExtent(std::uint32_t start) const {
  const std::uint32_t page_end = (start & ~(kPageSize - 1)) + kPageSize;
  std::uint32_t a = start, last = start;
  for (;;) {
    if (a != start && (a >= page_end || isExit(a))) break;
    if (!fetchable(a)) break;
    const std::uint16_t hw = halfword(a);
    const bool wide = isThumb32(hw);
    if (wide && a != start && a + 4 > page_end) break;
    const std::uint16_t hw2 = wide && fetchable(a + 2) ? halfword(a + 2) : 0;
    last = a;
    a += wide ? 4 : 2;
    if (endsBlock(hw, hw2)) break;
  }
  Extent e;
  e.size = static_cast<std::uint16_t>(a - start);
  e.last = static_cast<std::uint16_t>(last - start);
  return e;
}

inline InterpEngine::Extent InterpEngine::extentAt(std::uint32_t start) {
  if (start < flash_.size()) {
    Extent& e = extents_[start / 2];
    if (e.size == 0) [[unlikely]] e = computeExtent(start);
    return e;
  }
  // Code in RAM can change under us: cut it every time.
  return computeExtent(start);
}

bool InterpEngine::hooksAt(std::uint32_t pc) {
  if (every_) {
    client_->cpuCode(pc);
  } else if (any_bp_) {
    const bool bp = pc < flash_.size() ? bp_map_[pc / 2] != 0
                                       : std::find(ram_bps_.begin(), ram_bps_.end(), pc) != ram_bps_.end();
    if (bp) client_->cpuBreak(pc);
  }
  if (stop_) return true;
  if (client_attention_ && client_->cpuAttention(pc)) return true;
  return stop_;
}

CpuRunEnd InterpEngine::run(std::uint32_t start, std::uint32_t until) {
  core_.r[15] = start & ~1u;
  core_.thumb = true;
  stop_ = false;
  // The until address is an exit like the others: a block stops before it.
  if (until != 0xFFFF'FFFFu && !isExit(until & ~1u)) {
    std::vector<std::uint32_t> exits = exits_;
    exits.push_back(until & ~1u);
    setExits(exits);
  }
  for (;;) {
    const std::uint32_t pc = core_.r[15];
    if (!fetchable(pc)) {
      bool known = false;
      core_.executable(pc, &known);
      client_->cpuInvalid(false, true, known || inWindow(pc), pc, 0, pc);
      return {CpuRunEnd::MemoryFault, "fetch"};
    }
    if (!core_.thumb) {
      // The M0 takes the fault at the fetch (INVSTATE); Unicorn cuts a block
      // of one ARM instruction there first and refuses it as undefined.
      client_->cpuBlock(pc, 4);
      if (stop_) return {};
      return {CpuRunEnd::InvalidInstruction, {}};
    }
    if (isExit(pc)) return {};
    const Extent ext = extentAt(pc);
    client_->cpuBlock(pc, ext.size);
    if (stop_) return {};
    const std::uint32_t last = pc + ext.last;
    // A block either runs to its last instruction or leaves it by a branch
    // (taken only by its last instruction: the block is straight-line code).
    bool new_block = false;
    if (core_.attention && hooksAt(pc)) {
      if (stop_) return {};
      new_block = true;  // the client moved the PC
    }
    while (!new_block) {
      const cpu::CoreEvent ev = core_.run(last);
      switch (ev) {
        case cpu::CoreEvent::None: new_block = true; break;
        case cpu::CoreEvent::Attention:
          if (hooksAt(core_.r[15])) {
            if (stop_) return {};
            new_block = true;
          }
          break;
        case cpu::CoreEvent::Undefined: return {CpuRunEnd::InvalidInstruction, {}};
        case cpu::CoreEvent::Svc:
        case cpu::CoreEvent::Bkpt:
        case cpu::CoreEvent::Unaligned: {
          const CpuTrap t = ev == cpu::CoreEvent::Svc ? CpuTrap::Svc : ev == cpu::CoreEvent::Bkpt ? CpuTrap::Bkpt : CpuTrap::Unaligned;
          client_->cpuTrap(t, ev == cpu::CoreEvent::Svc ? 2u : ev == cpu::CoreEvent::Bkpt ? 7u : 4u);
          if (stop_) return {};
          // Served (a semihosting call): on where the client left the PC.
          new_block = true;
          break;
        }
        case cpu::CoreEvent::BusFault:
          client_->cpuInvalid(core_.faultWrite(), false, core_.faultReadOnly(), core_.faultAddress(), core_.faultValue(),
                              core_.r[15]);
          return {CpuRunEnd::MemoryFault, "access"};
        case cpu::CoreEvent::FetchFault: {
          bool known = false;
          core_.executable(core_.faultAddress(), &known);
          client_->cpuInvalid(false, true, known || inWindow(core_.faultAddress()), core_.faultAddress(), 0,
                              core_.faultAddress());
          return {CpuRunEnd::MemoryFault, "fetch"};
        }
        case cpu::CoreEvent::InvalidState: new_block = true; break;  // at the next block's fetch
        case cpu::CoreEvent::Aborted: return {};
        case cpu::CoreEvent::Hint:
          client_->cpuHint(core_.hint());
          if (stop_) return {};
          if (core_.r[15] - 2 == last) {
            new_block = true;
          } else if (core_.attention && hooksAt(core_.r[15])) {
            // The boundary after the hint, inside the block.
            if (stop_) return {};
            new_block = true;
          }
          break;
        case cpu::CoreEvent::ExcReturn:
          client_->cpuExceptionReturn(core_.excReturnValue());
          if (stop_) return {};
          new_block = true;
          break;
      }
    }
    if (stop_) return {};
  }
}

}  // namespace

std::unique_ptr<CpuEngine> makeInterpEngine(const CpuSetup& setup, CpuClient* client, std::string* error) {
  if (setup.flash.size() % 2 != 0 || setup.ram_size % 4 != 0) {
    if (error != nullptr) *error = "CPU interpreter: flash and RAM sizes must be whole halfwords and words";
    return nullptr;
  }
  return std::make_unique<InterpEngine>(setup, client);
}

}  // namespace sim::emu
