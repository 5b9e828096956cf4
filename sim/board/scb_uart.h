// A serial communication block (SCB0 at 0x4006_0000, SCB1 at 0x4007_0000)
// in UART mode (hw/psoc4/scb.h), clocked from its peripheral clock
// (CLK_SELECT02 / 03, peripheral_clocks.h), its interrupt on IRQ 10 / 11.
//
//   CTRL            OVS [3:0] (a bit is OVS + 1 SCB clocks), MODE [25:24]
//                   (2 = UART), ENABLED 31
//   UART_CTRL, UART_TX_CTRL, UART_RX_CTRL   mode, stop bits, parity
//   TX_CTRL, RX_CTRL                        DATA_WIDTH (bits - 1), ENABLED
//   TX/RX_FIFO_CTRL                         TRIGGER_LEVEL, CLEAR
//   TX/RX_FIFO_STATUS                       USED, SR_VALID, RD/WR_PTR
//   TX_FIFO_WR (push), RX_FIFO_RD (pop), RX_FIFO_RD_SILENT (the head)
//   INTR_CAUSE, INTR_TX and INTR_RX with _SET, _MASK, _MASKED
//
// Transmit: 8 entries in front of the shifter. A byte goes into the
// shifter as soon as it is free and the block, its transmitter and its
// clock are on; its frame is the start bit, DATA_WIDTH + 1 data bits (LSB
// first unless MSB_FIRST), a parity bit if enabled and STOP_BITS + 1 half
// bits of stop, each bit (OVS + 1) x the clock's period in CPU cycles. At
// the end of the stop period the byte is on the far side of the line: it
// goes out (Line::uartByte) if the TX pin is routed to the block (HSIOM
// select 9 on the pin the sheet names), else nowhere.
// Receive: bytes from outside (receive()) arrive one frame after they start
// on the RX line, each start no sooner than the end of the byte before, at
// the block's own rate; one that arrives while the receiver is off or its
// pin is not routed is lost, one into a full FIFO raises OVERFLOW.
//
// Interrupts. The FIFO levels (TX: TRIGGER below the trigger level,
// NOT_FULL, EMPTY; RX: TRIGGER above it, NOT_EMPTY, FULL) are set whenever
// their condition holds, so writing 1 clears them only once it no longer
// does; the events (TX OVERFLOW on a push into a full FIFO, UART_DONE when
// the last byte has left and the FIFO is empty; RX OVERFLOW, UNDERFLOW on a
// pop of an empty FIFO) stay until written 1. _SET sets, _MASKED is the AND
// with _MASK, INTR_CAUSE bit 2 (TX) and 3 (RX) their OR; the IRQ line is
// high while either masked set is not 0. That the request bits clear on a
// written 1 is seen only in use (an OS's driver writes back what it read);
// the level behaviour of the FIFO bits is unverified, as are the reset
// values (0 here: the facts give none).
//
// Faults, each naming its register: enabling the block in a mode other
// than UART, a UART mode other than standard (SmartCard, IrDA), loopback,
// a transmitter running without a clock.
#ifndef SIM_BOARD_SCB_UART_H
#define SIM_BOARD_SCB_UART_H

#include <array>
#include <deque>
#include <string>

#include "hw/psoc4/scb.h"
#include "sim/board/peripheral_clocks.h"
#include "sim/board/register_block.h"

namespace sim::emu {

struct ScbUartState {
  std::deque<std::uint16_t> tx;      // the FIFO, oldest first
  bool shifting = false;
  std::uint16_t shifter = 0;
  Cycles shift_end = 0;
  std::uint32_t tx_rd = 0, tx_wr = 0;  // FIFO pointers as the status shows them
  std::deque<std::uint16_t> rx;
  std::uint32_t rx_rd = 0, rx_wr = 0;
  struct Incoming {
    Cycles end;
    std::uint8_t byte;
  };
  std::deque<Incoming> incoming;     // bytes on the RX line, by their frame end
  Cycles rx_line_free = 0;           // the RX line's last frame end
  std::uint32_t intr_tx = 0, intr_rx = 0;
  bool line = false;
  std::string at_start;  // sent once the receiver is first on
};

class ScbUart final : public RegisterBlock<ScbUart, ScbUartState>, public TimedBlock {
 public:
  // The block's outside: where its TX bytes go, whether its pins are routed
  // to it, its interrupt line.
  class Outside {
   public:
    virtual ~Outside() = default;
    virtual void uartByte(std::uint32_t scb, std::uint8_t byte, Cycles end) = 0;
    virtual bool uartPinsRouted(std::uint32_t scb, bool tx) const = 0;
    virtual void uartLine(std::uint32_t scb, bool high, Cycles t) = 0;
  };

  ScbUart(std::uint32_t index, FaultLatch* faults, const PeripheralClocks* clocks, Outside* outside,
          std::uint32_t base = 0);  // 0: the part's base of that copy

  // Bytes a sender starts on the RX line at t (each after the one before).
  void receive(Cycles t, const std::uint8_t* bytes, std::size_t n);
  // Bytes that start on the RX line, back to back, at the register write
  // that first turns the receiver on (the bytes a terminal sends to a board
  // as it comes up).
  void receiveWhenOn(const std::uint8_t* bytes, std::size_t n) { state_.at_start.append(reinterpret_cast<const char*>(bytes), n); }
  // Bytes still on the RX line at t (their frames end after t).
  std::size_t rxBytesAfter(Cycles t) const {
    std::size_t n = 0;
    for (auto it = state_.incoming.rbegin(); it != state_.incoming.rend() && it->end > t; ++it) ++n;
    return n;
  }
  // Brings the shifter and the receiver up to t.
  void advance(Cycles t);
  // The next time the block changes by itself (a frame ends); kNever if idle.
  Cycles nextEvent() const;
  // TimedBlock: the frames on the lines, the bytes onto the console.
  void advanceTo(Cycles t) override { advance(t); }
  Cycles nextChange() const override { return nextEvent(); }
  bool line() const { return state_.line; }
  // CPU cycles one frame takes as the block is set now (0: no clock).
  Cycles frameCycles() const;
  std::uint32_t index() const { return index_; }

 private:
  static RegisterTable<ScbUart> table();

  bool txOn() const;
  bool rxOn() const;
  void startNext(Cycles t);
  void sendAtStart(Cycles t);
  void levels();
  std::uint32_t txLevels() const;
  std::uint32_t rxLevels() const;
  void updateLine(Cycles t);
  void check(std::uint32_t address);

  void writeCtrl(RegisterWrite& w);
  void writeChecked(RegisterWrite& w);
  void writeTxFifoCtrl(RegisterWrite& w);
  void writeRxFifoCtrl(RegisterWrite& w);
  std::uint32_t txStatus(const RegisterRead& r) const;
  std::uint32_t rxStatus(const RegisterRead& r) const;
  std::uint32_t txStatusRead(const RegisterRead& r);
  std::uint32_t rxStatusRead(const RegisterRead& r);
  void push(RegisterWrite& w);
  std::uint32_t pop(const RegisterRead& r);
  std::uint32_t head(const RegisterRead& r) const;
  std::uint32_t cause(const RegisterRead& r) const;
  std::uint32_t intrTx(const RegisterRead& r) const;
  std::uint32_t intrRx(const RegisterRead& r) const;
  std::uint32_t intrTxRead(const RegisterRead& r);
  std::uint32_t intrRxRead(const RegisterRead& r);
  std::uint32_t intrTxMasked(const RegisterRead& r) const;
  std::uint32_t intrRxMasked(const RegisterRead& r) const;
  std::uint32_t intrTxMaskedRead(const RegisterRead& r);
  std::uint32_t intrRxMaskedRead(const RegisterRead& r);
  void clearTx(RegisterWrite& w);
  void setTx(RegisterWrite& w);
  void maskTx(RegisterWrite& w);
  void clearRx(RegisterWrite& w);
  void setRx(RegisterWrite& w);
  void maskRx(RegisterWrite& w);

  std::uint32_t index_;
  const PeripheralClocks* clocks_;
  Outside* outside_;
};

}  // namespace sim::emu

#endif  // SIM_BOARD_SCB_UART_H
