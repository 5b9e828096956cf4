// The CPU on Unicorn (QEMU's translator) in its Cortex-M0 model.
//
// Unicorn 2.0.1 replaces the chosen model by its Cortex-M33 whenever the
// engine is opened in M-class mode, and the M33 accepts Thumb-2. Opened in
// plain Thumb mode with the Cortex-M0 model selected, the core is still an
// M-profile one (xPSR, PRIMASK, MSR/MRS) and rejects what an M0 lacks, but
// runs CBZ, CBNZ and IT: the emulator makes their flash addresses exits.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <iterator>

#include "sim/cpu/unicorn_engine.h"

namespace sim::emu {
namespace {

constexpr int kSlotRegs[16] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,
                               UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9,
                               UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,
                               UC_ARM_REG_XPSR};
constexpr std::uint32_t kThumbBit = 1u << 24;
constexpr std::uint32_t kFlagBits = 0xF800'0000u;  // N Z C V Q

class UnicornEngine final : public CpuEngine {
 public:
  UnicornEngine(const CpuSetup& setup, CpuClient* client) : setup_(setup), client_(client) {}
  ~UnicornEngine() override {
    if (uc_ != nullptr) uc_close(uc_);
  }

  bool setUp(std::string* error);

  EngineKind kind() const override { return EngineKind::Unicorn; }

  std::uint32_t reg(unsigned n) const override {
    std::uint32_t v = 0;
    if (n < 15) uc_reg_read(uc_, kSlotRegs[n], &v);
    if (n == 15) {
      uc_reg_read(uc_, UC_ARM_REG_PC, &v);
      v &= ~1u;
    }
    if (n == 16) {
      uc_reg_read(uc_, UC_ARM_REG_XPSR, &v);
      v = (v & kFlagBits) | kThumbBit;  // thread mode, no exception active: IPSR 0
    }
    return v;
  }
  void setReg(unsigned n, std::uint32_t value) override {
    if (n < 15) {
      uc_reg_write(uc_, kSlotRegs[n], &value);
    } else if (n == 15) {
      const std::uint32_t v = value | 1u;  // the core only runs Thumb code
      uc_reg_write(uc_, UC_ARM_REG_PC, &v);
    } else if (n == 16) {
      const std::uint32_t v = value & kFlagBits;
      uc_reg_write(uc_, UC_ARM_REG_XPSR_NZCVQ, &v);
    }
  }
  void readRegs(std::uint32_t mask, std::uint32_t* slots) const override {
    int ids[16];
    void* ptrs[16];
    int n = 0;
    for (unsigned i = 0; i < 16; ++i) {
      if ((mask >> i) & 1u) {
        ids[n] = kSlotRegs[i];
        ptrs[n] = &slots[i];
        ++n;
      }
    }
    if (n != 0) uc_reg_read_batch(uc_, ids, ptrs, n);
  }
  void writeRegs(const std::uint32_t* slots) override {
    void* ptrs[16];
    for (unsigned i = 0; i < 16; ++i) ptrs[i] = const_cast<std::uint32_t*>(&slots[i]);
    uc_reg_write_batch(uc_, const_cast<int*>(kSlotRegs), ptrs, 16);
  }
  std::uint32_t sysReg(unsigned sysm) const override {
    std::uint32_t v = 0;
    switch (sysm) {
      case cpu::kSysMsp: uc_reg_read(uc_, UC_ARM_REG_MSP, &v); break;
      case cpu::kSysPsp: uc_reg_read(uc_, UC_ARM_REG_PSP, &v); break;
      case cpu::kSysPrimask: uc_reg_read(uc_, UC_ARM_REG_PRIMASK, &v); break;
      case cpu::kSysControl: uc_reg_read(uc_, UC_ARM_REG_CONTROL, &v); break;
      case cpu::kSysIpsr: uc_reg_read(uc_, UC_ARM_REG_IPSR, &v); break;
      default: uc_reg_read(uc_, UC_ARM_REG_XPSR, &v); break;
    }
    return v;
  }
  void setSysReg(unsigned sysm, std::uint32_t value) override {
    switch (sysm) {
      case cpu::kSysMsp: uc_reg_write(uc_, UC_ARM_REG_MSP, &value); break;
      case cpu::kSysPsp: uc_reg_write(uc_, UC_ARM_REG_PSP, &value); break;
      case cpu::kSysPrimask: uc_reg_write(uc_, UC_ARM_REG_PRIMASK, &value); break;
      case cpu::kSysControl: uc_reg_write(uc_, UC_ARM_REG_CONTROL, &value); break;
      default: break;
    }
  }
  bool thumb() const override {
    // The core runs in the A-profile register view, where the T bit is CPSR bit 5.
    std::uint32_t cpsr = 0;
    uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
    return ((cpsr >> 5) & 1u) != 0;
  }
  bool read(std::uint32_t address, void* out, std::size_t n) const override {
    return uc_mem_read(uc_, address, out, n) == UC_ERR_OK;
  }
  bool writeRam(std::uint32_t address, const void* data, std::size_t n) override {
    if (address - setup_.ram_base >= setup_.ram_size || n > setup_.ram_size - (address - setup_.ram_base)) return false;
    if (uc_mem_write(uc_, address, data, n) != UC_ERR_OK) return false;
    return true;
  }
  bool setExits(const std::vector<std::uint32_t>& exits) override {
    std::vector<std::uint64_t> e(exits.begin(), exits.end());
    return uc_ctl_exits_enable(uc_) == UC_ERR_OK && uc_ctl_set_exits(uc_, e.data(), e.size()) == UC_ERR_OK;
  }
  void setCodeHooks(bool every, const std::vector<std::uint32_t>& breakpoints) override;
  void setAttention(bool) override {}
  CpuRunEnd run(std::uint32_t start, std::uint32_t until) override {
    const uc_err e = uc_emu_start(uc_, start | 1u, until, 0, 0);
    if (e == UC_ERR_OK) return {};
    if (e == UC_ERR_INSN_INVALID) return {CpuRunEnd::InvalidInstruction, {}};
    if (e == UC_ERR_READ_UNMAPPED || e == UC_ERR_WRITE_UNMAPPED || e == UC_ERR_FETCH_UNMAPPED ||
        e == UC_ERR_READ_PROT || e == UC_ERR_WRITE_PROT || e == UC_ERR_FETCH_PROT) {
      return {CpuRunEnd::MemoryFault, uc_strerror(e)};
    }
    return {CpuRunEnd::Error, uc_strerror(e)};
  }
  void stop() override { uc_emu_stop(uc_); }

 private:
  struct Region {
    UnicornEngine* self;
    std::uint32_t base;
  };
  static void blockHook(uc_engine*, std::uint64_t address, std::uint32_t size, void* user) {
    static_cast<UnicornEngine*>(user)->client_->cpuBlock(static_cast<std::uint32_t>(address), size);
  }
  static std::uint64_t readHook(uc_engine*, std::uint64_t offset, unsigned size, void* user) {
    auto* r = static_cast<Region*>(user);
    return r->self->client_->cpuRead(r->base + static_cast<std::uint32_t>(offset), size, kUnknownPc);
  }
  static void writeHook(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user) {
    auto* r = static_cast<Region*>(user);
    r->self->client_->cpuWrite(r->base + static_cast<std::uint32_t>(offset), size, static_cast<std::uint32_t>(value),
                               kUnknownPc);
  }
  static bool invalidHook(uc_engine*, uc_mem_type type, std::uint64_t address, int, std::int64_t value, void* user) {
    const bool write = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
    const bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
    const bool prot = type == UC_MEM_WRITE_PROT || type == UC_MEM_READ_PROT || type == UC_MEM_FETCH_PROT;
    static_cast<UnicornEngine*>(user)->client_->cpuInvalid(write, fetch, prot, static_cast<std::uint32_t>(address),
                                                           static_cast<std::uint32_t>(value),
                                                           fetch ? static_cast<std::uint32_t>(address) : kUnknownPc);
    return false;
  }
  static void interruptHook(uc_engine*, std::uint32_t number, void* user) {
    // QEMU's exception numbers for ARM.
    CpuTrap t = CpuTrap::Other;
    switch (number) {
      case 1: t = CpuTrap::Undefined; break;
      case 2: t = CpuTrap::Svc; break;
      case 3: t = CpuTrap::PrefetchAbort; break;
      case 4: t = CpuTrap::Unaligned; break;
      case 7: t = CpuTrap::Bkpt; break;
      case 18: t = CpuTrap::InvalidState; break;
      default: break;
    }
    static_cast<UnicornEngine*>(user)->client_->cpuTrap(t, number);
  }
  static void codeHook(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
    static_cast<UnicornEngine*>(user)->client_->cpuCode(static_cast<std::uint32_t>(address));
  }
  static void breakHook(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
    static_cast<UnicornEngine*>(user)->client_->cpuBreak(static_cast<std::uint32_t>(address));
  }

  CpuSetup setup_;
  CpuClient* client_;
  uc_struct* uc_ = nullptr;
  std::vector<Region> regions_;
  std::vector<uc_hook> code_hooks_;
  bool hooked_every_ = false;
  bool hooks_valid_ = false;
  std::vector<std::uint32_t> hooked_breakpoints_;
};

bool UnicornEngine::setUp(std::string* error) {
  auto failed = [&](const char* what, uc_err e) {
    if (error != nullptr) *error = std::string("CPU emulator: ") + what + ": " + uc_strerror(e);
    return false;
  };
  uc_err e = uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_);
  if (e != UC_ERR_OK) return failed("open", e);
  e = uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M0);
  if (e != UC_ERR_OK) return failed("select the Cortex-M0", e);
  e = uc_mem_map(uc_, 0, setup_.flash.size(), UC_PROT_READ | UC_PROT_EXEC);
  if (e != UC_ERR_OK) return failed("map flash", e);
  e = uc_mem_map(uc_, setup_.ram_base, setup_.ram_size, UC_PROT_ALL);
  if (e != UC_ERR_OK) return failed("map RAM", e);
  int model = -1;
  if (uc_ctl_get_cpu_model(uc_, &model) != UC_ERR_OK || model != UC_CPU_ARM_CORTEX_M0) {
    if (error != nullptr) *error = "CPU emulator: the Cortex-M0 model could not be selected";
    return false;
  }
  // The board's blocks, each at the page of its registers.
  regions_.reserve(setup_.windows.size());
  for (const BusWindow& w : setup_.windows) {
    regions_.push_back(Region{this, w.start});
    e = uc_mmio_map(uc_, w.start, w.size, &UnicornEngine::readHook, &regions_.back(), &UnicornEngine::writeHook,
                    &regions_.back());
    if (e != UC_ERR_OK) return failed("map peripherals", e);
  }
  e = uc_mem_write(uc_, 0, setup_.flash.data(), setup_.flash.size());
  if (e != UC_ERR_OK) return failed("program flash", e);
  if (!setup_.rom.empty()) {
    e = uc_mem_map(uc_, setup_.rom_base, setup_.rom.size(), UC_PROT_READ);
    if (e != UC_ERR_OK) return failed("map supervisory flash", e);
    e = uc_mem_write(uc_, setup_.rom_base, setup_.rom.data(), setup_.rom.size());
    if (e != UC_ERR_OK) return failed("write the trim table", e);
  }
  std::vector<std::uint8_t> ram(setup_.ram_size);
  for (std::uint32_t i = 0; i + 3 < setup_.ram_size; i += 4) {
    for (unsigned k = 0; k < 4; ++k) ram[i + k] = static_cast<std::uint8_t>(setup_.poison >> (8 * k));
  }
  e = uc_mem_write(uc_, setup_.ram_base, ram.data(), ram.size());
  if (e != UC_ERR_OK) return failed("poison RAM", e);

  uc_hook h;
  e = uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&UnicornEngine::blockHook), this, 1, 0);
  if (e != UC_ERR_OK) return failed("block hook", e);
  e = uc_hook_add(uc_, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&UnicornEngine::invalidHook), this, 1, 0);
  if (e != UC_ERR_OK) return failed("memory fault hook", e);
  e = uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&UnicornEngine::interruptHook), this, 1, 0);
  if (e != UC_ERR_OK) return failed("exception hook", e);

  std::uint32_t sp = setup_.initial_sp;
  std::uint32_t lr = 0xFFFF'FFFF;
  std::uint32_t zero = 0;
  uc_reg_write(uc_, UC_ARM_REG_SP, &sp);
  uc_reg_write(uc_, UC_ARM_REG_LR, &lr);
  for (int i = 0; i < 13; ++i) uc_reg_write(uc_, kSlotRegs[i], &zero);
  return true;
}

// Hooks are compiled into the translated blocks: the blocks that held or
// now hold one are translated again. (A flush of the whole translation
// cache would do, but leaves Unicorn slower for the rest of the run.)
void UnicornEngine::setCodeHooks(bool every, const std::vector<std::uint32_t>& breakpoints) {
  std::vector<std::uint32_t> bps;
  if (!every) {
    bps = breakpoints;
    std::sort(bps.begin(), bps.end());
    bps.erase(std::unique(bps.begin(), bps.end()), bps.end());
  }
  if (hooks_valid_ && every == hooked_every_ && bps == hooked_breakpoints_) return;
  if (!hooks_valid_ && !every && bps.empty()) {
    // Nothing translated with a debug hook yet: nothing to translate again.
    hooks_valid_ = true;
    hooked_every_ = false;
    return;
  }
  for (uc_hook h : code_hooks_) uc_hook_del(uc_, h);
  code_hooks_.clear();
  uc_hook h = 0;
  if (every) {
    if (uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&UnicornEngine::codeHook), this, 1, 0) == UC_ERR_OK) {
      code_hooks_.push_back(h);
    }
  } else {
    for (std::uint32_t a : bps) {
      if (uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&UnicornEngine::breakHook), this, a, a) ==
          UC_ERR_OK) {
        code_hooks_.push_back(h);
      }
    }
  }
  const std::uint64_t flash_end = setup_.flash.size();
  if (every || hooked_every_) {
    uc_ctl_remove_cache(uc_, 0, flash_end);
    uc_ctl_remove_cache(uc_, setup_.ram_base, std::uint64_t{setup_.ram_base} + setup_.ram_size);
  } else {
    std::vector<std::uint32_t> changed;
    std::set_symmetric_difference(bps.begin(), bps.end(), hooked_breakpoints_.begin(), hooked_breakpoints_.end(),
                                  std::back_inserter(changed));
    for (std::uint32_t a : changed) uc_ctl_remove_cache(uc_, a, a + 2);
  }
  hooked_every_ = every;
  hooked_breakpoints_ = std::move(bps);
  hooks_valid_ = true;
}

}  // namespace

std::unique_ptr<CpuEngine> makeUnicornEngine(const CpuSetup& setup, CpuClient* client, std::string* error) {
  auto e = std::make_unique<UnicornEngine>(setup, client);
  if (!e->setUp(error)) return nullptr;
  return e;
}

}  // namespace sim::emu
