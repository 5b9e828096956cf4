// The CLK block's dividers and selects: addresses, reset values, reserved
// bits, the clock a select gives and the faults for what is not modelled.
#include <gtest/gtest.h>

#include "hw/psoc4/peripheral_clocks.h"
#include "sim/board/peripheral_clocks.h"
#include "tests/blocks/block_access.h"

namespace {

using namespace psoc4;
using sim::emu::FaultLatch;
using sim::emu::PeripheralClocks;

// Drives a PeripheralClocks block through its registers and checks the clock period it works out
// for a select. The fixture gives the block a fault latch and a listener that counts changes, and
// blocktest::Access does the reads and writes at a given cycle. Tests write dividers, fractions
// and selects, then ask period32, which answers in 1/32 CPU cycles, 0 meaning no clock. The period
// follows what the registers hold when asked, so a divider may be enabled after a select has
// picked it.
struct Changes final : PeripheralClocks::Listener {
  int count = 0;
  sim::Cycles last = 0;
  void clocksChanged(sim::Cycles t) override {
    ++count;
    last = t;
  }
};

struct ClocksTest : ::testing::Test {
  FaultLatch faults;
  Changes changes;
  // Declared after faults and changes, whose addresses it takes, and so destroyed before them; io
  // is built on it and comes last.
  PeripheralClocks clk{&faults, &changes};
  blocktest::Access io{clk};
};

TEST_F(ClocksTest, RegistersSitWhereTheMapPutsThemAndResetToZero) {
  // The register map's addresses, written out rather than computed.
  for (std::uint32_t a : {0x40020000u, 0x40020004u, 0x40020008u, 0x40020040u, 0x40020048u, 0x40020080u,
                          0x40020088u, 0x40020100u, 0x40020140u, 0x40020180u, 0x40020200u, 0x4002023Cu}) {
    EXPECT_TRUE(io.answers(a)) << std::hex << a;
    EXPECT_EQ(io.peek(a, 0), 0u) << std::hex << a;
  }
  // A fourth divider a bank, and the words between the banks, are not there.
  for (std::uint32_t a : {0x4002000Cu, 0x4002004Cu, 0x40020104u, 0x40020240u}) EXPECT_FALSE(io.answers(a)) << std::hex << a;
}

TEST_F(ClocksTest, ReservedBitsReadZero) {
  // Bank A keeps bits 15:0, the DIVIDER field, and bit 31, the enable; a select keeps its low six
  // bits.
  io.write(clkDivider(kClkBankA, 0), 0xFFFF'FFFF, 0);
  EXPECT_EQ(io.read(clkDivider(kClkBankA, 0), 0), 0x8000'FFFFu);  // A has no CASCADE
  io.write(clkSelect(3), 0xFFFF'FFFF, 0);
  EXPECT_EQ(io.read(clkSelect(3), 0), 0x3Fu);
}

TEST_F(ClocksTest, ASelectGivesItsDividersRatio) {
  EXPECT_EQ(clk.period32(kClkSelScb1), 0u) << "off after reset";
  io.write(clkDivider(kClkBankA, 0), 25, 10);
  io.write(clkSelect(kClkSelScb1), clkSelectValue(kClkBankA, 0), 20);
  EXPECT_EQ(clk.period32(kClkSelScb1), 0u) << "the divider is not enabled yet";
  io.write(clkDivider(kClkBankA, 0), 25 | kClkDividerEnable, 30);
  EXPECT_EQ(clk.period32(kClkSelScb1), 26u * 32) << "DIVIDER holds the ratio minus one (in 1/32 cycles)";
  EXPECT_EQ(clk.period32(kClkSelScb0), 0u) << "each block has its own select";
  io.write(clkDivider(kClkBankC, 2), 47 | kClkDividerEnable, 40);
  io.write(clkSelect(clkSelTcpwm(3)), (3u << 4) | 2u, 50);
  EXPECT_EQ(clk.period32(clkSelTcpwm(3)), 48u * 32) << "DIVIDER_ABC 3 is bank C, DIVIDER_N the divider in it";
  // The five writes, at cycles 10 to 50, count one change each, even the first, which loads a
  // divider that is not enabled and leaves the period at 0.
  EXPECT_EQ(changes.count, 5);
  EXPECT_EQ(changes.last, 50u);
  EXPECT_FALSE(faults);
}

TEST_F(ClocksTest, DividerNumbersThePartLacksFault) {
  // A bank has dividers 0 to 2, so 3 names nothing. The select write alone raises the fault, with
  // no divider enabled.
  io.write(clkSelect(2), clkSelectValue(kClkBankB, 3), 0);
  ASSERT_TRUE(faults);
  EXPECT_NE(faults.fault()->message.find("B03"), std::string::npos) << faults.fault()->message;
  EXPECT_EQ(clk.period32(2), 0u);
}

TEST_F(ClocksTest, CascadeIsNotModelledAndSaysSo) {
  io.write(clkDivider(kClkBankB, 1), kClkDividerCascade | kClkDividerEnable, 0);
  ASSERT_TRUE(faults);
  EXPECT_NE(faults.fault()->message.find("CLK_DIVIDER_B01"), std::string::npos) << faults.fault()->message;
}

// A fraction FRAC/32 on the ratio of its bank's first divider: x00 runs at
// DIVIDER + 1 + FRAC/32 CPU cycles a clock, x01 and x02 stay whole; FRAC
// is bits 20:16, the rest of the register reads 0.
struct FracRow {
  const char* name;
  // frac_bank is apart from bank so that a row can put the fraction on a bank the select does not
  // use, which must leave the ratio alone.
  std::uint32_t bank, n, divider, frac_bank, frac;
  std::uint64_t period32;  // 32 x the ratio
};

class FracTest : public ClocksTest, public ::testing::WithParamInterface<FracRow> {};

TEST_P(FracTest, TheRatioTakesItsBanksFraction) {
  const FracRow& r = GetParam();
  io.write(clkDivider(r.bank, r.n), r.divider | kClkDividerEnable, 0);
  io.write(kClkDividerFracBase + kClkDividerBankStride * r.frac_bank, r.frac << kClkDividerFracShift, 0);
  io.write(clkSelect(kClkSelScb0), clkSelectValue(r.bank, r.n), 0);
  EXPECT_EQ(clk.period32(kClkSelScb0), r.period32);
  EXPECT_FALSE(faults) << faults.fault()->message;
}

// The expected value is (divider + 1) x 32, plus frac where it applies. HalfOnRatioOne: (0 + 1) x
// 32 + 16 = 48, one and a half cycles. LargestRatio: 65536 x 32 + 31 = 2097183; the ratio itself
// needs 17 bits, one more than the DIVIDER field.
const FracRow kFracRows[] = {
    {"NoFraction", kClkBankA, 0, 25, kClkBankA, 0, 26 * 32},
    {"OneThirtySecond", kClkBankA, 0, 25, kClkBankA, 1, 26 * 32 + 1},
    {"LargestFraction", kClkBankA, 0, 25, kClkBankA, 31, 26 * 32 + 31},
    {"HalfOnRatioOne", kClkBankB, 0, 0, kClkBankB, 16, 48},
    {"BankC", kClkBankC, 0, 47, kClkBankC, 8, 48 * 32 + 8},
    {"SecondDividerStaysWhole", kClkBankA, 1, 25, kClkBankA, 5, 26 * 32},
    {"ThirdDividerStaysWhole", kClkBankB, 2, 9, kClkBankB, 5, 10 * 32},
    {"AnotherBanksFraction", kClkBankA, 0, 25, kClkBankB, 7, 26 * 32},
    {"LargestRatio", kClkBankA, 0, 0xFFFF, kClkBankA, 31, 0x10000ull * 32 + 31},
};
INSTANTIATE_TEST_SUITE_P(Table, FracTest, ::testing::ValuesIn(kFracRows),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(ClocksTest, FracHoldsBits20To16Only) {
  io.write(kClkDividerFracBase, 0xFFFF'FFFF, 0);
  EXPECT_EQ(io.read(kClkDividerFracBase, 0), 0x001F'0000u);
  EXPECT_EQ(changes.count, 1) << "a running block hears the new rate";
  EXPECT_FALSE(faults);
  // No divider enabled: still no clock.
  io.write(clkSelect(kClkSelScb0), clkSelectValue(kClkBankA, 0), 0);
  // A0 is selected and its bank holds the fraction 31, yet the answer is 0 and not 31: without the
  // enable the fraction counts for nothing.
  EXPECT_EQ(clk.period32(kClkSelScb0), 0u);
}

TEST_F(ClocksTest, ResetBringsBackOff) {
  io.write(clkDivider(kClkBankA, 1), 5 | kClkDividerEnable, 0);
  io.write(clkSelect(8), clkSelectValue(kClkBankA, 1), 0);
  // A running clock first, or the 0 after the reset would prove nothing.
  ASSERT_EQ(clk.period32(8), 6u * 32);
  clk.reset();
  EXPECT_EQ(clk.period32(8), 0u);
  EXPECT_EQ(io.peek(clkDivider(kClkBankA, 1), 0), 0u);
}

}  // namespace
