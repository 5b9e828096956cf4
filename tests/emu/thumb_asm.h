// A few Thumb encodings by their mnemonics, with labels and a literal pool,
// for snippets too long to lay out by hand (the exception tests: vector
// tables, handlers, branches between them). Each encoder is the ARMv6-M
// Architecture Reference Manual's encoding of the one form it names.
#ifndef TESTS_EMU_THUMB_ASM_H
#define TESTS_EMU_THUMB_ASM_H

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "snippet.h"

namespace emutest {

class ThumbAsm {
 public:
  struct Label {
    int id = -1;
  };

  Label label() {
    labels_.push_back(-1);
    return Label{static_cast<int>(labels_.size() - 1)};
  }
  void bind(Label l) { labels_.at(static_cast<std::size_t>(l.id)) = static_cast<int>(code_.size()); }
  // The address of a bound label (after finish()).
  std::uint32_t address(Label l) const {
    return kCodeAddr + 2 * static_cast<std::uint32_t>(labels_.at(static_cast<std::size_t>(l.id)));
  }
  std::uint32_t offset(Label l) const { return address(l) - kCodeAddr; }

  void raw(std::uint16_t h) { code_.push_back(h); }
  void movs(unsigned rd, unsigned imm8) { raw(static_cast<std::uint16_t>(0x2000 | rd << 8 | imm8)); }
  void adds(unsigned rd, unsigned imm8) { raw(static_cast<std::uint16_t>(0x3000 | rd << 8 | imm8)); }
  void addsReg(unsigned rd, unsigned rn, unsigned rm) { raw(static_cast<std::uint16_t>(0x1800 | rm << 6 | rn << 3 | rd)); }
  void cmp(unsigned rn, unsigned imm8) { raw(static_cast<std::uint16_t>(0x2800 | rn << 8 | imm8)); }
  void lsls(unsigned rd, unsigned rm, unsigned imm5) { raw(static_cast<std::uint16_t>(imm5 << 6 | rm << 3 | rd)); }
  void movReg(unsigned rd, unsigned rm) {  // MOV Rd, Rm (high registers too)
    raw(static_cast<std::uint16_t>(0x4600 | (rd & 8u) << 4 | rm << 3 | (rd & 7u)));
  }
  void ldr(unsigned rt, unsigned rn, unsigned imm) { raw(static_cast<std::uint16_t>(0x6800 | word5(imm) << 6 | rn << 3 | rt)); }
  void str(unsigned rt, unsigned rn, unsigned imm) { raw(static_cast<std::uint16_t>(0x6000 | word5(imm) << 6 | rn << 3 | rt)); }
  void ldrSp(unsigned rt, unsigned imm) { raw(static_cast<std::uint16_t>(0x9800 | rt << 8 | imm / 4)); }
  // LDR Rt, =value from the pool behind the code.
  void ldrLit(unsigned rt, std::uint32_t value) {
    lits_.push_back(Lit{code_.size(), value, -1});
    raw(static_cast<std::uint16_t>(0x4800 | rt << 8));
  }
  // LDR Rt, =label | 1: a handler's vector.
  void ldrAddr(unsigned rt, Label l) {
    lits_.push_back(Lit{code_.size(), 0, l.id});
    raw(static_cast<std::uint16_t>(0x4800 | rt << 8));
  }
  void b(Label l) { branch(l, 0xE000, 11); }
  void beq(Label l) { branch(l, 0xD000, 8); }
  void bne(Label l) { branch(l, 0xD100, 8); }
  void bSelf() { raw(0xE7FE); }  // b .
  void bxLr() { raw(0x4770); }
  void svc(unsigned imm8) { raw(static_cast<std::uint16_t>(0xDF00 | imm8)); }
  void udf(unsigned imm8) { raw(static_cast<std::uint16_t>(0xDE00 | imm8)); }
  void cpsie() { raw(0xB662); }
  void cpsid() { raw(0xB672); }
  void nop() { raw(0xBF00); }
  void yield() { raw(0xBF10); }
  void wfe() { raw(0xBF20); }
  void wfi() { raw(0xBF30); }
  void sev() { raw(0xBF40); }
  // MRS Rd, SYSm (5 IPSR, 8 MSP, 9 PSP, 16 PRIMASK, 20 CONTROL); MSR SYSm, Rn.
  void mrs(unsigned rd, unsigned sysm) {
    raw(0xF3EF);
    raw(static_cast<std::uint16_t>(0x8000 | rd << 8 | sysm));
  }
  void msr(unsigned sysm, unsigned rn) {
    raw(static_cast<std::uint16_t>(0xF380 | rn));
    raw(static_cast<std::uint16_t>(0x8800 | sysm));
  }
  void isb() {
    raw(0xF3BF);
    raw(0x8F6F);
  }

  // The vector of exception n in the RAM table: the handler at l.
  // Uses r0 (the table's base, loaded first) and r1.
  void vector(unsigned n, Label l) {
    ldrAddr(1, l);
    str(1, 0, 4 * n);
  }

  Snippet finish() {
    Snippet s;
    s.code = code_;
    const std::uint32_t pool = kCodeAddr + ((2 * static_cast<std::uint32_t>(code_.size()) + 3) & ~3u);
    for (std::size_t i = 0; i < lits_.size(); ++i) {
      const Lit& l = lits_[i];
      const std::uint32_t at = kCodeAddr + 2 * static_cast<std::uint32_t>(l.index);
      const std::uint32_t slot = pool + 4 * static_cast<std::uint32_t>(i);
      const std::uint32_t base = (at + 4) & ~3u;
      if (slot < base || (slot - base) / 4 > 255) throw std::runtime_error("literal out of reach");
      s.code[l.index] = static_cast<std::uint16_t>(s.code[l.index] | (slot - base) / 4);
      s.literals.push_back(l.label >= 0 ? address(Label{l.label}) | 1u : l.value);
    }
    for (const Fix& f : fixes_) {
      const std::int32_t from = static_cast<std::int32_t>(2 * f.index + 4);
      const std::int32_t to = 2 * labels_.at(static_cast<std::size_t>(f.label));
      const std::int32_t off = (to - from) / 2;
      const std::int32_t lim = 1 << (f.bits - 1);
      if (off < -lim || off >= lim) throw std::runtime_error("branch out of reach");
      s.code[f.index] = static_cast<std::uint16_t>(s.code[f.index] | (static_cast<std::uint32_t>(off) & ((1u << f.bits) - 1)));
    }
    return s;
  }

 private:
  // The T1 immediate of LDR/STR: a word offset 0..124.
  static unsigned word5(unsigned imm) {
    if (imm % 4 != 0 || imm > 124) throw std::runtime_error("LDR/STR offset out of range");
    return imm / 4;
  }
  struct Lit {
    std::size_t index;
    std::uint32_t value;
    int label;
  };
  struct Fix {
    std::size_t index;
    int label;
    unsigned bits;
  };
  void branch(Label l, std::uint16_t op, unsigned bits) {
    fixes_.push_back(Fix{code_.size(), l.id, bits});
    raw(op);
  }
  std::vector<std::uint16_t> code_;
  std::vector<int> labels_;
  std::vector<Lit> lits_;
  std::vector<Fix> fixes_;
};

}  // namespace emutest

#endif  // TESTS_EMU_THUMB_ASM_H
