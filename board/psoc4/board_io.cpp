// Board services beyond the panel link, at register level: the serial
// console on SCB1, the timer tick on TCPWM counter 0, the two buttons on
// port 1. Each start function sets up its own block, its clock and its own
// pins only (read-modify-write of the shared port registers), so an image
// that calls none of them keeps the pin set-up of its start-up code alone.
#include <stdarg.h>
#include <stdint.h>

#include "board/board.h"
#include "board/format.h"
#include "hw/psoc4/clocks.h"
#include "hw/psoc4/gpio_input.h"
#include "hw/psoc4/interrupts.h"
#include "hw/psoc4/pins.h"
#include "hw/psoc4/peripheral_clocks.h"
#include "hw/psoc4/registers.h"
#include "hw/psoc4/scb.h"
#include "hw/psoc4/tcpwm.h"
#include "mmio.h"
#include "vectors.h"

namespace {

using namespace psoc4;

// One pin's field in a port register of `bits` bits a pin.
void setPinField(uint32_t address, uint32_t pin, uint32_t bits, uint32_t value) {
  const uint32_t shift = bits * pin;
  const uint32_t mask = ((1u << bits) - 1) << shift;
  reg(address) = (reg(address) & ~mask) | (value << shift);
}

void routePin(PinId p, uint32_t hsiom, uint32_t drive) {
  setPinField(hsiomPortSel(p.port), p.pin, kHsiomBitsPerPin, hsiom);
  setPinField(gpioPort(p.port) + kGpioPc, p.pin, kGpioPcBitsPerPin, drive);
}

// The Cortex-M0's NVIC: set-enable and clear-pending words, one bit a line,
// a 1 acts and a 0 does nothing (ARMv6-M reference manual, CMSIS core
// header); IRQ n is exception 16 + n.
constexpr uint32_t kNvicIser = 0xE000'E100;
constexpr uint32_t kNvicIcpr = 0xE000'E280;
constexpr uint32_t kFirstIrqException = 16;

void enableIrq(uint32_t irq) {
  reg(kNvicIcpr) = 1u << irq;  // a stale pending state from before is not a new event
  reg(kNvicIser) = 1u << irq;
}

// ---- Serial console ------------------------------------------------------------
// 48 MHz / (25 + 1) / (15 + 1) = 115,385 baud: 16 SCB clocks a bit, the
// oversampling the receiver's majority vote expects, and a divider of 26
// that leaves the rate 0.16 % fast (a UART tolerates a few percent).
constexpr uint32_t kUartScb = kScb1Base;
constexpr uint32_t kUartDivider = clkDivider(kClkBankA, 0);
constexpr uint32_t kUartDividerValue = 25;
constexpr uint32_t kUartOvs = 15;
constexpr uint32_t kUartDataWidth = 8 - 1;
static_assert(kSystemClockHz / (kUartDividerValue + 1) / scbBitClocks(kUartOvs) == 115'384);

uint32_t uart(uint32_t offset) { return kUartScb + offset; }

void putUart(char c, void*) {
  while ((reg(uart(kScbTxFifoStatus)) & kScbFifoUsedMask) >= kScbFifoDepth) {
  }
  reg(uart(kScbTxFifoWr)) = static_cast<uint8_t>(c);
}

// Receiving. The RX FIFO holds 8 bytes, 0.7 ms of the line at 115,200
// baud: a program that sleeps to its next 10 ms tick or draws for longer
// would lose the rest of a line pasted into a terminal. The receive
// interrupt (INTR_RX NOT_EMPTY) moves each byte into a ring of 64 as it
// arrives and wakes a WFI; board_uart_read takes from the ring. A byte
// past a full ring is dropped.
constexpr uint32_t kRxRingSize = 64;  // a power of two: the indices wrap with it
volatile uint8_t rxRing[kRxRingSize];
volatile uint32_t rxHead;  // written by the handler (or with it held off)
volatile uint32_t rxTail;  // written by board_uart_read

void drainRxFifo() {
  while ((reg(uart(kScbRxFifoStatus)) & kScbFifoUsedMask) != 0) {
    const uint8_t b = static_cast<uint8_t>(reg(uart(kScbRxFifoRd)));
    if (rxHead - rxTail < kRxRingSize) {
      rxRing[rxHead % kRxRingSize] = b;
      rxHead = rxHead + 1;
    }
  }
}

void uartRxHandler() {
  // Cleared before the FIFO is emptied: a byte that lands after the last
  // read sets it again, so none waits for the byte after it.
  reg(uart(kScbIntrRx)) = kScbIntrRxNotEmpty;
  drainRxFifo();
}

// ---- Tick ------------------------------------------------------------------------
// The counter's clock: 48 MHz / 48 = 1 MHz, so the period register holds
// microseconds minus one.
constexpr uint32_t kTickCounter = 0;
constexpr uint32_t kTickDivider = clkDivider(kClkBankA, 1);
constexpr uint32_t kTickClockHz = 1'000'000;
constexpr uint32_t kTickDividerValue = kSystemClockHz / kTickClockHz - 1;
static_assert((kTickDividerValue + 1) * kTickClockHz == kSystemClockHz);

uint32_t tickCnt(uint32_t offset) { return tcpwmCounter(kTickCounter) + offset; }

volatile uint32_t tickCount;

void tickHandler() {
  reg(tickCnt(kCntIntr)) = kCntIntrTc;  // write 1 to clear, before the count: a late tick is not lost
  tickCount = tickCount + 1;
}

// ---- Buttons ------------------------------------------------------------------------
constexpr PinId kButtons[BOARD_BUTTON_COUNT] = {kPinButtonA, kPinButtonB};
constexpr uint32_t kButtonPort = 1;
static_assert(kButtons[0].port == kButtonPort && kButtons[1].port == kButtonPort,
              "both buttons share the port's one interrupt line");

volatile uint32_t buttonPresses;  // one bit a pin of the port: a falling edge seen

void buttonHandler() {
  const uint32_t intstat = gpioPort(kButtonPort) + kGpioIntstat;
  const uint32_t pending = reg(intstat) & kGpioDrMask;
  reg(intstat) = pending;  // write 1 to clear
  buttonPresses = buttonPresses | pending;
}

}  // namespace

extern "C" {

void board_uart_start(void) {
  reg(kUartDivider) = kUartDividerValue | kClkDividerEnable;
  reg(clkSelect(kClkSelScb1)) = clkSelectValue(kClkBankA, 0);
  // The block is set up disabled and enabled last, which resets its state.
  reg(uart(kScbCtrl)) = kScbCtrlModeUart | kUartOvs;
  reg(uart(kScbUartCtrl)) = kScbUartCtrlModeStandard;
  reg(uart(kScbUartTxCtrl)) = kScbUartOneStopBit;
  reg(uart(kScbUartRxCtrl)) = kScbUartOneStopBit;
  reg(uart(kScbTxCtrl)) = kUartDataWidth | kScbFifoSideEnabled;
  reg(uart(kScbRxCtrl)) = kUartDataWidth | kScbFifoSideEnabled;
  reg(uart(kScbTxFifoCtrl)) = 0;
  reg(uart(kScbRxFifoCtrl)) = 0;
  reg(uart(kScbCtrl)) = kScbCtrlModeUart | kUartOvs | kScbCtrlEnabled;
  // TX idles high, driven by the block; RX a plain digital input.
  routePin(kPinScb1UartTx, kHsiomScbUart, kDriveStrong);
  routePin(kPinScb1UartRx, kHsiomScbUart, kDriveHighZ);
  // The receive interrupt; it runs once the program enables interrupts
  // (board_tick_start, board_buttons_start).
  reg(uart(kScbIntrRx)) = kScbIntrRxMask;
  reg(uart(kScbIntrRx + kScbIntrMaskOffset)) = kScbIntrRxNotEmpty;
  board_set_vector(kFirstIrqException + kIrqScb1, uartRxHandler);
  enableIrq(kIrqScb1);
}

void board_uart_write(const char* data, uint32 length) {
  for (uint32 i = 0; i < length; ++i) putUart(data[i], nullptr);
}

void board_uart_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  board_vformat(putUart, nullptr, format, args);
  va_end(args);
}

int board_uart_read(void) {
  if (rxTail == rxHead) {
    // With interrupts off the handler never runs: the FIFO is emptied
    // here, with the handler held off; PRIMASK is put back as it was.
    uint32_t primask;
    __asm volatile("mrs %0, primask\n\tcpsid i" : "=l"(primask)::"memory");
    drainRxFifo();
    if ((primask & 1u) == 0) __asm volatile("cpsie i" ::: "memory");
    if (rxTail == rxHead) return -1;
  }
  const uint8_t b = rxRing[rxTail % kRxRingSize];
  rxTail = rxTail + 1;
  return b;
}

void board_tick_start(uint32 hz) {
  if (hz < 16) hz = 16;  // the longest 16-bit period at 1 MHz
  if (hz > kTickClockHz) hz = kTickClockHz;
  reg(kTickDivider) = kTickDividerValue | kClkDividerEnable;
  reg(clkSelect(clkSelTcpwm(kTickCounter))) = clkSelectValue(kClkBankA, 1);
  // Timer mode, counting up from 0 to PERIOD: a terminal count every
  // PERIOD + 1 clocks, after which the counter starts again at 0.
  reg(tickCnt(kCntCtrl)) = (kCntModeTimer << kCntCtrlModeShift) | (kCntUpDownUp << kCntCtrlUpDownShift);
  reg(tickCnt(kCntPeriod)) = kTickClockHz / hz - 1;
  reg(tickCnt(kCntCounter)) = 0;
  reg(tickCnt(kCntIntr)) = kCntIntrMaskAll;
  reg(tickCnt(kCntIntrMask)) = kCntIntrTc;
  board_set_vector(kFirstIrqException + irqTcpwm(kTickCounter), tickHandler);
  enableIrq(irqTcpwm(kTickCounter));
  reg(kTcpwmBase + kTcpwmCtrl) = reg(kTcpwmBase + kTcpwmCtrl) | (1u << kTickCounter);
  reg(kTcpwmBase + kTcpwmCmd) = tcpwmCmdStart(kTickCounter);
  __asm volatile("cpsie i" ::: "memory");
}

uint32 board_ticks(void) { return tickCount; }

void board_wait_for_interrupt(void) { __asm volatile("wfi" ::: "memory"); }

void board_buttons_start(void) {
  const uint32_t port = gpioPort(kButtonPort);
  for (const PinId& b : kButtons) {
    // Resistive pull-up: DR high through the resistor, the button pulls the pad to ground.
    reg(port + kGpioDr) = reg(port + kGpioDr) | (1u << b.pin);
    routePin(b, kHsiomGpio, kDrivePullUp);
    setPinField(port + kGpioIntcfg, b.pin, kGpioIntcfgBitsPerPin, kGpioIntFalling);
  }
  reg(port + kGpioIntstat) = kGpioIntstatPendingMask;
  board_set_vector(kFirstIrqException + irqGpioPort(kButtonPort), buttonHandler);
  enableIrq(irqGpioPort(kButtonPort));
  __asm volatile("cpsie i" ::: "memory");
}

uint8 board_button_down(uint8 button) {
  if (button >= BOARD_BUTTON_COUNT) return 0;
  return (reg(gpioPort(kButtonPort) + kGpioPs) & (1u << kButtons[button].pin)) == 0 ? 1 : 0;
}

uint8 board_button_pressed(uint8 button) {
  if (button >= BOARD_BUTTON_COUNT) return 0;
  const uint32_t bit = 1u << kButtons[button].pin;
  // Taken with the handler held off, so a press that lands between the
  // read and the write is not lost; PRIMASK is put back as it was.
  uint32_t primask;
  __asm volatile("mrs %0, primask\n\tcpsid i" : "=l"(primask)::"memory");
  const uint32_t presses = buttonPresses;
  buttonPresses = presses & ~bit;
  if ((primask & 1u) == 0) __asm volatile("cpsie i" ::: "memory");
  return (presses & bit) != 0 ? 1 : 0;
}

}  // extern "C"
