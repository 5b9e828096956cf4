// Cycle model of the Cortex-M0 (ARMv6-M, Thumb) as the emulator counts it.
//
// Per instruction, from the core's published timings:
//   ALU, MOV, compare, shift, extend, reverse, ADR, ADD/SUB SP   1
//   MULS                                                          1  (the core is
//       built with the single-cycle multiplier; the small one would take 32)
//   LDR/STR of every size and addressing form                     2
//   LDM/STM, PUSH, POP                                            1 + N (N registers)
//   POP {.., pc}                                                  4 + N (N low registers)
//   B<cond>                                    not taken 1, taken 3
//   B                                                             3
//   BL                                                            4
//   BX, BLX (register), MOV pc / ADD pc                           3
//   MSR, MRS, DSB, DMB, ISB                                       4
//   CPSID/CPSIE, NOP and the other hints                          1
// A taken B<cond> costs 3 wherever it goes, to the very next instruction too
// (the branch is decided by the flags, not by where it lands).
//
// Flash wait state (CLK_SELECT bit 18 or CPUSS_FLASH_CTL.FLASH_WS, needed at
// 48 MHz): the flash answers sequential fetches through its prefetch buffer,
// but a fetch that breaks the sequence pays one cycle. The model charges +1
// for every taken branch whose target lies in flash (B<cond> taken, B, BL,
// BX, BLX, POP {pc}, MOV/ADD pc). Data reads from flash follow one rule,
// whatever forms their address: a PC-relative literal load and a table or
// font read through a register are the same kind of access on the flash
// port, and both are charged as plain 2-cycle loads. How the part's flash
// interface stretches a data read is not published; of the two rules that
// treat every data read alike (all pay the wait state, or none does), this
// one keeps a block's cost independent of the wait state, so the wait state
// switched on inside a block never makes time step back, and it needs no
// watch on every load (a read hook on flash costs about 30 % of the
// emulator's speed). Peripheral register accesses are plain loads and
// stores as well.
//
// Encodings the Cortex-M0 (ARMv6-M) lacks are undefined instructions
// (a HardFault): the 32-bit Thumb-2 ones beyond BL, MSR, MRS, DMB, DSB and
// ISB, and the 16-bit CBZ, CBNZ and IT, which the emulated core would
// otherwise run. The decoder names them; the emulator stops at them.
// Interrupt entry and exit are not modelled: the images never take one.
//
// The emulator decodes every translated block once and keeps its cost; the
// taken-branch cycles of a block's last instruction are added when the next
// block shows where execution went.
#ifndef SIM_EMU_THUMB_TIMING_H
#define SIM_EMU_THUMB_TIMING_H

#include <cstdint>
#include <span>
#include <vector>

namespace sim::emu {

inline constexpr unsigned kMulCycles = 1;          // fast multiplier
inline constexpr unsigned kTakenExtraCycles = 2;   // B<cond> taken: 3 instead of 1
inline constexpr unsigned kFlashWaitCycles = 1;    // per taken branch into flash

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

#endif  // SIM_EMU_THUMB_TIMING_H
