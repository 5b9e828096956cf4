// The board's interrupt requests at the cycle they happen: SysTick's on
// every 1 -> 0 step with TICKINT set (ARMv6-M B3.3), the SPI master's
// transmit line high while a masked status bit is set, and the board's
// view of both (the next time one can change, the requests as of a time).
#include <gtest/gtest.h>

#include <vector>

#include "hw/armv6m/system.h"
#include "hw/psoc4/clocks.h"
#include "hw/psoc4/interrupts.h"
#include "hw/psoc4/registers.h"
#include "sim/board/board_model.h"
#include "sim/board/spi_master.h"
#include "sim/board/systick.h"

namespace {

using namespace psoc4;
using sim::Cycles;
using sim::emu::kNever;

struct Lines final : sim::emu::InterruptLines {
  int systick = 0;
  std::vector<std::pair<std::uint32_t, bool>> changes;
  void setLine(std::uint32_t irq, bool high) override { changes.emplace_back(irq, high); }
  void pendSysTick() override { ++systick; }
};

constexpr std::uint32_t kCsr = kSysTickCsr - kSysTickBase, kRvr = kSysTickRvr - kSysTickBase,
                        kCvr = kSysTickCvr - kSysTickBase;
constexpr std::uint32_t kOn = kSysTickCsrEnable | kSysTickCsrClkSource;

struct SysTickFixture {
  sim::emu::FaultLatch faults;
  sim::emu::SysTick tick{&faults};
  Lines lines;
  SysTickFixture() { tick.connectInterrupt(&lines); }
  void wr(std::uint32_t off, std::uint32_t v, Cycles t) { tick.write(off, v, ~0u, t); }
  std::uint32_t rd(std::uint32_t off, Cycles t) {
    Cycles next = kNever;
    std::uint32_t v = 0;
    tick.read(off, t, &next, v);
    return v;
  }
};

// RVR 99: a period of 100 cycles. Enabled at 1000 from CVR 0, the counter
// reloads at 1001 and steps from 1 to 0 at 1100, 1200, ...
TEST(SysTickInterruptTest, AsksAtEveryStepToZero) {
  SysTickFixture f;
  f.wr(kRvr, 99, 0);
  f.wr(kCsr, kOn | kSysTickCsrTickInt, 1000);
  EXPECT_EQ(f.tick.nextInterrupt(), 1100u);
  f.tick.interruptsAt(1099);
  EXPECT_EQ(f.lines.systick, 0);
  f.tick.interruptsAt(1100);
  EXPECT_EQ(f.lines.systick, 1);
  EXPECT_EQ(f.tick.nextInterrupt(), 1200u);
  f.tick.interruptsAt(1100);
  EXPECT_EQ(f.lines.systick, 1) << "one request a step";
  // Three steps in one look: one request (the exception is pending once).
  f.tick.interruptsAt(1450);
  EXPECT_EQ(f.lines.systick, 2);
  EXPECT_EQ(f.tick.nextInterrupt(), 1500u);
  EXPECT_FALSE(f.faults);
}

TEST(SysTickInterruptTest, WithoutTickIntNothingAsks) {
  SysTickFixture f;
  f.wr(kRvr, 99, 0);
  f.wr(kCsr, kOn, 0);
  EXPECT_EQ(f.tick.nextInterrupt(), kNever);
  f.tick.interruptsAt(10'000);
  EXPECT_EQ(f.lines.systick, 0);
  EXPECT_NE(f.rd(kCsr, 10'001) & kSysTickCsrCountFlag, 0u) << "the counter wrapped all the same";
}

TEST(SysTickInterruptTest, StepsBeforeTickIntAskNothing) {
  SysTickFixture f;
  f.wr(kRvr, 99, 0);
  f.wr(kCsr, kOn, 0);  // steps at 100, 200
  f.wr(kCsr, kOn | kSysTickCsrTickInt, 250);
  EXPECT_EQ(f.lines.systick, 0);
  EXPECT_EQ(f.tick.nextInterrupt(), 300u);
}

// A register access brings the request up to its time first: a CSR read
// after a step finds the exception asked for, and clears COUNTFLAG only.
TEST(SysTickInterruptTest, ReadingCsrClearsCountflagNotTheRequest) {
  SysTickFixture f;
  f.wr(kRvr, 9, 0);
  f.wr(kCsr, kOn | kSysTickCsrTickInt, 0);
  EXPECT_NE(f.rd(kCsr, 15) & kSysTickCsrCountFlag, 0u);
  EXPECT_EQ(f.lines.systick, 1);
  EXPECT_EQ(f.rd(kCsr, 16) & kSysTickCsrCountFlag, 0u);
  EXPECT_EQ(f.tick.nextInterrupt(), 20u);
}

// CVR written: the counter is 0 and reloads on the next cycle.
TEST(SysTickInterruptTest, ACvrWriteRestartsThePeriod) {
  SysTickFixture f;
  f.wr(kRvr, 99, 0);
  f.wr(kCsr, kOn | kSysTickCsrTickInt, 0);
  f.wr(kCvr, 0, 150);
  EXPECT_EQ(f.lines.systick, 1) << "the step at 100";
  EXPECT_EQ(f.tick.nextInterrupt(), 250u);
}

TEST(SysTickInterruptTest, DisabledOrReloadZeroEndsTheRequests) {
  SysTickFixture f;
  f.wr(kRvr, 0, 0);
  f.wr(kCvr, 0, 0);
  f.wr(kCsr, kOn | kSysTickCsrTickInt, 0);
  EXPECT_EQ(f.tick.nextInterrupt(), kNever) << "reload 0: the counter stays at 0";
  f.wr(kRvr, 49, 10);
  f.wr(kCsr, kSysTickCsrTickInt | kSysTickCsrClkSource, 10);
  EXPECT_EQ(f.tick.nextInterrupt(), kNever);
}

TEST(SysTickCalibTest, ReadsNoRefAndSkewAndIsReadOnly) {
  SysTickFixture f;
  const std::uint32_t calib = armv6m::kSysTickCalib - kSysTickBase;
  EXPECT_EQ(f.rd(calib, 0), 0xC000'0000u);
  EXPECT_EQ(f.tick.peek(calib, 0), 0xC000'0000u);
  f.wr(calib, 0x1234, 1);
  ASSERT_TRUE(f.faults);
  EXPECT_NE(f.faults.fault()->message.find("SYST_CALIB"), std::string::npos);
}

// ---- The SPI master's transmit interrupt --------------------------------------------

struct OpenPort final : sim::emu::SpiMaster::Port {
  bool byteWritten(Cycles) override { return true; }
  void shiftStarted(Cycles) override {}
  void byteShifted(std::uint8_t, Cycles) override {}
  void selectChanged(Cycles) override {}
  void edgesMoved(Cycles) override {}
};

struct SpiFixture {
  sim::emu::FaultLatch faults;
  OpenPort port;
  sim::emu::SpiMaster spi{&faults, &port, false};
  Lines lines;
  SpiFixture() {
    spi.connectInterrupt(&lines, kIrqSpimTx);
    wr(kSpimClockDiv, kSpimClockDivBy2, 0);
    wr(kSpimControl, kSpimControlEnable, 0);
  }
  void wr(std::uint32_t a, std::uint32_t v, Cycles t) { spi.write(a - kSpimBase, v, ~0u, t); }
  std::uint32_t status(Cycles t) {
    Cycles next = kNever;
    std::uint32_t v = 0;
    spi.read(kSpimTxStatus - kSpimBase, t, &next, v);
    return v;
  }
  bool line() const { return !lines.changes.empty() && lines.changes.back().second; }
};

TEST(SpiInterruptTest, DoneRaisesTheLineUntilTheStatusIsRead) {
  SpiFixture f;
  f.wr(kSpimTxIntMask, kSpimStatusDone, 0);
  EXPECT_TRUE(f.lines.changes.empty()) << "nothing masked in is set";
  f.wr(kSpimTxData, 0x2A, 10);
  const Cycles end = 10 + f.spi.byteCycles();
  EXPECT_EQ(f.spi.nextInterrupt(), end);
  f.spi.advance(end - 1);
  EXPECT_FALSE(f.line());
  f.spi.advance(end);
  ASSERT_TRUE(f.line());
  EXPECT_EQ(f.lines.changes.back().first, kIrqSpimTx);
  EXPECT_NE(f.status(end + 5) & kSpimStatusDone, 0u);
  EXPECT_FALSE(f.line()) << "DONE is cleared by the read";
  EXPECT_EQ(f.spi.nextInterrupt(), kNever) << "idle: nothing changes by itself";
}

TEST(SpiInterruptTest, FifoNotFullIsALevel) {
  SpiFixture f;
  f.wr(kSpimTxIntMask, kSpimStatusFifoNotFull, 0);
  EXPECT_TRUE(f.line()) << "an empty FIFO is not full";
  for (int i = 0; i < 5; ++i) f.wr(kSpimTxData, 0x10 + i, 20);  // one shifting, four queued
  EXPECT_FALSE(f.line());
  const Cycles end = 20 + f.spi.byteCycles();
  EXPECT_EQ(f.spi.nextInterrupt(), end);
  f.spi.advance(end);
  EXPECT_TRUE(f.line()) << "the first byte out makes room";
  EXPECT_FALSE(f.faults);
}

TEST(SpiInterruptTest, TheMaskKeepsOnlyStatusBits) {
  SpiFixture f;
  f.wr(kSpimTxIntMask, 0xFFFF'FFFF, 0);
  EXPECT_EQ(f.spi.peek(kSpimTxIntMask - kSpimBase, 0), 0x1Fu);
  f.wr(kSpimTxIntMask, 0, 1);
  EXPECT_FALSE(f.line());
  EXPECT_EQ(f.spi.nextInterrupt(), kNever);
}

// ---- The board ------------------------------------------------------------------------

TEST(BoardInterruptsTest, TheNextEventIsTheEarliestBlocksAndAdvanceDeliversIt) {
  Lines lines;
  sim::emu::BoardModel b(nullptr);
  b.connectInterrupts(&lines);
  EXPECT_EQ(b.nextInterruptEvent(), kNever);
  b.write(kSysTickRvr, 4, 999, 0);
  b.write(kSysTickCsr, 4, kOn | kSysTickCsrTickInt, 0);
  EXPECT_EQ(b.nextInterruptEvent(), 1000u);
  b.interruptsAt(1000);
  EXPECT_EQ(lines.systick, 1);
  EXPECT_EQ(b.nextInterruptEvent(), 2000u);
  EXPECT_FALSE(b.fault());
}

// SysTick, the NVIC and the SCB share the system page: the CPU maps it once.
TEST(BoardInterruptsTest, TheSystemPageIsOneWindow) {
  sim::emu::BoardModel b(nullptr);
  int system_pages = 0;
  for (const sim::emu::BusWindow& w : b.windows()) system_pages += w.start == 0xE000'E000u ? 1 : 0;
  EXPECT_EQ(system_pages, 1);
  EXPECT_TRUE(b.inWindow(0xE000'ED00));
  EXPECT_FALSE(b.inWindow(0xE000'F000));
  b.read(0xE000'E000, 4, 0, nullptr);
  ASSERT_TRUE(b.fault());
  EXPECT_NE(b.fault()->message.find("no register there"), std::string::npos) << b.fault()->message;
}

}  // namespace
