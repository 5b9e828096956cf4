// Register map of the PSoC 4 board: every address and bit the firmware's
// board layer touches, in one place. The board emulator includes this same
// header to place its peripheral models, so the two can never disagree.
//
// Plain constexpr values, usable from freestanding firmware and host code.
#ifndef BOARD_PSOC4_PSOC4_REGS_H
#define BOARD_PSOC4_PSOC4_REGS_H

#include <stdint.h>

namespace psoc4 {

// ---- Memory ---------------------------------------------------------------
inline constexpr uint32_t kFlashBase = 0x0000'0000;
inline constexpr uint32_t kFlashSize = 32 * 1024;
inline constexpr uint32_t kFlashRowSize = 128;
inline constexpr uint32_t kSramBase = 0x2000'0000;
inline constexpr uint32_t kSramSize = 4 * 1024;

// The resident bootloader owns rows 0 to 29 (3840 bytes); the application
// runs from the next row up to the 64-byte metadata block in the last row.
inline constexpr uint32_t kBootloaderSize = 3840;
inline constexpr uint32_t kBootloaderLastRow = kBootloaderSize / kFlashRowSize - 1;  // 29
inline constexpr uint32_t kAppStart = kFlashBase + kBootloaderSize;                  // 0x0F00
inline constexpr uint32_t kMetadataSize = 64;
inline constexpr uint32_t kMetadataAddr = kFlashBase + kFlashSize - kMetadataSize;  // 0x7FC0
inline constexpr uint32_t kAppMaxSize = kMetadataAddr - kAppStart;

// Metadata block (little-endian fields, offsets from kMetadataAddr).
inline constexpr uint32_t kMetaChecksum = 0x00;       // 1: two's complement of the app's byte sum
inline constexpr uint32_t kMetaStartAddr = 0x01;      // 4: reset handler | Thumb bit
inline constexpr uint32_t kMetaBootLastRow = 0x05;    // 4
inline constexpr uint32_t kMetaAppLength = 0x09;      // 4: whole rows, in bytes
inline constexpr uint32_t kMetaActive = 0x10;         // 1
inline constexpr uint32_t kMetaVerified = 0x11;       // 1
inline constexpr uint32_t kMetaBootVersion = 0x12;    // 2
inline constexpr uint32_t kMetaAppId = 0x14;          // 2
inline constexpr uint32_t kMetaAppVersion = 0x16;     // 2
inline constexpr uint32_t kMetaCustomId = 0x18;       // 4

// The Cortex-M0 has no VTOR: 16 system + 32 interrupt vectors are built at
// the start of SRAM and CPUSS_CONFIG.VECS_IN_RAM switches the core to them.
inline constexpr uint32_t kVectorCount = 48;
inline constexpr uint32_t kVectorTableSize = kVectorCount * 4;  // 0xC0
inline constexpr uint32_t kRamVectorTable = kSramBase;

// ---- CPU subsystem and clocks --------------------------------------------
inline constexpr uint32_t kCpussConfig = 0x4000'0000;
inline constexpr uint32_t kCpussConfigVecsInRam = 1u << 0;

// Bit 18 adds the flash wait state; it must be set before the system clock
// goes above 24 MHz. The internal main oscillator then runs the core at 48 MHz.
inline constexpr uint32_t kClkSelect = 0x400B'0100;
inline constexpr uint32_t kClkSelectFlashWaitState = 1u << 18;
inline constexpr uint32_t kSystemClockHz = 48'000'000;

// Clock set-up of a start-up that brings the clock to 48 MHz itself (the
// GPIO-link images: a bootloadable application cannot rely on the clock the
// bootloader left). PSoC 4100/4200 registers (registers TRM: CPUSS, SRSS and
// the supervisory flash's trim rows); not yet checked against a device.
//
// CPUSS_FLASH_CTL.FLASH_WS [1:0]: flash wait states; 0 up to 16 MHz, 1 up to
// 32 MHz, 2 up to 48 MHz. Set before the clock rises, lowered after it falls.
inline constexpr uint32_t kCpussFlashCtl = 0x4000'0030;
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

// Factory trim table in supervisory flash (bytes, read-only). Four ranges
// of IMO frequencies, each SFLASH_IMO_MAXFn (highest MHz of the range),
// SFLASH_IMO_ABSn, SFLASH_IMO_TMPCOn; above MAXF3 the fifth range,
// SFLASH_IMO_ABS4 and SFLASH_IMO_TMPCO4. Then SFLASH_IMO_TRIM0..45: the
// CLK_IMO_TRIM1 offset for 3, 4, ... 48 MHz.
inline constexpr uint32_t kSflashBase = 0x0FFF'F000;
inline constexpr uint32_t kSflashSize = 0x1000;
inline constexpr uint32_t kSflashImoMaxF0 = 0x0FFF'F1A0;  // MAXFn at + 3n, ABSn + 3n + 1, TMPCOn + 3n + 2
inline constexpr uint32_t kSflashImoRangesWithMax = 4;
inline constexpr uint32_t kSflashImoAbs4 = 0x0FFF'F1AC;
inline constexpr uint32_t kSflashImoTmpco4 = 0x0FFF'F1AD;
inline constexpr uint32_t kSflashImoTrim0 = 0x0FFF'F1B0;  // + (MHz - 3)

// ---- High-speed I/O matrix: who drives each pin ---------------------------
inline constexpr uint32_t kHsiomBase = 0x4001'0000;
constexpr uint32_t hsiomPortSel(uint32_t port) { return kHsiomBase + 4 * port; }
inline constexpr uint32_t kHsiomBitsPerPin = 4;
inline constexpr uint32_t kHsiomGpio = 0x0;  // pin follows DR (firmware)
inline constexpr uint32_t kHsiomDsi = 0x1;   // pin driven by the programmable digital logic

// ---- GPIO ---------------------------------------------------------------------
// No set/clear registers on this family: a pin write is a read-modify-write of DR.
inline constexpr uint32_t kGpioBase = 0x4004'0000;
inline constexpr uint32_t kGpioPortStride = 0x100;
inline constexpr uint32_t kGpioPortCount = 5;
inline constexpr uint32_t kGpioDr = 0x00;  // output data, 8 bits
inline constexpr uint32_t kGpioPs = 0x04;  // pin state (read)
inline constexpr uint32_t kGpioPc = 0x08;  // drive mode, 3 bits per pin
constexpr uint32_t gpioPort(uint32_t port) { return kGpioBase + kGpioPortStride * port; }
inline constexpr uint32_t kGpioPcBitsPerPin = 3;
inline constexpr uint32_t kDriveHighZ = 1;     // digital input, high impedance
inline constexpr uint32_t kDrivePullUp = 2;    // strong low, resistive high
inline constexpr uint32_t kDriveStrong = 6;

struct PinId {
  uint8_t port;
  uint8_t pin;
};

// Wiring of the panel, the same on both images.
inline constexpr PinId kPinCs{0, 6};
inline constexpr PinId kPinVcc{1, 7};  // panel supply (textdemo drives it high)
inline constexpr PinId kPinMiso{2, 3};
inline constexpr PinId kPinLed{2, 6};
inline constexpr PinId kPinDc{3, 0};
inline constexpr PinId kPinRes{3, 1};
inline constexpr PinId kPinMosi{3, 4};
inline constexpr PinId kPinSck{3, 6};

// ---- SysTick (ARMv6-M) ----------------------------------------------------
inline constexpr uint32_t kSysTickCsr = 0xE000'E010;
inline constexpr uint32_t kSysTickRvr = 0xE000'E014;
inline constexpr uint32_t kSysTickCvr = 0xE000'E018;
inline constexpr uint32_t kSysTickCsrEnable = 1u << 0;
inline constexpr uint32_t kSysTickCsrTickInt = 1u << 1;
inline constexpr uint32_t kSysTickCsrClkSource = 1u << 2;  // 1: system clock
inline constexpr uint32_t kSysTickCsrCountFlag = 1u << 16;
inline constexpr uint32_t kSysTickMaxReload = 0x00FF'FFFF;

// ---- SPI master (UDB block) ------------------------------------------------
// The master lives in the programmable digital logic, so its registers sit
// where the design placed it; this board places it at the start of the
// 0x400F_0000 block. An 8-bit shifter behind a 4-byte transmit FIFO, clocked
// at 24 MHz (48 MHz / 2) with two clocks per bit: 12 Mbit/s, mode 0, MSB
// first, 32 CPU cycles per byte. Its own select output is low while it shifts.
inline constexpr uint32_t kSpimBase = 0x400F'0000;
inline constexpr uint32_t kSpimTxData = kSpimBase + 0x00;    // write: queue a byte
inline constexpr uint32_t kSpimTxStatus = kSpimBase + 0x04;  // read: status below
inline constexpr uint32_t kSpimControl = kSpimBase + 0x08;   // bit 0: enable
inline constexpr uint32_t kSpimClockDiv = kSpimBase + 0x0C;  // clock = system clock / (value + 1)
inline constexpr uint32_t kSpimFifoDepth = 4;
inline constexpr uint32_t kSpimControlEnable = 1u << 0;
inline constexpr uint32_t kSpimClockDivBy2 = 1;  // 24 MHz from 48 MHz
inline constexpr uint32_t kSpimStatusDone = 1u << 0;          // sticky: all sent; cleared on read
inline constexpr uint32_t kSpimStatusFifoEmpty = 1u << 1;
inline constexpr uint32_t kSpimStatusFifoNotFull = 1u << 2;
inline constexpr uint32_t kSpimStatusByteComplete = 1u << 3;  // sticky; cleared on read
inline constexpr uint32_t kSpimStatusIdle = 1u << 4;          // FIFO empty and shifter idle

}  // namespace psoc4

#endif  // BOARD_PSOC4_PSOC4_REGS_H
