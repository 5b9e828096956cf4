// ILI9341 graphics driver: bitmaps from flash and hardware scrolling.
//
// A bitmap goes out as one window and one pixel run, so the link carries
// two bytes a pixel back to back: at 12 Mbit/s a pixel is 64 CPU cycles on
// the wire, and the loop that fetches it (a halfword load, or a bit test of
// a byte read once per eight pixels) and queues its two bytes is well
// inside that, so the wire, not the CPU, sets the pace.
#include <stdint.h>

#include "ILI9341.h"
#include "board/board.h"
#include "hw/ili9341/commands.h"
#include "hw/ili9341/memory.h"

using namespace ili9341;

namespace {

constexpr uint8_t kData = 1;
constexpr uint8_t kSelect = 0;
constexpr uint8_t kDeselect = 1;

// The fixed areas as last defined: none at power-on, the whole panel scrolls.
uint16_t scrollTop;
uint16_t scrollBottom;

uint8_t hi8(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
uint8_t lo8(uint16_t v) { return static_cast<uint8_t>(v); }

// The part of a w x h block at (x, y) that lies on the panel; false: none.
bool clip(uint16_t x, uint16_t y, uint16_t& w, uint16_t& h) {
  if (x >= _width || y >= _height || w == 0 || h == 0) return false;
  if (w > _width - x) w = static_cast<uint16_t>(_width - x);
  if (h > _height - y) h = static_cast<uint16_t>(_height - y);
  return true;
}

void openRun(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  ILI9341_setAddrWindow(x, y, static_cast<uint16_t>(x + w - 1), static_cast<uint16_t>(y + h - 1));
  D_C_Write(kData);
  CS_Write(kSelect);
}

[[gnu::always_inline]] inline void pixel(uint16_t c) {
  SPIM_WriteTxData(hi8(c));
  SPIM_WriteTxData(lo8(c));
}

void sendWord(uint16_t v) {
  writedata(hi8(v));
  writedata(lo8(v));
}

}  // namespace

void ILI9341_drawBitmap(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const uint16_t* pixels) {
  const uint16_t stride = w;
  if (!clip(x, y, w, h)) return;
  openRun(x, y, w, h);
  for (uint16_t row = 0; row < h; ++row) {
    const uint16_t* p = pixels + static_cast<uint32_t>(row) * stride;
    for (uint16_t col = w; col != 0; --col) pixel(*p++);
  }
  CS_Write(kDeselect);
}

void ILI9341_drawBitmap1(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const uint8_t* bits, uint16_t color,
                         uint16_t bg) {
  const uint16_t rowBytes = static_cast<uint16_t>((w + 7) / 8);
  if (!clip(x, y, w, h)) return;
  openRun(x, y, w, h);
  for (uint16_t row = 0; row < h; ++row) {
    const uint8_t* p = bits + static_cast<uint32_t>(row) * rowBytes;
    uint8_t byte = 0;
    uint8_t mask = 0;
    for (uint16_t col = w; col != 0; --col) {
      if (mask == 0) {
        byte = *p++;
        mask = 0x80;
      }
      pixel((byte & mask) != 0 ? color : bg);
      mask = static_cast<uint8_t>(mask >> 1);
    }
  }
  CS_Write(kDeselect);
}

// 0x33: top fixed area, vertical scrolling area, bottom fixed area, each
// two bytes, high first; the three must add up to the 320 gate lines.
void ILI9341_setScrollArea(uint16_t top, uint16_t bottom) {
  if (top + bottom > kMemoryRows) return;
  const uint16_t lines = static_cast<uint16_t>(kMemoryRows - top - bottom);
  writecommand(kVerticalScrollingDefinition);
  sendWord(top);
  sendWord(lines);
  sendWord(bottom);
  scrollTop = top;
  scrollBottom = bottom;
}

// 0x37: the memory line shown first in the scrolling area; it must lie in
// the area, so the offset is taken modulo the area's height.
void ILI9341_scrollTo(uint16_t offset) {
  const uint16_t lines = static_cast<uint16_t>(kMemoryRows - scrollTop - scrollBottom);
  const uint16_t line = lines == 0 ? scrollTop : static_cast<uint16_t>(scrollTop + offset % lines);
  writecommand(kVerticalScrollingStartAddress);
  sendWord(line);
}
