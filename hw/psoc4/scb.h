// The serial communication blocks SCB0 and SCB1 in UART mode (PSoC
// 4100/4200). Offsets are the same for both blocks.
//
// Sources: the part's register map and its SVD description (which has SCB0
// configured as a UART) for every offset and field, with an open-source
// register library agreeing unless noted.
#ifndef HW_PSOC4_SCB_H
#define HW_PSOC4_SCB_H

#include <stdint.h>

#include "hw/psoc4/pins.h"

namespace psoc4 {

inline constexpr uint32_t kScb0Base = 0x4006'0000;  // register map, SVD
inline constexpr uint32_t kScb1Base = 0x4007'0000;  // register map, SVD
inline constexpr uint32_t kScbCount = 2;
constexpr uint32_t scbBase(uint32_t n) { return n == 0 ? kScb0Base : kScb1Base; }

// ---- CTRL -------------------------------------------------------------------
inline constexpr uint32_t kScbCtrl = 0x000;
// OVS [3:0]: "OVS + 1 IP clock cycles constitute a single serial interface
// clock/bit cycle" (SVD text): baud = f_SCB / (OVS + 1), OVS up to 15.
inline constexpr uint32_t kScbCtrlOvsMask = 0xF;
inline constexpr uint32_t kScbCtrlEcAmMode = 1u << 8;
inline constexpr uint32_t kScbCtrlEcOpMode = 1u << 9;  // must be 0 for UART
inline constexpr uint32_t kScbCtrlEzMode = 1u << 10;
inline constexpr uint32_t kScbCtrlAddrAccept = 1u << 16;
inline constexpr uint32_t kScbCtrlBlock = 1u << 17;
inline constexpr uint32_t kScbCtrlModeShift = 24;  // MODE [25:24]: 0 I2C, 1 SPI, 2 UART
inline constexpr uint32_t kScbCtrlModeMask = 0x3u << kScbCtrlModeShift;
inline constexpr uint32_t kScbCtrlModeUart = 2u << kScbCtrlModeShift;
inline constexpr uint32_t kScbCtrlEnabled = 1u << 31;
// CTRL bit 11 (BYTE_MODE) is the BLE sister family's; absent here.

// ---- UART registers -----------------------------------------------------------
inline constexpr uint32_t kScbUartCtrl = 0x040;
inline constexpr uint32_t kScbUartCtrlLoopback = 1u << 16;
inline constexpr uint32_t kScbUartCtrlModeShift = 24;  // 0 standard, 1 SmartCard, 2 IrDA
inline constexpr uint32_t kScbUartCtrlModeMask = 0x3u << kScbUartCtrlModeShift;
inline constexpr uint32_t kScbUartCtrlModeStandard = 0;

// UART_TX_CTRL: STOP_BITS [2:0] is the stop period in half bits minus one
// (1 = one stop bit, 3 = two), PARITY 4 (0 even, 1 odd), PARITY_ENABLED 5.
inline constexpr uint32_t kScbUartTxCtrl = 0x044;
inline constexpr uint32_t kScbUartRxCtrl = 0x048;  // same stop/parity fields, and below
inline constexpr uint32_t kScbUartStopBitsMask = 0x7;
inline constexpr uint32_t kScbUartOneStopBit = 1;  // 2 half bits
inline constexpr uint32_t kScbUartParity = 1u << 4;
inline constexpr uint32_t kScbUartParityEnabled = 1u << 5;
inline constexpr uint32_t kScbUartTxRetryOnNack = 1u << 8;
inline constexpr uint32_t kScbUartRxPolarity = 1u << 6;
inline constexpr uint32_t kScbUartRxDropOnParityError = 1u << 8;
inline constexpr uint32_t kScbUartRxDropOnFrameError = 1u << 9;
inline constexpr uint32_t kScbUartRxMpMode = 1u << 10;
inline constexpr uint32_t kScbUartRxLinMode = 1u << 12;
inline constexpr uint32_t kScbUartRxSkipStart = 1u << 13;
inline constexpr uint32_t kScbUartRxBreakWidthShift = 16;  // BREAK_WIDTH [19:16]
inline constexpr uint32_t kScbUartRxStatus = 0x04C;        // BR_COUNTER [11:0], read-only
// UART_FLOW_CTRL (+0x050) is listed by a library shared by all families but
// not by this part's register map: not a register here.

// ---- Transmit and receive FIFOs -----------------------------------------------
// 8 entries each, 16 bits wide, outside EZ mode (SVD "0 to 8", library).
inline constexpr uint32_t kScbFifoDepth = 8;
inline constexpr uint32_t kScbTxCtrl = 0x200;
inline constexpr uint32_t kScbRxCtrl = 0x300;
// TX_CTRL / RX_CTRL: DATA_WIDTH [3:0] is bits per frame minus one,
// MSB_FIRST 8, ENABLED 31; RX_CTRL also MEDIAN 9.
inline constexpr uint32_t kScbDataWidthMask = 0xF;
inline constexpr uint32_t kScbMsbFirst = 1u << 8;
inline constexpr uint32_t kScbRxMedian = 1u << 9;
inline constexpr uint32_t kScbFifoSideEnabled = 1u << 31;

inline constexpr uint32_t kScbTxFifoCtrl = 0x204;
inline constexpr uint32_t kScbRxFifoCtrl = 0x304;
// TRIGGER_LEVEL [2:0] (another family's manual shows [7:0]; this part's
// map has 3 bits for an 8-entry FIFO), CLEAR 16, FREEZE 17.
inline constexpr uint32_t kScbFifoTriggerLevelMask = 0x7;
inline constexpr uint32_t kScbFifoClear = 1u << 16;
inline constexpr uint32_t kScbFifoFreeze = 1u << 17;

inline constexpr uint32_t kScbTxFifoStatus = 0x208;
inline constexpr uint32_t kScbRxFifoStatus = 0x308;
// USED [3:0] (0..8), SR_VALID 15, RD_PTR [18:16], WR_PTR [26:24]; read-only.
inline constexpr uint32_t kScbFifoUsedMask = 0xF;
inline constexpr uint32_t kScbFifoSrValid = 1u << 15;
inline constexpr uint32_t kScbFifoRdPtrShift = 16;
inline constexpr uint32_t kScbFifoWrPtrShift = 24;
inline constexpr uint32_t kScbFifoPtrMask = 0x7;

inline constexpr uint32_t kScbTxFifoWr = 0x240;        // write: push DATA [15:0]
inline constexpr uint32_t kScbRxMatch = 0x310;
inline constexpr uint32_t kScbRxFifoRd = 0x340;        // read: pop
inline constexpr uint32_t kScbRxFifoRdSilent = 0x344;  // read: the head, not popped
inline constexpr uint32_t kScbFifoDataMask = 0xFFFF;

// ---- Interrupts -----------------------------------------------------------------
inline constexpr uint32_t kScbIntrCause = 0xE00;  // M 0, S 1, TX 2, RX 3, I2C_EC 4, SPI_EC 5
inline constexpr uint32_t kScbIntrCauseTx = 1u << 2;
inline constexpr uint32_t kScbIntrCauseRx = 1u << 3;
// Each source group: the request (+0, write 1 to clear), _SET (+4, write 1
// to set), _MASK (+8), _MASKED (+C, request AND mask, read-only). That the
// request bits clear on a 1 is seen only in use (an OS's UART driver writes
// back the bits it read); no text states it: unverified.
inline constexpr uint32_t kScbIntrTx = 0xF80;
inline constexpr uint32_t kScbIntrRx = 0xFC0;
inline constexpr uint32_t kScbIntrSetOffset = 0x4;
inline constexpr uint32_t kScbIntrMaskOffset = 0x8;
inline constexpr uint32_t kScbIntrMaskedOffset = 0xC;
// INTR_TX: TRIGGER 0 (fewer entries than TRIGGER_LEVEL), NOT_FULL 1, EMPTY
// 4, OVERFLOW 5 (a write to a full FIFO), UNDERFLOW 6, BLOCKED 7 (register
// map only), UART_NACK 8, UART_DONE 9 (all data sent), UART_ARB_LOST 10.
inline constexpr uint32_t kScbIntrTxTrigger = 1u << 0;
inline constexpr uint32_t kScbIntrTxNotFull = 1u << 1;
inline constexpr uint32_t kScbIntrTxEmpty = 1u << 4;
inline constexpr uint32_t kScbIntrTxOverflow = 1u << 5;
inline constexpr uint32_t kScbIntrTxUnderflow = 1u << 6;
inline constexpr uint32_t kScbIntrTxBlocked = 1u << 7;
inline constexpr uint32_t kScbIntrTxUartNack = 1u << 8;
inline constexpr uint32_t kScbIntrTxUartDone = 1u << 9;
inline constexpr uint32_t kScbIntrTxUartArbLost = 1u << 10;
inline constexpr uint32_t kScbIntrTxMask = 0x7F3;
// INTR_RX: TRIGGER 0 (more entries than TRIGGER_LEVEL), NOT_EMPTY 2, FULL 3,
// OVERFLOW 5 (a frame into a full FIFO), UNDERFLOW 6 (a read of an empty
// one), FRAME_ERROR 8, PARITY_ERROR 9, BAUD_DETECT 10, BREAK_DETECT 11.
inline constexpr uint32_t kScbIntrRxTrigger = 1u << 0;
inline constexpr uint32_t kScbIntrRxNotEmpty = 1u << 2;
inline constexpr uint32_t kScbIntrRxFull = 1u << 3;
inline constexpr uint32_t kScbIntrRxOverflow = 1u << 5;
inline constexpr uint32_t kScbIntrRxUnderflow = 1u << 6;
inline constexpr uint32_t kScbIntrRxFrameError = 1u << 8;
inline constexpr uint32_t kScbIntrRxParityError = 1u << 9;
inline constexpr uint32_t kScbIntrRxBaudDetect = 1u << 10;
inline constexpr uint32_t kScbIntrRxBreakDetect = 1u << 11;
inline constexpr uint32_t kScbIntrRxMask = 0xF6D;

// ---- Pins (HSIOM select 9, ACT_1, is the SCB's UART function) ------------------
// SCB0: P4.0 RX, P4.1 TX (one source). SCB1: P0.4 RX / P0.5 TX (two sources
// agree), or P3.0 RX / P3.1 TX (one source; those are D/C and RES on this
// board).
inline constexpr uint32_t kHsiomScbUart = 9;
inline constexpr PinId kPinScb0UartRx{4, 0};
inline constexpr PinId kPinScb0UartTx{4, 1};
inline constexpr PinId kPinScb1UartRx{0, 4};
inline constexpr PinId kPinScb1UartTx{0, 5};
inline constexpr PinId kPinScb1UartRxAlt{3, 0};
inline constexpr PinId kPinScb1UartTxAlt{3, 1};

// Bit time in SCB clocks and the clocks of one frame: start bit, data bits,
// optional parity, stop period (half bits).
constexpr uint32_t scbBitClocks(uint32_t ovs) { return (ovs & kScbCtrlOvsMask) + 1; }
constexpr uint32_t scbFrameHalfBits(uint32_t dataBits, bool parity, uint32_t stopBitsField) {
  return 2 * (1 + dataBits + (parity ? 1 : 0)) + (stopBitsField & kScbUartStopBitsMask) + 1;
}
static_assert(scbFrameHalfBits(8, false, kScbUartOneStopBit) == 20, "8N1 is ten bits");

}  // namespace psoc4

#endif  // HW_PSOC4_SCB_H
