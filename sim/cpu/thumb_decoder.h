// The Thumb (ARMv6-M) decoder of the emulator, the only one. Per instruction
// it gives the cost in the Cortex-M0 cycle model (cortex_m0_cycles.h), the
// control flow, the registers read and written, the memory access it makes
// (kind, base and index register, immediate, size, count, load or store)
// and, for an encoding the Cortex-M0 lacks, its name. Block timing, matching
// a peripheral access to its instruction, debugger watchpoints and the fault
// messages all read the instruction from here.
#ifndef SIM_CPU_THUMB_DECODER_H
#define SIM_CPU_THUMB_DECODER_H

#include <cstdint>
#include <span>
#include <vector>

#include "sim/cpu/cortex_m0_cycles.h"

namespace sim::emu {

enum class Flow : std::uint8_t {
  None,        // falls through
  CondBranch,  // B<cond>: cost counts it as not taken
  Branch,      // B: always taken
  Call,        // BL: always taken
  Indirect,    // BX, BLX, POP {pc}, MOV/ADD pc: always taken, target in a register
  Trap,        // SVC, BKPT, UDF, undefined encodings: the CPU raises an exception
};

// Register bits: r0..r15 are bits 0..15, the condition flags bit 16.
inline constexpr std::uint32_t kFlagsBit = 1u << 16;
inline constexpr unsigned kSp = 13, kLr = 14, kPc = 15;

// The memory access of a load or store, as the encoding gives it.
struct MemAccess {
  enum Kind : std::uint8_t {
    None,     // no load or store
    Imm,      // LDR/STR(B/H) [rn, #imm]
    Reg,      // LDR/STR(B/H/SB/SH) [rn, rm]
    SpRel,    // LDR/STR [sp, #imm]
    Literal,  // LDR [pc, #imm]: from the word-aligned PC of the instruction + 4
    Multi,    // LDM/STM rn!: count words from rn up
    Push,     // count words below sp
    Pop,      // count words from sp up
  };
  Kind kind = None;
  std::uint8_t rn = 0;     // base register (kSp for SpRel, Push, Pop; kPc for Literal)
  std::uint8_t rm = 0;     // index register (Reg)
  std::uint8_t size = 4;   // bytes per access
  std::uint8_t count = 1;  // registers moved (Multi, Push, Pop)
  bool store = false;
  std::uint16_t imm = 0;   // byte offset (Imm, SpRel, Literal)

  bool any() const { return kind != None; }
  // One access; LDM/STM/PUSH/POP make count of them, one per register.
  bool single() const { return kind == Imm || kind == Reg || kind == SpRel || kind == Literal; }
};

struct Insn {
  std::uint8_t size = 2;    // bytes
  std::uint8_t cycles = 1;  // base cost (B<cond> not taken), no wait states
  Flow flow = Flow::None;
  MemAccess access;
  // An encoding the Cortex-M0 does not have but the emulated core would run
  // (CBZ, CBNZ, IT): its name, undefined on the M0 (flow is Trap); nullptr
  // for every other instruction.
  const char* m0_missing = nullptr;
  std::uint8_t cond = 0;     // B<cond>: the condition field
  bool sp_down = false;     // lowers SP (PUSH, SUB SP / STM to SP is not ARMv6-M)
  std::uint32_t reads = 0;
  std::uint32_t writes = 0;
  std::uint32_t target = 0;  // direct branch target (B<cond>, B, BL)
};

// Whether hw1 is the first halfword of a 32-bit encoding (0b11101, 0b11110,
// 0b11111 in its top five bits).
constexpr bool isThumb32(std::uint16_t hw1) { return (hw1 >> 11) >= 0b11101; }

// Decodes the instruction at addr; hw2 is the following halfword (only used
// by 32-bit encodings).
Insn decodeThumb(std::uint32_t addr, std::uint16_t hw1, std::uint16_t hw2);

// Whether B<cond> with condition field cond is taken under the xPSR flags.
bool conditionPasses(std::uint8_t cond, std::uint32_t xpsr);

// CBZ, CBNZ or IT: a 16-bit encoding the Cortex-M0 lacks (its name, or
// nullptr for any other halfword).
const char* m0MissingThumb16(std::uint16_t hw);

// The bytes [lo, hi) an access covers. at is the instruction's address
// (for a literal load), reg(n) gives register n as it stands before the
// instruction runs; only the registers the access uses are read.
struct AccessRange {
  std::uint32_t lo = 0, hi = 0;
};
template <class RegFn>
AccessRange accessRange(const MemAccess& a, std::uint32_t at, RegFn&& reg) {
  switch (a.kind) {
    case MemAccess::Imm:
    case MemAccess::SpRel: {
      const std::uint32_t lo = reg(a.rn) + a.imm;
      return {lo, lo + a.size};
    }
    case MemAccess::Reg: {
      const std::uint32_t lo = reg(a.rn) + reg(a.rm);
      return {lo, lo + a.size};
    }
    case MemAccess::Literal: {
      const std::uint32_t lo = ((at + 4) & ~3u) + a.imm;
      return {lo, lo + a.size};
    }
    case MemAccess::Multi:
    case MemAccess::Pop: {
      const std::uint32_t lo = reg(a.rn);
      return {lo, lo + 4u * a.count};
    }
    case MemAccess::Push: {
      const std::uint32_t hi = reg(a.rn);
      return {hi - 4u * a.count, hi};
    }
    case MemAccess::None: break;
  }
  return {};
}

// A load or store of a block whose address comes from registers (literal
// loads are left out: they always read flash).
struct MemOp : MemAccess {
  std::uint16_t offset = 0;  // from the block's start
};

struct BlockInfo {
  std::uint32_t start = 0;
  std::uint32_t size = 0;
  std::uint32_t cycles = 0;    // every instruction, B<cond> not taken, no wait states
  Flow last_flow = Flow::None;
  std::uint32_t last_insn = 0;    // address of the block's last instruction
  std::uint32_t last_target = 0;  // its direct branch target (B<cond>, B, BL)
  std::uint8_t last_cond = 0;     // its condition (B<cond>)
  std::uint32_t fallthrough = 0;  // address after the block
  // First instruction the Cortex-M0 lacks but the emulated core would run
  // (CBZ, CBNZ, IT), 0 for none.
  std::uint32_t m0_undefined_at = 0;
  bool has_memory = false;        // any load or store
  bool has_store = false;
  bool sp_down = false;
  // Registers (bits 0..15, the flags as bit 16) any instruction of the block
  // may write; a system-register write or an unknown encoding counts as all.
  std::uint32_t writes = 0;
  // An unconditional or conditional branch back to its own start with no
  // memory access: if it repeats with the same registers it repeats forever.
  bool self_loop_no_memory = false;
  // Per halfword of the block: cycles before that instruction.
  std::vector<std::uint16_t> prefix_cycles;
  std::vector<MemOp> mem_ops;  // in program order

  // Cycles of the block (the flash wait state adds nothing inside a block).
  std::uint32_t cost() const { return cycles; }
  // Cycles from the block's start to the instruction at pc.
  std::uint32_t offsetOf(std::uint32_t pc) const {
    const std::uint32_t i = (pc - start) / 2;
    if (i >= prefix_cycles.size()) return cost();
    return prefix_cycles[i];
  }
};

// Decodes a block of code starting at start (code holds its bytes).
BlockInfo analyseBlock(std::uint32_t start, std::span<const std::uint8_t> code);

}  // namespace sim::emu

#endif  // SIM_CPU_THUMB_DECODER_H
