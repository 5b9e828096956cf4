// The two CPU engines in lockstep: the same flash, RAM and peripheral
// window in each, one instruction at a time (a code hook on every
// instruction stops each run before its second one), and after every
// instruction the registers, the flags, the Thumb state, all of RAM, every
// access the instruction made to the peripheral window (address, size,
// value, direction) and the exception or fault it raised compared. A RAM
// store shows in RAM; a load in the register it loads.
//
// The window answers reads with a value that depends only on the address and
// on how many window accesses came before, so both engines read the same
// values as long as they make the same accesses.
#ifndef TESTS_EMU_LOCKSTEP_H
#define TESTS_EMU_LOCKSTEP_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/common/hex.h"
#include "sim/cpu/cpu_engine.h"
#include "sim/cpu/interp_engine.h"
#include "sim/cpu/unicorn_engine.h"
#include "sim/cpu/thumb_decoder.h"

namespace lockstep {

inline constexpr std::uint32_t kFlashSize = 0x8000;
inline constexpr std::uint32_t kRamBase = 0x2000'0000, kRamSize = 0x1000;
// The peripheral window: the board's block space and the system control
// space, where the images' SPI master, GPIO and SysTick lie.
inline constexpr std::uint32_t kWindowBase = 0x4000'0000, kWindowSize = 0x1000;  // where random pointers go
inline constexpr std::uint32_t kBlocksBase = 0x4000'0000, kBlocksSize = 0x0010'0000;
inline constexpr std::uint32_t kSystemBase = 0xE000'E000, kSystemSize = 0x1000;
inline constexpr std::uint32_t kRomBase = 0x0FFF'F000, kRomSize = 0x1000;

struct Access {
  std::uint32_t address = 0, value = 0;
  unsigned size = 0;
  bool write = false;
  bool operator==(const Access&) const = default;
};

// What one engine reports while stepping.
class Recorder final : public sim::emu::CpuClient {
 public:
  sim::emu::CpuEngine* engine = nullptr;
  std::vector<Access> accesses;
  std::string event;  // the trap or fault of the last step, worded
  unsigned codes = 0;

  void cpuBlock(std::uint32_t, std::uint32_t) override {}
  void cpuCode(std::uint32_t) override {
    if (++codes == 2) engine->stop();
  }
  void cpuBreak(std::uint32_t) override {}
  std::uint32_t cpuRead(std::uint32_t address, unsigned size, std::uint32_t) override {
    const std::uint32_t v = (address * 0x9E37'79B9u) ^ (static_cast<std::uint32_t>(seq_++) * 0x85EB'CA6Bu);
    const std::uint32_t value = size == 4 ? v : size == 2 ? v & 0xFFFFu : v & 0xFFu;
    accesses.push_back({address, value, size, false});
    return value;
  }
  void cpuWrite(std::uint32_t address, unsigned size, std::uint32_t value, std::uint32_t) override {
    ++seq_;
    accesses.push_back({address, value, size, true});
  }
  void cpuInvalid(bool write, bool fetch, bool prot, std::uint32_t address, std::uint32_t,
                  std::uint32_t) override {
    event = std::string(fetch ? "fetch" : write ? "write" : "read") + (prot ? " protected " : " unmapped ") +
            sim::hex8(address);
    engine->stop();
  }
  void cpuTrap(sim::emu::CpuTrap trap, std::uint32_t) override {
    event = "trap " + std::to_string(static_cast<int>(trap)) + " pc " + sim::hex8(engine->reg(15));
    engine->stop();
  }

 private:
  std::uint64_t seq_ = 0;
};

struct Side {
  Recorder rec;
  std::unique_ptr<sim::emu::CpuEngine> cpu;
  sim::emu::CpuRunEnd end;
};

// The state compared after every instruction, worded for a message.
inline std::string stateOf(const Side& s, bool* thumb) {
  std::string o;
  for (unsigned i = 0; i < 16; ++i) o += " r" + std::to_string(i) + "=" + sim::hex8(s.cpu->reg(i));
  o += " nzcv=" + sim::hex8(s.cpu->reg(16) & 0xF000'0000u);
  *thumb = s.cpu->thumb();
  o += *thumb ? " thumb" : " arm";
  return o;
}

class Machine {
 public:
  // flash: the first kFlashSize bytes (shorter is padded with zeros).
  Machine(std::vector<std::uint8_t> flash, std::uint32_t poison, std::uint32_t initial_sp) : flash_(std::move(flash)) {
    flash_.resize(kFlashSize, 0);
    rom_.assign(kRomSize, 0);
    for (std::uint32_t i = 0; i < kRomSize; ++i) rom_[i] = static_cast<std::uint8_t>(i * 7 + 3);
    sim::emu::CpuSetup setup;
    setup.flash = flash_;
    setup.ram_base = kRamBase;
    setup.ram_size = kRamSize;
    setup.poison = poison;
    setup.rom_base = kRomBase;
    setup.rom = rom_;
    setup.windows = {sim::emu::BusWindow{kBlocksBase, kBlocksSize}, sim::emu::BusWindow{kSystemBase, kSystemSize}};
    setup.initial_sp = initial_sp;
    std::string error;
    sides_[0].cpu = sim::emu::makeInterpEngine(setup, &sides_[0].rec, &error);
    sides_[1].cpu = sim::emu::makeUnicornEngine(setup, &sides_[1].rec, &error);
    if (!sides_[0].cpu || !sides_[1].cpu) {
      error_ = "engines: " + error;
      return;
    }
    for (Side& s : sides_) {
      s.rec.engine = s.cpu.get();
      s.cpu->setCodeHooks(true, {});
    }
  }

  const std::string& error() const { return error_; }
  sim::emu::CpuEngine& interp() { return *sides_[0].cpu; }
  sim::emu::CpuEngine& unicorn() { return *sides_[1].cpu; }

  // Both engines' registers (r0..r14 and the flags) set alike.
  void setRegs(const std::array<std::uint32_t, 15>& r, std::uint32_t nzcv) {
    if (!error_.empty()) return;
    for (Side& s : sides_) {
      for (unsigned i = 0; i < 15; ++i) s.cpu->setReg(i, r[i]);
      s.cpu->setReg(16, nzcv);
    }
  }
  void writeRam(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    if (!error_.empty()) return;
    for (Side& s : sides_) s.cpu->writeRam(address, bytes.data(), bytes.size());
  }

  // Runs both from pc one instruction at a time, at most max_steps or until
  // either stops on a fault or trap (or leaves Thumb state): "" if they
  // agreed throughout, else the first difference.
  std::string run(std::uint32_t pc, unsigned max_steps, unsigned* steps = nullptr) {
    if (!error_.empty()) return error_;
    for (Side& s : sides_) s.cpu->setReg(15, pc);
    for (unsigned n = 0; n < max_steps; ++n) {
      if (steps != nullptr) *steps = n;
      const std::uint32_t before = sides_[0].cpu->reg(15);
      if (knownDifference(before) || emulatorExit(before)) break;
      // Unicorn translates from the address it starts at to the end of the
      // block and caches that; a run stopped after one instruction starts the
      // next at a new address, so without an end every step translated the
      // rest of its block again (most of the lockstep's time on a long
      // straight run). Ending Unicorn's run at the next instruction in line
      // ends its translation there too; a branch elsewhere is stopped by the
      // code hook as before. The interpreter translates nothing.
      std::uint16_t first = 0;
      sides_[0].cpu->read(before, &first, 2);
      const std::uint32_t next = before + (sim::emu::isThumb32(first) ? 4u : 2u);
      for (Side& s : sides_) {
        s.rec.accesses.clear();
        s.rec.event.clear();
        s.rec.codes = 0;
        s.end = s.cpu->run(s.cpu->reg(15), s.cpu->kind() == sim::emu::EngineKind::Unicorn ? next : 0xFFFF'FFFFu);
      }
      // Compared as values; worded only where they differ (a message of
      // every step would cost more than both engines' steps together).
      bool t0 = true, t1 = true;
      const bool same_regs = sameState(&t0, &t1);
      auto where = [&] {
        std::uint16_t op[2] = {0, 0};
        sides_[0].cpu->read(before, op, 4);
        return "step " + std::to_string(n) + " (" + sim::hex4(op[0]) + " " + sim::hex4(op[1]) + " at " +
               sim::hex8(before) + "): ";
      };
      if (sides_[0].rec.event != sides_[1].rec.event) {
        return where() + "interp '" + sides_[0].rec.event + "', unicorn '" + sides_[1].rec.event + "'";
      }
      if ((sides_[0].end.kind == sim::emu::CpuRunEnd::InvalidInstruction) !=
          (sides_[1].end.kind == sim::emu::CpuRunEnd::InvalidInstruction)) {
        return where() + "undefined instruction in one engine only (interp " +
               std::to_string(static_cast<int>(sides_[0].end.kind)) + ", unicorn " +
               std::to_string(static_cast<int>(sides_[1].end.kind)) + ")";
      }
      if (!same_regs) {
        bool ignored = true;
        return where() + "registers\n  interp " + stateOf(sides_[0], &ignored) + "\n  unicorn" +
               stateOf(sides_[1], &ignored);
      }
      if (sides_[0].rec.accesses != sides_[1].rec.accesses) {
        auto list = [](const std::vector<Access>& v) {
          std::string o;
          for (const Access& x : v) {
            o += std::string(x.write ? " W" : " R") + std::to_string(x.size) + "@" + sim::hex8(x.address) + "=" +
                 sim::hex8(x.value);
          }
          return o;
        };
        return where() + "peripheral accesses differ: interp" + list(sides_[0].rec.accesses) + ", unicorn" +
               list(sides_[1].rec.accesses);
      }
      sides_[0].cpu->read(kRamBase, ram_[0].data(), kRamSize);
      sides_[1].cpu->read(kRamBase, ram_[1].data(), kRamSize);
      if (ram_[0] != ram_[1]) {
        std::size_t i = 0;
        while (ram_[0][i] == ram_[1][i]) ++i;
        return where() + "RAM differs first at " + sim::hex8(kRamBase + static_cast<std::uint32_t>(i));
      }
      const bool ended = !sides_[0].rec.event.empty() || sides_[0].end.kind != sim::emu::CpuRunEnd::Ok || !t0;
      if (ended) break;
    }
    return {};
  }

 private:
  // CBZ, CBNZ and IT, which Unicorn runs and the M0 lacks: the emulator
  // stops Unicorn before them (exits) and words the fault itself, for
  // either engine; reached here only by a branch into the middle of a
  // 32-bit pair.
  bool emulatorExit(std::uint32_t pc) {
    std::uint16_t op = 0;
    return sides_[0].cpu->read(pc, &op, 2) && sim::emu::m0MissingThumb16(op) != nullptr;
  }

  // Where the engines differ by design, lockstep ends before the
  // instruction:
  // - MSR MSP or MSR PSP of a value with bit 0 or 1 set: the ARMv6-M
  //   pseudo-code writes R[n]<31:2>:'00' to the stack pointer, Unicorn
  //   (QEMU 5.0) the whole value;
  // - WFE and YIELD: hints on ARMv6-M (the interpreter reports them to its
  //   client, the emulator runs them as the NOPs the architecture allows),
  //   undefined instructions to Unicorn.
  bool knownDifference(std::uint32_t pc) {
    std::uint16_t op[2] = {0, 0};
    if (!sides_[0].cpu->read(pc, op, 4)) return false;
    if (op[0] == 0xBF10 || op[0] == 0xBF20) return true;
    const bool msr_sp = (op[0] & 0xFFF0) == 0xF380 && (op[1] & 0xFFFE) == 0x8808;
    return msr_sp && (sides_[0].cpu->reg(op[0] & 0xFu) & 3u) != 0;
  }

  // r0..r15, the flags and the Thumb state of both sides alike (stateOf's fields).
  bool sameState(bool* thumb0, bool* thumb1) const {
    for (unsigned i = 0; i < 16; ++i) {
      if (sides_[0].cpu->reg(i) != sides_[1].cpu->reg(i)) return false;
    }
    if ((sides_[0].cpu->reg(16) & 0xF000'0000u) != (sides_[1].cpu->reg(16) & 0xF000'0000u)) return false;
    *thumb0 = sides_[0].cpu->thumb();
    *thumb1 = sides_[1].cpu->thumb();
    return *thumb0 == *thumb1;
  }

  std::vector<std::uint8_t> flash_, rom_;
  std::array<std::vector<std::uint8_t>, 2> ram_{std::vector<std::uint8_t>(kRamSize),
                                                std::vector<std::uint8_t>(kRamSize)};
  Side sides_[2];
  std::string error_;
};

// A Thumb program of count instructions from a stream of bytes, every one
// an ARMv6-M instruction whose result the architecture defines (the
// UNPREDICTABLE forms, CBZ, CBNZ and IT are replaced by a NOP); undefined
// encodings stay, both engines must refuse them alike.
class Program {
 public:
  Program(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::vector<std::uint16_t> instructions(unsigned count) {
    std::vector<std::uint16_t> out;
    for (unsigned i = 0; i < count && more(); ++i) {
      const std::uint16_t hw = half();
      if (sim::emu::isThumb32(hw)) {
        wide(hw, out);
      } else {
        out.push_back(defined16(hw) ? hw : kNop);
      }
    }
    return out;
  }
  // A register value: RAM (mostly aligned), the peripheral window, flash,
  // the supervisory flash, small numbers, the bit-pattern corners or any word.
  std::uint32_t value() {
    const std::uint32_t r = word();
    switch (r & 7u) {
      case 0:
      case 1: return kRamBase + ((r >> 3) & (kRamSize - 1) & ~3u);
      case 2: return kRamBase + ((r >> 3) & (kRamSize - 1));
      case 3: return kWindowBase + ((r >> 3) & (kWindowSize - 1) & ~3u);
      case 4: return (r >> 3) & 0x1Fu;
      case 5: {
        static constexpr std::uint32_t kCorners[8] = {0, 1, 0x7FFF'FFFF, 0x8000'0000, 0xFFFF'FFFF, 0x8000'0001, 31, 32};
        return kCorners[(r >> 3) & 7u];
      }
      case 6: return (r >> 3) & 1u ? kRomBase + ((r >> 4) & (kRomSize - 1)) : (r >> 4) & (kFlashSize - 1);
      default: return r;
    }
  }
  bool more() const { return pos_ < size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint16_t half() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  std::uint32_t word() { return half() | (static_cast<std::uint32_t>(half()) << 16); }

  static constexpr std::uint16_t kNop = 0x46C0;  // mov r8, r8

  // Whether a 16-bit encoding has a defined result on ARMv6-M.
  static bool defined16(std::uint16_t hw) {
    if (sim::emu::m0MissingThumb16(hw) != nullptr) return false;  // CBZ, CBNZ, IT: the emulator's own exits
    if ((hw & 0xFC00) == 0x4400) {  // hi-register ADD, CMP, MOV, BX/BLX
      const unsigned op = (hw >> 8) & 3u, m = (hw >> 3) & 0xFu, dn = (hw & 7u) | ((hw >> 4) & 8u);
      if (op == 0 && dn == 15 && m == 15) return false;
      if (op == 1 && ((dn < 8 && m < 8) || dn == 15 || m == 15)) return false;
      if (op == 3 && ((hw & 7u) != 0 || ((hw & 0x80) != 0 && m == 15))) return false;
    }
    if ((hw & 0xFF00) == 0xB600) return (hw & 0xFFEF) == 0xB662;  // CPS: the canonical form only
    if ((hw & 0xFE00) == 0xB400 && (hw & 0x1FFu) == 0) return false;  // PUSH {}
    if ((hw & 0xFE00) == 0xBC00 && (hw & 0x1FFu) == 0) return false;  // POP {}
    if ((hw & 0xF000) == 0xC000) {  // STM, LDM
      const unsigned list = hw & 0xFFu, base = (hw >> 8) & 7u;
      if (list == 0) return false;
      // STM storing its base anywhere but first stores an unknown value.
      if ((hw & 0x0800) == 0 && ((list >> base) & 1u) != 0 && (list & ((1u << base) - 1)) != 0) return false;
    }
    return true;
  }

 private:
  void wide(std::uint16_t hw, std::vector<std::uint16_t>& out) {
    const std::uint16_t r = half();
    switch (r & 7u) {
      case 0:
      case 1: {  // BL forwards or backwards by up to 2 KB
        const std::uint32_t off = (r >> 3) & 0x3FFu;
        if ((r & 0x8000) != 0) {
          out.push_back(0xF7FF);
          out.push_back(static_cast<std::uint16_t>(0xF800 | (0x7FF & ~off)));
        } else {
          out.push_back(0xF000);
          out.push_back(static_cast<std::uint16_t>(0xF800 | off));
        }
        return;
      }
      case 2: {  // MSR
        static constexpr std::uint8_t kSysm[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 16, 20};
        const std::uint8_t sysm = kSysm[(r >> 7) % sizeof kSysm];
        unsigned n = (r >> 3) % 13u;
        if (sysm == 8 || sysm == 9) {
          // A stack pointer takes a word-aligned value (MSR drops bits [1:0],
          // which Unicorn keeps): lsrs/lsls rn, #2 first.
          n &= 7u;
          out.push_back(static_cast<std::uint16_t>(0x0880 | (n << 3) | n));
          out.push_back(static_cast<std::uint16_t>(0x0080 | (n << 3) | n));
        }
        out.push_back(static_cast<std::uint16_t>(0xF380 | n));
        out.push_back(static_cast<std::uint16_t>(0x8800 | sysm));
        return;
      }
      case 3: {  // MRS
        static constexpr std::uint8_t kSysm[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 16, 20};
        out.push_back(0xF3EF);
        out.push_back(static_cast<std::uint16_t>(0x8000 | (((r >> 3) % 13u) << 8) | kSysm[(r >> 7) % sizeof kSysm]));
        return;
      }
      case 4: {  // DSB, DMB, ISB
        static constexpr std::uint16_t kBarrier[] = {0x8F4F, 0x8F5F, 0x8F6F};
        out.push_back(0xF3BF);
        out.push_back(kBarrier[(r >> 3) % 3u]);
        return;
      }
      default: {  // any other pair of the families above is UNPREDICTABLE or one of them: undefined only
        const bool family = ((hw & 0xF800) == 0xF000 && (r & 0xD000) == 0xD000) || (hw & 0xFFE0) == 0xF380 ||
                            hw == 0xF3EF || hw == 0xF3BF;
        out.push_back(family ? kNop : hw);
        out.push_back(family ? kNop : r);
        return;
      }
    }
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace lockstep

#endif  // TESTS_EMU_LOCKSTEP_H
