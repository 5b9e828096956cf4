// The Thumb decoder: the memory access each load and store encoding makes,
// the range it covers, a block's loads and stores, the encodings the
// Cortex-M0 lacks; and the decoded access as the unaligned-access fault
// words it on a running snippet.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "sim/cpu/thumb_decoder.h"
#include "snippet.h"

namespace {

using emutest::Snippet;
using sim::emu::AccessRange;
using sim::emu::FaultKind;
using sim::emu::MemAccess;
using sim::emu::kPc;
using sim::emu::kSp;

// ---- The access of each encoding ---------------------------------------------------

struct AccessCase {
  const char* name;
  std::uint16_t hw1, hw2;
  MemAccess::Kind kind;
  std::uint8_t rn, rm;
  std::uint16_t imm;
  std::uint8_t size, count;
  bool store;
};

class ThumbAccessTest : public ::testing::TestWithParam<AccessCase> {};

TEST_P(ThumbAccessTest, DecodesTheAccess) {
  const AccessCase& c = GetParam();
  const MemAccess a = sim::emu::decodeThumb(0x100, c.hw1, c.hw2).access;
  EXPECT_EQ(a.kind, c.kind);
  EXPECT_EQ(a.rn, c.rn);
  EXPECT_EQ(a.rm, c.rm);
  EXPECT_EQ(a.imm, c.imm);
  EXPECT_EQ(a.size, c.size);
  EXPECT_EQ(a.count, c.count);
  EXPECT_EQ(a.store, c.store);
}

constexpr bool kLoad = false, kStore = true;
constexpr auto kNone = MemAccess::None, kImm = MemAccess::Imm, kReg = MemAccess::Reg, kSpRel = MemAccess::SpRel,
               kLiteral = MemAccess::Literal, kMulti = MemAccess::Multi, kPush = MemAccess::Push, kPop = MemAccess::Pop;

// name, halfwords, kind, rn, rm, imm, size, count, store
const AccessCase kAccessCases[] = {
    {"LdrImm", 0x6848 /* ldr r0, [r1, #4] */, 0, kImm, 1, 0, 4, 4, 1, kLoad},
    {"StrImm", 0x67D6 /* str r6, [r2, #124] */, 0, kImm, 2, 0, 124, 4, 1, kStore},
    {"StrbImm", 0x7163 /* strb r3, [r4, #5] */, 0, kImm, 4, 0, 5, 1, 1, kStore},
    {"LdrbImm", 0x7FF8 /* ldrb r0, [r7, #31] */, 0, kImm, 7, 0, 31, 1, 1, kLoad},
    {"LdrhImm", 0x8FEA /* ldrh r2, [r5, #62] */, 0, kImm, 5, 0, 62, 2, 1, kLoad},
    {"StrhImm", 0x8048 /* strh r0, [r1, #2] */, 0, kImm, 1, 0, 2, 2, 1, kStore},
    {"StrReg", 0x5088 /* str r0, [r1, r2] */, 0, kReg, 1, 2, 0, 4, 1, kStore},
    {"StrhReg", 0x52F9 /* strh r1, [r7, r3] */, 0, kReg, 7, 3, 0, 2, 1, kStore},
    {"StrbReg", 0x5488 /* strb r0, [r1, r2] */, 0, kReg, 1, 2, 0, 1, 1, kStore},
    {"LdrsbReg", 0x5688 /* ldrsb r0, [r1, r2] */, 0, kReg, 1, 2, 0, 1, 1, kLoad},
    {"LdrReg", 0x59F5 /* ldr r5, [r6, r7] */, 0, kReg, 6, 7, 0, 4, 1, kLoad},
    {"LdrhReg", 0x5A88 /* ldrh r0, [r1, r2] */, 0, kReg, 1, 2, 0, 2, 1, kLoad},
    {"LdrbReg", 0x5C88 /* ldrb r0, [r1, r2] */, 0, kReg, 1, 2, 0, 1, 1, kLoad},
    {"LdrshReg", 0x5E88 /* ldrsh r0, [r1, r2] */, 0, kReg, 1, 2, 0, 2, 1, kLoad},
    {"StrSp", 0x9302 /* str r3, [sp, #8] */, 0, kSpRel, kSp, 0, 8, 4, 1, kStore},
    {"LdrSp", 0x98FF /* ldr r0, [sp, #1020] */, 0, kSpRel, kSp, 0, 1020, 4, 1, kLoad},
    {"LdrLiteral", 0x4A02 /* ldr r2, [pc, #8] */, 0, kLiteral, kPc, 0, 8, 4, 1, kLoad},
    {"Ldm", 0xC90D /* ldm r1!, {r0, r2, r3} */, 0, kMulti, 1, 0, 0, 4, 3, kLoad},
    {"Stm", 0xC0FE /* stm r0!, {r1-r7} */, 0, kMulti, 0, 0, 0, 4, 7, kStore},
    {"PushLr", 0xB5F0 /* push {r4-r7, lr} */, 0, kPush, kSp, 0, 0, 4, 5, kStore},
    {"PushOne", 0xB401 /* push {r0} */, 0, kPush, kSp, 0, 0, 4, 1, kStore},
    {"PopPc", 0xBDF0 /* pop {r4-r7, pc} */, 0, kPop, kSp, 0, 0, 4, 5, kLoad},
    {"PopTwo", 0xBC03 /* pop {r0, r1} */, 0, kPop, kSp, 0, 0, 4, 2, kLoad},
    {"Adds", 0x3001 /* adds r0, #1 */, 0, kNone, 0, 0, 0, 4, 1, kLoad},
    {"MovHi", 0x468D /* mov sp, r1 */, 0, kNone, 0, 0, 0, 4, 1, kLoad},
    {"Bx", 0x4700 /* bx r0 */, 0, kNone, 0, 0, 0, 4, 1, kLoad},
    {"SubSp", 0xB082 /* sub sp, #8 */, 0, kNone, 0, 0, 0, 4, 1, kLoad},
    {"Adr", 0xA001 /* adr r0, #4 */, 0, kNone, 0, 0, 0, 4, 1, kLoad},
    {"Svc", 0xDF00 /* svc #0 */, 0, kNone, 0, 0, 0, 4, 1, kLoad},
    {"Bl", 0xF000, 0xF801 /* bl */, kNone, 0, 0, 0, 4, 1, kLoad},
    {"LdrWide", 0xF8D1, 0x0004 /* ldr.w r0, [r1, #4]: not on the M0 */, kNone, 0, 0, 0, 4, 1, kLoad},
};

INSTANTIATE_TEST_SUITE_P(Encodings, ThumbAccessTest, ::testing::ValuesIn(kAccessCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- The bytes an access covers ---------------------------------------------------

struct RangeCase {
  const char* name;
  std::uint16_t hw;
  std::uint32_t at;  // the instruction's address
  AccessRange range;
};

class AccessRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(AccessRangeTest, CoversTheBytesFromTheRegisters) {
  const RangeCase& c = GetParam();
  // rN = 0x20000000 + 0x100 * N, r2 = 6 (an index), SP = 0x20000F00.
  std::array<std::uint32_t, 16> regs{};
  for (unsigned n = 0; n < 16; ++n) regs[n] = 0x2000'0000u + 0x100u * n;
  regs[2] = 6;
  regs[kSp] = 0x2000'0F00u;
  std::vector<unsigned> read;
  const MemAccess a = sim::emu::decodeThumb(c.at, c.hw, 0).access;
  const AccessRange r = sim::emu::accessRange(a, c.at, [&](unsigned n) {
    read.push_back(n);
    return regs[n];
  });
  EXPECT_EQ(r.lo, c.range.lo);
  EXPECT_EQ(r.hi, c.range.hi);
  EXPECT_LE(read.size(), 2u);  // the base, and the index of a register-offset access
  for (unsigned n : read) EXPECT_NE(n, kPc);
}

const RangeCase kRangeCases[] = {
    {"LdrImm", 0x6848 /* ldr r0, [r1, #4] */, 0x100, {0x2000'0104, 0x2000'0108}},
    {"LdrbImm", 0x7FF8 /* ldrb r0, [r7, #31] */, 0x100, {0x2000'071F, 0x2000'0720}},
    {"StrhImm", 0x80B8 /* strh r0, [r7, #4] */, 0x100, {0x2000'0704, 0x2000'0706}},
    {"LdrshReg", 0x5E88 /* ldrsh r0, [r1, r2] */, 0x100, {0x2000'0106, 0x2000'0108}},
    {"StrSp", 0x9302 /* str r3, [sp, #8] */, 0x100, {0x2000'0F08, 0x2000'0F0C}},
    {"LiteralAligned", 0x4A02 /* ldr r2, [pc, #8] */, 0x100, {0x10C, 0x110}},
    {"LiteralFromHalfword", 0x4A02 /* ldr r2, [pc, #8]: PC word-aligned down */, 0x102, {0x10C, 0x110}},
    {"Ldm", 0xC90D /* ldm r1!, {r0, r2, r3} */, 0x100, {0x2000'0100, 0x2000'010C}},
    {"Push", 0xB5F0 /* push {r4-r7, lr} */, 0x100, {0x2000'0EEC, 0x2000'0F00}},
    {"Pop", 0xBDF0 /* pop {r4-r7, pc} */, 0x100, {0x2000'0F00, 0x2000'0F14}},
    {"NoAccess", 0x3001 /* adds r0, #1 */, 0x100, {0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Encodings, AccessRangeTest, ::testing::ValuesIn(kRangeCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- A block's loads and stores -----------------------------------------------------

TEST(ThumbBlockTest, MemOpsAreTheDecodedAccessesInProgramOrderLiteralsLeftOut) {
  const std::uint16_t code[] = {
      0x4801,          // 00 ldr r0, [pc, #4]      literal: not a MemOp
      0x6841,          // 02 ldr r1, [r0, #4]
      0xF000, 0xF801,  // 04 bl
      0xB500,          // 08 push {lr}
      0x9100,          // 0a str r1, [sp, #0]
      0x5E88,          // 0c ldrsh r0, [r1, r2]
      0x46C0,          // 0e nop
  };
  std::vector<std::uint8_t> bytes(sizeof code);
  std::memcpy(bytes.data(), code, sizeof code);
  const sim::emu::BlockInfo b = sim::emu::analyseBlock(0x200, bytes);
  ASSERT_EQ(b.mem_ops.size(), 4u);
  const std::uint16_t offsets[] = {0x02, 0x08, 0x0a, 0x0c};
  for (std::size_t i = 0; i < b.mem_ops.size(); ++i) {
    const sim::emu::MemOp& op = b.mem_ops[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(op.offset, offsets[i]);
    const MemAccess a = sim::emu::decodeThumb(0x200 + op.offset, code[op.offset / 2], 0).access;
    EXPECT_EQ(op.kind, a.kind);
    EXPECT_EQ(op.rn, a.rn);
    EXPECT_EQ(op.rm, a.rm);
    EXPECT_EQ(op.imm, a.imm);
    EXPECT_EQ(op.size, a.size);
    EXPECT_EQ(op.count, a.count);
    EXPECT_EQ(op.store, a.store);
  }
  EXPECT_EQ(b.mem_ops[0].kind, MemAccess::Imm);
  EXPECT_EQ(b.mem_ops[1].kind, MemAccess::Push);
  EXPECT_TRUE(b.has_memory);
  EXPECT_TRUE(b.has_store);
  // 2 + 2 + 4 + 2 + 2 + 2 + 1
  EXPECT_EQ(b.cost(), 15u);
}

TEST(ThumbBlockTest, ALiteralLoadAloneIsMemoryButNoMemOp) {
  const std::uint8_t bytes[] = {0x01, 0x48, 0xC0, 0x46};  // ldr r0, [pc, #4]; nop
  const sim::emu::BlockInfo b = sim::emu::analyseBlock(0x200, bytes);
  EXPECT_TRUE(b.mem_ops.empty());
  EXPECT_TRUE(b.has_memory);
  EXPECT_FALSE(b.has_store);
}

// ---- Encodings the Cortex-M0 lacks ---------------------------------------------------

struct MissingCase {
  const char* name;
  std::uint16_t hw;
  const char* missing;  // nullptr: an ARMv6-M instruction
};

class M0MissingTest : public ::testing::TestWithParam<MissingCase> {};

TEST_P(M0MissingTest, NamesTheEncodingAndTraps) {
  const MissingCase& c = GetParam();
  const sim::emu::Insn in = sim::emu::decodeThumb(0x100, c.hw, 0);
  EXPECT_EQ(sim::emu::m0MissingThumb16(c.hw) == nullptr, c.missing == nullptr);
  if (c.missing == nullptr) {
    EXPECT_EQ(in.m0_missing, nullptr);
  } else {
    ASSERT_NE(in.m0_missing, nullptr);
    EXPECT_STREQ(in.m0_missing, c.missing);
    EXPECT_STREQ(sim::emu::m0MissingThumb16(c.hw), c.missing);
    EXPECT_EQ(in.flow, sim::emu::Flow::Trap);
  }
}

const MissingCase kMissingCases[] = {
    {"Cbz", 0xB100 /* cbz r0, +4 */, "CBZ"},          {"CbzFar", 0xB3FF /* cbz r7, +130 */, "CBZ"},
    {"Cbnz", 0xB900 /* cbnz r0, +4 */, "CBNZ"},       {"CbnzFar", 0xBBFF /* cbnz r7, +130 */, "CBNZ"},
    {"It", 0xBF08 /* it eq */, "IT"},                 {"ItMask", 0xBF1C /* it with a three-deep mask */, "IT"},
    {"Nop", 0xBF00 /* nop */, nullptr},               {"Wfi", 0xBF30 /* wfi */, nullptr},
    {"Push", 0xB500 /* push {lr} */, nullptr},        {"Pop", 0xBD00 /* pop {pc} */, nullptr},
    {"Sxth", 0xB208 /* sxth r0, r1 */, nullptr},      {"Rev", 0xBA08 /* rev r0, r1 */, nullptr},
    {"Bkpt", 0xBEAB /* bkpt #0xab */, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Encodings, M0MissingTest, ::testing::ValuesIn(kMissingCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ARMv6-M's extend/reverse group: 0xBA80-0xBABF is unallocated (between
// REV16 and REVSH), a trap at both ends of the range; its neighbours decode.
TEST(ThumbDecoderTest, TheUnallocatedReverseEncodingsTrapAtBothEndsOfTheirRange) {
  struct Enc {
    std::uint16_t hw;
    bool trap;
  };
  for (const Enc e : {Enc{0xBA7F, false} /* rev16 r7, r7 */, Enc{0xBA80, true}, Enc{0xBA9F, true}, Enc{0xBAA0, true},
                      Enc{0xBABF, true}, Enc{0xBAC0, false} /* revsh r0, r0 */}) {
    SCOPED_TRACE(e.hw);
    EXPECT_EQ(sim::emu::decodeThumb(0x100, e.hw, 0).flow == sim::emu::Flow::Trap, e.trap);
  }
}

TEST(ThumbDecoderTest, ThirtyTwoBitEncodingsByTheirFirstHalfword) {
  struct Wide {
    std::uint16_t hw;
    bool wide;
  };
  for (const Wide w : {Wide{0x0000, false}, Wide{0xDFFF, false}, Wide{0xE000, false}, Wide{0xE7FF, false},
                       Wide{0xE800, true}, Wide{0xF000, true}, Wide{0xF3EF, true}, Wide{0xF8D1, true},
                       Wide{0xFFFF, true}}) {
    SCOPED_TRACE(w.hw);
    EXPECT_EQ(sim::emu::isThumb32(w.hw), w.wide);
    EXPECT_EQ(sim::emu::decodeThumb(0x100, w.hw, 0xF801).size, w.wide ? 4 : 2);
  }
}

// ---- The access in the fault message ----------------------------------------------

struct UnalignedCase {
  const char* name;
  std::uint16_t insn;  // runs with r1 = 0x20000081, r2 = 2 (and SP = r1 where it says)
  bool sp_from_r1;
  const char* text;
};

class UnalignedMessageTest : public ::testing::TestWithParam<UnalignedCase> {};

TEST_P(UnalignedMessageTest, NamesTheDecodedAccess) {
  const UnalignedCase& c = GetParam();
  Snippet s{{0x2120,   // 00 movs r1, #0x20
             0x0609,   // 02 lsls r1, r1, #24      r1 = 0x20000000
             0x3181,   // 04 adds r1, #0x81        r1 = 0x20000081
             0x2202,   // 06 movs r2, #2
             c.sp_from_r1 ? std::uint16_t{0x468D} : std::uint16_t{0x46C0},  // 08 mov sp, r1 | nop
             c.insn,   // 0a
             0x46C0,   // 0c nop
             0x46C0},
            {}};
  const auto run = emutest::runSnippet(s, 0x0e);
  ASSERT_TRUE(run.result.fault);
  EXPECT_EQ(run.result.fault->kind, FaultKind::Unaligned) << run.result.fault->message;
  EXPECT_EQ(run.result.fault->pc, emutest::kCodeAddr + 0x0a) << run.result.fault->message;
  EXPECT_EQ(run.result.fault->message.rfind(std::string("unaligned access: ") + c.text +
                                                " (the Cortex-M0 faults on every unaligned load and store)",
                                            0),
            0u)
      << run.result.fault->message;
}

const UnalignedCase kUnalignedCases[] = {
    {"LdrImmediate", 0x6808 /* ldr r0, [r1] */, false, "4-byte read of 0x20000081"},
    {"LdrhImmediate", 0x8848 /* ldrh r0, [r1, #2] */, false, "2-byte read of 0x20000083"},
    {"StrhImmediate", 0x8048 /* strh r0, [r1, #2] */, false, "2-byte write to 0x20000083"},
    {"StrRegister", 0x5088 /* str r0, [r1, r2] */, false, "4-byte write to 0x20000083"},
    {"LdrshRegister", 0x5E88 /* ldrsh r0, [r1, r2] */, false, "2-byte read of 0x20000083"},
    {"LdrSpRelative", 0x9801 /* ldr r0, [sp, #4] */, true, "4-byte read of 0x20000085"},
    {"Ldm", 0xC901 /* ldm r1!, {r0} */, false, "multiple-register access at 0x20000081 (base not word-aligned)"},
    {"Stm", 0xC10C /* stm r1!, {r2, r3} */, false, "multiple-register access at 0x20000081 (base not word-aligned)"},
    {"Push", 0xB401 /* push {r0} */, true, "stack access at 0x20000081 (base not word-aligned)"},
    {"Pop", 0xBC01 /* pop {r0} */, true, "stack access at 0x20000081 (base not word-aligned)"},
};

INSTANTIATE_TEST_SUITE_P(Snippets, UnalignedMessageTest, ::testing::ValuesIn(kUnalignedCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
