// The newer blocks against the part's register map, field by field, on the
// paths a person's own firmware takes and the demos never do: every FIFO
// level of the SCB's 8-entry FIFOs with its status bits and pointers, the
// FIFO clears, the interrupt SET registers' defined bits, a data width under
// eight bits, the RX side's own mask and cause bit; a TCPWM compare above
// the period, capture, a reload while counting down; GPIO INTSTAT cleared
// pin by pin with its PS mirror; a divider that is not enabled. The values
// expected are the register map's (bit numbers written out here, not taken
// from the emulator's headers where the header is what is checked).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hw/psoc4/gpio_input.h"
#include "hw/psoc4/peripheral_clocks.h"
#include "hw/psoc4/scb.h"
#include "hw/psoc4/tcpwm.h"
#include "sim/board/peripheral_clocks.h"
#include "sim/board/scb_uart.h"
#include "sim/board/tcpwm.h"
#include "tests/blocks/block_access.h"

namespace {

using namespace psoc4;
using sim::Cycles;
using sim::emu::FaultLatch;
using sim::emu::PeripheralClocks;

// ---- SCB as a UART ------------------------------------------------------------------

// INTR_TX: TRIGGER 0, NOT_FULL 1, EMPTY 4, OVERFLOW 5, UNDERFLOW 6, BLOCKED 7,
// UART_NACK 8, UART_DONE 9, UART_ARB_LOST 10.
constexpr std::uint32_t kTxTrigger = 1u << 0, kTxNotFull = 1u << 1, kTxEmpty = 1u << 4;
constexpr std::uint32_t kTxDefined = 0x001 | 0x002 | 0x010 | 0x020 | 0x040 | 0x080 | 0x100 | 0x200 | 0x400;
// INTR_RX: TRIGGER 0, NOT_EMPTY 2, FULL 3, OVERFLOW 5, UNDERFLOW 6,
// FRAME_ERROR 8, PARITY_ERROR 9, BAUD_DETECT 10, BREAK_DETECT 11.
constexpr std::uint32_t kRxTrigger = 1u << 0, kRxNotEmpty = 1u << 2, kRxFull = 1u << 3;
constexpr std::uint32_t kRxDefined = 0x001 | 0x004 | 0x008 | 0x020 | 0x040 | 0x100 | 0x200 | 0x400 | 0x800;
// INTR_CAUSE: TX 2, RX 3.
constexpr std::uint32_t kCauseTx = 1u << 2, kCauseRx = 1u << 3;
// *_FIFO_STATUS: USED [3:0], SR_VALID 15, RD_PTR [18:16], WR_PTR [26:24].
std::uint32_t fifoStatus(std::uint32_t used, std::uint32_t rd, std::uint32_t wr) {
  return used | (rd << 16) | (wr << 24);
}

struct Wire final : sim::emu::ScbUart::Outside {
  std::vector<std::uint8_t> sent;
  void uartByte(std::uint32_t, std::uint8_t byte, Cycles) override { sent.push_back(byte); }
  bool uartPinsRouted(std::uint32_t, bool) const override { return true; }
  void uartLine(std::uint32_t, bool, Cycles) override {}
};

// SCB0 at 0x40060000 (the other instance than the console tests use), at
// 48 MHz / 26 / 16: 4,160 CPU cycles a frame of eight data bits.
constexpr std::uint32_t kScb = 0x4006'0000;
constexpr Cycles kFrame = 4160;

struct UartFacts : ::testing::Test {
  FaultLatch faults;
  PeripheralClocks clk{&faults};
  Wire wire;
  sim::emu::ScbUart uart{0, &faults, &clk, &wire};
  blocktest::Access io{uart};
  blocktest::Access clkIo{clk};

  std::uint32_t rd(std::uint32_t off, Cycles t = 0) { return io.read(kScb + off, t); }
  void wr(std::uint32_t off, std::uint32_t v, Cycles t = 0) { io.write(kScb + off, v, t); }

  // CLK_SELECT02 -> divider A00 = 25; CTRL: OVS 15, MODE 2 (UART);
  // TX_CTRL / RX_CTRL: DATA_WIDTH, ENABLED (31).
  void configure(std::uint32_t data_width = 7) {
    clkIo.write(0x4002'0000, 25u | (1u << 31), 0);
    clkIo.write(0x4002'0200 + 4 * 2, (1u << 4) | 0u, 0);
    wr(0x000, (2u << 24) | 15u);
    wr(0x044, 1);  // UART_TX_CTRL: one stop bit
    wr(0x048, 1);
    wr(0x200, data_width | (1u << 31));
    wr(0x300, data_width | (1u << 31));
  }
  void enable(Cycles t = 0) { wr(0x000, (2u << 24) | 15u | (1u << 31), t); }
  // The level bits that hold now: the sticky ones written off first (W1C).
  std::uint32_t rxLevels(Cycles t) {
    wr(0xFC0, 0xFFFF'FFFF, t);
    return rd(0xFC0, t);
  }
  std::uint32_t txLevels(Cycles t) {
    wr(0xF80, 0xFFFF'FFFF, t);
    return rd(0xF80, t);
  }
};

// RX_FIFO_CTRL TRIGGER_LEVEL 3: TRIGGER while more than 3 entries are used,
// NOT_EMPTY from 1, FULL at 8; USED and WR_PTR count each byte in.
TEST_F(UartFacts, EveryReceiveFifoLevelHasItsStatusBits) {
  configure();
  wr(0x304, 3);
  enable();
  const std::uint8_t bytes[9] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
  uart.receive(0, bytes, 8);
  for (std::uint32_t used = 0; used <= 8; ++used) {
    const Cycles t = used * kFrame;
    std::uint32_t want = 0;
    if (used > 3) want |= kRxTrigger;
    if (used > 0) want |= kRxNotEmpty;
    if (used == 8) want |= kRxFull;
    EXPECT_EQ(rxLevels(t), want) << used << " entries used";
    EXPECT_EQ(rd(0x308, t), fifoStatus(used, 0, used % 8)) << used << " entries used";
  }
}

// TX_FIFO_CTRL TRIGGER_LEVEL 2: TRIGGER while fewer than 2 entries are used,
// NOT_FULL below 8, EMPTY at 0. A block not yet enabled keeps what is
// written, so the FIFO fills without the shifter taking any.
TEST_F(UartFacts, EveryTransmitFifoLevelHasItsStatusBits) {
  configure();
  wr(0x204, 2);
  for (std::uint32_t used = 0; used <= 8; ++used) {
    std::uint32_t want = 0;
    if (used < 2) want |= kTxTrigger;
    if (used < 8) want |= kTxNotFull;
    if (used == 0) want |= kTxEmpty;
    EXPECT_EQ(txLevels(0), want) << used << " entries used";
    EXPECT_EQ(rd(0x208), fifoStatus(used, 0, used % 8)) << used << " entries used";
    if (used < 8) wr(0x240, 'A' + used);
  }
}

TEST_F(UartFacts, ReadPointerFollowsThePopsAndTheSilentReadTakesNothing) {
  configure();
  enable();
  const std::uint8_t bytes[3] = {0x11, 0x22, 0x33};
  uart.receive(0, bytes, 3);
  const Cycles t = 3 * kFrame;
  uart.advance(t);  // as the board brings its timed blocks up to the CPU's time
  EXPECT_EQ(rd(0x344, t), 0x11u) << "RX_FIFO_RD_SILENT: the head";
  EXPECT_EQ(rd(0x308, t), fifoStatus(3, 0, 3)) << "a silent read moves no pointer";
  EXPECT_EQ(rd(0x340, t), 0x11u);
  EXPECT_EQ(rd(0x308, t), fifoStatus(2, 1, 3));
  EXPECT_EQ(rd(0x340, t), 0x22u);
  EXPECT_EQ(rd(0x308, t), fifoStatus(1, 2, 3));
}

// CLEAR (bit 16) of TX_FIFO_CTRL / RX_FIFO_CTRL empties that FIFO only.
TEST_F(UartFacts, FifoClearEmptiesItsOwnFifo) {
  configure();
  enable(0);
  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  uart.receive(0, bytes, 4);
  const Cycles t = 4 * kFrame;
  ASSERT_EQ(rd(0x308, t) & 0xF, 4u);
  for (int i = 0; i < 6; ++i) wr(0x240, '0' + i, t);  // one into the shifter, five wait
  wr(0x304, 1u << 16, t);
  EXPECT_EQ(rd(0x308, t) & 0xF, 0u) << "the receive FIFO is empty";
  EXPECT_EQ(rxLevels(t) & (kRxNotEmpty | kRxFull), 0u);
  EXPECT_EQ(rd(0x340, t), 0u) << "nothing left to pop";
  EXPECT_NE(rd(0xFC0, t) & (1u << 6), 0u) << "the pop of an empty FIFO is an UNDERFLOW";
  EXPECT_EQ(rd(0x208, t) & 0xF, 5u) << "the transmit FIFO kept its bytes";
  wr(0x204, 1u << 16, t);
  EXPECT_EQ(rd(0x208, t) & 0xF, 0u);
  EXPECT_EQ(txLevels(t) & kTxEmpty, kTxEmpty);
}

// _SET writes 1 to set: only the bits the register defines can be set.
TEST_F(UartFacts, SetRegistersSetOnlyTheDefinedBits) {
  configure();
  wr(0xF84, 0xFFFF'FFFF);
  EXPECT_EQ(rd(0xF80), kTxDefined);
  wr(0xFC4, 0xFFFF'FFFF);
  EXPECT_EQ(rd(0xFC0), kRxDefined);
  EXPECT_EQ(kScbIntrTxMask, kTxDefined);
  EXPECT_EQ(kScbIntrRxMask, kRxDefined);
}

// TX_CTRL DATA_WIDTH is bits per frame minus one: with 6 (seven bits) the
// eighth bit of what is written never reaches the line.
TEST_F(UartFacts, AFrameCarriesDataWidthPlusOneBits) {
  configure(6);
  enable();
  wr(0x240, 0xFF);
  wr(0x240, 0x80);
  uart.advance(10 * kFrame);
  EXPECT_EQ(wire.sent, (std::vector<std::uint8_t>{0x7F, 0x00}));
}

// _MASKED = request AND its own side's mask; INTR_CAUSE names the side.
TEST_F(UartFacts, TheReceiveSideHasItsOwnMaskAndCauseBit) {
  configure();
  enable();
  wr(0xF88, 0);              // INTR_TX_MASK: nothing
  wr(0xFC8, kRxNotEmpty);    // INTR_RX_MASK: NOT_EMPTY
  EXPECT_EQ(rd(0xE00), 0u) << "TX EMPTY holds but is masked";
  const std::uint8_t b = 'x';
  uart.receive(0, &b, 1);
  EXPECT_EQ(rd(0xFCC, kFrame), kRxNotEmpty);
  EXPECT_EQ(rd(0xF8C, kFrame), 0u);
  EXPECT_EQ(rd(0xE00, kFrame), kCauseRx);
  wr(0xF88, kTxEmpty, kFrame);
  wr(0xFC8, 0, kFrame);
  EXPECT_EQ(rd(0xFCC, kFrame), 0u);
  EXPECT_EQ(rd(0xF8C, kFrame), kTxEmpty);
  EXPECT_EQ(rd(0xE00, kFrame), kCauseTx);
}

// ---- TCPWM ----------------------------------------------------------------------------

// Counter n at 0x40050100 + 0x40 n: CTRL +0, STATUS +4, COUNTER +8, CC +C,
// CC_BUFF +10, PERIOD +14, INTR +30, INTR_MASK +38. TCPWM_CTRL +0 enables,
// TCPWM_CMD +8: CAPTURE [n], RELOAD [8+n], STOP [16+n], START [24+n].
constexpr std::uint32_t kTcpwm = 0x4005'0000;
std::uint32_t counter(std::uint32_t n, std::uint32_t off) { return kTcpwm + 0x100 + 0x40 * n + off; }
constexpr std::uint32_t kTc = 1u << 0, kCcMatch = 1u << 1;
constexpr Cycles kCount = 48;  // a 1 MHz count clock

struct TcpwmFacts : ::testing::Test {
  FaultLatch faults;
  PeripheralClocks clk{&faults};
  sim::emu::Tcpwm tcpwm{&faults, &clk, nullptr};
  blocktest::Access io{tcpwm};
  blocktest::Access clkIo{clk};

  // CLK_SELECT08+n -> divider A01 = 47: 1 MHz; the counter enabled.
  void clocked(std::uint32_t n) {
    clkIo.write(0x4002'0004, 47u | (1u << 31), 0);
    clkIo.write(0x4002'0200 + 4 * (8 + n), (1u << 4) | 1u, 0);
    io.write(kTcpwm, io.read(kTcpwm, 0) | (1u << n), 0);
  }
  void command(std::uint32_t bits, Cycles t) { io.write(kTcpwm + 0x8, bits, t); }
};

// Counting up 0..PERIOD, a CC above PERIOD is never reached: the terminal
// counts come, a compare match never does.
TEST_F(TcpwmFacts, ACompareAboveThePeriodNeverMatches) {
  for (const std::uint32_t cc : {10u, 11u, 0xFFFFu}) {
    SCOPED_TRACE(cc);
    sim::emu::Tcpwm t{&faults, &clk, nullptr};
    blocktest::Access c{t};
    clkIo.write(0x4002'0004, 47u | (1u << 31), 0);
    clkIo.write(0x4002'0200 + 4 * 8, (1u << 4) | 1u, 0);
    c.write(kTcpwm, 1, 0);
    c.write(counter(0, 0x14), 9, 0);
    c.write(counter(0, 0x0C), cc, 0);
    c.write(kTcpwm + 0x8, 1u << 24, 0);
    EXPECT_EQ(c.read(counter(0, 0x30), 100 * kCount), kTc);
  }
}

TEST_F(TcpwmFacts, ACompareAtThePeriodMatchesOnTheStepOntoIt) {
  clocked(1);
  io.write(counter(1, 0x14), 9, 0);
  io.write(counter(1, 0x0C), 9, 0);
  command(1u << (24 + 1), 0);
  EXPECT_EQ(io.read(counter(1, 0x30), 9 * kCount - 1), 0u);
  EXPECT_EQ(io.read(counter(1, 0x30), 9 * kCount), kCcMatch);
}

// CAPTURE: the counter goes to CC, the old CC to CC_BUFF.
TEST_F(TcpwmFacts, CaptureMovesCcToCcBuffAndTheCountToCc) {
  clocked(2);
  io.write(counter(2, 0x14), 999, 0);
  io.write(counter(2, 0x0C), 500, 0);
  command(1u << (24 + 2), 0);
  command(1u << 2, 37 * kCount);
  EXPECT_EQ(io.read(counter(2, 0x0C), 37 * kCount), 37u);
  EXPECT_EQ(io.read(counter(2, 0x10), 37 * kCount), 500u);
  EXPECT_EQ(io.read(counter(2, 0x30), 37 * kCount) & kCcMatch, kCcMatch);
}

// RELOAD starts a down counter from PERIOD (an up counter from 0).
TEST_F(TcpwmFacts, ReloadStartsADownCounterFromThePeriod) {
  clocked(0);
  io.write(counter(0, 0x00), 1u << 16, 0);  // UP_DOWN_MODE 1: down
  io.write(counter(0, 0x14), 50, 0);
  command(1u << 8, 0);
  EXPECT_EQ(io.read(counter(0, 0x08), 0), 50u);
  EXPECT_EQ(io.read(counter(0, 0x08), 20 * kCount), 30u);
  EXPECT_EQ(io.read(counter(0, 0x04), 20 * kCount), (1u << 31) | 1u) << "STATUS: RUNNING, DOWN";
}

// STATUS DOWN (bit 0) is set only while counting down.
TEST_F(TcpwmFacts, StatusDownOnlyForADownCounter) {
  clocked(3);
  io.write(counter(3, 0x14), 50, 0);
  command(1u << (24 + 3), 0);
  EXPECT_EQ(io.read(counter(3, 0x04), kCount), 1u << 31) << "RUNNING, counting up";
}

// INTR is write 1 to clear: a bit written 0 stays.
TEST_F(TcpwmFacts, InterruptBitsClearOneByOne) {
  clocked(0);
  io.write(counter(0, 0x34), kTc | kCcMatch, 0);
  io.write(counter(0, 0x30), kTc, 0);
  EXPECT_EQ(io.read(counter(0, 0x30), 0), kCcMatch);
  io.write(counter(0, 0x30), kCcMatch, 0);
  EXPECT_EQ(io.read(counter(0, 0x30), 0), 0u);
}

// ---- peripheral clock dividers -------------------------------------------------------

// f_out = f_in / (DIVIDER + 1), and only with ENABLE (bit 31); banks A, B, C
// at 0x40020000, 0x40020040, 0x40020080; CLK_SELECT DIVIDER_ABC [5:4] 1 A, 2 B, 3 C.
TEST(ClockFacts, EachBanksDividerGivesItsRatioOnlyWhenEnabled) {
  FaultLatch faults;
  PeripheralClocks clk{&faults};
  blocktest::Access io{clk};
  io.write(0x4002'0000 + 4 * 2, 9, 0);                   // A02 = 9, not enabled
  io.write(0x4002'0040 + 4 * 2, 4u | (1u << 31), 0);     // B02 = 4
  io.write(0x4002'0080 + 4 * 2, 0u | (1u << 31), 0);     // C02 = 0: the clock itself
  io.write(0x4002'0200 + 4 * 8, (1u << 4) | 2u, 0);
  io.write(0x4002'0200 + 4 * 9, (2u << 4) | 2u, 0);
  io.write(0x4002'0200 + 4 * 10, (3u << 4) | 2u, 0);
  EXPECT_EQ(clk.period32(8), 0u) << "A02 is not enabled";
  EXPECT_EQ(clk.period32(9), 5u * 32);  // in 1/32 CPU cycles
  EXPECT_EQ(clk.period32(10), 1u * 32);
  io.write(0x4002'0000 + 4 * 2, 9u | (1u << 31), 0);
  EXPECT_EQ(clk.period32(8), 10u * 32);
  EXPECT_FALSE(faults);
}

}  // namespace
