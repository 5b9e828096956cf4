// The board's peripheral blocks on the bus, with the core's NVIC and SCB
// beside them: each block answers exactly its own registers, reset() brings
// back the power-on state, and the bus narrows byte and halfword accesses to
// the right lanes, or refuses them where only words are taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "hw/armv6m/system.h"
#include "hw/psoc4/peripheral_clocks.h"
#include "hw/psoc4/registers.h"
#include "hw/psoc4/scb.h"
#include "hw/psoc4/tcpwm.h"
#include "second_board.h"
#include "sim/board/board_model.h"
#include "sim/cpu/core_exceptions.h"

namespace {

using namespace psoc4;
using sim::Cycles;
using sim::emu::Bus;
using sim::emu::FaultKind;
using sim::emu::RegisterInfo;

constexpr std::uint32_t kPage = 0x1000;

// A board as the interpreter runs it: the core's NVIC and SCB on its
// system page beside the description's blocks.
struct BoardWithCore {
  explicit BoardWithCore(const sim::emu::BoardDescription& d = sim::emu::displayBoard()) : board(nullptr, nullptr, false, d) {}
  sim::emu::BoardModel board;
  sim::emu::cpu::Armv6mCore core{sim::emu::cpu::Armv6mCore::Memory{}, nullptr};
  sim::emu::CoreExceptions exc{&core, &board, &board.faultLatch()};
  std::vector<Bus::Attached> blocks() const { return board.blocks(); }
};

bool holds(const std::vector<RegisterInfo>& regs, std::uint32_t a) {
  return std::any_of(regs.begin(), regs.end(), [&](const RegisterInfo& r) { return r.address == a; });
}

// The rows are the blocks of the board's description and their register
// tables: a block added to the description is covered here without a line
// of this file. Each runs on the display board and on the second board
// (the SPI master placed elsewhere, the panel on other pins), with the
// core's NVIC and SCB attached as the interpreter attaches them.
struct Board {
  const char* name;
  sim::emu::BoardDescription description;
};
void PrintTo(const Board& b, std::ostream* os) { *os << b.name; }

class BoardBlocksTest : public testing::TestWithParam<Board> {};

INSTANTIATE_TEST_SUITE_P(Boards, BoardBlocksTest,
                         testing::Values(Board{"display", sim::emu::displayBoard()}, Board{"second", emutest::otherBoard()}),
                         [](const testing::TestParamInfo<Board>& i) { return std::string(i.param.name); });

TEST_P(BoardBlocksTest, AnswersExactlyItsOwnRegistersOnItsPages) {
  BoardWithCore b(GetParam().description);
  for (const Bus::Attached& a : b.blocks()) {
    SCOPED_TRACE(a.block->title());
    const std::vector<RegisterInfo> regs = a.block->registers();
    ASSERT_FALSE(regs.empty());
    for (const sim::emu::BusWindow& w : a.windows) {
      for (std::uint32_t addr = w.start; addr - w.start < w.size; addr += 4) {
        const bool expected = holds(regs, addr);
        Cycles next = sim::emu::kNever;
        std::uint32_t v = 0;
        EXPECT_EQ(a.block->read(addr - a.block->base(), 10, &next, v), expected) << std::hex << addr;
        EXPECT_EQ(a.block->peek(addr - a.block->base(), 10).has_value(), expected) << std::hex << addr;
      }
    }
  }
}

// Every register is reachable: it lies in one of its block's pages.
TEST_P(BoardBlocksTest, EveryRegisterLiesInOneOfItsBlocksPages) {
  BoardWithCore b(GetParam().description);
  for (const Bus::Attached& a : b.blocks()) {
    for (const RegisterInfo& r : a.block->registers()) {
      const bool inside = std::any_of(a.windows.begin(), a.windows.end(),
                                      [&](const sim::emu::BusWindow& w) { return r.address - w.start < w.size; });
      EXPECT_TRUE(inside) << a.block->title() << " " << r.name << " " << std::hex << r.address;
    }
  }
}

// Each writable register written (faults the writes raise do not matter
// here), then reset(): every register shows what a board just built shows.
// Each block on a board of its own, so no other block's writes hold an
// interrupt line high into the NVIC's pending bits.
TEST_P(BoardBlocksTest, ResetBringsBackThePowerOnState) {
  BoardWithCore fresh_board(GetParam().description);
  sim::emu::BoardModel& fresh = fresh_board.board;
  const std::size_t count = fresh_board.blocks().size();
  for (std::size_t i = 0; i < count; ++i) {
    BoardWithCore board(GetParam().description);
    sim::emu::BoardModel& b = board.board;
    const Bus::Attached a = board.blocks()[i];
    SCOPED_TRACE(a.block->title());
    const std::vector<RegisterInfo> regs = a.block->registers();
    for (const RegisterInfo& r : regs) {
      if (r.access != sim::emu::Access::ReadOnly) a.block->write(r.address - a.block->base(), 0xA5A5'A5A5u, ~0u, 2);
    }
    bool moved = false;
    for (const RegisterInfo& r : regs) moved |= b.peek(r.address, 3) != fresh.peek(r.address, 3);
    EXPECT_TRUE(moved) << "the writes should have changed a register";
    a.block->reset();
    for (const RegisterInfo& r : regs) EXPECT_EQ(b.peek(r.address, 4), fresh.peek(r.address, 4)) << r.name;
  }
}

// SYSRESETREQ resets the whole part: after the board's powerOnReset every
// block of the description, the timers and serial ports among them, shows
// what a board just built shows.
TEST_P(BoardBlocksTest, APowerOnResetResetsEveryBlock) {
  sim::emu::BoardModel fresh(nullptr, nullptr, false, GetParam().description);
  sim::emu::BoardModel b(nullptr, nullptr, false, GetParam().description);
  std::vector<RegisterInfo> all;
  for (const Bus::Attached& a : b.blocks()) {
    for (const RegisterInfo& r : a.block->registers()) {
      all.push_back(r);
      if (r.access != sim::emu::Access::ReadOnly) a.block->write(r.address - a.block->base(), 0x0000'00A5u, ~0u, 2);
    }
  }
  std::vector<std::uint32_t> moved;
  for (const RegisterInfo& r : all) {
    if (b.peek(r.address, 3) != fresh.peek(r.address, 3)) moved.push_back(r.address);
  }
  const std::uint32_t spim = GetParam().description.find(sim::emu::BlockKind::SpiMaster)->base;
  for (std::uint32_t a : {kTcpwmBase + kTcpwmCtrl, scbBase(0) + kScbCtrl, scbBase(1) + kScbCtrl, clkDivider(kClkBankA, 0),
                          gpioPort(2) + kGpioDr, spim + (kSpimControl - kSpimBase)}) {
    EXPECT_NE(std::find(moved.begin(), moved.end(), a), moved.end()) << std::hex << a << " should have changed";
  }
  b.powerOnReset(4);
  for (const RegisterInfo& r : all) EXPECT_EQ(b.peek(r.address, 5), fresh.peek(r.address, 5)) << r.name;
}

// Power-on values as the data sheets give them (HSIOM 0 but the debug port,
// GPIO and the clock registers 0, SysTick's CSR 0) and the SPI master idle
// with an empty FIFO.
TEST(BlockTest, PowerOnValues) {
  sim::emu::BoardModel b(nullptr);
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {kSpimTxStatus, kSpimStatusFifoEmpty | kSpimStatusFifoNotFull | kSpimStatusIdle},
      {kSpimControl, 0}, {kSpimClockDiv, 0}, {gpioPort(2) + kGpioDr, 0},
      // PORT_SEL0..4 4 bytes apart: every pin GPIO but P3[2]/P3[3], the debug port (14).
      {0x4001'0000, 0}, {0x4001'0008, 0}, {0x4001'000C, 0x0000'EE00}, {0x4001'0010, 0},
      {gpioPort(2) + kGpioPc, 0}, {kSysTickCsr, 0}, {kSysTickRvr, 0}, {kSysTickCvr, 0},
      {kCpussConfig, 0}, {kClkSelect, 0}, {kClkImoTrim2, 0},
  };
  for (const auto& [addr, value] : cases) EXPECT_EQ(b.peek(addr, 0), value) << std::hex << addr;
}

// The debugger's names are the data sheets', one a copy of a register.
TEST(BlockTest, RegistersAreListedByTheirNames) {
  BoardWithCore b;
  std::vector<std::pair<std::uint32_t, std::string>> seen;
  for (const Bus::Attached& a : b.blocks()) {
    for (const RegisterInfo& r : a.block->registers()) seen.emplace_back(r.address, r.name);
  }
  const std::pair<std::uint32_t, std::string> expected[] = {
      {kSpimTxStatus, "SPIM_TX_STATUS"}, {gpioPort(3) + kGpioPs, "GPIO_PRT3_PS"},
      {hsiomPortSel(4), "HSIOM_PORT_SEL4"}, {kSysTickRvr, "SYST_RVR"}, {kClkImoTrim1, "CLK_IMO_TRIM1"},
      {armv6m::kNvicIpr0 + 28, "NVIC_IPR7"}, {armv6m::kScbIcsr, "ICSR"}, {armv6m::kScbShpr3, "SHPR3"},
  };
  for (const auto& e : expected) EXPECT_NE(std::find(seen.begin(), seen.end(), e), seen.end()) << e.second;
}

// Narrow accesses through the board's bus: a byte or halfword write changes
// only its lanes, a narrow read takes its lanes out of the word.
TEST(BusTest, NarrowAccessesUseTheirLanes) {
  sim::emu::BoardModel b(nullptr);
  b.write(kClkSelect, 4, 0x1122'3344, 1);
  // The byte at offset 2 is bits 16 to 23, so 0x22 becomes 0xAB and the other three bytes stay.
  b.write(kClkSelect + 2, 1, 0xAB, 2);
  EXPECT_EQ(b.peek(kClkSelect, 3), 0x11AB'3344u);
  // The halfword at offset 2 is bits 16 to 31: 0x11AB gives way to 0xCDEF, while 0x3344 stays.
  b.write(kClkSelect + 2, 2, 0xCDEF, 4);
  EXPECT_EQ(b.peek(kClkSelect, 5), 0xCDEF'3344u);
  // Offset 1 is bits 8 to 15, and the result comes shifted down to bit 0: 0x33, not 0x3300.
  EXPECT_EQ(b.read(kClkSelect + 1, 1, 6, nullptr), 0x33u);
  EXPECT_EQ(b.read(kClkSelect + 2, 2, 7, nullptr), 0xCDEFu);
  // Only the last write set this bit: it is bit 2 of the upper halfword, clear in 0x1122 and
  // 0x11AB but set in 0xCDEF.
  EXPECT_TRUE(b.waitState()) << "bit 18 of CLK_SELECT is set";
  EXPECT_FALSE(b.fault());
}

// The System Control Space takes whole words only (ARMv6-M): SysTick, the
// NVIC and the SCB refuse a byte or halfword access through the board's bus
// at its own address, where a block of the part's own map takes its lanes.
TEST(BusTest, TheSystemControlSpaceTakesWordsOnly) {
  struct Case {
    std::uint32_t addr;
    unsigned size;
    bool write;
    const char* says;
  };
  const Case cases[] = {
      {kSysTickCsr, 1, false, "1-byte read of 0xE000E010: the SysTick's registers take word accesses only"},
      {kSysTickRvr + 2, 2, true, "2-byte write to 0xE000E016: the SysTick's"},
      {armv6m::kNvicIser + 3, 1, true, "1-byte write to 0xE000E103: the NVIC's"},
      {armv6m::kNvicIpr0 + 2, 2, false, "2-byte read of 0xE000E402: the NVIC's"},
      {armv6m::kScbScr, 1, true, "1-byte write to 0xE000ED10: the SCB's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    BoardWithCore b;
    if (c.write) {
      b.board.write(c.addr, c.size, 0xFF, 5);
    } else {
      EXPECT_EQ(b.board.read(c.addr, c.size, 5, nullptr), 0u);
    }
    ASSERT_TRUE(b.board.fault());
    EXPECT_EQ(b.board.fault()->kind, FaultKind::Register);
    EXPECT_EQ(b.board.fault()->address, c.addr);
    EXPECT_NE(b.board.fault()->message.find(c.says), std::string::npos) << b.board.fault()->message;
  }
  BoardWithCore b;
  b.board.write(kSysTickRvr, 4, 0x00AB'CDEF, 1);
  EXPECT_EQ(b.board.read(kSysTickRvr, 4, 2, nullptr), 0x00AB'CDEFu);
  EXPECT_EQ(b.board.read(kClkSelect, 1, 3, nullptr), 0u) << "the part's own blocks take bytes";
  EXPECT_FALSE(b.board.fault());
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
      {"WriteToPinState", true, gpioPort(3) + kGpioPs, FaultKind::Register, "GPIO's read-only register GPIO_PRT3_PS at 0x40040304"},
      {"ReadOfTransmitData", false, kSpimTxData, FaultKind::Register, "SPI master's write-only register SPIM_TX_DATA"},
      {"WriteToStatus", true, kSpimTxStatus, FaultKind::Register, "SPI master's read-only register SPIM_TX_STATUS"},
      // The CSD block (0x4008_0000) is not on this board.
      {"OutsideEveryBlock", false, 0x4008'0000, FaultKind::Unmapped, "no register there"},
      // Registers the part has on the board's pages but the board does not
      // model are named (addresses from the part's register map).
      {"UnmodelledTrim", false, 0x400B'FF34, FaultKind::Unmapped,
       "CLK_IMO_TRIM4 is a register of the part the board does not model"},
      {"UnmodelledReferenceTrim", true, 0x400B'FF18, FaultKind::Unmapped,
       "PWR_BG_TRIM3 is a register of the part the board does not model"},
      {"UnmodelledSysreq", true, 0x4000'0004, FaultKind::Unmapped,
       "CPUSS_SYSREQ is a register of the part the board does not model"},
      {"UnmodelledWatchdog", false, 0x400B'020C, FaultKind::Unmapped,
       "WDT_CONFIG is a register of the part the board does not model"},
      // CPUSS v1 has no FLASH_CTL, and HSIOM ends with PORT_SEL4 (0x4001_0010).
      {"NoFlashCtlOnThisCpuss", true, 0x4000'0030, FaultKind::Unmapped, "no register there"},
      {"BehindTheLastPortSel", false, 0x4001'0014, FaultKind::Unmapped, "no register there"},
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

// The CPU's map is the 4 KB pages that hold the blocks' windows; no two
// windows overlap, and each holds a register of its block.
TEST_P(BoardBlocksTest, TheBoardShowsItsBlocksAsTheirPages) {
  BoardWithCore core(GetParam().description);
  const sim::emu::BoardModel& b = core.board;
  std::vector<sim::emu::BusWindow> all;
  std::vector<std::uint32_t> expected_pages;
  for (const Bus::Attached& a : b.blocks()) {
    const std::vector<RegisterInfo> regs = a.block->registers();
    for (const sim::emu::BusWindow& w : a.windows) {
      ASSERT_GT(w.size, 0u);
      EXPECT_TRUE(std::any_of(regs.begin(), regs.end(), [&](const RegisterInfo& r) { return r.address - w.start < w.size; }))
          << a.block->title() << " " << std::hex << w.start;
      all.push_back(w);
      for (std::uint32_t p = w.start & ~(kPage - 1); p < w.start + w.size; p += kPage) expected_pages.push_back(p);
    }
  }
  std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.start < y.start; });
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_GE(all[i].start, all[i - 1].start + all[i - 1].size) << "windows overlap";
  std::sort(expected_pages.begin(), expected_pages.end());
  expected_pages.erase(std::unique(expected_pages.begin(), expected_pages.end()), expected_pages.end());
  std::vector<std::uint32_t> pages;
  for (const sim::emu::BusWindow& w : b.windows()) {
    EXPECT_EQ(w.size, kPage);
    pages.push_back(w.start);
  }
  EXPECT_EQ(pages, expected_pages);
}

}  // namespace
