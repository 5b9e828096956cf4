// The ARMv6-M instruction set, each encoding as the Architecture Reference
// Manual's pseudo-code gives it (the flags from AddWithCarry and the shift
// functions with carry). The host is little-endian like the M0's memory
// system, so words are copied as they lie.
#include "sim/cpu/armv6m_core.h"

#include <bit>
#include <cstring>
#include <utility>

namespace sim::emu::cpu {
namespace {

inline std::uint32_t signExtend(std::uint32_t v, unsigned bits) {
  const std::uint32_t m = 1u << (bits - 1);
  return (v ^ m) - m;
}

inline std::uint32_t get(const std::uint8_t* p, unsigned size) {
  switch (size) {
    case 1: return p[0];
    case 2: {
      std::uint16_t h;
      std::memcpy(&h, p, 2);
      return h;
    }
    default: {
      std::uint32_t w;
      std::memcpy(&w, p, 4);
      return w;
    }
  }
}

inline void put(std::uint8_t* p, unsigned size, std::uint32_t v) {
  switch (size) {
    case 1: p[0] = static_cast<std::uint8_t>(v); break;
    case 2: {
      const std::uint16_t h = static_cast<std::uint16_t>(v);
      std::memcpy(p, &h, 2);
      break;
    }
    default: std::memcpy(p, &v, 4); break;
  }
}

// The condition field of B<cond> against the flags.
inline bool passes(unsigned cond, bool n, bool z, bool c, bool v) {
  bool r;
  switch (cond >> 1) {
    case 0: r = z; break;
    case 1: r = c; break;
    case 2: r = n; break;
    case 3: r = v; break;
    case 4: r = c && !z; break;
    case 5: r = n == v; break;
    case 6: r = !z && n == v; break;
    default: return true;
  }
  return (cond & 1u) != 0 ? !r : r;
}

}  // namespace

void Armv6mCore::setControl(std::uint32_t v) {
  const bool before = usingPsp();
  control = v & 2u;
  if (usingPsp() != before) std::swap(r[13], other_sp);
}

void Armv6mCore::setIpsr(std::uint32_t v) {
  const bool before = usingPsp();
  ipsr = v & 0x3Fu;
  if (usingPsp() != before) std::swap(r[13], other_sp);
}

bool Armv6mCore::executable(std::uint32_t a, bool* known) const {
  const bool flash = a < mem_.flash_size;
  const bool ram = a - mem_.ram_base < mem_.ram_size;
  const bool rom = a - mem_.rom_base < mem_.rom_size;
  if (known != nullptr) *known = flash || ram || rom;
  return flash || ram;
}

bool Armv6mCore::peek(std::uint32_t a, void* out, std::size_t n) const {
  auto* o = static_cast<std::uint8_t*>(out);
  // The common case, a range inside one memory, in one copy.
  if (a - mem_.ram_base < mem_.ram_size && n <= mem_.ram_size - (a - mem_.ram_base)) {
    std::memcpy(o, mem_.ram + (a - mem_.ram_base), n);
    return true;
  }
  if (a < mem_.flash_size && n <= mem_.flash_size - a) {
    std::memcpy(o, mem_.flash + a, n);
    return true;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t x = a + static_cast<std::uint32_t>(i);
    if (x < mem_.flash_size) {
      o[i] = mem_.flash[x];
    } else if (x - mem_.ram_base < mem_.ram_size) {
      o[i] = mem_.ram[x - mem_.ram_base];
    } else if (x - mem_.rom_base < mem_.rom_size) {
      o[i] = mem_.rom[x - mem_.rom_base];
    } else {
      return false;
    }
  }
  return true;
}

bool Armv6mCore::poke(std::uint32_t a, const void* data, std::size_t n) {
  if (a - mem_.ram_base >= mem_.ram_size || n > mem_.ram_size - (a - mem_.ram_base)) return false;
  std::memcpy(mem_.ram + (a - mem_.ram_base), data, n);
  return true;
}

inline CoreEvent Armv6mCore::busFault(std::uint32_t a, bool write, bool read_only, std::uint32_t value) {
  fault_address_ = a;
  fault_write_ = write;
  fault_read_only_ = read_only;
  fault_value_ = value;
  return CoreEvent::BusFault;
}

// Where memory answers (RAM, flash, the supervisory flash, a peripheral
// window), a load or store not aligned to its size faults as unaligned; a
// store to flash or the supervisory flash, or an access where nothing
// answers, is a bus fault (recorded), whatever the alignment: the order in
// which Unicorn makes the two checks.
inline CoreEvent Armv6mCore::load(std::uint32_t a, unsigned size, std::uint32_t* v) {
  const std::uint8_t* p;
  if (a - mem_.ram_base < mem_.ram_size) [[likely]] {
    p = mem_.ram + (a - mem_.ram_base);
  } else if (a < mem_.flash_size) {
    p = mem_.flash + a;
  } else if (a - mem_.rom_base < mem_.rom_size) {
    p = mem_.rom + (a - mem_.rom_base);
  } else {
    if ((a & (size - 1)) != 0) [[unlikely]] {
      return bus_->busMaps(a) ? CoreEvent::Unaligned : busFault(a, false, false, 0);
    }
    if (bus_->busRead(a, size, pc_, v)) return abort_ ? CoreEvent::Aborted : CoreEvent::None;
    return busFault(a, false, false, 0);
  }
  if ((a & (size - 1)) != 0) [[unlikely]] return CoreEvent::Unaligned;
  *v = get(p, size);
  return CoreEvent::None;
}

inline CoreEvent Armv6mCore::store(std::uint32_t a, unsigned size, std::uint32_t v) {
  if (a - mem_.ram_base < mem_.ram_size) [[likely]] {
    if ((a & (size - 1)) != 0) [[unlikely]] return CoreEvent::Unaligned;
    put(mem_.ram + (a - mem_.ram_base), size, v);
    return CoreEvent::None;
  }
  if (a < mem_.flash_size || a - mem_.rom_base < mem_.rom_size) return busFault(a, true, true, v);
  if ((a & (size - 1)) != 0) [[unlikely]] {
    return bus_->busMaps(a) ? CoreEvent::Unaligned : busFault(a, true, false, v);
  }
  if (bus_->busWrite(a, size, pc_, size == 4 ? v : v & ((1u << (8 * size)) - 1))) {
    return abort_ ? CoreEvent::Aborted : CoreEvent::None;
  }
  return busFault(a, true, false, v);
}

inline std::uint32_t Armv6mCore::addWithCarry(std::uint32_t x, std::uint32_t y, std::uint32_t carry_in) {
  const std::uint64_t u = std::uint64_t{x} + y + carry_in;
  const std::uint32_t result = static_cast<std::uint32_t>(u);
  c_ = static_cast<std::uint32_t>(u >> 32);
  v_ = ((x ^ result) & (y ^ result)) >> 31;
  setNZ(result);
  return result;
}

// BXWritePC: bit 0 is EPSR.T; in handler mode a value 0xFxxx_xxxx is an
// exception return.
inline CoreEvent Armv6mCore::bxWritePc(std::uint32_t target, bool may_return) {
  if (may_return && ipsr != 0 && (target >> 28) == 0xFu) {
    exc_return_ = target;
    return CoreEvent::ExcReturn;
  }
  if ((target & 1u) == 0) {
    thumb = false;
    invalid_from_ = pc_;
  }
  r[15] = target & ~1u;
  branched_ = true;
  return CoreEvent::None;
}

std::uint32_t Armv6mCore::readSpecial(unsigned sysm) const {
  switch (sysm >> 3) {
    case 0: {
      std::uint32_t v = 0;
      if (sysm & 1u) v |= ipsr;
      if ((sysm & 4u) == 0) v |= apsr();
      return v;  // EPSR reads as zero
    }
    case 1:
      if (sysm == kSysMsp) return msp();
      if (sysm == kSysPsp) return psp();
      return 0;
    case 2:
      if (sysm == kSysPrimask) return primask & 1u;
      if (sysm == kSysControl) return control & 2u;
      return 0;
    default: return 0;
  }
}

void Armv6mCore::writeSpecial(unsigned sysm, std::uint32_t v) {
  switch (sysm >> 3) {
    case 0:
      if ((sysm & 4u) == 0) setApsr(v);  // APSR, IAPSR, XPSR: the flags; IPSR and EPSR ignore writes
      break;
    case 1:
      if (sysm == kSysMsp) setMsp(v);
      if (sysm == kSysPsp) setPsp(v);
      break;
    case 2:
      if (sysm == kSysPrimask) primask = v & 1u;
      // SPSEL is writable in thread mode only.
      if (sysm == kSysControl && ipsr == 0) setControl(v);
      break;
    default: break;
  }
}

CoreEvent Armv6mCore::exec32(std::uint16_t hw1, std::uint16_t hw2) {
  const std::uint32_t pc = pc_;
  if ((hw1 & 0xF800) == 0xF000 && (hw2 & 0xD000) == 0xD000) {  // BL
    const std::uint32_t s = (hw1 >> 10) & 1u;
    const std::uint32_t j1 = (hw2 >> 13) & 1u, j2 = (hw2 >> 11) & 1u;
    const std::uint32_t i1 = 1u ^ j1 ^ s, i2 = 1u ^ j2 ^ s;
    const std::uint32_t imm = (s << 24) | (i1 << 23) | (i2 << 22) | ((hw1 & 0x3FFu) << 12) | ((hw2 & 0x7FFu) << 1);
    r[14] = (pc + 4) | 1u;
    r[15] = pc + 4 + signExtend(imm, 25);
    branched_ = true;
    return CoreEvent::None;
  }
  if ((hw1 & 0xFFF0) == 0xF380 && (hw2 & 0xFF00) == 0x8800) {  // MSR
    writeSpecial(hw2 & 0xFFu, r[hw1 & 0xFu]);
    r[15] = pc + 4;
    return CoreEvent::None;
  }
  if (hw1 == 0xF3EF && (hw2 & 0xF000) == 0x8000) {  // MRS
    const unsigned d = (hw2 >> 8) & 0xFu;
    const std::uint32_t v = readSpecial(hw2 & 0xFFu);
    if (d != 15) r[d] = v;
    r[15] = pc + 4;
    return CoreEvent::None;
  }
  if (hw1 == 0xF3BF && hw2 >= 0x8F40 && hw2 <= 0x8F6F) {  // DSB, DMB, ISB: one bus, in order
    r[15] = pc + 4;
    return CoreEvent::None;
  }
  r[15] = pc;
  return CoreEvent::Undefined;
}

CoreEvent Armv6mCore::execMisc(std::uint16_t hw) {
  const std::uint32_t pc = pc_;
  switch ((hw >> 8) & 0xFu) {
    case 0x0: {  // ADD/SUB SP, SP, #imm7 * 4
      const std::uint32_t imm = (hw & 0x7Fu) << 2;
      r[13] = (hw & 0x80) != 0 ? r[13] - imm : r[13] + imm;
      break;
    }
    case 0x2: {  // SXTH, SXTB, UXTH, UXTB
      const std::uint32_t m = r[(hw >> 3) & 7u];
      std::uint32_t v;
      switch ((hw >> 6) & 3u) {
        case 0: v = signExtend(m & 0xFFFFu, 16); break;
        case 1: v = signExtend(m & 0xFFu, 8); break;
        case 2: v = m & 0xFFFFu; break;
        default: v = m & 0xFFu; break;
      }
      r[hw & 7u] = v;
      break;
    }
    case 0x4:
    case 0x5: {  // PUSH {registers, lr}
      const unsigned list = hw & 0xFFu;
      const unsigned n = static_cast<unsigned>(std::popcount(list)) + ((hw >> 8) & 1u);
      std::uint32_t a = r[13] - 4 * n;
      for (unsigned i = 0; i < 8; ++i) {
        if ((list >> i) & 1u) {
          if (const CoreEvent e = store(a, 4, r[i]); e != CoreEvent::None) return e;
          a += 4;
        }
      }
      if ((hw & 0x100) != 0) {
        if (const CoreEvent e = store(a, 4, r[14]); e != CoreEvent::None) return e;
      }
      r[13] -= 4 * n;
      break;
    }
    case 0x6:
      if ((hw & 0xFFEF) == 0xB662) {  // CPSIE i, CPSID i
        primask = (hw >> 4) & 1u;
        break;
      }
      return CoreEvent::Undefined;
    case 0xA: {  // REV, REV16, REVSH
      const std::uint32_t m = r[(hw >> 3) & 7u];
      std::uint32_t v;
      switch ((hw >> 6) & 3u) {
        case 0: v = __builtin_bswap32(m); break;
        case 1: v = ((m & 0x00FF00FFu) << 8) | ((m >> 8) & 0x00FF00FFu); break;
        case 3: v = signExtend(((m & 0xFFu) << 8) | ((m >> 8) & 0xFFu), 16); break;
        default: return CoreEvent::Undefined;
      }
      r[hw & 7u] = v;
      break;
    }
    case 0xC:
    case 0xD: {  // POP {registers, pc}
      const unsigned list = hw & 0xFFu;
      const bool with_pc = (hw & 0x100) != 0;
      const unsigned n = static_cast<unsigned>(std::popcount(list)) + (with_pc ? 1u : 0u);
      // Registers take their words as they arrive; SP and the PC change only
      // once every load has been made (a fault on the way leaves them).
      std::uint32_t a = r[13];
      for (unsigned i = 0; i < 8; ++i) {
        if ((list >> i) & 1u) {
          if (const CoreEvent e = load(a, 4, &r[i]); e != CoreEvent::None) return e;
          a += 4;
        }
      }
      std::uint32_t target = 0;
      if (with_pc) {
        if (const CoreEvent e = load(a, 4, &target); e != CoreEvent::None) return e;
      }
      r[13] += 4 * n;
      if (with_pc) {
        r[15] = pc + 2;
        return bxWritePc(target, true);
      }
      break;
    }
    case 0xE:  // BKPT
      return CoreEvent::Bkpt;
    case 0xF:
      if ((hw & 0xFu) != 0) return CoreEvent::Undefined;  // IT
      switch ((hw >> 4) & 0xFu) {
        case 1:
        case 2:
        case 3:
        case 4:
          hint_ = static_cast<Hint>((hw >> 4) & 0xFu);
          r[15] = pc + 2;
          return CoreEvent::Hint;
        default: break;  // NOP and the unallocated hints, which execute as NOP
      }
      break;
    default:  // CBZ, CBNZ and the unallocated space
      return CoreEvent::Undefined;
  }
  r[15] = pc + 2;
  return CoreEvent::None;
}

CoreEvent Armv6mCore::run(std::uint32_t last) {
  branched_ = false;
  abort_ = false;
  if (!thumb) return CoreEvent::InvalidState;
  // Flash and RAM hold code; anything else faults at the fetch. A run is
  // straight-line code (it ends at a branch): one of the two holds all of
  // it, up to that memory's end.
  const std::uint8_t* code;
  std::uint32_t code_base, code_end;
  if (r[15] < mem_.flash_size) {
    code = mem_.flash;
    code_base = 0;
    code_end = mem_.flash_size;
  } else if (r[15] - mem_.ram_base < mem_.ram_size) {
    code = mem_.ram;
    code_base = mem_.ram_base;
    code_end = mem_.ram_base + mem_.ram_size;
  } else {
    fault_address_ = r[15];
    return CoreEvent::FetchFault;
  }
  // Threaded dispatch: each handler ends in a dispatch of its own (NEXT),
  // so the host predicts each instruction's successor from the one before
  // instead of through one shared indirect jump. The first instruction runs
  // whatever attention says; every later boundary stops there for it.
  std::uint32_t pc;
  std::uint16_t hw;
  bool branched;
  std::uint32_t next;
  unsigned rd, rn, rm;
  CoreEvent ev;
  static const void* const kOps[32] = {
      &&op_00, &&op_01, &&op_02, &&op_03,
      &&op_04, &&op_05, &&op_06, &&op_07,
      &&op_08, &&op_09, &&op_0a, &&op_0a,
      &&op_0c, &&op_0c, &&op_0c, &&op_0c,
      &&op_0c, &&op_0c, &&op_12, &&op_12,
      &&op_14, &&op_15, &&op_16, &&op_16,
      &&op_18, &&op_19, &&op_1a, &&op_1a,
      &&op_1c, &&op_32, &&op_32, &&op_32};
#define FETCH()                                          \
  do {                                                   \
    pc = r[15];                                          \
    if (pc >= code_end) [[unlikely]] {                   \
      fault_address_ = pc;                               \
      return CoreEvent::FetchFault;                      \
    }                                                    \
    pc_ = pc;                                            \
    std::memcpy(&hw, code + (pc - code_base), 2);        \
    branched = false;                                    \
    next = pc + 2;                                       \
    rd = hw & 7u;                                        \
    rn = (hw >> 3) & 7u;                                 \
    rm = (hw >> 6) & 7u;                                 \
    ev = CoreEvent::None;                                \
    goto* kOps[hw >> 11];                                \
  } while (0)
#define NEXT()                                           \
  do {                                                   \
    r[15] = next;                                        \
    if (branched) [[unlikely]] {                         \
      branched_ = true;                                  \
      return CoreEvent::None;                            \
    }                                                    \
    if (pc == last) return CoreEvent::None;              \
    if (attention) return CoreEvent::Attention;          \
    FETCH();                                             \
  } while (0)
  FETCH();
  {
    op_00: {  // LSLS Rd, Rm, #imm5 (imm5 0: MOVS Rd, Rm)
        const unsigned sh = (hw >> 6) & 31u;
        std::uint32_t x = r[rn];
        if (sh != 0) {
          c_ = (x >> (32 - sh)) & 1u;
          x <<= sh;
        }
        r[rd] = x;
        setNZ(x);
        NEXT();
      }
    op_01: {  // LSRS Rd, Rm, #imm5 (0: 32)
        const unsigned sh = (hw >> 6) & 31u;
        const std::uint32_t x = r[rn];
        std::uint32_t v;
        if (sh == 0) {
          c_ = x >> 31;
          v = 0;
        } else {
          c_ = (x >> (sh - 1)) & 1u;
          v = x >> sh;
        }
        r[rd] = v;
        setNZ(v);
        NEXT();
      }
    op_02: {  // ASRS Rd, Rm, #imm5 (0: 32)
        const unsigned sh = (hw >> 6) & 31u;
        const std::uint32_t x = r[rn];
        std::uint32_t v;
        if (sh == 0) {
          c_ = x >> 31;
          v = static_cast<std::uint32_t>(static_cast<std::int32_t>(x) >> 31);
        } else {
          c_ = (x >> (sh - 1)) & 1u;
          v = static_cast<std::uint32_t>(static_cast<std::int32_t>(x) >> sh);
        }
        r[rd] = v;
        setNZ(v);
        NEXT();
      }
    op_03: {  // ADDS/SUBS Rd, Rn, Rm / #imm3
        const std::uint32_t y = (hw & 0x400) != 0 ? rm : r[rm];
        r[rd] = (hw & 0x200) != 0 ? addWithCarry(r[rn], ~y, 1) : addWithCarry(r[rn], y, 0);
        NEXT();
      }
    op_04: {  // MOVS Rd, #imm8
        const std::uint32_t v = hw & 0xFFu;
        r[(hw >> 8) & 7u] = v;
        setNZ(v);
        NEXT();
      }
    op_05:  // CMP Rn, #imm8
        addWithCarry(r[(hw >> 8) & 7u], ~(hw & 0xFFu), 1);
        NEXT();
    op_06: {  // ADDS Rdn, #imm8
        std::uint32_t& d = r[(hw >> 8) & 7u];
        d = addWithCarry(d, hw & 0xFFu, 0);
        NEXT();
      }
    op_07: {  // SUBS Rdn, #imm8
        std::uint32_t& d = r[(hw >> 8) & 7u];
        d = addWithCarry(d, ~(hw & 0xFFu), 1);
        NEXT();
      }
    op_08:
        if ((hw & 0x400) == 0) {  // data processing, Rdn and Rm
          std::uint32_t& d = r[rd];
          const std::uint32_t m = r[rn];
          switch ((hw >> 6) & 0xFu) {
            case 0x0: d &= m; setNZ(d); break;  // ANDS
            case 0x1: d ^= m; setNZ(d); break;  // EORS
            case 0x2: {  // LSLS Rdn, Rm
              const unsigned sh = m & 0xFFu;
              if (sh != 0) {
                if (sh < 32) {
                  c_ = (d >> (32 - sh)) & 1u;
                  d <<= sh;
                } else {
                  c_ = sh == 32 ? d & 1u : 0u;
                  d = 0;
                }
              }
              setNZ(d);
              break;
            }
            case 0x3: {  // LSRS Rdn, Rm
              const unsigned sh = m & 0xFFu;
              if (sh != 0) {
                if (sh < 32) {
                  c_ = (d >> (sh - 1)) & 1u;
                  d >>= sh;
                } else {
                  c_ = sh == 32 ? d >> 31 : 0u;
                  d = 0;
                }
              }
              setNZ(d);
              break;
            }
            case 0x4: {  // ASRS Rdn, Rm
              const unsigned sh = m & 0xFFu;
              if (sh != 0) {
                if (sh < 32) {
                  c_ = (d >> (sh - 1)) & 1u;
                  d = static_cast<std::uint32_t>(static_cast<std::int32_t>(d) >> sh);
                } else {
                  c_ = d >> 31;
                  d = static_cast<std::uint32_t>(static_cast<std::int32_t>(d) >> 31);
                }
              }
              setNZ(d);
              break;
            }
            case 0x5: d = addWithCarry(d, m, c_); break;   // ADCS
            case 0x6: d = addWithCarry(d, ~m, c_); break;  // SBCS
            case 0x7: {  // RORS Rdn, Rm
              const unsigned sh = m & 0xFFu;
              if (sh != 0) {
                d = std::rotr(d, static_cast<int>(sh & 31u));
                c_ = d >> 31;
              }
              setNZ(d);
              break;
            }
            case 0x8: setNZ(d & m); break;                        // TST
            case 0x9: d = addWithCarry(~m, 0, 1); break;          // RSBS Rd, Rn, #0
            case 0xA: addWithCarry(d, ~m, 1); break;              // CMP
            case 0xB: addWithCarry(d, m, 0); break;               // CMN
            case 0xC: d |= m; setNZ(d); break;                    // ORRS
            case 0xD: d *= m; setNZ(d); break;                    // MULS (C and V unchanged)
            case 0xE: d &= ~m; setNZ(d); break;                   // BICS
            default: d = ~m; setNZ(d); break;                     // MVNS
          }
        } else {  // ADD, CMP, MOV with high registers; BX, BLX
          const unsigned m = (hw >> 3) & 0xFu;
          const unsigned dn = (hw & 7u) | ((hw >> 4) & 8u);
          const std::uint32_t vm = m == 15 ? pc + 4 : r[m];
          switch ((hw >> 8) & 3u) {
            case 0: {  // ADD Rdn, Rm
              const std::uint32_t v = (dn == 15 ? pc + 4 : r[dn]) + vm;
              if (dn == 15) {
                next = v & ~1u;
                branched = true;
              } else {
                r[dn] = v;
              }
              break;
            }
            case 1:  // CMP Rn, Rm
              addWithCarry(dn == 15 ? pc + 4 : r[dn], ~vm, 1);
              break;
            case 2:  // MOV Rd, Rm
              if (dn == 15) {
                next = vm & ~1u;
                branched = true;
              } else {
                r[dn] = vm;
              }
              break;
            default:  // BX Rm, BLX Rm
              r[15] = next;
              if ((hw & 0x80) != 0) {
                r[14] = (pc + 2) | 1u;
                return bxWritePc(vm, false);
              }
              return bxWritePc(vm, true);
          }
        }
        NEXT();
    op_09: {  // LDR Rt, [PC, #imm8 * 4]
        std::uint32_t v;
        if (const CoreEvent e = load(((pc + 4) & ~3u) + ((hw & 0xFFu) << 2), 4, &v); e != CoreEvent::None) return e;
        r[(hw >> 8) & 7u] = v;
        NEXT();
      }
    op_0a: {  // STR, STRH, STRB, LDRSB, LDR, LDRH, LDRB, LDRSH [Rn, Rm]
        static constexpr std::uint8_t kSize[8] = {4, 2, 1, 1, 4, 2, 1, 2};
        const unsigned op = (hw >> 9) & 7u;
        const unsigned size = kSize[op];
        const std::uint32_t a = r[rn] + r[rm];
        if (op <= 2) {
          if (const CoreEvent e = store(a, size, r[rd]); e != CoreEvent::None) return e;
        } else {
          std::uint32_t v;
          if (const CoreEvent e = load(a, size, &v); e != CoreEvent::None) return e;
          if (op == 3) v = signExtend(v, 8);
          if (op == 7) v = signExtend(v, 16);
          r[rd] = v;
        }
        NEXT();
      }
    op_0c: {  // STR/LDR [Rn, #imm5 * 4], STRB/LDRB [Rn, #imm5], STRH/LDRH [Rn, #imm5 * 2]
        const unsigned size = (hw >> 12) == 0x8 ? 2u : (hw & 0x1000) != 0 ? 1u : 4u;
        const std::uint32_t a = r[rn] + ((hw >> 6) & 31u) * size;
        if ((hw & 0x0800) == 0) {
          if (const CoreEvent e = store(a, size, r[rd]); e != CoreEvent::None) return e;
        } else {
          std::uint32_t v;
          if (const CoreEvent e = load(a, size, &v); e != CoreEvent::None) return e;
          r[rd] = v;
        }
        NEXT();
      }
    op_12: {  // STR/LDR Rt, [SP, #imm8 * 4]
        const std::uint32_t a = r[13] + ((hw & 0xFFu) << 2);
        const unsigned t = (hw >> 8) & 7u;
        if ((hw & 0x0800) == 0) {
          if (const CoreEvent e = store(a, 4, r[t]); e != CoreEvent::None) return e;
        } else {
          std::uint32_t v;
          if (const CoreEvent e = load(a, 4, &v); e != CoreEvent::None) return e;
          r[t] = v;
        }
        NEXT();
      }
    op_14:  // ADR Rd, #imm8 * 4
        r[(hw >> 8) & 7u] = ((pc + 4) & ~3u) + ((hw & 0xFFu) << 2);
        NEXT();
    op_15:  // ADD Rd, SP, #imm8 * 4
        r[(hw >> 8) & 7u] = r[13] + ((hw & 0xFFu) << 2);
        NEXT();
    op_16:
        ev = execMisc(hw);
        if (ev != CoreEvent::None) return ev;
        if (branched_) return CoreEvent::None;
        next = r[15];
        NEXT();
    op_18: {  // STM Rn!, {registers}
        const unsigned base = (hw >> 8) & 7u;
        const unsigned list = hw & 0xFFu;
        std::uint32_t a = r[base];
        for (unsigned i = 0; i < 8; ++i) {
          if ((list >> i) & 1u) {
            if (const CoreEvent e = store(a, 4, r[i]); e != CoreEvent::None) return e;
            a += 4;
          }
        }
        r[base] = a;
        NEXT();
      }
    op_19: {  // LDM Rn!, {registers} (no write-back when Rn is loaded)
        const unsigned base = (hw >> 8) & 7u;
        const unsigned list = hw & 0xFFu;
        // As POP: each register as its word arrives, the base (loaded or
        // written back) once all have.
        std::uint32_t a = r[base];
        std::uint32_t loaded_base = 0;
        for (unsigned i = 0; i < 8; ++i) {
          if ((list >> i) & 1u) {
            if (const CoreEvent e = load(a, 4, i == base ? &loaded_base : &r[i]); e != CoreEvent::None) return e;
            a += 4;
          }
        }
        r[base] = ((list >> base) & 1u) != 0 ? loaded_base : a;
        NEXT();
      }
    op_1a: {  // B<cond>, UDF, SVC
        const unsigned cond = (hw >> 8) & 0xFu;
        if (cond == 0xE) return CoreEvent::Undefined;
        if (cond == 0xF) {
          r[15] = pc + 2;
          return CoreEvent::Svc;
        }
        if (passes(cond, (n_ >> 31) != 0, z_ == 0, c_ != 0, v_ != 0)) {
          next = pc + 4 + signExtend((hw & 0xFFu) << 1, 9);
          branched = true;
        }
        NEXT();
      }
    op_1c:  // B
        next = pc + 4 + signExtend((hw & 0x7FFu) << 1, 12);
        branched = true;
        NEXT();
    op_32: {  // 32-bit encodings
        const std::uint32_t a2 = pc + 2;
        if (a2 >= code_end) {
          fault_address_ = a2;
          return CoreEvent::FetchFault;
        }
        std::uint16_t hw2;
        std::memcpy(&hw2, code + (a2 - code_base), 2);
        ev = exec32(hw, hw2);
        if (ev != CoreEvent::None) return ev;
        if (branched_) return CoreEvent::None;
        next = r[15];
        NEXT();
      }
  }
#undef NEXT
#undef FETCH
}

}  // namespace sim::emu::cpu
