/*
 * Decodes ARMv6-M Thumb instructions into a summary of cost, control flow, registers read and
 * written and memory access, and folds these into facts about a block of code. analyseBlock()
 * walks the bytes, calls decodeThumb() at each instruction and accumulates the results;
 * conditionPasses() evaluates a branch condition against given flags. Nothing is executed and no
 * state is kept between calls. Encodings outside the instruction set come back as a trap flow
 * rather than an error. Register sets are bit masks, bit n for register n, plus a bit for the
 * flags.
 */
#include "sim/cpu/thumb_decoder.h"

#include <bit>

namespace sim::emu {
namespace {

constexpr std::uint32_t r(unsigned n) { return 1u << n; }

// Fills the fields common to the access kinds; the caller then adds the offset, index register or
// register count that its kind needs.
MemAccess access(MemAccess::Kind kind, unsigned rn, std::uint8_t size, bool store) {
  MemAccess a;
  a.kind = kind;
  a.rn = static_cast<std::uint8_t>(rn);
  a.size = size;
  a.store = store;
  return a;
}

// v must have no bits above the given width. The XOR flips the sign bit and the subtraction
// carries it upward: 0x1FC in 9 bits becomes 0xFC, then 0xFC - 0x100 = -4.
std::uint32_t signExtend(std::uint32_t v, unsigned bits) {
  const std::uint32_t m = 1u << (bits - 1);
  return (v ^ m) - m;
}

}  // namespace

// Groups are tested from the top bits down, and each returns once matched, so later tests rely on
// the earlier ones having failed. hw2 matters only for a 32-bit instruction. Fields not set here
// keep the defaults of Insn.
Insn decodeThumb(std::uint32_t addr, std::uint16_t hw1, std::uint16_t hw2) {
  Insn in;
  const unsigned rd = hw1 & 7u;
  const unsigned rn = (hw1 >> 3) & 7u;
  const unsigned rm = (hw1 >> 6) & 7u;

  if (isThumb32(hw1)) {
    in.size = 4;
    // The mask 0xD000 skips bits 13 and 11 of hw2, which are not fixed in BL: they carry the
    // offset bits J1 and J2.
    if ((hw1 & 0xF800) == 0xF000 && (hw2 & 0xD000) == 0xD000) {  // BL
      const std::uint32_t s = (hw1 >> 10) & 1u;
      const std::uint32_t j1 = (hw2 >> 13) & 1u, j2 = (hw2 >> 11) & 1u;
      // J1 and J2 are stored combined with the sign, so that J = 1 gives I = S, a plain sign
      // extension for near targets. For 0xF7FF 0xFFFE, s, i1 and i2 are 1, imm is 0x1FFFFFC, or
      // -4, and the target is addr itself.
      const std::uint32_t i1 = 1u ^ j1 ^ s, i2 = 1u ^ j2 ^ s;
      const std::uint32_t imm = (s << 24) | (i1 << 23) | (i2 << 22) | ((hw1 & 0x3FFu) << 12) | ((hw2 & 0x7FFu) << 1);
      in.cycles = 4;
      in.flow = Flow::Call;
      in.target = addr + 4 + signExtend(imm, 25);
      in.writes = r(kLr);
      return in;
    }
    if ((hw1 & 0xFFE0) == 0xF380 && (hw2 & 0xFF00) == 0x8800) {  // MSR
      in.cycles = 4;
      in.reads = r(hw1 & 0xFu);
      // Register numbers 0 to 3 are the forms that include the APSR, so they change the flags; 8
      // and 9 are MSP and PSP, and either may be the stack in use.
      if ((hw2 & 0xFF) <= 3) in.writes = kFlagsBit;
      if ((hw2 & 0xFF) == 8 || (hw2 & 0xFF) == 9) in.writes |= r(kSp);
      return in;
    }
    if (hw1 == 0xF3EF && (hw2 & 0xF000) == 0x8000) {  // MRS
      in.cycles = 4;
      in.writes = r((hw2 >> 8) & 0xFu);
      // Counts flags and SP as read whichever special register is named, which may overstate the
      // reads but cannot miss one of these two.
      in.reads = kFlagsBit | r(kSp);
      return in;
    }
    if (hw1 == 0xF3BF && (hw2 & 0xFF00) == 0x8F00) {  // DSB, DMB, ISB
      in.cycles = 4;
      return in;
    }
    in.flow = Flow::Trap;  // no other 32-bit instruction exists on ARMv6-M
    return in;
  }

  switch (hw1 >> 13) {
    case 0b000: {
      // 00011 in the top five bits is ADDS or SUBS with three operands; the other values of this
      // group are shifts by an immediate.
      if ((hw1 >> 11) != 0b00011) {  // LSL, LSR, ASR immediate
        in.reads = r(rn);
        in.writes = r(rd) | kFlagsBit;
      } else {
        // With bit 10 set the rm field is a 3-bit immediate, so it must not be counted as a
        // register read.
        const bool imm = (hw1 >> 10) & 1u;
        in.reads = r(rn) | (imm ? 0u : r(rm));
        in.writes = r(rd) | kFlagsBit;
      }
      return in;
    }
    case 0b001: {
      const unsigned op = (hw1 >> 11) & 3u;
      const unsigned rdn = (hw1 >> 8) & 7u;
      if (op == 0) {  // MOVS
        in.writes = r(rdn) | kFlagsBit;
      } else if (op == 1) {  // CMP
        in.reads = r(rdn);
        in.writes = kFlagsBit;
      } else {  // ADDS, SUBS
        in.reads = r(rdn);
        in.writes = r(rdn) | kFlagsBit;
      }
      return in;
    }
    default: break;
  }

  if ((hw1 & 0xFC00) == 0x4000) {  // data processing
    const unsigned op = (hw1 >> 6) & 0xFu;
    switch (op) {
      case 0x8:  // TST
      case 0xA:  // CMP
      case 0xB:  // CMN
        in.reads = r(rd) | r(rn);
        in.writes = kFlagsBit;
        break;
      case 0x9:  // RSBS (NEG)
      case 0xF:  // MVNS
        // The destination is not an input here, unlike in the two-operand forms around it.
        in.reads = r(rn);
        in.writes = r(rd) | kFlagsBit;
        break;
      case 0x5:  // ADCS
      case 0x6:  // SBCS
        in.reads = r(rd) | r(rn) | kFlagsBit;
        in.writes = r(rd) | kFlagsBit;
        break;
      case 0xD:  // MULS
        in.cycles = kMulCycles;
        in.reads = r(rd) | r(rn);
        in.writes = r(rd) | kFlagsBit;
        break;
      case 0x7:  // RORS reads the carry in no way but keeps C when the shift is 0
      default:
        // Also covers ANDS, EORS, ORRS, BICS and the shifts by register. They leave V as it was,
        // so the old flags count as an input.
        in.reads = r(rd) | r(rn) | kFlagsBit;
        in.writes = r(rd) | kFlagsBit;
        break;
    }
    return in;
  }
  if ((hw1 & 0xFC00) == 0x4400) {  // hi-register ADD, CMP, MOV, BX/BLX
    const unsigned op = (hw1 >> 8) & 3u;
    const unsigned m = (hw1 >> 3) & 0xFu;
    // The top bit of the register number sits apart, in bit 7, and is moved down to bit 3: 0x4687
    // gives 8 | 7 = 15, a MOV to PC.
    const unsigned dn = (hw1 & 7u) | ((hw1 >> 4) & 8u);
    if (op == 3) {
      in.cycles = 3;
      in.flow = Flow::Indirect;
      in.reads = r(m);
      // Bit 7 tells BLX from BX; only BLX leaves a return address in LR.
      if (hw1 & 0x80) in.writes = r(kLr);
      return in;
    }
    if (op == 1) {
      in.reads = r(dn) | r(m);
      in.writes = kFlagsBit;
      return in;
    }
    // ADD uses its destination as an operand, MOV does not. Neither sets the flags in this
    // high-register form.
    in.reads = r(m) | (op == 0 ? r(dn) : 0u);
    in.writes = r(dn);
    // Writing PC is a jump to a computed address, so it costs and flows like BX.
    if (dn == kPc) {
      in.cycles = 3;
      in.flow = Flow::Indirect;
    }
    return in;
  }
  if ((hw1 & 0xF800) == 0x4800) {  // LDR literal
    in.cycles = 2;
    // The base is PC, so the address is fixed by where the instruction stands, and no register is
    // listed as read.
    in.access = access(MemAccess::Literal, kPc, 4, false);
    in.access.imm = static_cast<std::uint16_t>((hw1 & 0xFFu) * 4);
    in.writes = r((hw1 >> 8) & 7u);
    return in;
  }
  if ((hw1 & 0xF000) == 0x5000) {  // load/store, register offset
    // STR, STRH, STRB, LDRSB, LDR, LDRH, LDRB, LDRSH
    static constexpr std::uint8_t kSizes[8] = {4, 2, 1, 1, 4, 2, 1, 2};
    const unsigned op = (hw1 >> 9) & 7u;
    in.cycles = 2;
    // The first three operations in the size table are the stores. Sign extension by LDRSB and
    // LDRSH is not recorded in the access.
    in.access = access(MemAccess::Reg, rn, kSizes[op], op <= 2);
    in.access.rm = static_cast<std::uint8_t>(rm);
    in.reads = r(rn) | r(rm);
    if (in.access.store) {
      in.reads |= r(rd);
    } else {
      in.writes = r(rd);
    }
    return in;
  }
  if ((hw1 & 0xE000) == 0x6000 || (hw1 & 0xF000) == 0x8000) {  // load/store, immediate offset
    // LDR/STR (word), LDRB/STRB (0x7000), LDRH/STRH (0x8000); imm5 counts units of the size.
    const std::uint8_t size = (hw1 & 0xF000) == 0x8000 ? 2 : (hw1 & 0x1000) != 0 ? 1 : 4;
    in.cycles = 2;
    in.access = access(MemAccess::Imm, rn, size, (hw1 & 0x0800) == 0);
    // 0x6848 has imm5 = 1 and word size, so the offset is 4; the same field in a halfword access
    // would mean 2.
    in.access.imm = static_cast<std::uint16_t>(((hw1 >> 6) & 31u) * size);
    in.reads = r(rn);
    if (in.access.store) {
      in.reads |= r(rd);
    } else {
      in.writes = r(rd);
    }
    return in;
  }
  if ((hw1 & 0xF000) == 0x9000) {  // load/store SP-relative
    const unsigned t = (hw1 >> 8) & 7u;
    in.cycles = 2;
    in.access = access(MemAccess::SpRel, kSp, 4, (hw1 & 0x0800) == 0);
    in.access.imm = static_cast<std::uint16_t>((hw1 & 0xFFu) * 4);
    in.reads = r(kSp);
    if (in.access.store) {
      in.reads |= r(t);
    } else {
      in.writes = r(t);
    }
    return in;
  }
  if ((hw1 & 0xF000) == 0xA000) {  // ADR, ADD Rd, SP, #imm
    in.writes = r((hw1 >> 8) & 7u);
    // Without bit 11 this is ADR, whose result depends on the instruction's address alone, so
    // nothing is read.
    if (hw1 & 0x0800) in.reads = r(kSp);
    return in;
  }
  if ((hw1 & 0xF000) == 0xB000) {  // miscellaneous
    if ((hw1 & 0xFF00) == 0xB000) {  // ADD/SUB SP, #imm
      in.reads = r(kSp);
      in.writes = r(kSp);
      in.sp_down = (hw1 & 0x80) != 0;
      return in;
    }
    if ((hw1 & 0xFF00) == 0xB200 || (hw1 & 0xFF00) == 0xBA00) {  // extend, reverse
      // This range lies inside the 0xBA00 group, so it has to be taken out before the register
      // fields are used.
      if ((hw1 & 0xFFC0) == 0xBA80) {  // 0xBA80..0xBABF: undefined
        in.flow = Flow::Trap;
        return in;
      }
      in.reads = r(rn);
      in.writes = r(rd);
      return in;
    }
    if ((hw1 & 0xFE00) == 0xB400) {  // PUSH
      // Nine bits are counted, the eight low registers and LR: 0xB510, PUSH {r4, lr}, gives n = 2
      // and 3 cycles.
      const unsigned n = static_cast<unsigned>(std::popcount(hw1 & 0x1FFu));
      in.cycles = static_cast<std::uint8_t>(1 + n);
      in.access = access(MemAccess::Push, kSp, 4, true);
      in.access.count = static_cast<std::uint8_t>(n);
      in.sp_down = true;
      // The low byte of the encoding already has bit n for register n, so it goes into the mask as
      // it is.
      in.reads = r(kSp) | (hw1 & 0xFFu) | ((hw1 & 0x100) ? r(kLr) : 0u);
      in.writes = r(kSp);
      return in;
    }
    if ((hw1 & 0xFE00) == 0xBC00) {  // POP
      const unsigned low = static_cast<unsigned>(std::popcount(hw1 & 0xFFu));
      in.access = access(MemAccess::Pop, kSp, 4, false);
      in.access.count = static_cast<std::uint8_t>(std::popcount(hw1 & 0x1FFu));
      in.reads = r(kSp);
      in.writes = r(kSp) | (hw1 & 0xFFu);
      if (hw1 & 0x100) {
        // PC is in the access count but not in low, as the constant 4 covers it: 0xBD10, POP {r4,
        // pc}, transfers two words in 5 cycles. The load of PC shows in the flow, not in the write
        // mask.
        in.cycles = static_cast<std::uint8_t>(4 + low);
        in.flow = Flow::Indirect;
      } else {
        in.cycles = static_cast<std::uint8_t>(1 + low);
      }
      return in;
    }
    // The mask ignores bit 4, which separates CPSIE from CPSID. No general register or flag is
    // affected.
    if ((hw1 & 0xFFEF) == 0xB662) return in;  // CPSIE/CPSID i
    if ((hw1 & 0xFF00) == 0xBE00) {           // BKPT
      in.flow = Flow::Trap;
      return in;
    }
    if ((hw1 & 0xFF0F) == 0xBF00 && (hw1 & 0xF0) <= 0x40) return in;  // NOP, YIELD, WFE, WFI, SEV
    in.flow = Flow::Trap;  // CBZ, IT and the rest are not ARMv6-M
    in.m0_missing = m0MissingThumb16(hw1);
    return in;
  }
  if ((hw1 & 0xF000) == 0xC000) {  // STM, LDM
    const unsigned n = static_cast<unsigned>(std::popcount(hw1 & 0xFFu));
    const unsigned base = (hw1 >> 8) & 7u;
    in.cycles = static_cast<std::uint8_t>(1 + n);
    in.access = access(MemAccess::Multi, base, 4, (hw1 & 0x0800) == 0);
    in.access.count = static_cast<std::uint8_t>(n);
    in.reads = r(base);
    if (!in.access.store) {
      // The base counts as written even when it is also in the list: written back or loaded, it
      // may change.
      in.writes = (hw1 & 0xFFu) | r(base);
    } else {
      in.reads |= hw1 & 0xFFu;
      in.writes = r(base);
    }
    return in;
  }
  if ((hw1 & 0xF000) == 0xD000) {
    const unsigned cond = (hw1 >> 8) & 0xFu;
    if (cond >= 0xE) {  // UDF, SVC
      in.flow = Flow::Trap;
      return in;
    }
    in.flow = Flow::CondBranch;
    in.cond = static_cast<std::uint8_t>(cond);
    in.reads = kFlagsBit;
    // The offset counts from addr + 4: 0xD1FE gives 0x1FC, or -4, a branch to itself.
    in.target = addr + 4 + signExtend((hw1 & 0xFFu) << 1, 9);
    return in;
  }
  if ((hw1 & 0xF800) == 0xE000) {  // B
    in.cycles = 3;
    in.flow = Flow::Branch;
    in.target = addr + 4 + signExtend((hw1 & 0x7FFu) << 1, 12);
    return in;
  }
  in.flow = Flow::Trap;
  return in;
}

const char* m0MissingThumb16(std::uint16_t hw) {
  // The mask leaves out bit 11, which picks CBNZ over CBZ, and bit 9, which belongs to the branch
  // offset.
  if ((hw & 0xF500) == 0xB100) return (hw & 0x0800) != 0 ? "CBNZ" : "CBZ";
  if ((hw & 0xFF00) == 0xBF00 && (hw & 0x000F) != 0) return "IT";
  return nullptr;
}

// Conditions come in pairs of opposites: the upper bits choose the test and bit 0 inverts it. For
// NE (1) with Z clear, r is false and the result true. The last pair returns before the inversion,
// so 14 and 15 both pass.
bool conditionPasses(std::uint8_t cond, std::uint32_t xpsr) {
  const bool n = (xpsr >> 31) & 1u, z = (xpsr >> 30) & 1u, c = (xpsr >> 29) & 1u, v = (xpsr >> 28) & 1u;
  bool r = false;
  switch (cond >> 1) {
    case 0: r = z; break;             // EQ / NE
    case 1: r = c; break;             // CS / CC
    case 2: r = n; break;             // MI / PL
    case 3: r = v; break;             // VS / VC
    case 4: r = c && !z; break;       // HI / LS
    case 5: r = n == v; break;        // GE / LT
    case 6: r = !z && n == v; break;  // GT / LE
    default: return true;             // AL
  }
  return (cond & 1u) != 0 ? !r : r;
}

BlockInfo analyseBlock(std::uint32_t start, std::span<const std::uint8_t> code) {
  BlockInfo b;
  b.start = start;
  b.size = static_cast<std::uint32_t>(code.size());
  b.fallthrough = start + b.size;
  const std::size_t halfwords = code.size() / 2;
  b.prefix_cycles.assign(halfwords, 0);
  std::uint32_t last_target = 0;
  std::size_t i = 0;
  while (i < halfwords) {
    const std::uint16_t hw1 = static_cast<std::uint16_t>(code[2 * i] | (code[2 * i + 1] << 8));
    // A 32-bit instruction cut off by the end of the block gets 0 as its second half, which
    // matches none of the 32-bit forms and so decodes as a trap.
    const std::uint16_t hw2 =
        i + 1 < halfwords ? static_cast<std::uint16_t>(code[2 * i + 2] | (code[2 * i + 3] << 8)) : 0;
    const Insn in = decodeThumb(start + static_cast<std::uint32_t>(2 * i), hw1, hw2);
    const std::size_t n = in.size / 2;
    // Both halves of a 32-bit instruction get the cycles spent before it; the second bound keeps a
    // cut-off one inside the vector.
    for (std::size_t k = 0; k < n && i + k < halfwords; ++k) {
      b.prefix_cycles[i + k] = static_cast<std::uint16_t>(b.cycles);
    }
    // Keeps the first such address; 0 stands for none found.
    if (in.m0_missing != nullptr && b.m0_undefined_at == 0) b.m0_undefined_at = start + static_cast<std::uint32_t>(2 * i);
    // Literal loads stay out of the list of operations but still count in has_memory below.
    if (in.access.any() && in.access.kind != MemAccess::Literal) {
      MemOp op;
      static_cast<MemAccess&>(op) = in.access;
      op.offset = static_cast<std::uint16_t>(2 * i);
      b.mem_ops.push_back(op);
    }
    b.cycles += in.cycles;
    b.has_memory = b.has_memory || in.access.any();
    b.has_store = b.has_store || (in.access.any() && in.access.store);
    b.sp_down = b.sp_down || in.sp_down;
    // MSR can also switch the stack in use (CONTROL.SPSEL), so it may change
    // every register as the emulator reads them; a trapping instruction ends
    // the run but is counted the same way.
    const bool system = (in.size == 4 && in.flow != Flow::Call) || in.flow == Flow::Trap;
    b.writes |= system ? ~0u : in.writes;
    // Overwritten on each pass, so after the loop these describe the block's final instruction.
    b.last_flow = in.flow;
    b.last_insn = start + static_cast<std::uint32_t>(2 * i);
    b.last_cond = in.cond;
    last_target = in.target;
    i += n;
  }
  b.last_target = last_target;
  // A loop counts only when the final direct branch goes to the block's first instruction; calls
  // and indirect jumps do not. A literal load is enough to rule out self_loop_no_memory.
  const bool back_to_start = (b.last_flow == Flow::Branch || b.last_flow == Flow::CondBranch) && last_target == start;
  b.self_loop_no_memory = back_to_start && !b.has_memory;
  return b;
}

}  // namespace sim::emu
