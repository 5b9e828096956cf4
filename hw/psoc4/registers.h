// Register map of the PSoC 4 board: every peripheral address and bit the
// firmware's board layer touches. The board emulator places its peripheral
// models from this same header, so the two can never disagree.
//
// Each value says which kind of source gives it for the PSoC 4100/4200
// (CY8C41xx/42xx, CPU subsystem v1):
//   register map    the part's device register map (addresses, fields, reset)
//   libraries       open-source register libraries written for this series
//   debugger        an open-source debugger's PSoC 4 flash driver
//   ARM             the ARMv6-M / Cortex-M0 documents and core header
//   sister TRM      the 4100M/4200M technical reference manual (another
//                   family: used only for what a register means)
// "two agree" is two or more independent sources; "one source" is one; a
// value no source states is marked unverified.
//
// Plain constexpr values, usable from freestanding firmware and host code.
#ifndef HW_PSOC4_REGISTERS_H
#define HW_PSOC4_REGISTERS_H

#include <stdint.h>

namespace psoc4 {

// ---- CPU subsystem (CPUSS v1) -------------------------------------------------
// Register map + libraries, two agree. This CPUSS has no FLASH_CTL register
// (its registers end at 0x2C; FLASH_CTL exists only on the later CPUSS of the
// other families): the flash wait state is CLK_SELECT.HALF_EN below.
inline constexpr uint32_t kCpussBase = 0x4000'0000;
inline constexpr uint32_t kCpussConfig = kCpussBase + 0x00;
inline constexpr uint32_t kCpussConfigVecsInRam = 1u << 0;  // vectors from SRAM 0x2000_0000; two agree
inline constexpr uint32_t kCpussSysreq = kCpussBase + 0x04;      // register map + debugger, two agree
inline constexpr uint32_t kCpussSysarg = kCpussBase + 0x08;      // register map + debugger, two agree
inline constexpr uint32_t kCpussProtection = kCpussBase + 0x0C;  // register map + debugger, two agree
inline constexpr uint32_t kCpussPrivRom = kCpussBase + 0x10;     // register map + libraries, two agree
inline constexpr uint32_t kCpussPrivRam = kCpussBase + 0x14;
inline constexpr uint32_t kCpussPrivFlash = kCpussBase + 0x18;
inline constexpr uint32_t kCpussWounding = kCpussBase + 0x1C;
inline constexpr uint32_t kCpussIntrSelect = kCpussBase + 0x20;  // register map + libraries, two agree

// ---- System resources (SRSS): clock selection ------------------------------------
// CLK_SELECT: register map + libraries, two agree.
inline constexpr uint32_t kSrssBase = 0x400B'0000;
inline constexpr uint32_t kClkSelect = kSrssBase + 0x100;
// HALF_EN, bit 18: the flash is read with one wait state. It must be 1 when
// the system clock is above 24 MHz, so it goes in before the clock rises.
// Register map (position) + libraries (use and text), two agree.
inline constexpr uint32_t kClkSelectFlashWaitState = 1u << 18;  // HALF_EN
// DIRECT_SEL [2:0]: HFCLK source, 0 = IMO; SYSCLK_DIV [21:19]: SYSCLK =
// HFCLK / 2^n, 0 = undivided. Register map + libraries, two agree.
inline constexpr uint32_t kClkSelectDirectSelMask = 0x7u << 0;
inline constexpr uint32_t kClkSelectSysclkDivMask = 0x7u << 19;
inline constexpr uint32_t kClkIloConfig = kSrssBase + 0x104;   // register map + libraries, two agree
inline constexpr uint32_t kClkImoConfig = kSrssBase + 0x108;
inline constexpr uint32_t kClkImoSpread = kSrssBase + 0x10C;

// ---- SRSS trim registers (the 0x400B_FF00 page) ---------------------------------
// Register map + libraries, two agree for each address and field.
inline constexpr uint32_t kPwrBgTrim3 = 0x400B'FF18;   // INL_TRIM_IMO [2:0], INL_CROSS_IMO [6:3]
inline constexpr uint32_t kPwrBgTrim4 = 0x400B'FF1C;   // ABS_TRIM_IMO [5:0]
inline constexpr uint32_t kPwrBgTrim5 = 0x400B'FF20;   // TMPCO_TRIM_IMO [5:0]
inline constexpr uint32_t kClkIloTrim = 0x400B'FF24;   // register map only: one source
inline constexpr uint32_t kClkImoTrim1 = 0x400B'FF28;  // OFFSET [7:0], per-frequency trim from SFLASH
inline constexpr uint32_t kClkImoTrim2 = 0x400B'FF2C;  // FREQ [5:0], the frequency code
inline constexpr uint32_t kClkImoTrim3 = 0x400B'FF30;  // TRIM_CLK36 [3:0]
inline constexpr uint32_t kClkImoTrim4 = 0x400B'FF34;  // GAIN [4:0], FSOFFSET [7:5]
inline constexpr uint32_t kBgTrimMask = 0x3F;          // ABS_TRIM_IMO and TMPCO_TRIM_IMO, 6 bits
inline constexpr uint32_t kImoTrim1OffsetMask = 0xFF;
inline constexpr uint32_t kImoTrim2FreqMask = 0x3F;
// The frequency code: MHz plus a gap that grows by one above 12, 24, 33 and
// 40 MHz. At 41 MHz and up the sources conflict: a register description's
// own field text ("[46-53] => [41MHz-48MHz]") and two firmwares give 48 MHz
// = 0x35; one register library gives 0x34, and its own comment reports hard
// faults at 38 MHz and above with its table. Chosen: 0x35, the value the
// field's description states and three sources share. Unverified on a
// 4100/4200 device: read CLK_IMO_TRIM2 of a board running a vendor-built
// 48 MHz project to confirm.
inline constexpr uint32_t kImoFreqCode48MHz = 0x35;
inline constexpr uint32_t kImoMinMHz = 3;   // the trim table covers 3..48 MHz; two agree
inline constexpr uint32_t kImoMaxMHz = 48;
// Settling time after a trim or frequency change: the libraries wait about
// 5 us; no register description gives a figure (one source, use only).
inline constexpr uint32_t kImoSettleNs = 5000;

// ---- High-speed I/O matrix: who drives each pin ---------------------------------
// One PORT_SEL register a port, 4 bytes apart: PORT_SEL3 is 0x4001_000C.
// Register map + libraries, two agree (the 0x100 stride of one header is
// the other families' layout, with HSIOM at 0x4002_0000).
inline constexpr uint32_t kHsiomBase = 0x4001'0000;
inline constexpr uint32_t kHsiomPortStride = 4;
constexpr uint32_t hsiomPortSel(uint32_t port) { return kHsiomBase + kHsiomPortStride * port; }
// 4 bits a pin, pin y at [4y+3:4y]. Two agree.
inline constexpr uint32_t kHsiomBitsPerPin = 4;
inline constexpr uint32_t kHsiomPinMask = (1u << kHsiomBitsPerPin) - 1;
// Select values. Names: register map + libraries, two agree; what 1..3 mean
// (which of output and output enable come from the logic): sister TRM only.
inline constexpr uint32_t kHsiomGpio = 0x0;     // GPIO: output and enable from the firmware (DR, PC)
inline constexpr uint32_t kHsiomGpioDsi = 0x1;  // GPIO_DSI: output from DR, output enable from the logic
inline constexpr uint32_t kHsiomDsiDsi = 0x2;   // DSI_DSI: output and output enable from the logic
inline constexpr uint32_t kHsiomDsiGpio = 0x3;  // DSI_GPIO: output from the logic, enable from the firmware
inline constexpr uint32_t kHsiomCsdSense = 0x4;
inline constexpr uint32_t kHsiomCsdShield = 0x5;
inline constexpr uint32_t kHsiomAmuxA = 0x6;
inline constexpr uint32_t kHsiomAmuxB = 0x7;
inline constexpr uint32_t kHsiomActive0 = 0x8;   // TCPWM lines, EXT_CLK
inline constexpr uint32_t kHsiomActive1 = 0x9;   // SCB UART
inline constexpr uint32_t kHsiomActive2 = 0xA;
inline constexpr uint32_t kHsiomActive3 = 0xB;
inline constexpr uint32_t kHsiomLcdCom = 0xC;
inline constexpr uint32_t kHsiomLcdSeg = 0xD;
inline constexpr uint32_t kHsiomDeepSleep0 = 0xE;  // DPSLP_0: SCB I2C, WAKEUP (register map)
inline constexpr uint32_t kHsiomDeepSleep1 = 0xF;  // DPSLP_1: SCB SPI (register map)
// A pin whose output the SPI master in the programmable logic drives: the
// logic gives the level, the firmware's drive mode enables the driver.
inline constexpr uint32_t kHsiomFromLogic = kHsiomDsiGpio;
// The debug port (SWD) on P3[2]/P3[3] (pins.h). The select value that keeps them on
// the debug port is inferred, not stated for this series: 14 (DPSLP_0), the
// value the register map gives the I2C pins, which one header codes like
// SWD and the sister TRM lists with SWD. Unverified. The SWD pins are the
// debug port from power-up (sister TRM), so their HSIOM field is left alone.
inline constexpr uint32_t kHsiomSwd = kHsiomDeepSleep0;

// ---- GPIO -----------------------------------------------------------------------
// Ports 0..4, 0x100 apart: register map + libraries, two agree. No set/clear
// registers on this series (DR_SET/DR_CLR are the other families'): a pin
// write is a read-modify-write of DR.
inline constexpr uint32_t kGpioBase = 0x4004'0000;
inline constexpr uint32_t kGpioPortStride = 0x100;
inline constexpr uint32_t kGpioPortCount = 5;
inline constexpr uint32_t kGpioPinsPerPort = 8;
inline constexpr uint32_t kGpioDr = 0x00;  // output data, one bit per pin; two agree
inline constexpr uint32_t kGpioPs = 0x04;  // pin state (read); two agree
inline constexpr uint32_t kGpioPc = 0x08;  // drive mode, 3 bits per pin in [23:0]; two agree
constexpr uint32_t gpioPort(uint32_t port) { return kGpioBase + kGpioPortStride * port; }
inline constexpr uint32_t kGpioDrMask = (1u << kGpioPinsPerPort) - 1;
inline constexpr uint32_t kGpioPcBitsPerPin = 3;
inline constexpr uint32_t kGpioPcPinMask = (1u << kGpioPcBitsPerPin) - 1;
inline constexpr uint32_t kGpioPcMask = (1u << (kGpioPcBitsPerPin * kGpioPinsPerPort)) - 1;
// Drive modes: register map + libraries, two agree.
inline constexpr uint32_t kDriveAnalogHighZ = 0;  // OFF, the reset state: input buffer off, not driven
inline constexpr uint32_t kDriveHighZ = 1;        // INPUT: digital input, high impedance
inline constexpr uint32_t kDrivePullUp = 2;       // 0_PU: strong low, resistive high
inline constexpr uint32_t kDriveStrong = 6;       // 0_1: strong both ways
// Reset state of a pin the firmware does not own: DR 0, drive mode OFF,
// HSIOM GPIO (register map defaults; one header states HSIOM 0). The debug
// pins' HSIOM field is the exception (above).
inline constexpr uint32_t kGpioDrReset = 0;
inline constexpr uint32_t kGpioPcReset = 0;
inline constexpr uint32_t kHsiomPortSelReset = 0;

// ---- SysTick (ARMv6-M) ----------------------------------------------------------
// ARM core header + the register map, two agree.
inline constexpr uint32_t kSysTickBase = 0xE000'E010;
inline constexpr uint32_t kSysTickCsr = kSysTickBase + 0x0;
inline constexpr uint32_t kSysTickRvr = kSysTickBase + 0x4;
inline constexpr uint32_t kSysTickCvr = kSysTickBase + 0x8;
inline constexpr uint32_t kSysTickCsrEnable = 1u << 0;
inline constexpr uint32_t kSysTickCsrTickInt = 1u << 1;
inline constexpr uint32_t kSysTickCsrClkSource = 1u << 2;  // 1: the core clock (SYSCLK, one source)
inline constexpr uint32_t kSysTickCsrCountFlag = 1u << 16;
inline constexpr uint32_t kSysTickCounterBits = 24;
inline constexpr uint32_t kSysTickMaxReload = (1u << kSysTickCounterBits) - 1;  // 0x00FF'FFFF

// ---- SPI master (UDB block) ------------------------------------------------------
// The master lives in the programmable digital logic, so its registers sit
// where the design placed it; this board places it at the start of the UDB
// block (0x400F_0000: register map + a library header, two agree). The
// layout below is this board's own design, not a fact of the part: an 8-bit
// shifter behind a 4-byte transmit FIFO, mode 0, MSB first, clocked from the
// system clock (clocks.h gives the bit time). Its own select output is low
// while it shifts.
inline constexpr uint32_t kUdbBase = 0x400F'0000;
inline constexpr uint32_t kSpimBase = kUdbBase;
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
