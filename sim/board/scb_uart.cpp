#include "sim/board/scb_uart.h"

#include <string>

namespace sim::emu {
namespace {

using namespace psoc4;

constexpr std::uint32_t kCtrlBits = kScbCtrlOvsMask | kScbCtrlEcAmMode | kScbCtrlEcOpMode | kScbCtrlEzMode |
                                    kScbCtrlAddrAccept | kScbCtrlBlock | kScbCtrlModeMask | kScbCtrlEnabled;
constexpr std::uint32_t kUartCtrlBits = kScbUartCtrlLoopback | kScbUartCtrlModeMask;
constexpr std::uint32_t kUartTxCtrlBits = kScbUartStopBitsMask | kScbUartParity | kScbUartParityEnabled |
                                          kScbUartTxRetryOnNack;
constexpr std::uint32_t kUartRxCtrlBits = 0x000F'3777;  // STOP_BITS .. BREAK_WIDTH
constexpr std::uint32_t kTxCtrlBits = kScbDataWidthMask | kScbMsbFirst | kScbFifoSideEnabled;
constexpr std::uint32_t kRxCtrlBits = kTxCtrlBits | kScbRxMedian;
constexpr std::uint32_t kFifoCtrlBits = kScbFifoTriggerLevelMask | kScbFifoClear | kScbFifoFreeze;
constexpr std::uint32_t kRxMatchBits = 0x00FF'00FF;  // ADDR [7:0], MASK [23:16] (unverified)

std::uint32_t bitsOf(std::uint32_t width_field) { return (width_field & kScbDataWidthMask) + 1; }

}  // namespace

RegisterTable<ScbUart> ScbUart::table() {
  static constexpr Register<ScbUart> k[] = {
      {.offset = kScbCtrl, .name = "CTRL", .reserved = ~kCtrlBits, .write = &ScbUart::writeCtrl},
      {.offset = kScbUartCtrl, .name = "UART_CTRL", .reserved = ~kUartCtrlBits, .write = &ScbUart::writeChecked},
      {.offset = kScbUartTxCtrl, .name = "UART_TX_CTRL", .reserved = ~kUartTxCtrlBits},
      {.offset = kScbUartRxCtrl, .name = "UART_RX_CTRL", .reserved = ~kUartRxCtrlBits},
      {.offset = kScbUartRxStatus, .name = "UART_RX_STATUS", .access = Access::ReadOnly},
      {.offset = kScbTxCtrl, .name = "TX_CTRL", .reserved = ~kTxCtrlBits, .write = &ScbUart::writeChecked},
      {.offset = kScbTxFifoCtrl, .name = "TX_FIFO_CTRL", .reserved = ~kFifoCtrlBits,
       .write = &ScbUart::writeTxFifoCtrl},
      {.offset = kScbTxFifoStatus, .name = "TX_FIFO_STATUS", .access = Access::ReadOnly,
       .read = &ScbUart::txStatusRead, .peek = &ScbUart::txStatus},
      {.offset = kScbTxFifoWr, .name = "TX_FIFO_WR", .access = Access::WriteOnly, .write = &ScbUart::push},
      {.offset = kScbRxCtrl, .name = "RX_CTRL", .reserved = ~kRxCtrlBits, .write = &ScbUart::writeChecked},
      {.offset = kScbRxFifoCtrl, .name = "RX_FIFO_CTRL", .reserved = ~kFifoCtrlBits,
       .write = &ScbUart::writeRxFifoCtrl},
      {.offset = kScbRxFifoStatus, .name = "RX_FIFO_STATUS", .access = Access::ReadOnly,
       .read = &ScbUart::rxStatusRead, .peek = &ScbUart::rxStatus},
      {.offset = kScbRxMatch, .name = "RX_MATCH", .reserved = ~kRxMatchBits},
      {.offset = kScbRxFifoRd, .name = "RX_FIFO_RD", .access = Access::ReadOnly, .read = &ScbUart::pop,
       .peek = &ScbUart::head},
      {.offset = kScbRxFifoRdSilent, .name = "RX_FIFO_RD_SILENT", .access = Access::ReadOnly,
       .peek = &ScbUart::head},
      {.offset = kScbIntrCause, .name = "INTR_CAUSE", .access = Access::ReadOnly, .peek = &ScbUart::cause},
      {.offset = kScbIntrTx, .name = "INTR_TX", .read = &ScbUart::intrTxRead, .peek = &ScbUart::intrTx,
       .write = &ScbUart::clearTx},
      {.offset = kScbIntrTx + kScbIntrSetOffset, .name = "INTR_TX_SET", .read = &ScbUart::intrTxRead,
       .peek = &ScbUart::intrTx, .write = &ScbUart::setTx},
      {.offset = kScbIntrTx + kScbIntrMaskOffset, .name = "INTR_TX_MASK", .reserved = ~kScbIntrTxMask,
       .write = &ScbUart::maskTx},
      {.offset = kScbIntrTx + kScbIntrMaskedOffset, .name = "INTR_TX_MASKED", .access = Access::ReadOnly,
       .read = &ScbUart::intrTxMaskedRead, .peek = &ScbUart::intrTxMasked},
      {.offset = kScbIntrRx, .name = "INTR_RX", .read = &ScbUart::intrRxRead, .peek = &ScbUart::intrRx,
       .write = &ScbUart::clearRx},
      {.offset = kScbIntrRx + kScbIntrSetOffset, .name = "INTR_RX_SET", .read = &ScbUart::intrRxRead,
       .peek = &ScbUart::intrRx, .write = &ScbUart::setRx},
      {.offset = kScbIntrRx + kScbIntrMaskOffset, .name = "INTR_RX_MASK", .reserved = ~kScbIntrRxMask,
       .write = &ScbUart::maskRx},
      {.offset = kScbIntrRx + kScbIntrMaskedOffset, .name = "INTR_RX_MASKED", .access = Access::ReadOnly,
       .read = &ScbUart::intrRxMaskedRead, .peek = &ScbUart::intrRxMasked},
  };
  static_assert(validRegisterTable<ScbUart>(k));
  return k;
}

ScbUart::ScbUart(std::uint32_t index, FaultLatch* faults, const PeripheralClocks* clocks, Outside* outside,
                 std::uint32_t base)
    : RegisterBlock(base != 0 ? base : scbBase(index), index == 0 ? "SCB0" : "SCB1", table(), faults),
      index_(index),
      clocks_(clocks),
      outside_(outside) {}

// ---- The line ------------------------------------------------------------------------

Cycles ScbUart::frameCycles() const {
  // In 1/32 CPU cycles: a fractional divider's frame is its clocks' average
  // length, to the CPU cycle below.
  const std::uint64_t clock32 =
      clocks_ != nullptr ? clocks_->period32(index_ == 0 ? kClkSelScb0 : kClkSelScb1) : 0;
  const std::uint64_t bit32 = clock32 * scbBitClocks(stored(kScbCtrl));
  const std::uint32_t txCtrl = stored(kScbUartTxCtrl);
  const Cycles halfBits = scbFrameHalfBits(bitsOf(stored(kScbTxCtrl)), (txCtrl & kScbUartParityEnabled) != 0,
                                           txCtrl & kScbUartStopBitsMask);
  return halfBits * bit32 / (2 * PeripheralClocks::kFracSteps);
}

bool ScbUart::txOn() const {
  return (stored(kScbCtrl) & kScbCtrlEnabled) != 0 && (stored(kScbCtrl) & kScbCtrlModeMask) == kScbCtrlModeUart &&
         (stored(kScbTxCtrl) & kScbFifoSideEnabled) != 0 && frameCycles() != 0;
}

bool ScbUart::rxOn() const {
  return (stored(kScbCtrl) & kScbCtrlEnabled) != 0 && (stored(kScbCtrl) & kScbCtrlModeMask) == kScbCtrlModeUart &&
         (stored(kScbRxCtrl) & kScbFifoSideEnabled) != 0 && frameCycles() != 0;
}

void ScbUart::startNext(Cycles t) {
  if (state_.shifting || state_.tx.empty() || !txOn()) return;
  state_.shifter = state_.tx.front();
  state_.tx.pop_front();
  state_.tx_rd = (state_.tx_rd + 1) % kScbFifoDepth;
  state_.shifting = true;
  state_.shift_end = t + frameCycles();
}

// The FIFO level bits whose condition holds now.
std::uint32_t ScbUart::txLevels() const {
  const std::uint32_t used = static_cast<std::uint32_t>(state_.tx.size());
  std::uint32_t bits = 0;
  if (used < (stored(kScbTxFifoCtrl) & kScbFifoTriggerLevelMask)) bits |= kScbIntrTxTrigger;
  if (used < kScbFifoDepth) bits |= kScbIntrTxNotFull;
  if (used == 0) bits |= kScbIntrTxEmpty;
  return bits;
}

std::uint32_t ScbUart::rxLevels() const {
  const std::uint32_t used = static_cast<std::uint32_t>(state_.rx.size());
  std::uint32_t bits = 0;
  if (used > (stored(kScbRxFifoCtrl) & kScbFifoTriggerLevelMask)) bits |= kScbIntrRxTrigger;
  if (used > 0) bits |= kScbIntrRxNotEmpty;
  if (used == kScbFifoDepth) bits |= kScbIntrRxFull;
  return bits;
}

void ScbUart::levels() {
  state_.intr_tx |= txLevels();
  state_.intr_rx |= rxLevels();
}

void ScbUart::updateLine(Cycles t) {
  levels();
  const bool high = (state_.intr_tx & stored(kScbIntrTx + kScbIntrMaskOffset)) != 0 ||
                    (state_.intr_rx & stored(kScbIntrRx + kScbIntrMaskOffset)) != 0;
  if (high == state_.line) return;
  state_.line = high;
  if (outside_ != nullptr) outside_->uartLine(index_, high, t);
}

void ScbUart::advance(Cycles t) {
  for (;;) {
    const Cycles tx = state_.shifting ? state_.shift_end : kNever;
    const Cycles rx = state_.incoming.empty() ? kNever : state_.incoming.front().end;
    const Cycles next = std::min(tx, rx);
    if (next > t) break;
    if (tx == next) {
      state_.shifting = false;
      const std::uint32_t mask = (1u << bitsOf(stored(kScbTxCtrl))) - 1;
      if (outside_ != nullptr && outside_->uartPinsRouted(index_, true)) {
        outside_->uartByte(index_, static_cast<std::uint8_t>(state_.shifter & mask), next);
      }
      startNext(next);
      if (!state_.shifting) state_.intr_tx |= kScbIntrTxUartDone;
    } else {
      const std::uint8_t b = state_.incoming.front().byte;
      state_.incoming.pop_front();
      if (rxOn() && (outside_ == nullptr || outside_->uartPinsRouted(index_, false))) {
        if (state_.rx.size() >= kScbFifoDepth) {
          state_.intr_rx |= kScbIntrRxOverflow;
        } else {
          state_.rx.push_back(b);
          state_.rx_wr = (state_.rx_wr + 1) % kScbFifoDepth;
        }
      }
    }
    updateLine(next);
  }
  updateLine(t);
}

Cycles ScbUart::nextEvent() const {
  Cycles next = state_.shifting ? state_.shift_end : kNever;
  if (!state_.incoming.empty()) next = std::min(next, state_.incoming.front().end);
  return next;
}

void ScbUart::receive(Cycles t, const std::uint8_t* bytes, std::size_t n) {
  const Cycles frame = frameCycles();
  for (std::size_t i = 0; i < n; ++i) {
    // A sender at the block's own rate; with no clock the byte still takes
    // a frame of its line's last rate, and is lost on arrival.
    const Cycles start = std::max(t, state_.rx_line_free);
    state_.rx_line_free = start + (frame != 0 ? frame : 1);
    state_.incoming.push_back({state_.rx_line_free, bytes[i]});
  }
}

// ---- Registers ------------------------------------------------------------------------

void ScbUart::check(std::uint32_t address) {
  const std::uint32_t ctrl = stored(kScbCtrl);
  if ((ctrl & kScbCtrlEnabled) == 0) return;
  std::string why;
  if ((ctrl & kScbCtrlModeMask) != kScbCtrlModeUart) {
    why = "enabled in mode " + std::to_string((ctrl & kScbCtrlModeMask) >> kScbCtrlModeShift) +
          " (only UART, mode 2, is modelled)";
  } else if ((stored(kScbUartCtrl) & kScbUartCtrlModeMask) != kScbUartCtrlModeStandard) {
    why = "a UART in SmartCard or IrDA mode (only the standard mode is modelled)";
  } else if ((stored(kScbUartCtrl) & kScbUartCtrlLoopback) != 0) {
    why = "a UART in loopback (not modelled)";
  } else if ((stored(kScbTxCtrl) & kScbFifoSideEnabled) != 0 && frameCycles() == 0) {
    why = "a UART transmitter without a clock: CLK_SELECT0" + std::to_string(index_ == 0 ? kClkSelScb0 : kClkSelScb1) +
          " picks no enabled divider";
  }
  if (!why.empty()) faults()->set(FaultKind::Register, std::string(title()) + ": " + why, address);
}

void ScbUart::writeCtrl(RegisterWrite& w) {
  advance(w.t);
  const bool was = (w.stored & kScbCtrlEnabled) != 0;
  w.stored = w.merged;
  if (was && (w.merged & kScbCtrlEnabled) == 0) {
    // Disabled: the frame on the line is cut off.
    state_.shifting = false;
  }
  check(base() + kScbCtrl);
  startNext(w.t);
  sendAtStart(w.t);
  updateLine(w.t);
}

void ScbUart::sendAtStart(Cycles t) {
  if (state_.at_start.empty() || !rxOn()) return;
  const std::string bytes = std::move(state_.at_start);
  state_.at_start.clear();
  receive(t, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void ScbUart::writeChecked(RegisterWrite& w) {
  advance(w.t);
  w.stored = w.merged;
  check(base());
  startNext(w.t);
  sendAtStart(w.t);
  updateLine(w.t);
}

void ScbUart::writeTxFifoCtrl(RegisterWrite& w) {
  advance(w.t);
  w.stored = w.merged;
  if ((w.merged & kScbFifoClear) != 0) {
    state_.tx.clear();
    state_.tx_rd = state_.tx_wr = 0;
  }
  updateLine(w.t);
}

void ScbUart::writeRxFifoCtrl(RegisterWrite& w) {
  advance(w.t);
  w.stored = w.merged;
  if ((w.merged & kScbFifoClear) != 0) {
    state_.rx.clear();
    state_.rx_rd = state_.rx_wr = 0;
  }
  updateLine(w.t);
}

std::uint32_t ScbUart::txStatus(const RegisterRead&) const {
  return static_cast<std::uint32_t>(state_.tx.size()) | (state_.shifting ? kScbFifoSrValid : 0) |
         (state_.tx_rd << kScbFifoRdPtrShift) | (state_.tx_wr << kScbFifoWrPtrShift);
}

std::uint32_t ScbUart::rxStatus(const RegisterRead&) const {
  return static_cast<std::uint32_t>(state_.rx.size()) | (state_.rx_rd << kScbFifoRdPtrShift) |
         (state_.rx_wr << kScbFifoWrPtrShift);
}

std::uint32_t ScbUart::txStatusRead(const RegisterRead& r) {
  advance(r.t);
  *r.next_change = nextEvent();
  return txStatus(r);
}

std::uint32_t ScbUart::rxStatusRead(const RegisterRead& r) {
  advance(r.t);
  *r.next_change = nextEvent();
  return rxStatus(r);
}

void ScbUart::push(RegisterWrite& w) {
  advance(w.t);
  w.stored = w.value & kScbFifoDataMask;
  if (state_.tx.size() >= kScbFifoDepth) {
    state_.intr_tx |= kScbIntrTxOverflow;  // the byte is dropped
  } else {
    state_.tx.push_back(static_cast<std::uint16_t>(w.value & kScbFifoDataMask));
    state_.tx_wr = (state_.tx_wr + 1) % kScbFifoDepth;
    startNext(w.t);
  }
  updateLine(w.t);
}

std::uint32_t ScbUart::head(const RegisterRead&) const { return state_.rx.empty() ? 0 : state_.rx.front(); }

std::uint32_t ScbUart::pop(const RegisterRead& r) {
  advance(r.t);
  *r.next_change = nextEvent();
  if (state_.rx.empty()) {
    state_.intr_rx |= kScbIntrRxUnderflow;
    updateLine(r.t);
    return 0;
  }
  const std::uint32_t v = state_.rx.front();
  state_.rx.pop_front();
  state_.rx_rd = (state_.rx_rd + 1) % kScbFifoDepth;
  updateLine(r.t);
  return v;
}

std::uint32_t ScbUart::cause(const RegisterRead& r) const {
  return (intrTxMasked(r) != 0 ? kScbIntrCauseTx : 0) | (intrRxMasked(r) != 0 ? kScbIntrCauseRx : 0);
}

std::uint32_t ScbUart::intrTx(const RegisterRead&) const { return state_.intr_tx | txLevels(); }
std::uint32_t ScbUart::intrRx(const RegisterRead&) const { return state_.intr_rx | rxLevels(); }
std::uint32_t ScbUart::intrTxMasked(const RegisterRead& r) const {
  return intrTx(r) & stored(kScbIntrTx + kScbIntrMaskOffset);
}
std::uint32_t ScbUart::intrRxMasked(const RegisterRead& r) const {
  return intrRx(r) & stored(kScbIntrRx + kScbIntrMaskOffset);
}

std::uint32_t ScbUart::intrTxRead(const RegisterRead& r) {
  advance(r.t);
  *r.next_change = nextEvent();
  return state_.intr_tx;
}
std::uint32_t ScbUart::intrRxRead(const RegisterRead& r) {
  advance(r.t);
  *r.next_change = nextEvent();
  return state_.intr_rx;
}
std::uint32_t ScbUart::intrTxMaskedRead(const RegisterRead& r) { return intrTxRead(r) & stored(kScbIntrTx + kScbIntrMaskOffset); }
std::uint32_t ScbUart::intrRxMaskedRead(const RegisterRead& r) { return intrRxRead(r) & stored(kScbIntrRx + kScbIntrMaskOffset); }

void ScbUart::clearTx(RegisterWrite& w) {
  advance(w.t);
  state_.intr_tx &= ~(w.value & w.lane_mask);
  updateLine(w.t);  // a level that still holds comes straight back
}
void ScbUart::setTx(RegisterWrite& w) {
  advance(w.t);
  state_.intr_tx |= w.value & w.lane_mask & kScbIntrTxMask;
  updateLine(w.t);
}
void ScbUart::maskTx(RegisterWrite& w) {
  advance(w.t);
  w.stored = w.merged;
  updateLine(w.t);
}
void ScbUart::clearRx(RegisterWrite& w) {
  advance(w.t);
  state_.intr_rx &= ~(w.value & w.lane_mask);
  updateLine(w.t);
}
void ScbUart::setRx(RegisterWrite& w) {
  advance(w.t);
  state_.intr_rx |= w.value & w.lane_mask & kScbIntrRxMask;
  updateLine(w.t);
}
void ScbUart::maskRx(RegisterWrite& w) {
  advance(w.t);
  w.stored = w.merged;
  updateLine(w.t);
}

}  // namespace sim::emu
