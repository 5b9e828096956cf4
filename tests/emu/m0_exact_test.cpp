// The Cortex-M0 exactly: what the core lacks faults, and the cycle model
// keeps the published timings where the block structure of the emulator
// could hide them. Each case is a snippet with the mnemonic and its cycles
// beside every opcode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/common/hex.h"
#include "snippet.h"

namespace {

using emutest::Snippet;
using sim::emu::StopReason;

// ---- Encodings the M0 lacks ----------------------------------------------------

struct MissingCase {
  const char* name;
  std::uint16_t opcode;
  const char* mnemonic;
};

class M0LacksTest : public ::testing::TestWithParam<MissingCase> {};

// The instruction before runs, the missing one faults at its own address
// as an undefined instruction, and nothing after it runs.
TEST_P(M0LacksTest, IsAnUndefinedInstructionAtItsAddress) {
  const MissingCase& c = GetParam();
  const Snippet s{{0x2005,    // 00 movs r0, #5
                   c.opcode,  // 02 the instruction the M0 lacks
                   0x2107,    // 04 movs r1, #7
                   0x2107,    // 06 movs r1, #7
                   0x46C0},   // 08 nop
                  {}};
  const auto run = emutest::runSnippet(s, 8);
  ASSERT_TRUE(run.result.fault) << "ran to the end";
  EXPECT_EQ(run.result.fault->kind, sim::emu::FaultKind::Undefined);
  EXPECT_EQ(run.result.fault->pc, emutest::kCodeAddr + 2) << run.result.fault->message;
  EXPECT_NE(run.result.fault->message.find(c.mnemonic), std::string::npos) << run.result.fault->message;
  EXPECT_NE(run.result.fault->message.find("Cortex-M0 lacks"), std::string::npos) << run.result.fault->message;
  EXPECT_EQ(run.emu->reg(0), 5u);
  EXPECT_NE(run.emu->reg(1), 7u);
}

const MissingCase kMissing[] = {
    {"Cbz", 0xB100, "CBZ"},    // cbz r0, +4
    {"Cbnz", 0xB900, "CBNZ"},  // cbnz r0, +4
    {"It", 0xBF08, "IT"},      // it eq
};

INSTANTIATE_TEST_SUITE_P(Snippets, M0LacksTest, ::testing::ValuesIn(kMissing),
                         [](const auto& p) { return std::string(p.param.name); });

// BX to an address with bit 0 clear asks for ARM state, which the M0 does
// not have: a HardFault, reported with the branch it came from.
TEST(M0ArmStateTest, BxToAnEvenAddressIsAnAttemptToEnterArmState) {
  const Snippet s{{0x4678,   // 00 mov r0, pc     r0 = start + 4
                   0x3004,   // 02 adds r0, #4    the nop at +8, bit 0 clear
                   0x4700,   // 04 bx r0
                   0x46C0,   // 06 nop
                   0x46C0,   // 08 nop
                   0x46C0},  // 0a nop
                  {}};
  const auto run = emutest::runSnippet(s, 10);
  ASSERT_TRUE(run.result.fault) << "ran to the end";
  const std::string& m = run.result.fault->message;
  EXPECT_EQ(run.result.fault->kind, sim::emu::FaultKind::ArmState) << m;
  // The M0 faults at the target; the message names the branch.
  EXPECT_EQ(run.result.fault->pc, emutest::kCodeAddr + 8) << m;
  EXPECT_NE(m.find("ARM state"), std::string::npos) << m;
  EXPECT_NE(m.find("HardFault"), std::string::npos) << m;
  EXPECT_NE(m.find("from " + sim::hex8(emutest::kCodeAddr + 4)), std::string::npos) << m;
}

// ---- Cycle model where blocks could hide the timing -----------------------------

struct TimingCase {
  const char* name;
  Snippet snippet;
  std::uint32_t until;
  sim::Cycles cycles;
};

class M0TimingTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(M0TimingTest, CountsThePublishedCycles) {
  const TimingCase& c = GetParam();
  const auto run = emutest::runSnippet(c.snippet, c.until);
  ASSERT_FALSE(run.result.fault) << run.result.fault->message;
  EXPECT_EQ(run.result.reason, StopReason::UntilPc);
  EXPECT_EQ(run.result.end_time, c.cycles);
}

const TimingCase kTiming[] = {
    // A taken B<cond> costs 3 even when it lands on the next instruction.
    {"CondBranchTakenToTheNextInstructionIsThree",
     {{0x2000,   // 00 movs r0, #0    1   Z set
       0xD0FF,   // 02 beq 04         3   taken
       0x46C0},  // 04 nop
      {}},
     4, 1 + 3},
    {"CondBranchNotTakenToTheNextInstructionIsOne",
     {{0x2001,   // 00 movs r0, #1    1   Z clear
       0xD0FF,   // 02 beq 04         1   not taken
       0x46C0},  // 04 nop
      {}},
     4, 1 + 1},
    // With the flash wait state on, a literal load and a table read from
    // flash through a register are the same kind of access: 2 cycles each.
    {"FlashDataReadsLiteralOrThroughARegisterAlike",
     {{0x4803,   // 00 ldr r0, =CLK_SELECT        2
       0x4904,   // 02 ldr r1, =1 << 18           2
       0x6001,   // 04 str r1, [r0]               2   wait state on
       0xE7FF,   // 06 b 08                       3 + 1 (a taken branch into flash)
       0x4A03,   // 08 ldr r2, =table             2   literal
       0x6813,   // 0a ldr r3, [r2]               2   flash through a register
       0x4C02,   // 0c ldr r4, =table             2   literal
       0x46C0},  // 0e nop
      {psoc4::kClkSelect, psoc4::kClkSelectFlashWaitState, emutest::kCodeAddr}},
     14, 2 + 2 + 2 + 4 + 2 + 2 + 2},
};

INSTANTIATE_TEST_SUITE_P(Snippets, M0TimingTest, ::testing::ValuesIn(kTiming),
                         [](const auto& p) { return std::string(p.param.name); });

// Time never steps back across the block that switches the flash wait state
// on: SysTick, counting down one per cycle, sees exactly the cycles between
// a read in that block (after its literal loads) and one in the next block.
TEST(M0ClockTest, TimeNeverStepsBackAcrossTheWaitStateSwitch) {
  const Snippet s{{0x4807,   // 00 ldr r0, =SYST_RVR       2
                   0x4908,   // 02 ldr r1, =0xFFFFFF       2
                   0x6001,   // 04 str r1, [r0]            2
                   0x2105,   // 06 movs r1, #5             1   enable, system clock
                   0x3804,   // 08 subs r0, #4  SYST_CSR   1
                   0x6001,   // 0a str r1, [r0]            2
                   0x4A06,   // 0c ldr r2, =CLK_SELECT     2
                   0x4B07,   // 0e ldr r3, =1 << 18        2
                   0x6013,   // 10 str r3, [r2]            2   wait state on
                   0x4C05,   // 12 ldr r4, =CLK_SELECT     2   literal loads after the switch
                   0x4C04,   // 14 ldr r4, =CLK_SELECT     2
                   0x6885,   // 16 ldr r5, [r0, #8]  CVR   2   first read
                   0xE7FF,   // 18 b 1a                    3 + 1
                   0x6886,   // 1a ldr r6, [r0, #8]  CVR   2   second read, 6 cycles later
                   0x46C0,   // 1c nop
                   0x46C0},  // 1e nop
                  {psoc4::kSysTickRvr, 0x00FF'FFFF, psoc4::kClkSelect, psoc4::kClkSelectFlashWaitState}};
  const auto run = emutest::runSnippet(s, 0x1C);
  ASSERT_FALSE(run.result.fault) << run.result.fault->message;
  EXPECT_EQ(run.emu->reg(5) - run.emu->reg(6), 2u + 3u + 1u);
}

}  // namespace
