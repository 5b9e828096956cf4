// ILI9341 graphics driver: link, start-up, window, fills, lines, shapes, text.
#include "ILI9341.h"

#include <stdint.h>

#include "board/board.h"
#include "hw/ili9341/commands.h"
#include "hw/ili9341/memory.h"

using namespace ili9341;

uint8_t madctl;
uint16_t _backgroundColor;
uint16_t _width;
uint16_t _height;
Font_t Font;

// Second byte of a command-list entry.
constexpr uint8_t kPauseFollows = 0x80;
constexpr uint8_t kParamCountMask = 0x7F;

// D/C and chip-select levels.
constexpr uint8_t kCommand = 0;
constexpr uint8_t kData = 1;
constexpr uint8_t kSelect = 0;
constexpr uint8_t kDeselect = 1;

// Orientation codes 0..3 as memory access control bytes.
constexpr uint8_t kOrientations = 4;
constexpr uint8_t kMadctlOf[kOrientations] = {
    kMadctlMX | kMadctlBGR,              // 0: portrait 240 x 320
    kMadctlMV | kMadctlBGR,              // 1: landscape 320 x 240
    kMadctlMY | kMadctlBGR,              // 2: portrait, half a turn from 0
    kMadctlMY | kMadctlMX | kMadctlMV | kMadctlBGR,  // 3: landscape, half a turn from 1
};

constexpr uint8_t kResetPauseMs = 100;    // after software reset, before the next command
constexpr uint8_t kSleepOutPauseMs = 120;  // sleep out needs 120 ms before display on

// The panel's power-up sequence: power, timing and gamma set-up for this
// glass, then out of sleep and display on.
constexpr uint8_t InitCmd[103] = {
    20,  // entries
    kSoftwareReset, kPauseFollows | 0, kResetPauseMs,
    kPowerControlA, 5, 0x39, 0x2C, 0x00, 0x34, 0x02,
    kPowerControlB, 3, 0x00, 0xC1, 0x30,
    kDriverTimingA, 3, 0x85, 0x00, 0x78,
    kDriverTimingB, 2, 0x00, 0x00,
    kPowerOnSequence, 4, 0x64, 0x03, 0x12, 0x81,
    kPumpRatio, 1, 0x20,
    kPowerControl1, 1, 0x23,
    kPowerControl2, 1, 0x10,
    kVcomControl1, 2, 0x2B, 0x2B,
    kMemoryAccessControl, 1, kMadctlMY | kMadctlMX | kMadctlMV | kMadctlBGR,
    kFrameRateControl, 2, 0x00, 0x1B,
    kDisplayFunctionControl, 2, 0x0A, 0x02,
    kEnable3Gamma, 1, 0x02,
    kPixelFormatSet, 1, kPixelFormatMcu16,
    kGammaSet, 1, 0x01,
    kPositiveGamma, 15, 0x0F, 0x31, 0x2B, 0x0C, 0x0E, 0x08, 0x4E, 0xF1, 0x37, 0x07, 0x10, 0x03,
    0x0E, 0x09, 0x00,
    kNegativeGamma, 15, 0x00, 0x0E, 0x14, 0x03, 0x11, 0x07, 0x31, 0xC1, 0x48, 0x08, 0x0F, 0x0C,
    0x31, 0x36, 0x0F,
    kSleepOut, kPauseFollows | 0, kSleepOutPauseMs,
    kDisplayOn, 0,
};

// Length in bytes of a well-formed command list, or 0 if its entries do not
// end exactly at `size`.
static constexpr unsigned commandListLength(const uint8_t* list, unsigned size) {
  unsigned at = 1;
  for (unsigned n = list[0]; n != 0; --n) {
    if (at + 2 > size) return 0;
    const uint8_t flags = list[at + 1];
    at += 2U + (flags & kParamCountMask) + ((flags & kPauseFollows) != 0 ? 1U : 0U);
  }
  return at == size ? at : 0;
}

static constexpr unsigned commandListParams(const uint8_t* list) {
  unsigned at = 1;
  unsigned params = 0;
  for (unsigned n = list[0]; n != 0; --n) {
    const uint8_t flags = list[at + 1];
    params += flags & kParamCountMask;
    at += 2U + (flags & kParamCountMask) + ((flags & kPauseFollows) != 0 ? 1U : 0U);
  }
  return params;
}

static_assert(sizeof InitCmd == 103);
static_assert(InitCmd[0] == 20);
static_assert(commandListLength(InitCmd, sizeof InitCmd) == sizeof InitCmd,
              "InitCmd entries must end exactly at the end of the array");
static_assert(commandListParams(InitCmd) == 60);

static constexpr uint8_t hi8(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
static constexpr uint8_t lo8(uint16_t v) { return static_cast<uint8_t>(v); }
// Coordinate arithmetic wraps modulo 65536.
static constexpr uint16_t u16(int32_t v) { return static_cast<uint16_t>(v); }

// One byte in a chip-select frame of its own. Inlined where transfers come
// in known sequences (the address window, the single pixel): the board keeps
// the chip select's rise owed until the next byte, so with the calls in one
// place the compiler sees each transfer's levels and the CPU's work for the
// next transfer overlaps the byte still on the wire.
[[gnu::always_inline]] static inline void singleTransfer(uint8_t dc, uint8_t b) {
  D_C_Write(dc);
  CS_Write(kSelect);
  SPIM_WriteTxData(b);
  CS_Write(kDeselect);
}

[[gnu::always_inline]] static inline void sendWord(uint16_t v) {
  singleTransfer(kData, hi8(v));
  singleTransfer(kData, lo8(v));
}

// The address window as 11 single transfers written out (C:2A, x0, x1,
// C:2B, y0, y1, C:2C), and for a single pixel its two data transfers right
// behind them in the same straight line of code. Each range comes packed in
// one word (first value in the low half), so every argument travels in a
// register.
[[gnu::noinline]] static void windowTransfers(uint32_t columns, uint32_t rows, uint32_t withPixel,
                                              uint32_t color) {
  singleTransfer(kCommand, kColumnAddressSet);
  sendWord(static_cast<uint16_t>(columns));
  sendWord(static_cast<uint16_t>(columns >> 16));
  singleTransfer(kCommand, kPageAddressSet);
  sendWord(static_cast<uint16_t>(rows));
  sendWord(static_cast<uint16_t>(rows >> 16));
  singleTransfer(kCommand, kMemoryWrite);
  if (withPixel != 0) sendWord(static_cast<uint16_t>(color));
}

static constexpr uint32_t range(uint16_t first, uint16_t last) { return first | uint32_t{last} << 16; }

// The window every drawing operation opens (one call level less than the
// public operation).
[[gnu::always_inline]] static inline void window(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
  windowTransfers(range(x0, x1), range(y0, y1), 0, 0);
}

// The pixel run: D/C and chip select set once, then `count` pixels of one
// colour back to back, high byte first. This is where fills spend their time.
static void pixelRun(uint16_t color, uint32_t count) {
  const uint8_t hi = hi8(color);
  const uint8_t lo = lo8(color);
  D_C_Write(kData);
  CS_Write(kSelect);
  for (; count != 0; --count) {
    SPIM_WriteTxData(hi);
    SPIM_WriteTxData(lo);
  }
  CS_Write(kDeselect);
}

[[gnu::noinline]] static void transfer(uint8_t dc, uint8_t b) { singleTransfer(dc, b); }

void writecommand(uint8_t cmd) { transfer(kCommand, cmd); }

void writedata(uint8_t Data) { transfer(kData, Data); }

void ILI9341_commandList(const uint8_t* addr) {
  for (uint8_t entries = *addr++; entries != 0; --entries) {
    writecommand(*addr++);
    const uint8_t flags = *addr++;
    for (uint8_t k = flags & kParamCountMask; k != 0; --k) writedata(*addr++);
    if ((flags & kPauseFollows) != 0) CyDelay(*addr++);
  }
}

void ILI9341_initR(const uint16_t width, const uint16_t height, uint8_t orient) {
  ILI9341_commandList(InitCmd);
  ILI9341_setRotation(orient);
  madctl = orient;
  _width = width;
  _height = height;
}

void ILI9341_setRotation(uint8_t orient) {
  writecommand(kMemoryAccessControl);
  if (orient < kOrientations) writedata(kMadctlOf[orient]);
  madctl = orient;
}

void ILI9341_setAddrWindow(const uint16_t x0, uint16_t y0, const uint16_t x1, const uint16_t y1) {
  window(x0, y0, x1, y1);
}

void ILI9341_setBackgroundColor(const uint16_t color) { _backgroundColor = color; }

void ILI9341_fillScreen(const uint16_t color) {
  window(0, 0, u16(_width - 1), u16(_height - 1));
  pixelRun(color, uint32_t{_width} * _height);
}

uint16_t ILI9341_width(void) { return _width; }
uint16_t ILI9341_height(void) { return _height; }
uint16_t ILI9341_backgroundColor(void) { return _backgroundColor; }
uint8_t ILI9341_getRotation(void) { return madctl; }

void ILI9341_miscScreen(uint16_t color) {
  const uint16_t frame = static_cast<uint16_t>(~color);
  ILI9341_fillScreen(color);
  if (_width == 0 || _height == 0) return;
  const uint16_t right = u16(_width - 1);
  const uint16_t bottom = u16(_height - 1);
  window(0, 0, right, 0);
  pixelRun(frame, _width);
  window(0, bottom, right, bottom);
  pixelRun(frame, _width);
  window(0, 0, 0, bottom);
  pixelRun(frame, _height);
  window(right, 0, right, bottom);
  pixelRun(frame, _height);
}

// ---- pixels, rectangles and lines ----------------------------------------

template <typename T>
static void exchange(T& a, T& b) {
  const T t = a;
  a = b;
  b = t;
}

static constexpr int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

// A clipped single pixel; inlined into the point-by-point shapes, so a line
// or an arc pays one call per point, not two.
[[gnu::always_inline]] static inline void pixel(const uint16_t x, const uint16_t y, const uint16_t color) {
  if (x >= _width || y >= _height) return;
  // A 2x2 window: only its first pixel is written, the rest keeps its contents.
  windowTransfers(range(x, u16(x + 1)), range(y, u16(y + 1)), 1, color);
}

void ILI9341_drawPixel(const uint16_t x, const uint16_t y, const uint16_t color) { pixel(x, y, color); }

void ILI9341_fillRect(uint16_t x, uint16_t y, const uint16_t w, const uint16_t h,
                      const uint16_t color) {
  window(x, y, u16(x + w - 1), u16(y + h - 1));
  pixelRun(color, uint32_t{w} * h);
}

void ILI9341_drawFastLine(const uint16_t x, const uint16_t y, uint16_t length,
                          const uint16_t color, const uint8_t rotflag) {
  // The window is one pixel longer than the run (and the horizontal one a row
  // taller); the unwritten tail keeps the panel's old contents.
  if (rotflag != 0) {
    window(x, y, x, u16(y + length));
  } else {
    window(x, y, u16(x + length), u16(y + 1));
  }
  pixelRun(color, length);
}

void ILI9341_drawVerticalLine(const uint16_t x, const uint16_t y, uint16_t length,
                              const uint16_t color) {
  if (x >= _width || y >= _height) return;
  // Full-width sum: a start near the bottom with a huge length is still clipped.
  if (uint32_t{y} + length > _height) length = u16(_height - y);
  ILI9341_drawFastLine(x, y, length, color, 1);
}

void ILI9341_drawHorizontalLine(const uint16_t x, const uint16_t y, uint16_t length,
                                const uint16_t color) {
  if (y >= _height || x >= _width) return;
  if (uint32_t{x} + length > _width) length = u16(_width - x);
  ILI9341_drawFastLine(x, y, length, color, 0);
}

void ILI9341_drawLine(int16_t x0, int16_t y0, int16_t x1, int16_t y1, const uint16_t color) {
  const bool steep = magnitude(int32_t{y1} - y0) > magnitude(int32_t{x1} - x0);
  if (steep) {
    exchange(x0, y0);
    exchange(x1, y1);
  }
  // Always walk toward the larger coordinate: a line and its reverse plot the
  // same points in the same order.
  if (x0 > x1) {
    exchange(x0, x1);
    exchange(y0, y1);
  }
  const uint16_t dx = u16(int32_t{x1} - x0);
  const uint16_t dy = u16(magnitude(int32_t{y1} - y0));
  int16_t err = static_cast<int16_t>(dx / 2);
  const int16_t ystep = y0 < y1 ? 1 : -1;
  for (uint32_t points = uint32_t{dx} + 1; points != 0; --points) {
    // Negative values arrive as 32768..65535 and are dropped by the pixel test.
    if (steep) {
      pixel(u16(y0), u16(x0), color);
    } else {
      pixel(u16(x0), u16(y0), color);
    }
    err = static_cast<int16_t>(err - dy);
    if (err < 0) {
      y0 = static_cast<int16_t>(y0 + ystep);
      err = static_cast<int16_t>(err + dx);
    }
    x0 = static_cast<int16_t>(x0 + 1);
  }
}

void ILI9341_drawRect(const uint16_t x, const uint16_t y, const uint16_t w, const uint16_t h,
                      const uint16_t color) {
  if (w == 0 || h == 0) return;
  const uint16_t right = u16(x + w - 1);
  const uint16_t bottom = u16(y + h - 1);
  ILI9341_drawHorizontalLine(x, y, w, color);
  ILI9341_drawHorizontalLine(x, bottom, w, color);
  ILI9341_drawVerticalLine(x, y, h, color);
  ILI9341_drawVerticalLine(right, y, h, color);
}

// ---- shapes -----------------------------------------------------------------

// One vertical span of a disc: column `col`, rows y0 - half to y0 + half. A
// span reaching above row 0 keeps only its rows on the panel instead of
// wrapping to a start near 65535 (which the clipped line would drop whole).
static void discSpan(uint16_t col, uint16_t y0, int16_t half, uint16_t color) {
  int32_t top = int32_t{y0} - half;
  int32_t length = 2 * int32_t{half} + 1;
  if (top < 0) {
    length += top;
    top = 0;
  }
  ILI9341_drawVerticalLine(col, u16(top), u16(length), color);
}

// The midpoint circle walk in its second-difference form, shared by the
// filled and the outlined circle: f is the decision value, ddF_x and ddF_y
// its running increments, (x, y) the offsets from the centre. All 16-bit.
struct CircleWalk {
  int16_t f, ddF_x, ddF_y, x, y;
};

static inline CircleWalk circleStart(uint16_t r) {
  return CircleWalk{static_cast<int16_t>(1 - r), 1, static_cast<int16_t>(-2 * r), 0, static_cast<int16_t>(r)};
}

static inline void circleStep(CircleWalk& c) {
  if (c.f >= 0) {
    c.y = static_cast<int16_t>(c.y - 1);
    c.ddF_y = static_cast<int16_t>(c.ddF_y + 2);
    c.f = static_cast<int16_t>(c.f + c.ddF_y);
  }
  c.x = static_cast<int16_t>(c.x + 1);
  c.ddF_x = static_cast<int16_t>(c.ddF_x + 2);
  c.f = static_cast<int16_t>(c.f + c.ddF_x);
}

void ILI9341_fillCircle(const uint16_t x0, const uint16_t y0, const uint16_t r,
                        const uint16_t color) {
  CircleWalk c = circleStart(r);
  int16_t& x = c.x;
  int16_t& y = c.y;
  discSpan(x0, y0, y, color);
  while (x < y) {
    circleStep(c);
    discSpan(u16(x0 + x), y0, y, color);
    discSpan(u16(x0 - x), y0, y, color);
    discSpan(u16(x0 + y), y0, x, color);
    discSpan(u16(x0 - y), y0, x, color);
  }
}

// Two arc points mirrored about the diagonal, in the quadrant given by the
// signs: (cx + sx*a, cy + sy*b), then (cx + sx*b, cy + sy*a).
static void arcPair(uint16_t cx, uint16_t cy, int sx, int sy, int16_t a, int16_t b,
                    uint16_t color) {
  pixel(u16(cx + sx * a), u16(cy + sy * b), color);
  pixel(u16(cx + sx * b), u16(cy + sy * a), color);
}

void ILI9341_drawCircle(const uint16_t x0, const uint16_t y0, const uint16_t r,
                        const uint16_t color) {
  CircleWalk c = circleStart(r);
  int16_t& x = c.x;
  int16_t& y = c.y;
  arcPair(x0, y0, 1, 1, 0, y, color);
  arcPair(x0, y0, -1, -1, 0, y, color);
  while (x < y) {
    circleStep(c);
    // The ends of the four spans the filled disc draws at this step.
    arcPair(x0, y0, 1, -1, x, y, color);
    arcPair(x0, y0, 1, 1, x, y, color);
    arcPair(x0, y0, -1, -1, x, y, color);
    arcPair(x0, y0, -1, 1, x, y, color);
  }
}

// Straight edge of a rounded rectangle: `side` minus both corner radii, 0
// when the corners alone already span the side.
static uint16_t edgeLength(uint16_t side, uint16_t radius) {
  const int32_t length = int32_t{side} - 2 * int32_t{radius};
  return length < 0 ? 0 : u16(length);
}

void ILI9341_drawRoundRect(const uint16_t x, const uint16_t y, const uint16_t width,
                           const uint16_t height, const uint16_t radius, const uint16_t color) {
  const uint16_t xL = u16(x + radius);
  const uint16_t xR = u16(x + width - radius);
  const uint16_t yT = u16(y + radius);
  const uint16_t yB = u16(y + height - radius);
  int16_t x1 = 0;
  int16_t y1 = static_cast<int16_t>(radius);
  int16_t tSwitch = static_cast<int16_t>(3 - 2 * radius);
  while (x1 <= y1) {
    // Top left, top right, bottom right, bottom left.
    arcPair(xL, yT, -1, -1, x1, y1, color);
    arcPair(xR, yT, 1, -1, x1, y1, color);
    arcPair(xR, yB, 1, 1, x1, y1, color);
    arcPair(xL, yB, -1, 1, x1, y1, color);
    if (tSwitch < 0) {
      tSwitch = static_cast<int16_t>(tSwitch + 4 * x1 + 6);
    } else {
      tSwitch = static_cast<int16_t>(tSwitch + 4 * (x1 - y1) + 10);
      y1 = static_cast<int16_t>(y1 - 1);
    }
    x1 = static_cast<int16_t>(x1 + 1);
  }
  const uint16_t across = edgeLength(width, radius);
  const uint16_t down = edgeLength(height, radius);
  ILI9341_drawHorizontalLine(xL, y, across, color);
  ILI9341_drawHorizontalLine(xL, u16(y + height), across, color);
  ILI9341_drawVerticalLine(x, yT, down, color);
  ILI9341_drawVerticalLine(u16(x + width), yT, down, color);
}

// ---- fonts and text ---------------------------------------------------------

// Font header.
constexpr unsigned kSizeFieldHi = 0;
constexpr unsigned kSizeFieldLo = 1;
constexpr unsigned kFixedWidth = 2;
constexpr unsigned kFontHeight = 3;
constexpr unsigned kFirstChar = 4;
constexpr unsigned kCharCount = 5;
constexpr unsigned kHeaderSize = 6;  // the width table or the glyphs follow

constexpr uint8_t kFirstPrintable = 0x20;  // control codes never have a glyph
constexpr unsigned kPageRows = 8;          // a page is one column byte tall

struct Glyph {
  const uint8_t* data;  // page 0, column 0
  uint8_t width;
};

static unsigned pagesOf(unsigned height) { return (height + kPageRows - 1) / kPageRows; }

// Finds the glyph of c in the selected font. Offsets are kept at full width,
// so a large font locates its far glyphs correctly.
static bool findGlyph(uint8_t c, Glyph& glyph) {
  if (Font == nullptr || c < kFirstPrintable) return false;
  const unsigned first = Font[kFirstChar];
  const unsigned count = Font[kCharCount];
  if (c < first || c >= first + count) return false;
  const unsigned k = c - first;
  const uint32_t pages = pagesOf(Font[kFontHeight]);
  uint32_t offset;
  if (ILI9341_isFixedWidthFont() != 0) {
    glyph.width = Font[kFixedWidth];
    offset = kHeaderSize + k * pages * glyph.width;
  } else {
    const uint8_t* widths = Font + kHeaderSize;
    uint32_t before = 0;
    for (unsigned i = 0; i < k; ++i) before += widths[i];
    glyph.width = widths[k];
    offset = kHeaderSize + count + pages * before;
  }
  glyph.data = Font + offset;
  return true;
}

static void sendPixel(uint16_t color) {
  SPIM_WriteTxData(hi8(color));
  SPIM_WriteTxData(lo8(color));
}

void ILI9341_selectFont(Font_t font) { Font = font; }

uint8_t ILI9341_isFixedWidthFont(void) {
  if (Font == nullptr) return 0;
  return Font[kSizeFieldHi] == 0 && Font[kSizeFieldLo] == 0 ? 1 : 0;
}

[[gnu::noinline]] uint16_t ILI9341_putChar(uint16_t x, uint16_t y, uint8_t c, uint16_t color) {
  Glyph glyph;
  if (!findGlyph(c, glyph) || glyph.width > _width) return x;
  const unsigned w = glyph.width;
  const unsigned height = Font[kFontHeight];
  // Right edge: a glyph that would pass the last column is moved left to end on it.
  if (x + w >= _width) x = u16(_width - w);
  window(x, y, u16(x + w - 1), u16(y + height - 1));
  D_C_Write(kData);
  CS_Write(kSelect);
  const unsigned pages = pagesOf(height);
  for (unsigned page = 0; page < pages; ++page) {
    unsigned rows = kPageRows;
    unsigned topBit = 0;
    if (page == pages - 1 && height % kPageRows != 0) {
      // A short last page: tall fonts keep its rows in the top bits (bit 7 is
      // the glyph's bottom row), fonts under 8 rows end on bit 6.
      rows = height - kPageRows * page;
      topBit = height > kPageRows ? kPageRows - rows : kPageRows - 1 - height;
    }
    const uint8_t* columns = glyph.data + page * w;
    // The panel fills the window row by row, so each row re-reads the page's columns.
    for (uint8_t mask = static_cast<uint8_t>(1U << topBit); rows != 0; --rows) {
      for (unsigned j = 0; j < w; ++j) {
        sendPixel((columns[j] & mask) != 0 ? color : _backgroundColor);
      }
      mask = static_cast<uint8_t>(mask << 1);
    }
  }
  CS_Write(kDeselect);
  return u16(x + w);
}

uint16_t ILI9341_putS(uint16_t x, uint16_t y, const char* string, uint16_t color) {
  if (Font == nullptr) return x;
  const uint8_t height = Font[kFontHeight];
  for (const char* p = string; *p != '\0'; ++p) {
    // The gap column goes before every character but the first, drawn or not.
    if (p != string) {
      ILI9341_drawVerticalLine(x, y, height, _backgroundColor);
      x = u16(x + 1);
    }
    x = ILI9341_putChar(x, y, static_cast<uint8_t>(*p), color);
  }
  return x;
}

uint8_t ILI9341_getFontHeight(void) { return Font == nullptr ? 0 : Font[kFontHeight]; }

uint8_t ILI9341_charWidth(uint8_t c) {
  Glyph glyph;
  if (!findGlyph(c, glyph) || glyph.width > _width) return 0;
  return glyph.width;
}

uint16_t ILI9341_stringWidth(const char* str) {
  if (Font == nullptr) return 0;
  uint32_t width = 0;
  for (const char* p = str; *p != '\0'; ++p) {
    if (p != str) ++width;
    width += ILI9341_charWidth(static_cast<uint8_t>(*p));
  }
  return u16(width);
}
