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
  io.write(clkDivider(kClkBankA, 0), 0xFFFF'FFFF, 0);
  EXPECT_EQ(io.read(clkDivider(kClkBankA, 0), 0), 0x8000'FFFFu);  // A has no CASCADE
  io.write(clkSelect(3), 0xFFFF'FFFF, 0);
  EXPECT_EQ(io.read(clkSelect(3), 0), 0x3Fu);
}

TEST_F(ClocksTest, ASelectGivesItsDividersRatio) {
  EXPECT_EQ(clk.period(kClkSelScb1), 0u) << "off after reset";
  io.write(clkDivider(kClkBankA, 0), 25, 10);
  io.write(clkSelect(kClkSelScb1), clkSelectValue(kClkBankA, 0), 20);
  EXPECT_EQ(clk.period(kClkSelScb1), 0u) << "the divider is not enabled yet";
  io.write(clkDivider(kClkBankA, 0), 25 | kClkDividerEnable, 30);
  EXPECT_EQ(clk.period(kClkSelScb1), 26u) << "DIVIDER holds the ratio minus one";
  EXPECT_EQ(clk.period(kClkSelScb0), 0u) << "each block has its own select";
  io.write(clkDivider(kClkBankC, 2), 47 | kClkDividerEnable, 40);
  io.write(clkSelect(clkSelTcpwm(3)), (3u << 4) | 2u, 50);
  EXPECT_EQ(clk.period(clkSelTcpwm(3)), 48u) << "DIVIDER_ABC 3 is bank C, DIVIDER_N the divider in it";
  EXPECT_EQ(changes.count, 5);
  EXPECT_EQ(changes.last, 50u);
  EXPECT_FALSE(faults);
}

TEST_F(ClocksTest, DividerNumbersThePartLacksFault) {
  io.write(clkSelect(2), clkSelectValue(kClkBankB, 3), 0);
  ASSERT_TRUE(faults);
  EXPECT_NE(faults.fault()->message.find("B03"), std::string::npos) << faults.fault()->message;
  EXPECT_EQ(clk.period(2), 0u);
}

TEST_F(ClocksTest, CascadeAndFractionsAreNotModelledAndSaySo) {
  io.write(clkDivider(kClkBankB, 1), kClkDividerCascade | kClkDividerEnable, 0);
  ASSERT_TRUE(faults);
  EXPECT_NE(faults.fault()->message.find("CLK_DIVIDER_B01"), std::string::npos) << faults.fault()->message;
  FaultLatch f2;
  PeripheralClocks c2{&f2};
  blocktest::Access io2{c2};
  io2.write(kClkDividerFracBase + 0x40, 3u << 16, 0);
  ASSERT_TRUE(f2);
  EXPECT_NE(f2.fault()->message.find("FRAC_B00"), std::string::npos) << f2.fault()->message;
}

TEST_F(ClocksTest, ResetBringsBackOff) {
  io.write(clkDivider(kClkBankA, 1), 5 | kClkDividerEnable, 0);
  io.write(clkSelect(8), clkSelectValue(kClkBankA, 1), 0);
  ASSERT_EQ(clk.period(8), 6u);
  clk.reset();
  EXPECT_EQ(clk.period(8), 0u);
  EXPECT_EQ(io.peek(clkDivider(kClkBankA, 1), 0), 0u);
}

}  // namespace
