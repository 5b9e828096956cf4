// Memory map of the PSoC 4 part on this board and the layout a bootloadable
// application must keep: flash, SRAM, the resident bootloader's rows, the
// metadata block in the last row, the RAM vector table.
//
// The firmware's linker script is generated from this header (the firmware
// build reads the values marked "linker" below), so keep those plain
// literals; everything else is derived from them.
#ifndef HW_PSOC4_MEMORY_MAP_H
#define HW_PSOC4_MEMORY_MAP_H

#include <stdint.h>

namespace psoc4 {

// Flash base 0x0, SRAM base 0x2000_0000: register map + libraries, two
// agree. The sizes (32 KB, 4 KB) and the 128-byte row: the register map, and
// for the row the bootloader component's data sheet, two agree.
inline constexpr uint32_t kFlashBase = 0x0000'0000;  // linker
inline constexpr uint32_t kFlashSize = 0x0000'8000;  // linker: 32 KB
inline constexpr uint32_t kFlashRowSize = 128;
inline constexpr uint32_t kSramBase = 0x2000'0000;   // linker
inline constexpr uint32_t kSramSize = 0x0000'1000;   // linker: 4 KB

// The resident bootloader owns rows 0 to 29 (3840 bytes); the application
// runs from the next row up to the 64-byte metadata block in the last row.
inline constexpr uint32_t kBootloaderSize = 3840;    // linker
inline constexpr uint32_t kBootloaderLastRow = kBootloaderSize / kFlashRowSize - 1;  // 29
inline constexpr uint32_t kAppStart = kFlashBase + kBootloaderSize;                  // 0x0F00
inline constexpr uint32_t kMetadataSize = 64;        // linker
inline constexpr uint32_t kMetadataAddr = kFlashBase + kFlashSize - kMetadataSize;  // 0x7FC0
inline constexpr uint32_t kAppMaxSize = kMetadataAddr - kAppStart;
static_assert(kBootloaderSize % kFlashRowSize == 0, "the application starts on a flash row");
static_assert(kMetadataSize <= kFlashRowSize, "the metadata block fits the last row");

// Metadata block (little-endian fields, offsets from kMetadataAddr): the
// bootloader's own layout, from this platform's build flow; not among the
// facts checked against the part's sources.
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

// The Cortex-M0 has no VTOR (ARM): 16 system + 32 interrupt vectors are built at
// the start of SRAM and CPUSS_CONFIG.VECS_IN_RAM switches the core to them.
inline constexpr uint32_t kVectorCount = 48;         // linker
inline constexpr uint32_t kVectorTableSize = kVectorCount * 4;  // 0xC0
inline constexpr uint32_t kRamVectorTable = kSramBase;

// Supervisory flash (SFLASH) at 0x0FFF_F000, 0x200 bytes: register map, a
// library and the debugger agree (one header's 0x1000_0000 is the boot ROM,
// SROM). Read-only to the application.
inline constexpr uint32_t kSflashBase = 0x0FFF'F000;
inline constexpr uint32_t kSflashSize = 0x200;
// SWD_CONFIG: bit 0 selects the debug port's pin pair (the primary pair,
// P3[2]/P3[3], is the factory default). Register map + a library, two agree.
inline constexpr uint32_t kSflashSwdConfig = 0x0FFF'F154;

// Factory trim table in supervisory flash (bytes, read-only): register map
// + libraries, two agree. Four ranges of IMO frequencies, each
// SFLASH_IMO_MAXFn (MAXFREQ [5:0], the highest MHz of the range),
// SFLASH_IMO_ABSn (for PWR_BG_TRIM4), SFLASH_IMO_TMPCOn (for PWR_BG_TRIM5);
// above MAXF3 the fifth range, SFLASH_IMO_ABS4 and SFLASH_IMO_TMPCO4. Then
// SFLASH_IMO_TRIM00..45: the CLK_IMO_TRIM1 offset for 3, 4, ... 48 MHz.
// A frequency takes the first range n with MHz <= MAXFn (two firmwares; one
// library compares with <; the two differ only where 48 equals a MAXF:
// chosen <=, the rule two sources share).
inline constexpr uint32_t kSflashImoMaxF0 = 0x0FFF'F1C0;  // MAXFn at + 3n, ABSn + 3n + 1, TMPCOn + 3n + 2
inline constexpr uint32_t kSflashImoRangesWithMax = 4;
inline constexpr uint32_t kSflashImoMaxFMask = 0x3F;
inline constexpr uint32_t kSflashImoAbs4 = 0x0FFF'F1CC;
inline constexpr uint32_t kSflashImoTmpco4 = 0x0FFF'F1CD;
inline constexpr uint32_t kSflashImoTrim0 = 0x0FFF'F1D0;  // + (MHz - 3), up to 0x0FFF_F1FD
static_assert(kSflashImoMaxF0 + 3 * kSflashImoRangesWithMax == kSflashImoAbs4, "ABS4 follows the four ranges");
static_assert(kSflashImoTrim0 + 45 == 0x0FFF'F1FD, "46 trim bytes, 3 to 48 MHz");
static_assert(kSflashImoTrim0 + 46 <= kSflashBase + kSflashSize, "the trim table lies in SFLASH");

}  // namespace psoc4

#endif  // HW_PSOC4_MEMORY_MAP_H
