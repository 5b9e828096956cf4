// TCPWM counters in timer mode: reset values, the period and compare to the
// CPU cycle, the interrupt registers (write 1 to clear, set, mask, masked,
// cause) and the line, the prescaler, one-shot, down counting, commands, and
// the faults for what is not modelled.
#include <gtest/gtest.h>

#include <vector>

#include "hw/psoc4/peripheral_clocks.h"
#include "hw/psoc4/tcpwm.h"
#include "sim/board/peripheral_clocks.h"
#include "sim/board/tcpwm.h"
#include "tests/blocks/block_access.h"

namespace {

using namespace psoc4;
using sim::Cycles;
using sim::emu::FaultLatch;
using sim::emu::PeripheralClocks;
using sim::emu::Tcpwm;

// Keeps each line callback with its cycle, in order, so a test can compare the whole history and
// would also catch a change too many.
struct LineLog final : Tcpwm::Lines {
  struct Change {
    std::uint32_t counter;
    bool high;
    Cycles t;
    bool operator==(const Change&) const = default;
  };
  std::vector<Change> changes;
  void tcpwmLine(std::uint32_t counter, bool high, Cycles t) override { changes.push_back({counter, high, t}); }
};

// Address of a register of counter n. The counters' registers repeat every 0x40 bytes: COUNTER is
// at 0x40050108 for counter 0 and at 0x40050148 for counter 1.
std::uint32_t cnt(std::uint32_t n, std::uint32_t reg) { return tcpwmCounter(n) + reg; }

// Wires the timer block to a real clock block and to the line log, with no CPU or bus between. The
// block takes pointers to the latch, the clocks and the log, so these are declared, and so
// constructed, before it.
struct TcpwmTest : ::testing::Test {
  FaultLatch faults;
  PeripheralClocks clk{&faults};
  LineLog lines;
  Tcpwm tcpwm{&faults, &clk, &lines};
  blocktest::Access io{tcpwm};
  blocktest::Access clkIo{clk};

  // Counter n on a 1 MHz clock (48 CPU cycles a count), enabled, its CC
  // above every PERIOD used here (CC 0, the reset value, matches on the step
  // onto 0: see CompareZeroMatchesWithTheTerminalCount).
  void clockAt1MHz(std::uint32_t n) {
    io.write(cnt(n, kCntCc), 0xFFFF, 0);
    // The divider field holds the divisor less one: 47 divides the 48 MHz CPU clock by 48.
    clkIo.write(clkDivider(kClkBankA, 1), 47 | kClkDividerEnable, 0);
    clkIo.write(clkSelect(clkSelTcpwm(n)), clkSelectValue(kClkBankA, 1), 0);
    // Reads CTRL back first, so that counters enabled earlier stay enabled.
    io.write(kTcpwmBase + kTcpwmCtrl, io.read(kTcpwmBase + kTcpwmCtrl, 0) | (1u << n), 0);
  }
  // The command's cycle t is the origin of the count: on the 1 MHz clock the counter first steps
  // at t + 48.
  void start(std::uint32_t n, Cycles t) { io.write(kTcpwmBase + kTcpwmCmd, tcpwmCmdStart(n), t); }
};

// The last two rows are PERIOD and INTR of counter 3 (0x40050100 + 3 x 0x40 + 0x14 and + 0x30), so
// the far end of the block is covered too.
TEST_F(TcpwmTest, ResetValues) {
  struct Row {
    std::uint32_t address;
    std::uint32_t value;
  };
  // Addresses as the register map and the SVD give them (CNT0_COUNTER
  // 0x40050108, CNT1_COUNTER 0x40050148), not computed.
  const Row rows[] = {
      {0x40050000, 0},      {0x40050008, 0},     {0x4005000C, 0},     {0x40050100, 0},      {0x40050104, 0},
      {0x40050108, 0},      {0x40050148, 0},     {0x4005010C, 0},     {0x40050114, 0xFFFF}, {0x40050118, 0xFFFF},
      {0x40050120, 0x10},   {0x40050124, 0x3FF}, {0x40050128, 0x3F},  {0x40050130, 0},      {0x40050138, 0},
      {0x4005013C, 0},      {0x400501D4, 0xFFFF}, {0x400501F0, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(io.peek(r.address, 0), r.value) << std::hex << r.address;
  EXPECT_FALSE(io.answers(0x40050004)) << "no register between CTRL and CMD";
  EXPECT_FALSE(io.answers(0x4005011C)) << "no register after PERIOD_BUFF";
  // This is where a fifth counter would start: 0x40050100 + 4 x 0x40.
  EXPECT_FALSE(io.answers(0x40050200)) << "four counters only";
}

// PERIOD 999 makes 1,000 counts of 48 cycles, so the terminal count comes 48,000 cycles after the
// start, at 49,000. The start at 1000 is no multiple of 48, which shows that the counts are
// measured from the command and not from cycle 0.
TEST_F(TcpwmTest, TerminalCountEveryPeriodPlusOneCountsToTheCycle) {
  clockAt1MHz(0);
  io.write(cnt(0, kCntPeriod), 999, 0);
  io.write(cnt(0, kCntIntrMask), kCntIntrTc, 0);
  start(0, 1000);
  EXPECT_EQ(io.read(cnt(0, kCntStatus), 1000) & kCntStatusRunning, kCntStatusRunning);
  // Asked while the counter still stands at 0: the coming edge is worked out ahead, before the
  // time gets there.
  EXPECT_EQ(tcpwm.nextLineChange(), 1000u + 1000 * 48);
  EXPECT_EQ(io.read(cnt(0, kCntCounter), 1000 + 47), 0u);
  EXPECT_EQ(io.read(cnt(0, kCntCounter), 1000 + 48), 1u);
  EXPECT_EQ(io.read(cnt(0, kCntCounter), 1000 + 999 * 48), 999u);
  EXPECT_EQ(io.read(cnt(0, kCntIntr), 1000 + 1000 * 48 - 1), 0u) << "one cycle before the period ends";
  EXPECT_EQ(io.read(cnt(0, kCntIntr), 1000 + 1000 * 48), kCntIntrTc);
  EXPECT_EQ(io.read(cnt(0, kCntCounter), 1000 + 1000 * 48), 0u) << "the step after PERIOD is 0";
  EXPECT_EQ(lines.changes, (std::vector<LineLog::Change>{{0, true, 1000 + 1000 * 48}}));
  EXPECT_FALSE(faults);
}

// On a fractional divider (26 + 1/32 CPU cycles a clock) count k comes at
// floor(k x 833 / 32) cycles after the start: the counter reads k from
// there, and the terminal count of a 1,000-count period lands on that grid
// turn after turn, not on a whole multiple of one turn.
TEST_F(TcpwmTest, AFractionalClockCountsOnItsGridToTheCycle) {
  // Written out here because clockAt1MHz selects a whole-number divider. CC is again put out of
  // reach, so that INTR can show nothing but the terminal count.
  io.write(cnt(0, kCntCc), 0xFFFF, 0);
  clkIo.write(clkDivider(kClkBankA, 0), 25 | kClkDividerEnable, 0);
  // The fraction is in 32nds of a CPU cycle: 1 here on top of 25 + 1 gives 26 1/32 = 833/32.
  clkIo.write(kClkDividerFracBase, 1u << kClkDividerFracShift, 0);
  clkIo.write(clkSelect(clkSelTcpwm(0)), clkSelectValue(kClkBankA, 0), 0);
  io.write(kTcpwmBase + kTcpwmCtrl, 1u, 0);
  io.write(cnt(0, kCntPeriod), 999, 0);
  io.write(cnt(0, kCntIntrMask), kCntIntrTc, 0);
  start(0, 0);
  struct Row {
    Cycles t;
    std::uint32_t counter;
  };
  // 26.03125 a count: 1 at 26, 31 at 806.97 -> 806, 32 at 833, 33 at
  // 859.03 -> 859.
  for (const Row& r : {Row{25, 0}, Row{26, 1}, Row{51, 1}, Row{52, 2}, Row{805, 30}, Row{806, 31}, Row{832, 31},
                       Row{833, 32}, Row{858, 32}, Row{859, 33}}) {
    // The rows mostly pair the last cycle of one count with the first of the next. Count 31 lasts
    // 27 cycles (806 to 832) and count 32 lasts 26 (833 to 858): the fraction is carried along,
    // not rounded at each step.
    EXPECT_EQ(io.read(cnt(0, kCntCounter), r.t), r.counter) << "at " << r.t;
  }
  // Terminal counts at 1,000 x 26.03125 = 26,031.25 -> 26,031, then
  // 52,062.5 -> 52,062, 78,093.75 -> 78,093, 104,125.
  for (const Cycles tc : {Cycles{26'031}, Cycles{52'062}, Cycles{78'093}, Cycles{104'125}}) {
    // Adding a rounded 26,031 each turn would also give 52,062 and 78,093, but then 104,124. The
    // fourth terminal count is the one that tells the two apart.
    EXPECT_EQ(tcpwm.nextLineChange(), tc);
    EXPECT_EQ(io.read(cnt(0, kCntIntr), tc - 1), 0u) << tc;
    EXPECT_EQ(io.read(cnt(0, kCntIntr), tc), kCntIntrTc) << tc;
    // Without this clear the request would still stand at the next turn's tc - 1, and the line,
    // already high, would have no rise left to predict.
    io.write(cnt(0, kCntIntr), kCntIntrTc, tc);
  }
  EXPECT_FALSE(faults);
}

// The counter is enabled but never started, so INTR_SET is the sole source of the request and the
// line's level depends just on INTR and INTR_MASK.
TEST_F(TcpwmTest, InterruptWriteOneClearsSetSetsMaskedAndCause) {
  clockAt1MHz(2);
  io.write(cnt(2, kCntIntrSet), kCntIntrCcMatch, 10);
  EXPECT_EQ(io.read(cnt(2, kCntIntr), 10), kCntIntrCcMatch);
  EXPECT_EQ(io.read(cnt(2, kCntIntrMasked), 10), 0u) << "masked out";
  EXPECT_EQ(io.read(kTcpwmBase + kTcpwmIntrCause, 10), 0u);
  EXPECT_TRUE(lines.changes.empty());
  // Unmasking a request that already stands raises the line at the moment of this write.
  io.write(cnt(2, kCntIntrMask), kCntIntrCcMatch, 20);
  EXPECT_EQ(io.read(cnt(2, kCntIntrMasked), 20), kCntIntrCcMatch);
  // INTR_CAUSE has one bit a counter, and it follows the masked request: at cycle 10 it was still
  // 0.
  EXPECT_EQ(io.read(kTcpwmBase + kTcpwmIntrCause, 20), 1u << 2);
  io.write(cnt(2, kCntIntr), 0, 30);
  EXPECT_EQ(io.read(cnt(2, kCntIntr), 30), kCntIntrCcMatch) << "a 0 clears nothing";
  io.write(cnt(2, kCntIntr), kCntIntrTc, 40);
  EXPECT_EQ(io.read(cnt(2, kCntIntr), 40), kCntIntrCcMatch) << "a 1 clears only its own bit";
  io.write(cnt(2, kCntIntr), kCntIntrCcMatch, 50);
  EXPECT_EQ(io.read(cnt(2, kCntIntr), 50), 0u);
  // The writes at 30 and 40 leave the request standing, so they add no entry.
  EXPECT_EQ(lines.changes, (std::vector<LineLog::Change>{{2, true, 20}, {2, false, 50}}));
}

// With CC 250 the match comes at 250 x 48 = 12,000 cycles, when the counter steps from 249 to 250.
TEST_F(TcpwmTest, CompareMatchOnTheStepOntoCc) {
  clockAt1MHz(1);
  io.write(cnt(1, kCntPeriod), 999, 0);
  io.write(cnt(1, kCntCc), 250, 0);
  start(1, 0);
  EXPECT_EQ(io.peek(cnt(1, kCntIntr), 250 * 48 - 1), 0u);
  EXPECT_EQ(io.peek(cnt(1, kCntIntr), 250 * 48), kCntIntrCcMatch);
  // The match bit stays set until it is written, so at 48,000 it stands beside the terminal count.
  EXPECT_EQ(io.read(cnt(1, kCntIntr), 1000 * 48), kCntIntrCcMatch | kCntIntrTc);
}

TEST_F(TcpwmTest, CompareZeroMatchesWithTheTerminalCount) {
  clockAt1MHz(0);
  // Has to come after clockAt1MHz, which writes 0xFFFF to CC.
  io.write(cnt(0, kCntCc), 0, 0);
  io.write(cnt(0, kCntPeriod), 9, 0);
  start(0, 0);
  // The counter has stood on 0 since the start without a match: a match needs the step onto CC,
  // here the one from 9 to 0 at cycle 480.
  EXPECT_EQ(io.read(cnt(0, kCntIntr), 10 * 48 - 1), 0u);
  EXPECT_EQ(io.read(cnt(0, kCntIntr), 10 * 48), kCntIntrTc | kCntIntrCcMatch);
}

TEST_F(TcpwmTest, PrescalerDividesTheCountClock) {
  clockAt1MHz(0);
  // The field is a power of two: 3 gives 2^3 = 8, so a count takes 8 x 48 = 384 cycles and the ten
  // counts of PERIOD 9 take 3,840.
  io.write(cnt(0, kCntCtrl), 3u << kCntCtrlGenericShift, 0);  // /8
  io.write(cnt(0, kCntPeriod), 9, 0);
  start(0, 0);
  EXPECT_EQ(io.read(cnt(0, kCntCounter), 8 * 48 - 1), 0u);
  EXPECT_EQ(io.read(cnt(0, kCntCounter), 8 * 48), 1u);
  EXPECT_EQ(io.read(cnt(0, kCntIntr), 10 * 8 * 48 - 1), 0u);
  EXPECT_EQ(io.read(cnt(0, kCntIntr), 10 * 8 * 48), kCntIntrTc);
}

TEST_F(TcpwmTest, CountingDownTheTerminalCountIsTheStepFromZero) {
  clockAt1MHz(3);
  io.write(cnt(3, kCntCtrl), kCntUpDownDown << kCntCtrlUpDownShift, 0);
  io.write(cnt(3, kCntPeriod), 4, 0);
  // COUNTER resets to 0, and from there the very first step down would be the terminal count. From
  // 4 the counter runs 4, 3, 2, 1, 0 and reaches it on the fifth step.
  io.write(cnt(3, kCntCounter), 4, 0);
  // The whole register is compared, so this also shows the running bit clear before the start.
  EXPECT_EQ(io.read(cnt(3, kCntStatus), 0), kCntStatusDown);
  start(3, 0);
  EXPECT_EQ(io.read(cnt(3, kCntCounter), 4 * 48), 0u);
  EXPECT_EQ(io.read(cnt(3, kCntIntr), 4 * 48), 0u) << "reaching 0 is not the terminal count yet";
  EXPECT_EQ(io.read(cnt(3, kCntCounter), 5 * 48), 4u) << "from 0 back to PERIOD";
  EXPECT_EQ(io.read(cnt(3, kCntIntr), 5 * 48), kCntIntrTc);
}

TEST_F(TcpwmTest, OneShotStopsOnItsTerminalCount) {
  clockAt1MHz(0);
  io.write(cnt(0, kCntCtrl), kCntCtrlOneShot, 0);
  io.write(cnt(0, kCntPeriod), 2, 0);
  io.write(cnt(0, kCntIntrMask), kCntIntrTc, 0);
  // PERIOD 2 counts 0, 1, 2 and steps to 0 at 3 x 48 = 144 cycles, where the counter stops.
  start(0, 0);
  EXPECT_EQ(io.read(cnt(0, kCntIntr), 3 * 48), kCntIntrTc);
  // Cleared so that the read at 100 x 48 would show a second terminal count, had the counter gone
  // on.
  io.write(cnt(0, kCntIntr), kCntIntrTc, 3 * 48);
  EXPECT_EQ(io.read(cnt(0, kCntStatus), 10 * 48) & kCntStatusRunning, 0u);
  EXPECT_EQ(io.read(cnt(0, kCntIntr), 100 * 48), 0u) << "no second terminal count";
  EXPECT_EQ(io.read(cnt(0, kCntCounter), 100 * 48), 0u);
  EXPECT_EQ(tcpwm.nextLineChange(), sim::emu::kNever);
}

TEST_F(TcpwmTest, StopHoldsStartGoesOnReloadRestarts) {
  clockAt1MHz(0);
  io.write(cnt(0, kCntPeriod), 999, 0);
  start(0, 0);
  io.write(kTcpwmBase + kTcpwmCmd, tcpwmCmdStop(0), 10 * 48);
  EXPECT_EQ(io.read(cnt(0, kCntCounter), 500 * 48), 10u);
  EXPECT_EQ(io.read(kTcpwmBase + kTcpwmCmd, 500 * 48), 0u) << "commands are taken at once";
  // Start goes on from the held 10 and the 490 counts spent stopped are not made up: five counts
  // later it reads 15.
  start(0, 500 * 48);
  EXPECT_EQ(io.read(cnt(0, kCntCounter), 505 * 48), 15u);
  // Reload puts the counter back to 0 and it keeps running, hence 2 two counts later.
  io.write(kTcpwmBase + kTcpwmCmd, tcpwmCmdReload(0), 505 * 48);
  EXPECT_EQ(io.read(cnt(0, kCntCounter), 507 * 48), 2u);
}

TEST_F(TcpwmTest, ADisabledCounterTakesNoCommandAndCountZeroHolds) {
  // Sets the clock by hand, since clockAt1MHz would also enable the counter.
  clkIo.write(clkDivider(kClkBankA, 1), 47 | kClkDividerEnable, 0);
  clkIo.write(clkSelect(clkSelTcpwm(0)), clkSelectValue(kClkBankA, 1), 0);
  start(0, 0);
  EXPECT_EQ(io.read(cnt(0, kCntCounter), 100 * 48), 0u) << "COUNTER_ENABLED is clear";
  io.write(kTcpwmBase + kTcpwmCtrl, 1, 100 * 48);
  io.write(cnt(0, kCntTrCtrl0), 0, 100 * 48);  // COUNT_SEL: the constant 0
  // The start at cycle 0 was dropped, not kept for later, so it is given again now that the
  // counter is enabled.
  start(0, 100 * 48);
  EXPECT_EQ(io.read(cnt(0, kCntCounter), 200 * 48), 0u);
  io.write(cnt(0, kCntTrCtrl0), kTrCtrl0Reset, 200 * 48);
  // Counting begins with the write at 200 x 48, without another start. The 100 counts held back
  // are not caught up.
  EXPECT_EQ(io.read(cnt(0, kCntCounter), 203 * 48), 3u);
  EXPECT_FALSE(faults);
}

TEST_F(TcpwmTest, WritingCounterRestartsTheCountFromThere) {
  clockAt1MHz(0);
  io.write(cnt(0, kCntPeriod), 99, 0);
  io.write(cnt(0, kCntIntrMask), kCntIntrTc, 0);
  start(0, 0);
  io.write(cnt(0, kCntCounter), 98, 10 * 48);
  // From 98 the counter steps to 99 at 11 x 48 and to 0 at 12 x 48. Undisturbed, the edge would
  // have come at 100 x 48.
  EXPECT_EQ(tcpwm.nextLineChange(), 12u * 48);
  EXPECT_EQ(io.read(cnt(0, kCntIntr), 12 * 48), kCntIntrTc);
}

struct FaultCase {
  const char* name;
  std::uint32_t reg;
  std::uint32_t value;
  // A part of the fault's message that names the setting refused.
  const char* says;
};

class TcpwmFaultTest : public TcpwmTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(TcpwmFaultTest, WhatIsNotModelledStopsTheRunSayingWhat) {
  const FaultCase& c = GetParam();
  clockAt1MHz(0);
  io.write(cnt(0, c.reg), c.value, 0);
  // The fault is looked for after both the write and the start, so the test leaves open which of
  // them raises it.
  start(0, 0);
  // Has to end the test on failure, since the next line reads through the fault.
  ASSERT_TRUE(faults);
  EXPECT_NE(faults.fault()->message.find(c.says), std::string::npos) << faults.fault()->message;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TcpwmFaultTest,
    ::testing::Values(FaultCase{"Pwm", kCntCtrl, kCntModePwm << kCntCtrlModeShift, "mode 4"},
                      FaultCase{"Capture", kCntCtrl, kCntModeCapture << kCntCtrlModeShift, "mode 2"},
                      FaultCase{"UpDown", kCntCtrl, kCntUpDownUpDown1 << kCntCtrlUpDownShift, "UP_DOWN_MODE 2"},
                      FaultCase{"CountTrigger", kCntTrCtrl0, 5u << kTrCtrl0CountSelShift, "trigger 5"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(TcpwmTest, ARunningCounterWithoutAClockFaults) {
  io.write(kTcpwmBase + kTcpwmCtrl, 1, 0);
  start(0, 0);
  ASSERT_TRUE(faults);
  EXPECT_NE(faults.fault()->message.find("CLK_SELECT8"), std::string::npos) << faults.fault()->message;
}

TEST_F(TcpwmTest, AClockChangeTakesEffectFromThen) {
  clockAt1MHz(0);
  start(0, 0);
  clkIo.write(clkDivider(kClkBankA, 1), 95 | kClkDividerEnable, 10 * 48);  // 0.5 MHz
  // Nothing in this fixture passes a divider change on, so the test tells the timer itself, after
  // the write and with the same cycle.
  tcpwm.clocksChanged(10 * 48);
  // Ten counts of 48 cycles stand, then four of 96 follow, giving 14 at cycle 864. Taking the new
  // rate for the whole time would give 864 / 96 = 9.
  EXPECT_EQ(io.read(cnt(0, kCntCounter), 10 * 48 + 96 * 4), 14u);
}

}  // namespace
