// Register map of the PSoC 4 board: every peripheral address and bit the
// firmware's board layer touches. The board emulator places its peripheral
// models from this same header, so the two can never disagree.
//
// Plain constexpr values, usable from freestanding firmware and host code.
#ifndef HW_PSOC4_REGISTERS_H
#define HW_PSOC4_REGISTERS_H

#include <stdint.h>

namespace psoc4 {

// ---- CPU subsystem ---------------------------------------------------------
inline constexpr uint32_t kCpussBase = 0x4000'0000;
inline constexpr uint32_t kCpussConfig = kCpussBase + 0x00;
inline constexpr uint32_t kCpussConfigVecsInRam = 1u << 0;

// ---- System resources: clock selection --------------------------------------
// Bit 18 adds the flash wait state; it must be set before the system clock
// goes above 24 MHz.
inline constexpr uint32_t kSrssBase = 0x400B'0000;
inline constexpr uint32_t kClkSelect = kSrssBase + 0x100;
inline constexpr uint32_t kClkSelectFlashWaitState = 1u << 18;

// Clock set-up of a start-up that brings the clock to 48 MHz itself (the
// GPIO-link images: a bootloadable application cannot rely on the clock the
// bootloader left). PSoC 4100/4200 registers (registers TRM: CPUSS, SRSS and
// the supervisory flash's trim rows); not yet checked against a device.
//
// CPUSS_FLASH_CTL.FLASH_WS [1:0]: flash wait states; 0 up to 16 MHz, 1 up to
// 32 MHz, 2 up to 48 MHz. Set before the clock rises, lowered after it falls.
inline constexpr uint32_t kCpussFlashCtl = kCpussBase + 0x30;
inline constexpr uint32_t kFlashWsMask = 0x3;
inline constexpr uint32_t kFlashWsFor48MHz = 2;
// CLK_SELECT.DIRECT_SEL [2:0]: HFCLK source, 0 = IMO; SYSCLK_DIV [21:19]:
// SYSCLK = HFCLK / 2^n, 0 = undivided.
inline constexpr uint32_t kClkSelectDirectSelMask = 0x7u << 0;
inline constexpr uint32_t kClkSelectSysclkDivMask = 0x7u << 19;
// CLK_IMO_TRIM1.OFFSET [7:0]: the IMO's fine trim for the selected frequency.
// CLK_IMO_TRIM2.FREQ [5:0]: the IMO's frequency code (3 to 48 MHz in 1 MHz
// steps; the code table skips a few values, 48 MHz is 0x35).
inline constexpr uint32_t kClkImoTrim1 = 0x400B'FF18;
inline constexpr uint32_t kClkImoTrim2 = 0x400B'FF1C;
inline constexpr uint32_t kImoTrim1OffsetMask = 0xFF;
inline constexpr uint32_t kImoTrim2FreqMask = 0x3F;
inline constexpr uint32_t kImoFreqCode48MHz = 0x35;
inline constexpr uint32_t kImoMinMHz = 3;
inline constexpr uint32_t kImoMaxMHz = 48;
// PWR_BG_TRIM4.ABS_TRIM [5:0] and PWR_BG_TRIM5.TMPCO_TRIM [5:0]: the
// reference's trims for the IMO frequency range in use.
inline constexpr uint32_t kPwrBgTrim4 = 0x400B'FF30;
inline constexpr uint32_t kPwrBgTrim5 = 0x400B'FF34;
inline constexpr uint32_t kBgTrimMask = 0x3F;
// The IMO takes 5 us to settle after a trim or frequency change.
inline constexpr uint32_t kImoSettleNs = 5000;

// ---- High-speed I/O matrix: who drives each pin ---------------------------
// One PORT_SEL register a port, 0x100 apart like the GPIO ports' blocks.
inline constexpr uint32_t kHsiomBase = 0x4001'0000;
inline constexpr uint32_t kHsiomPortStride = 0x100;
constexpr uint32_t hsiomPortSel(uint32_t port) { return kHsiomBase + kHsiomPortStride * port; }
inline constexpr uint32_t kHsiomBitsPerPin = 4;
inline constexpr uint32_t kHsiomPinMask = (1u << kHsiomBitsPerPin) - 1;
inline constexpr uint32_t kHsiomGpio = 0x0;  // pin follows DR (firmware)
inline constexpr uint32_t kHsiomDsi = 0x1;   // pin driven by the programmable digital logic

// ---- GPIO ---------------------------------------------------------------------
// No set/clear registers on this family: a pin write is a read-modify-write of DR.
inline constexpr uint32_t kGpioBase = 0x4004'0000;
inline constexpr uint32_t kGpioPortStride = 0x100;
inline constexpr uint32_t kGpioPortCount = 5;
inline constexpr uint32_t kGpioPinsPerPort = 8;
inline constexpr uint32_t kGpioDr = 0x00;  // output data, one bit per pin
inline constexpr uint32_t kGpioPs = 0x04;  // pin state (read)
inline constexpr uint32_t kGpioPc = 0x08;  // drive mode, 3 bits per pin
constexpr uint32_t gpioPort(uint32_t port) { return kGpioBase + kGpioPortStride * port; }
inline constexpr uint32_t kGpioDrMask = (1u << kGpioPinsPerPort) - 1;
inline constexpr uint32_t kGpioPcBitsPerPin = 3;
inline constexpr uint32_t kGpioPcPinMask = (1u << kGpioPcBitsPerPin) - 1;
inline constexpr uint32_t kGpioPcMask = (1u << (kGpioPcBitsPerPin * kGpioPinsPerPort)) - 1;
inline constexpr uint32_t kDriveAnalogHighZ = 0;  // reset state: input buffer off, not driven
inline constexpr uint32_t kDriveHighZ = 1;        // digital input, high impedance
inline constexpr uint32_t kDrivePullUp = 2;       // strong low, resistive high
inline constexpr uint32_t kDriveStrong = 6;

// ---- SysTick (ARMv6-M) ----------------------------------------------------
inline constexpr uint32_t kSysTickBase = 0xE000'E010;
inline constexpr uint32_t kSysTickCsr = kSysTickBase + 0x0;
inline constexpr uint32_t kSysTickRvr = kSysTickBase + 0x4;
inline constexpr uint32_t kSysTickCvr = kSysTickBase + 0x8;
inline constexpr uint32_t kSysTickCsrEnable = 1u << 0;
inline constexpr uint32_t kSysTickCsrTickInt = 1u << 1;
inline constexpr uint32_t kSysTickCsrClkSource = 1u << 2;  // 1: system clock
inline constexpr uint32_t kSysTickCsrCountFlag = 1u << 16;
inline constexpr uint32_t kSysTickCounterBits = 24;
inline constexpr uint32_t kSysTickMaxReload = (1u << kSysTickCounterBits) - 1;  // 0x00FF'FFFF

// ---- SPI master (UDB block) ------------------------------------------------
// The master lives in the programmable digital logic, so its registers sit
// where the design placed it; this board places it at the start of the
// 0x400F_0000 block. An 8-bit shifter behind a 4-byte transmit FIFO, mode 0,
// MSB first, clocked from the system clock (clocks.h gives the bit time).
// Its own select output is low while it shifts.
inline constexpr uint32_t kSpimBase = 0x400F'0000;
inline constexpr uint32_t kSpimTxData = kSpimBase + 0x00;    // write: queue a byte
inline constexpr uint32_t kSpimTxStatus = kSpimBase + 0x04;  // read: status below
inline constexpr uint32_t kSpimControl = kSpimBase + 0x08;   // bit 0: enable
inline constexpr uint32_t kSpimClockDiv = kSpimBase + 0x0C;  // clock = system clock / (value + 1)
// The transmit-side interrupt: the master's interrupt line is high while
// any TX_STATUS bit set in TX_INT_MASK is set (the sticky DONE until
// TX_STATUS is read, the FIFO levels while they hold). Resets to 0: no
// interrupt. Its IRQ line is in interrupts.h.
inline constexpr uint32_t kSpimTxIntMask = kSpimBase + 0x10;
inline constexpr uint32_t kSpimClockDivMask = 0xFF;          // an 8-bit divider
inline constexpr uint32_t kSpimFifoDepth = 4;
inline constexpr uint32_t kSpimControlEnable = 1u << 0;
inline constexpr uint32_t kSpimStatusDone = 1u << 0;          // sticky: all sent; cleared on read
inline constexpr uint32_t kSpimStatusFifoEmpty = 1u << 1;
inline constexpr uint32_t kSpimStatusFifoNotFull = 1u << 2;
inline constexpr uint32_t kSpimStatusByteComplete = 1u << 3;  // sticky; cleared on read
inline constexpr uint32_t kSpimStatusIdle = 1u << 4;          // FIFO empty and shifter idle

}  // namespace psoc4

#endif  // HW_PSOC4_REGISTERS_H
