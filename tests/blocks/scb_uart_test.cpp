// SCB1 as a UART: the registers' places and reset, the baud rate of one
// byte to the CPU cycle, the 8-entry FIFOs full, empty and overflowing, the
// interrupt bits (levels that come back while they hold, events that stay,
// set, mask, masked, cause) and the line, the pins' routing, the faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hw/psoc4/peripheral_clocks.h"
#include "hw/psoc4/scb.h"
#include "sim/board/peripheral_clocks.h"
#include "sim/board/scb_uart.h"
#include "tests/blocks/block_access.h"

namespace {

using namespace psoc4;
using sim::Cycles;
using sim::emu::FaultLatch;
using sim::emu::PeripheralClocks;
using sim::emu::ScbUart;

// Checks ScbUart, set up as instance 1, against times exact to the cycle. Register accesses go in
// through blocktest::Access with the cycle they happen at; Outside records what comes out: bytes
// with the cycle their frame ended, and changes of the interrupt line. start() sets up the clock
// and the UART, a write to the transmit FIFO or receive() supplies bytes, and advance() or a later
// register access carries the block forward. The times given within a test never run backwards.
// Modes that are not modelled and a missing clock show up in the fault latch.
struct Outside final : ScbUart::Outside {
  struct Byte {
    std::uint8_t b;
    Cycles end;
    bool operator==(const Byte&) const = default;
  };
  std::vector<Byte> sent;
  std::vector<std::pair<bool, Cycles>> line;
  bool tx_routed = true, rx_routed = true;
  void uartByte(std::uint32_t, std::uint8_t byte, Cycles end) override { sent.push_back({byte, end}); }
  bool uartPinsRouted(std::uint32_t, bool tx) const override { return tx ? tx_routed : rx_routed; }
  void uartLine(std::uint32_t, bool high, Cycles t) override { line.push_back({high, t}); }
};

constexpr std::uint32_t kBase = kScb1Base;
std::uint32_t at(std::uint32_t off) { return kBase + off; }

// 48 MHz / 26 / 16: 416 CPU cycles a bit, 4,160 a frame of 8N1.
constexpr Cycles kBit = 416;
constexpr Cycles kFrame = 10 * kBit;

struct UartTest : ::testing::Test {
  FaultLatch faults;
  PeripheralClocks clk{&faults};
  Outside outside;
  ScbUart uart{1, &faults, &clk, &outside};
  blocktest::Access io{uart};
  blocktest::Access clkIo{clk};

  // The board's console set-up (board_uart_start).
  void start(Cycles t = 0, std::uint32_t txCtrl = kScbUartOneStopBit) {
    clkIo.write(clkDivider(kClkBankA, 0), 25 | kClkDividerEnable, t);
    clkIo.write(clkSelect(kClkSelScb1), clkSelectValue(kClkBankA, 0), t);
    // CTRL is written twice: here the mode and the oversampling (15 gives 16 clocks a bit) with
    // the block still off, and at the end the same value with the enable bit. Enabling last means
    // the block begins with its clock, frame format and both FIFO sides in place.
    io.write(at(kScbCtrl), kScbCtrlModeUart | 15, t);
    // The stop field counts half bits, less one: 1 is one stop bit, 2 is one and a half, 3 is two.
    io.write(at(kScbUartTxCtrl), txCtrl, t);
    io.write(at(kScbUartRxCtrl), kScbUartOneStopBit, t);
    io.write(at(kScbTxCtrl), 7 | kScbFifoSideEnabled, t);
    io.write(at(kScbRxCtrl), 7 | kScbFifoSideEnabled, t);
    io.write(at(kScbCtrl), kScbCtrlModeUart | 15 | kScbCtrlEnabled, t);
  }
  std::uint32_t used(std::uint32_t status_reg, Cycles t) { return io.read(at(status_reg), t) & kScbFifoUsedMask; }
};

TEST_F(UartTest, RegistersSitWhereTheSheetPutsThem) {
  for (std::uint32_t off : {0x000u, 0x040u, 0x044u, 0x048u, 0x04Cu, 0x200u, 0x204u, 0x208u, 0x240u, 0x300u, 0x304u,
                            0x308u, 0x310u, 0x340u, 0x344u, 0xE00u, 0xF80u, 0xF84u, 0xF88u, 0xF8Cu, 0xFC0u, 0xFC4u,
                            0xFC8u, 0xFCCu}) {
    EXPECT_TRUE(io.answers(kScb1Base + off)) << std::hex << off;
  }
  // UART_FLOW_CTRL is another family's; the EZ buffer is not modelled.
  EXPECT_FALSE(io.answers(kScb1Base + 0x050));
  EXPECT_FALSE(io.answers(kScb1Base + 0x400));
  EXPECT_EQ(uart.base(), 0x40070000u);
  ScbUart scb0{0, &faults, &clk, &outside};
  EXPECT_EQ(scb0.base(), 0x40060000u);
}

TEST_F(UartTest, AfterResetTheTransmitFifoIsEmptyAndNotFull) {
  EXPECT_EQ(io.read(at(kScbCtrl), 0), 0u);
  EXPECT_EQ(io.read(at(kScbTxFifoStatus), 0), 0u);
  EXPECT_EQ(io.read(at(kScbRxFifoStatus), 0), 0u);
  EXPECT_EQ(io.read(at(kScbIntrTx), 0), kScbIntrTxNotFull | kScbIntrTxEmpty);
  EXPECT_EQ(io.read(at(kScbIntrRx), 0), 0u);
  EXPECT_EQ(io.read(at(kScbIntrCause), 0), 0u) << "nothing masked in";
}

TEST_F(UartTest, OneByteTakesTenBitsOfOvsPlusOneClocksToTheCycle) {
  start();
  EXPECT_EQ(uart.frameCycles(), kFrame);
  io.write(at(kScbTxFifoWr), 'A', 1000);
  EXPECT_EQ(io.read(at(kScbTxFifoStatus), 1000) & kScbFifoSrValid, kScbFifoSrValid) << "straight into the shifter";
  uart.advance(1000 + kFrame - 1);
  EXPECT_TRUE(outside.sent.empty()) << "one cycle before the stop bit ends";
  uart.advance(1000 + kFrame);
  EXPECT_EQ(outside.sent, (std::vector<Outside::Byte>{{'A', 1000 + kFrame}}));
  EXPECT_FALSE(faults);
}

// On a fractional divider a frame lasts its clocks' average length to the
// CPU cycle below: 8N1 is 10 bits of 16 clocks, each (26 + FRAC/32) CPU
// cycles.
TEST_F(UartTest, AFractionalDividerLengthensTheFrameByItsShare) {
  start();
  struct Row {
    std::uint32_t frac;
    Cycles frame;
  };
  // A frame is 160 clocks of (832 + FRAC) / 32 cycles, which is 5 x (832 + FRAC): FRAC 7 gives 5 x
  // 839 = 4195. These rows therefore come out whole; the rounding down is tested by the 11.5-bit
  // frame below.
  for (const Row& r : {Row{0, 4160}, Row{1, 4165}, Row{3, 4175}, Row{7, 4195}, Row{31, 4315}}) {
    clkIo.write(kClkDividerFracBase, r.frac << kClkDividerFracShift, 0);
    EXPECT_EQ(uart.frameCycles(), r.frame) << "FRAC " << r.frac;
  }
  // Parity and one and a half stop bits (11.5 bits: 184 clocks) on 26 +
  // 3/32: 184 x 835 / 32 = 4801.25.
  clkIo.write(kClkDividerFracBase, 3u << kClkDividerFracShift, 0);
  io.write(at(kScbUartTxCtrl), kScbUartParityEnabled | 2, 0);
  EXPECT_EQ(uart.frameCycles(), 4801u);
  EXPECT_FALSE(faults);
}

TEST_F(UartTest, ParityAndTwoStopBitsLengthenTheFrame) {
  start(0, 3 | kScbUartParityEnabled);  // 8E2: 1 + 8 + 1 + 2 bits
  EXPECT_EQ(uart.frameCycles(), 12 * kBit);
}

TEST_F(UartTest, BytesFollowEachOtherBackToBack) {
  start();
  const char text[] = "hi!";
  // The three are written at cycle 0, so the shifter alone sets the end times: a waiting byte
  // begins in the cycle the one before it ends.
  for (int i = 0; i < 3; ++i) io.write(at(kScbTxFifoWr), static_cast<std::uint8_t>(text[i]), 0);
  EXPECT_EQ(used(kScbTxFifoStatus, 0), 2u) << "one in the shifter, two in the FIFO";
  uart.advance(10 * kFrame);
  EXPECT_EQ(outside.sent, (std::vector<Outside::Byte>{{'h', kFrame}, {'i', 2 * kFrame}, {'!', 3 * kFrame}}));
  EXPECT_EQ(io.read(at(kScbIntrTx), 10 * kFrame) & kScbIntrTxUartDone, kScbIntrTxUartDone);
}

TEST_F(UartTest, TheFifoHoldsEightAndTheNinthOverflows) {
  start();
  for (int i = 0; i < 9; ++i) io.write(at(kScbTxFifoWr), static_cast<std::uint32_t>('0' + i), 0);
  EXPECT_EQ(used(kScbTxFifoStatus, 0), 8u) << "the first went into the shifter";
  EXPECT_EQ(io.read(at(kScbIntrTx), 0) & (kScbIntrTxNotFull | kScbIntrTxOverflow | kScbIntrTxEmpty),
            kScbIntrTxNotFull | kScbIntrTxEmpty)
      << "the level bits from before the writes stay until cleared; no overflow yet";
  // The shifter has '0' and the FIFO '1' to '8', so this tenth write has nowhere to go. It raises
  // OVERFLOW and loses the new byte, not an old one, which leaves '8' as the last one sent.
  io.write(at(kScbTxFifoWr), 'X', 0);
  EXPECT_EQ(io.read(at(kScbIntrTx), 0) & kScbIntrTxOverflow, kScbIntrTxOverflow);
  uart.advance(20 * kFrame);
  ASSERT_EQ(outside.sent.size(), 9u) << "the tenth byte was dropped";
  EXPECT_EQ(outside.sent.back().b, '8');
}

TEST_F(UartTest, ALevelBitComesBackWhileItHoldsAnEventStaysCleared) {
  start();
  io.write(at(kScbIntrTx), 0xFFFF'FFFF, 0);
  EXPECT_EQ(io.read(at(kScbIntrTx), 0), kScbIntrTxNotFull | kScbIntrTxEmpty) << "an empty FIFO is still empty";
  for (int i = 0; i < 9; ++i) io.write(at(kScbTxFifoWr), 'x', 0);
  // Nine writes leave eight bytes in the FIFO. The clearing has to wait until then: NOT_FULL and
  // EMPTY are sticky and would come straight back while the FIFO still had room or was empty.
  io.write(at(kScbIntrTx), 0xFFFF'FFFF, 0);
  EXPECT_EQ(io.read(at(kScbIntrTx), 0), 0u) << "full: NOT_FULL and EMPTY no longer hold";
  // No advance() here: the read at kFrame by itself brings the block up to that time. The first
  // frame has ended, the shifter has taken the next byte and the FIFO is down to seven.
  EXPECT_EQ(io.read(at(kScbIntrTx), kFrame), kScbIntrTxNotFull) << "one byte out: room again";
  // A write at the set offset raises an event bit that sending does not cause here, which gives
  // the later write of 0 an event to leave alone.
  io.write(at(kScbIntrTx + kScbIntrSetOffset), kScbIntrTxUartArbLost, kFrame);
  EXPECT_EQ(io.read(at(kScbIntrTx), kFrame), kScbIntrTxNotFull | kScbIntrTxUartArbLost);
  io.write(at(kScbIntrTx), 0, kFrame);
  EXPECT_EQ(io.read(at(kScbIntrTx), kFrame), kScbIntrTxNotFull | kScbIntrTxUartArbLost) << "a 0 clears nothing";
}

TEST_F(UartTest, TheLineFollowsTheMaskedBitsAndCauseNamesTheSide) {
  start();
  // Masked in before a byte goes out, with UART_DONE not yet pending, so the line has no reason to
  // move until the frame ends.
  io.write(at(kScbIntrTx + kScbIntrMaskOffset), kScbIntrTxUartDone, 0);
  EXPECT_TRUE(outside.line.empty());
  io.write(at(kScbTxFifoWr), 'z', 0);
  uart.advance(kFrame);
  ASSERT_EQ(outside.line.size(), 1u);
  EXPECT_EQ(outside.line[0], (std::pair<bool, Cycles>{true, kFrame}));
  EXPECT_EQ(io.read(at(kScbIntrTx + kScbIntrMaskedOffset), kFrame), kScbIntrTxUartDone);
  EXPECT_EQ(io.read(at(kScbIntrCause), kFrame), kScbIntrCauseTx);
  io.write(at(kScbIntrTx), kScbIntrTxUartDone, kFrame + 5);
  EXPECT_EQ(outside.line.back(), (std::pair<bool, Cycles>{false, kFrame + 5}));
  EXPECT_EQ(uart.nextEvent(), sim::emu::kNever);
}

TEST_F(UartTest, ReceivedBytesArriveAFrameAfterTheyStartAndFillTheFifo) {
  start();
  const std::uint8_t in[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // The first byte starts at 100 and the k-th is in at 100 + k x 4,160. The eighth fills the FIFO,
  // and the ninth, at 37,540, is the first to be lost.
  uart.receive(100, in, 10);
  EXPECT_EQ(uart.nextEvent(), 100 + kFrame);
  EXPECT_EQ(used(kScbRxFifoStatus, 100 + kFrame - 1), 0u);
  EXPECT_EQ(used(kScbRxFifoStatus, 100 + kFrame), 1u);
  EXPECT_EQ(io.read(at(kScbIntrRx), 100 + kFrame) & kScbIntrRxNotEmpty, kScbIntrRxNotEmpty);
  EXPECT_EQ(used(kScbRxFifoStatus, 100 + 8 * kFrame), 8u);
  EXPECT_EQ(io.read(at(kScbIntrRx), 100 + 8 * kFrame) & (kScbIntrRxFull | kScbIntrRxOverflow), kScbIntrRxFull);
  EXPECT_EQ(io.read(at(kScbIntrRx), 100 + 10 * kFrame) & kScbIntrRxOverflow, kScbIntrRxOverflow);
  EXPECT_EQ(io.read(at(kScbRxFifoRdSilent), 100 + 10 * kFrame), '0') << "the head, not popped";
  std::string got;
  for (int i = 0; i < 8; ++i) got += static_cast<char>(io.read(at(kScbRxFifoRd), 100 + 10 * kFrame));
  EXPECT_EQ(got, "01234567") << "the ninth and tenth found the FIFO full";
  // Eight pops for eight bytes are no underflow; the ninth pop, on an empty FIFO, returns 0 and
  // raises it.
  EXPECT_EQ(io.read(at(kScbIntrRx), 100 + 10 * kFrame) & kScbIntrRxUnderflow, 0u);
  EXPECT_EQ(io.read(at(kScbRxFifoRd), 100 + 10 * kFrame), 0u);
  EXPECT_EQ(io.read(at(kScbIntrRx), 100 + 10 * kFrame) & kScbIntrRxUnderflow, kScbIntrRxUnderflow);
}

TEST_F(UartTest, NothingLeavesOrArrivesOnPinsNotRoutedToTheBlock) {
  start();
  // Cleared after start(), so a fully set-up block runs for two frames and the routing is the one
  // thing that stops both bytes.
  outside.tx_routed = false;
  outside.rx_routed = false;
  io.write(at(kScbTxFifoWr), 'q', 0);
  const std::uint8_t in = 'r';
  uart.receive(0, &in, 1);
  uart.advance(2 * kFrame);
  EXPECT_TRUE(outside.sent.empty());
  EXPECT_EQ(used(kScbRxFifoStatus, 2 * kFrame), 0u);
}

TEST_F(UartTest, ABlockNotYetEnabledHoldsItsBytes) {
  // Written with no clock, mode or enable set. The byte waits, and its frame is counted from the
  // enabling at 100 frames, not from the write, so it ends at 101.
  io.write(at(kScbTxFifoWr), 'w', 0);
  uart.advance(100 * kFrame);
  EXPECT_TRUE(outside.sent.empty());
  start(100 * kFrame);
  uart.advance(101 * kFrame);
  EXPECT_EQ(outside.sent, (std::vector<Outside::Byte>{{'w', 101 * kFrame}}));
}

struct FaultCase {
  const char* name;
  std::uint32_t offset;
  std::uint32_t value;
  const char* says;
};

class UartFaultTest : public UartTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UartFaultTest, WhatIsNotModelledSaysSo) {
  const FaultCase& c = GetParam();
  start();
  // Shows that the set-up raised nothing, or the message below could belong to an earlier write.
  ASSERT_FALSE(faults);
  io.write(at(c.offset), c.value, 10);
  ASSERT_TRUE(faults);
  EXPECT_NE(faults.fault()->message.find(c.says), std::string::npos) << faults.fault()->message;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, UartFaultTest,
    ::testing::Values(FaultCase{"Spi", kScbCtrl, (1u << kScbCtrlModeShift) | kScbCtrlEnabled, "mode 1"},
                      FaultCase{"IrDA", kScbUartCtrl, 2u << kScbUartCtrlModeShift, "IrDA"},
                      FaultCase{"Loopback", kScbUartCtrl, kScbUartCtrlLoopback, "loopback"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(UartTest, ATransmitterWithoutAClockFaults) {
  io.write(at(kScbTxCtrl), 7 | kScbFifoSideEnabled, 0);
  // CLK_SELECT03 is SCB1's select and still at its reset value, off. The fault is there once the
  // block is enabled, though no byte has been written.
  io.write(at(kScbCtrl), kScbCtrlModeUart | kScbCtrlEnabled, 0);
  ASSERT_TRUE(faults);
  EXPECT_NE(faults.fault()->message.find("CLK_SELECT03"), std::string::npos) << faults.fault()->message;
}

}  // namespace
