// The ILI9341's frame memory and how pixels reach it: the memory's size, the
// memory access control (MADCTL) bits and the pixel formats of the serial
// interface.
#ifndef HW_ILI9341_MEMORY_H
#define HW_ILI9341_MEMORY_H

#include <stdint.h>

namespace ili9341 {

// 240 source lines (memory columns) x 320 gate lines (memory rows).
inline constexpr int kMemoryColumns = 240;
inline constexpr int kMemoryRows = 320;

// Memory access control (0x36) bits.
inline constexpr uint8_t kMadctlMY = 0x80;   // row address order
inline constexpr uint8_t kMadctlMX = 0x40;   // column address order
inline constexpr uint8_t kMadctlMV = 0x20;   // row/column exchange
inline constexpr uint8_t kMadctlML = 0x10;   // vertical refresh order
inline constexpr uint8_t kMadctlBGR = 0x08;  // colour filter order blue-green-red
inline constexpr uint8_t kMadctlMH = 0x04;   // horizontal refresh order

// Pixel format set (0x3A): DPI field (RGB interface) in bits 6..4, DBI field
// (MCU interface, the serial link) in bits 2..0.
inline constexpr uint8_t kPixelFormatDbiMask = 0x07;
inline constexpr uint8_t kPixelFormatDbi16Bit = 0x05;  // two bytes per pixel, RGB565
inline constexpr uint8_t kPixelFormatDbi18Bit = 0x06;  // three bytes per pixel, 6 bits each
// 16 bits per pixel on the MCU interface, the RGB interface field left 0.
inline constexpr uint8_t kPixelFormatMcu16 = kPixelFormatDbi16Bit;
// The value after power-up and reset: 18 bits on both interfaces.
inline constexpr uint8_t kPixelFormatPowerOn = 0x66;

}  // namespace ili9341

#endif  // HW_ILI9341_MEMORY_H
