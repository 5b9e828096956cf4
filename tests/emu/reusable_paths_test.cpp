// The paths a person's own firmware takes and the demos never do: every
// condition code of B<cond> (the demos only branch on EQ/NE where the
// condition decides the cycles), the SPI master's sticky status bits read
// twice, SysTick's COUNTFLAG cleared by a read of CSR and by a write of CVR.
// The expectations come from the ARMv6-M manual's condition table and the
// blocks' documented register behaviour, not from the models.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snippet.h"

namespace {

using emutest::Snippet;
using sim::emu::StopReason;

// ---- B<cond>: every condition against five flag states -------------------------

struct Flags {
  bool n, z, c, v;
};

// cmp r0, r1 with these operands leaves these flags (ARMv6-M CMP: the flags
// of r0 - r1, C = no borrow, V = signed overflow).
struct FlagSetup {
  const char* name;
  std::uint32_t a, b;
  Flags flags;
};

const FlagSetup kSetups[] = {
    {"Equal", 5, 5, {false, true, true, false}},
    {"UnsignedAbove", 6, 5, {false, false, true, false}},
    {"UnsignedBelow", 5, 6, {true, false, false, false}},
    {"SignedOverflowPositive", 0x8000'0000u, 1, {false, false, true, true}},
    {"SignedOverflowNegative", 0x7FFF'FFFFu, 0xFFFF'FFFFu, {true, false, false, true}},
};

struct Condition {
  const char* name;
  unsigned code;
};

const Condition kConditions[] = {
    {"EQ", 0x0}, {"NE", 0x1}, {"CS", 0x2}, {"CC", 0x3}, {"MI", 0x4}, {"PL", 0x5}, {"VS", 0x6},
    {"VC", 0x7}, {"HI", 0x8}, {"LS", 0x9}, {"GE", 0xA}, {"LT", 0xB}, {"GT", 0xC}, {"LE", 0xD},
};

// The ARMv6-M manual's table of condition codes, one row each.
bool holds(unsigned code, Flags f) {
  switch (code) {
    case 0x0: return f.z;
    case 0x1: return !f.z;
    case 0x2: return f.c;
    case 0x3: return !f.c;
    case 0x4: return f.n;
    case 0x5: return !f.n;
    case 0x6: return f.v;
    case 0x7: return !f.v;
    case 0x8: return f.c && !f.z;
    case 0x9: return !f.c || f.z;
    case 0xA: return f.n == f.v;
    case 0xB: return f.n != f.v;
    case 0xC: return !f.z && f.n == f.v;
    case 0xD: return f.z || f.n != f.v;
    default: return false;
  }
}

struct CondCase {
  std::string name;
  unsigned code;
  FlagSetup setup;
  sim::emu::EngineKind engine;  // both engines decide conditions on their own
};

std::vector<CondCase> condCases() {
  std::vector<CondCase> v;
  for (const auto engine : {sim::emu::EngineKind::Interp, sim::emu::EngineKind::Unicorn})
    for (const Condition& c : kConditions)
      for (const FlagSetup& s : kSetups)
        v.push_back({std::string(c.name) + "_" + s.name + "_" + sim::emu::engineName(engine), c.code, s, engine});
  return v;
}

sim::emu::EmulatorOptions on(sim::emu::EngineKind engine) {
  sim::emu::EmulatorOptions o;
  o.engine = engine;
  return o;
}

class ConditionCodeTest : public ::testing::TestWithParam<CondCase> {};

// Taken: the branch skips the movs and costs 3 cycles; not taken: it costs
// 1 and the movs runs. Both the path and the cycles must follow the table.
TEST_P(ConditionCodeTest, BranchesAndCostsAsTheConditionTableSays) {
  const CondCase& c = GetParam();
  const auto b = static_cast<std::uint16_t>(0xD000 | (c.code << 8));  // b<cond> +0: over the movs
  const Snippet s{{0x4802,   // 00 ldr r0, =a        2
                   0x4903,   // 02 ldr r1, =b        2
                   0x4288,   // 04 cmp r0, r1        1
                   b,        // 06 b<cond> 0a        3 taken / 1 not
                   0x2201,   // 08 movs r2, #1       1 (not taken only)
                   0x46C0},  // 0a nop
                  {c.setup.a, c.setup.b}};
  const auto run = emutest::runSnippet(s, 0x0A, nullptr, on(c.engine));
  ASSERT_FALSE(run.result.fault) << run.result.fault->message;
  ASSERT_EQ(run.result.reason, StopReason::UntilPc);
  const bool taken = holds(c.code, c.setup.flags);
  EXPECT_EQ(run.emu->reg(2) == 1u, !taken) << (taken ? "should branch" : "should fall through");
  EXPECT_EQ(run.result.end_time, taken ? 2u + 2u + 1u + 3u : 2u + 2u + 1u + 1u + 1u);
}

// A B<cond> to the very next instruction lands there either way: only the
// cycles tell taken (3) from not taken (1).
TEST_P(ConditionCodeTest, ToTheNextInstructionCostsAsTheConditionTableSays) {
  const CondCase& c = GetParam();
  const auto b = static_cast<std::uint16_t>(0xD0FF | (c.code << 8));  // b<cond> 08: the next instruction
  const Snippet s{{0x4802,   // 00 ldr r0, =a        2
                   0x4903,   // 02 ldr r1, =b        2
                   0x4288,   // 04 cmp r0, r1        1
                   b,        // 06 b<cond> 08        3 taken / 1 not
                   0x46C0,   // 08 nop
                   0x46C0},  // 0a nop
                  {c.setup.a, c.setup.b}};
  const auto run = emutest::runSnippet(s, 0x08, nullptr, on(c.engine));
  ASSERT_FALSE(run.result.fault) << run.result.fault->message;
  ASSERT_EQ(run.result.reason, StopReason::UntilPc);
  EXPECT_EQ(run.result.end_time, holds(c.code, c.setup.flags) ? 2u + 2u + 1u + 3u : 2u + 2u + 1u + 1u);
}

INSTANTIATE_TEST_SUITE_P(AllConditions, ConditionCodeTest, ::testing::ValuesIn(condCases()),
                         [](const auto& p) { return p.param.name; });

// ---- SPI master: the sticky status bits ------------------------------------------

// DONE and BYTE_COMPLETE are set when the last byte has left the shifter
// and cleared by the read that returns them; the level bits (FIFO empty,
// not full, idle) are not.
TEST(SpiMasterStatusTest, StickyBitsAreSetOnceAndClearedByTheReadThatSeesThem) {
  const Snippet s{{0x4805,   // 00 ldr r0, =SPIM base
                   0x2101,   // 02 movs r1, #1
                   0x6081,   // 04 str r1, [r0, #8]   enable
                   0x60C1,   // 06 str r1, [r0, #12]  divide by 2
                   0x2155,   // 08 movs r1, #0x55
                   0x6001,   // 0a str r1, [r0]       one byte
                   0x6842,   // 0c wait: ldr r2, [r0, #4]
                   0x06D3,   // 0e lsls r3, r2, #27   idle bit into N
                   0xD5FC,   // 10 bpl wait
                   0x6844,   // 12 ldr r4, [r0, #4]   the next read
                   0x46C0},  // 14 nop
                  {psoc4::kSpimBase}};
  const auto run = emutest::runSnippet(s, 0x14);
  ASSERT_FALSE(run.result.fault) << run.result.fault->message;
  const std::uint32_t levels = psoc4::kSpimStatusFifoEmpty | psoc4::kSpimStatusFifoNotFull | psoc4::kSpimStatusIdle;
  EXPECT_EQ(run.emu->reg(2), levels | psoc4::kSpimStatusDone | psoc4::kSpimStatusByteComplete);
  EXPECT_EQ(run.emu->reg(4), levels);
}

// The level bits while bytes wait: with one byte shifting and one in the
// 4-byte FIFO the FIFO is neither empty nor full and the master not idle.
TEST(SpiMasterStatusTest, OneQueuedByteIsNotAnEmptyFifo) {
  const Snippet s{{0x4804,   // 00 ldr r0, =SPIM base
                   0x2101,   // 02 movs r1, #1
                   0x6081,   // 04 str r1, [r0, #8]   enable
                   0x60C1,   // 06 str r1, [r0, #12]  divide by 2
                   0x2155,   // 08 movs r1, #0x55
                   0x6001,   // 0a str r1, [r0]       into the shifter
                   0x6001,   // 0c str r1, [r0]       into the FIFO
                   0x6842,   // 0e ldr r2, [r0, #4]   status
                   0x6001,   // 10 str r1, [r0]
                   0x46C0},  // 12 nop
                  {psoc4::kSpimBase}};
  const auto run = emutest::runSnippet(s, 0x12);
  ASSERT_FALSE(run.result.fault) << run.result.fault->message;
  EXPECT_EQ(run.emu->reg(2), psoc4::kSpimStatusFifoNotFull);
}

// ---- SysTick: COUNTFLAG ----------------------------------------------------------

// ARMv6-M: COUNTFLAG is set when the counter reaches 0 and cleared by a
// read of CSR and by any write to CVR.
TEST(SysTickCountFlagTest, ClearedByACsrReadAndByACvrWrite) {
  const Snippet s{{0x4808,   // 00 ldr r0, =SYST_CSR
                   0x210F,   // 02 movs r1, #15
                   0x6041,   // 04 str r1, [r0, #4]   RVR = 15
                   0x2100,   // 06 movs r1, #0
                   0x6081,   // 08 str r1, [r0, #8]   CVR = 0
                   0x2105,   // 0a movs r1, #5
                   0x6001,   // 0c str r1, [r0]       enable, system clock
                   0x260A,   // 0e movs r6, #10
                   0x3E01,   // 10 loop: subs r6, #1  40 cycles: past a wrap
                   0xD1FD,   // 12 bne loop
                   0x6802,   // 14 ldr r2, [r0]       COUNTFLAG set
                   0x6803,   // 16 ldr r3, [r0]       cleared by the read before
                   0x260A,   // 18 movs r6, #10
                   0x3E01,   // 1a loop2: subs r6, #1 another wrap
                   0xD1FD,   // 1c bne loop2
                   0x6081,   // 1e str r1, [r0, #8]   any write to CVR
                   0x6804,   // 20 ldr r4, [r0]       cleared by that write
                   0x46C0},  // 22 nop
                  {psoc4::kSysTickCsr}};
  const auto run = emutest::runSnippet(s, 0x22);
  ASSERT_FALSE(run.result.fault) << run.result.fault->message;
  EXPECT_NE(run.emu->reg(2) & psoc4::kSysTickCsrCountFlag, 0u);
  EXPECT_NE(run.emu->reg(2) & psoc4::kSysTickCsrEnable, 0u);
  EXPECT_EQ(run.emu->reg(3) & psoc4::kSysTickCsrCountFlag, 0u);
  EXPECT_EQ(run.emu->reg(4) & psoc4::kSysTickCsrCountFlag, 0u);
  EXPECT_NE(run.emu->reg(4) & psoc4::kSysTickCsrEnable, 0u);
}

}  // namespace
