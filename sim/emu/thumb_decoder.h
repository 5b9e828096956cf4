// The Thumb (ARMv6-M) decoder of the emulator. Per instruction it gives the
// cost in the Cortex-M0 cycle model (cortex_m0_cycles.h), the control flow
// and the registers read and written; per translated block the cost, the
// loads and stores in program order and the first encoding the Cortex-M0
// lacks, with its name.
#ifndef SIM_EMU_THUMB_DECODER_H
#define SIM_EMU_THUMB_DECODER_H

#include <cstdint>
#include <span>
#include <vector>

#include "sim/emu/cortex_m0_cycles.h"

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

struct Insn {
  std::uint8_t size = 2;    // bytes
  std::uint8_t cycles = 1;  // base cost (B<cond> not taken), no wait states
  Flow flow = Flow::None;
  bool load = false;
  bool store = false;
  bool literal = false;     // PC-relative literal load
  // An encoding the Cortex-M0 does not have but the emulated core would run
  // (CBZ, CBNZ, IT): undefined on the M0. Flow is Trap.
  bool m0_undefined = false;
  std::uint8_t cond = 0;     // B<cond>: the condition field
  bool sp_down = false;     // lowers SP (PUSH, SUB SP / STM to SP is not ARMv6-M)
  std::uint32_t reads = 0;
  std::uint32_t writes = 0;
  std::uint32_t target = 0;  // direct branch target (B<cond>, B, BL)
};

// Decodes the instruction at addr; hw2 is the following halfword (only used
// by 32-bit encodings).
Insn decodeThumb(std::uint32_t addr, std::uint16_t hw1, std::uint16_t hw2);

// Whether B<cond> with condition field cond is taken under the xPSR flags.
bool conditionPasses(std::uint8_t cond, std::uint32_t xpsr);

// CBZ, CBNZ or IT: a 16-bit encoding the Cortex-M0 lacks (its name, or
// nullptr for any other halfword).
const char* m0MissingThumb16(std::uint16_t hw);

// A load or store whose address comes from registers (literal loads are
// left out: they always read flash).
struct MemOp {
  enum Kind : std::uint8_t { Imm, Reg, SpRel, Multi, Push, Pop };
  std::uint16_t offset = 0;  // from the block's start
  Kind kind = Imm;
  std::uint8_t rn = 0, rm = 0;
  std::uint8_t size = 4;     // bytes per access
  std::uint8_t count = 1;    // registers moved (Multi, Push, Pop)
  bool store = false;
  std::uint16_t imm = 0;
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

#endif  // SIM_EMU_THUMB_DECODER_H
