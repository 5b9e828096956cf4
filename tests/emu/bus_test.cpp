// The board's peripheral blocks on the bus: each block answers exactly its
// own registers, reset() brings back the power-on state, and the bus narrows
// byte and halfword accesses to the right lanes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hw/armv6m/system.h"
#include "hw/psoc4/registers.h"
#include "sim/board/board_model.h"
#include "sim/board/gpio.h"
#include "sim/board/spi_master.h"
#include "sim/board/system_control.h"
#include "sim/board/systick.h"

namespace {

using namespace psoc4;
using sim::Cycles;
using sim::emu::FaultKind;
using sim::emu::FaultLatch;
using sim::emu::Peripheral;

// Wiring that takes everything and drives nothing.
struct OpenPads final : sim::emu::Pads {
  void sync(Cycles) override {}
  void outputsChanged(Cycles, std::uint32_t, std::uint32_t) override {}
  void routingChanged(Cycles) override {}
  std::uint32_t padStates(std::uint32_t) const override { return 0; }
};
struct OpenPort final : sim::emu::SpiMaster::Port {
  bool byteWritten(Cycles) override { return true; }
  void shiftStarted(Cycles) override {}
  void byteShifted(std::uint8_t, Cycles) override {}
  void selectChanged(Cycles) override {}
  void edgesMoved(Cycles) override {}
};

struct Fixture {
  FaultLatch faults;
  OpenPads pads;
  OpenPort port;
};

struct BlockCase {
  const char* name;
  std::function<std::unique_ptr<Peripheral>(Fixture&)> make;
  std::uint32_t page;                     // the 4 KB page the block is seen at
  std::vector<std::uint32_t> registers;   // absolute addresses it answers on that page
  std::vector<std::uint32_t> power_on;    // peek of each register after reset
};

const std::vector<BlockCase>& blocks() {
  static const std::vector<BlockCase> k = {
      {"SpiMaster", [](Fixture& f) { return std::make_unique<sim::emu::SpiMaster>(&f.faults, &f.port, false); },
       kSpimBase, {kSpimTxData, kSpimTxStatus, kSpimControl, kSpimClockDiv, kSpimTxIntMask},
       {0, kSpimStatusFifoEmpty | kSpimStatusFifoNotFull | kSpimStatusIdle, 0, 0, 0}},
      {"Gpio", [](Fixture& f) { return std::make_unique<sim::emu::Gpio>(&f.faults, &f.pads); }, kGpioBase,
       {gpioPort(0) + kGpioDr, gpioPort(0) + kGpioPs, gpioPort(0) + kGpioPc, gpioPort(4) + kGpioDr,
        gpioPort(4) + kGpioPs, gpioPort(4) + kGpioPc, gpioPort(1) + kGpioDr, gpioPort(1) + kGpioPs,
        gpioPort(1) + kGpioPc, gpioPort(2) + kGpioDr, gpioPort(2) + kGpioPs, gpioPort(2) + kGpioPc,
        gpioPort(3) + kGpioDr, gpioPort(3) + kGpioPs, gpioPort(3) + kGpioPc},
       std::vector<std::uint32_t>(15, 0)},
      // PORT_SEL0..4 4 bytes apart (0x4001_0000, 0x4001_0004, ... 0x4001_0010);
      // at power-on every pin is GPIO but P3[2]/P3[3], the debug port (14).
      {"Hsiom", [](Fixture& f) { return std::make_unique<sim::emu::Hsiom>(&f.pads); }, kHsiomBase,
       {0x4001'0000, 0x4001'0004, 0x4001'0008, 0x4001'000C, 0x4001'0010}, {0, 0, 0, 0x0000'EE00, 0}},
      {"SysTick", [](Fixture& f) { return std::make_unique<sim::emu::SysTick>(&f.faults); }, kSysTickBase & ~0xFFFu,
       {kSysTickCsr, kSysTickRvr, kSysTickCvr, armv6m::kSysTickCalib}, {0, 0, 0, armv6m::kSysTickCalibValue}},
      {"Cpuss", [](Fixture&) { return std::make_unique<sim::emu::Cpuss>(); }, kCpussBase,
       {kCpussConfig}, {0}},
      {"SrssClock", [](Fixture& f) { return std::make_unique<sim::emu::Srss>(&f.faults); },
       kClkSelect & ~0xFFFu, {kClkSelect}, {0}},
      {"SrssTrims", [](Fixture& f) { return std::make_unique<sim::emu::Srss>(&f.faults); },
       kClkImoTrim1 & ~0xFFFu, {kPwrBgTrim4, kPwrBgTrim5, kClkImoTrim1, kClkImoTrim2}, {0, 0, 0, 0}},
  };
  return k;
}

class BlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockTest, AnswersExactlyItsOwnRegistersOnItsPage) {
  Fixture f;
  const std::unique_ptr<Peripheral> block = GetParam().make(f);
  const std::vector<std::uint32_t>& regs = GetParam().registers;
  for (std::uint32_t a = GetParam().page; a < GetParam().page + 0x1000; a += 4) {
    const bool expected = std::find(regs.begin(), regs.end(), a) != regs.end();
    Cycles next = sim::emu::kNever;
    std::uint32_t v = 0;
    EXPECT_EQ(block->read(a - block->base(), 10, &next, v), expected) << std::hex << a;
    EXPECT_EQ(block->peek(a - block->base(), 10).has_value(), expected) << std::hex << a;
  }
}

TEST_P(BlockTest, ResetBringsBackThePowerOnState) {
  Fixture f;
  const std::unique_ptr<Peripheral> block = GetParam().make(f);
  // The flash wait state lets the IMO go to 48 MHz.
  if (std::string(GetParam().name) == "SrssTrims") block->write(kClkSelect - kSrssBase, kClkSelectFlashWaitState, ~0u, 0);
  const std::vector<std::uint32_t>& regs = GetParam().registers;
  // Enable the master before its data and divider are written; 48 MHz is
  // the only frequency code the IMO takes.
  if (std::string(GetParam().name) == "SpiMaster") block->write(kSpimControl - kSpimBase, 1, ~0u, 1);
  // Last register first: the master's divider is set before a byte shifts.
  for (auto it = regs.rbegin(); it != regs.rend(); ++it) {
    const std::uint32_t a = *it;
    if (a == kSpimTxStatus || a == kSpimControl || (a & 0xFFu) == kGpioPs || a == armv6m::kSysTickCalib) continue;  // read-only or done
    const std::uint32_t v = a == kClkImoTrim2 ? kImoFreqCode48MHz : a == kSysTickCsr ? 7u : 0xA5u;
    block->write(a - block->base(), v, ~0u, 2);
  }
  ASSERT_FALSE(f.faults) << f.faults.fault()->message;
  bool moved = false;
  for (std::size_t i = 0; i < regs.size(); ++i) moved |= block->peek(regs[i] - block->base(), 3) != GetParam().power_on[i];
  EXPECT_TRUE(moved) << "the writes should have changed a register";
  block->reset();
  for (std::size_t i = 0; i < regs.size(); ++i) {
    EXPECT_EQ(block->peek(regs[i] - block->base(), 4), GetParam().power_on[i]) << std::hex << regs[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockTest, ::testing::ValuesIn(blocks()),
                         [](const auto& p) { return std::string(p.param.name); });

// Narrow accesses through the board's bus: a byte or halfword write changes
// only its lanes, a narrow read takes its lanes out of the word.
TEST(BusTest, NarrowAccessesUseTheirLanes) {
  sim::emu::BoardModel b(nullptr);
  b.write(kClkSelect, 4, 0x1122'3344, 1);
  b.write(kClkSelect + 2, 1, 0xAB, 2);
  EXPECT_EQ(b.peek(kClkSelect, 3), 0x11AB'3344u);
  b.write(kClkSelect + 2, 2, 0xCDEF, 4);
  EXPECT_EQ(b.peek(kClkSelect, 5), 0xCDEF'3344u);
  EXPECT_EQ(b.read(kClkSelect + 1, 1, 6, nullptr), 0x33u);
  EXPECT_EQ(b.read(kClkSelect + 2, 2, 7, nullptr), 0xCDEFu);
  EXPECT_TRUE(b.waitState()) << "bit 18 of CLK_SELECT is set";
  EXPECT_FALSE(b.fault());
}

TEST(BusTest, AccessesWithoutARegisterFaultWithTheirAddress) {
  struct Case {
    const char* name;
    bool write;
    std::uint32_t addr;
    FaultKind kind;
    const char* text;
  };
  const Case cases[] = {
      {"ReadBetweenRegisters", false, kSpimBase + 0x14, FaultKind::Unmapped, "no register there"},
      {"WriteBehindTheLastPort", true, gpioPort(kGpioPortCount), FaultKind::Unmapped, "no register there"},
      {"WriteToPinState", true, gpioPort(3) + kGpioPs, FaultKind::Register, "read-only pin state register"},
      {"ReadOfTransmitData", false, kSpimTxData, FaultKind::Register, "write-only transmit data register"},
      {"WriteToStatus", true, kSpimTxStatus, FaultKind::Register, "read-only status register"},
      {"OutsideEveryBlock", false, 0x4002'0000, FaultKind::Unmapped, "no register there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::emu::BoardModel b(nullptr);
    if (c.write) {
      b.write(c.addr, 4, 1, 5);
    } else {
      b.read(c.addr, 4, 5, nullptr);
    }
    ASSERT_TRUE(b.fault());
    EXPECT_EQ(b.fault()->kind, c.kind);
    EXPECT_EQ(b.fault()->address, c.addr);
    EXPECT_NE(b.fault()->message.find(c.text), std::string::npos) << b.fault()->message;
  }
}

TEST(BusTest, TheBoardShowsItsBlocksAsTheirPages) {
  sim::emu::BoardModel b(nullptr);
  std::vector<std::uint32_t> pages;
  for (const sim::emu::BusWindow& w : b.windows()) {
    EXPECT_EQ(w.size, 0x1000u);
    pages.push_back(w.start);
  }
  std::sort(pages.begin(), pages.end());
  const std::vector<std::uint32_t> expected = {kCpussBase,           kHsiomBase, kGpioBase, kClkSelect & ~0xFFFu,
                                               kClkImoTrim1 & ~0xFFFu, kSpimBase,  kSysTickBase & ~0xFFFu};
  std::vector<std::uint32_t> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(pages, sorted);
}

}  // namespace
