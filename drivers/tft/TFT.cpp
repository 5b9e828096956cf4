// TFT text driver of textdemo: link, start-up, orientation, clamped fills,
// pixels and scaled 8x16 text.
#include "TFT.h"

#include <stdint.h>

#include "board/board.h"
#include "fonts.h"
#include "hw/ili9341/commands.h"
#include "hw/ili9341/memory.h"

uint16_t MAX_X;
uint16_t MAX_Y;

namespace {

using namespace ili9341;

// After a software reset the controller spends 5 ms loading its defaults
// and takes no command. The data sheet also asks 120 ms between a reset
// given while awake and the next sleep out; with 100 ms here, sleep out
// comes about 100 ms after the reset, so re-running the start-up on an
// awake panel is about 20 ms early by the data sheet; the sequence is fixed.
// Sleep out starts the supply circuits and the display: 120 ms to settle.
constexpr uint32_t kResetWaitMs = 100;
constexpr uint32_t kSleepOutWaitMs = 120;

constexpr uint8_t kOrientations = 4;
constexpr uint8_t kMadctl[kOrientations] = {
    kMadctlMX | kMadctlBGR,              // 0 portrait
    kMadctlMV | kMadctlBGR,              // 1 landscape
    kMadctlMY | kMadctlBGR,              // 2 portrait, half a turn from 0
    kMadctlMY | kMadctlMX | kMadctlMV | kMadctlBGR,  // 3 landscape, half a turn from 1
};
static_assert(kMadctl[3] == 0xE8, "landscape 3 is the orientation the demo runs in");

// The glass is 240 columns by 320 rows.
constexpr uint16_t kShortSide = kMemoryColumns;
constexpr uint16_t kLongSide = kMemoryRows;

// D/C levels.
constexpr uint8_t kCommand = 0;
constexpr uint8_t kData = 1;

// Glyph table: 8x16 cells, two 8-row strips of 8 column bytes each; bit 0
// of a column byte is the top row of its strip.
constexpr unsigned kGlyphColumns = 8;
constexpr unsigned kGlyphRows = 16;
constexpr unsigned kGlyphBytes = kGlyphColumns * kGlyphRows / 8;
constexpr unsigned kGlyphCount = 155;
static_assert(sizeof(Font16x16) == kGlyphCount * kGlyphBytes, "Font16x16 is 155 glyphs of 16 bytes");

// Code mapping: 32..127 are glyphs 0..95 (123..127 reuse the first five
// Cyrillic capitals), 192..255 are glyphs 91..154; the rest have no glyph.
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kLastLowRange = 0x7F;
constexpr uint8_t kFirstCyrillic = 0xC0;
constexpr unsigned kFirstCyrillicGlyph = 91;
static_assert(kLastLowRange - kFirstPrintable == 95, "the low range holds glyphs 0 to 95");
static_assert(0xFF - kFirstCyrillic + kFirstCyrillicGlyph == kGlyphCount - 1,
              "the Cyrillic range ends on the last glyph");

// Text layout: the pitch of a character and of a line at scale 1, the
// wrap margin and the column a wrapped line starts at.
constexpr uint16_t kCharPitch = 10;
constexpr uint16_t kLinePitch = 16;
constexpr uint32_t kWrapMargin = 10;
constexpr uint16_t kWrapColumn = 1;

// TFT_Graf colours: the demo's background and its text colour.
constexpr uint16_t kGrafBackground = 0x0000;
constexpr uint16_t kGrafTrace = 0xFFFF;

// Circles beyond these sizes cannot reach the screen; capping them keeps the
// int arithmetic far from overflow.
constexpr int kMaxRadius = 0x7FFF;
constexpr int kMaxCentre = 0x20000;

// The one path every byte takes: D/C first, then the byte into the FIFO.
// Inlined everywhere: at 12 Mbit/s a byte leaves every 32 CPU cycles, and a
// call per byte (or two, through TFT_SendData) would leave the FIFO empty
// between the pixels of a fill.
[[gnu::always_inline]] inline void sendByte(uint8_t level, uint8_t value) {
  D_C_Write(level);
  SPIM_WriteTxData(value);
}

// One 16-bit value as two data bytes, high byte first.
[[gnu::always_inline]] inline void sendWord(uint16_t value) {
  sendByte(kData, static_cast<uint8_t>(value >> 8));
  sendByte(kData, static_cast<uint8_t>(value & 0xFF));
}

// The panel inverts: memory takes the complement of the wanted colour.
uint16_t panelValue(uint16_t color) { return static_cast<uint16_t>(~color); }

uint16_t add16(uint16_t a, unsigned b) { return static_cast<uint16_t>(a + b); }

void order(uint16_t& lo, uint16_t& hi) {
  if (lo > hi) {
    const uint16_t t = lo;
    lo = hi;
    hi = t;
  }
}

void openWindow(uint16_t x0, uint16_t x1, uint16_t y0, uint16_t y1) {
  TFT_SetCol(x0, x1);
  TFT_SetPage(y0, y1);
  TFT_SendCMD(kMemoryWrite);
}

const uint8_t* glyphFor(uint8_t code) {
  unsigned glyph;
  if (code >= kFirstCyrillic) {
    glyph = code - kFirstCyrillic + kFirstCyrillicGlyph;
  } else if (code >= kFirstPrintable && code <= kLastLowRange) {
    glyph = code - kFirstPrintable;
  } else {
    return nullptr;
  }
  // Works whether the table is declared flat or as [155][16].
  return reinterpret_cast<const uint8_t*>(Font16x16) + glyph * kGlyphBytes;
}

int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool onScreen(int x, int y) { return x >= 0 && x <= MAX_X && y >= 0 && y <= MAX_Y; }

void plotClipped(int x, int y, uint16_t color) {
  if (onScreen(x, y)) TFT_SetPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), color);
}

void spanClipped(int x0, int x1, int y, uint16_t color) {
  if (y < 0 || y > MAX_Y || x1 < 0 || x0 > MAX_X) return;
  x0 = clampInt(x0, 0, MAX_X);
  x1 = clampInt(x1, 0, MAX_X);
  TFT_FillScreen(static_cast<uint16_t>(x0), static_cast<uint16_t>(x1), static_cast<uint16_t>(y),
                 static_cast<uint16_t>(y), color);
}

// Row of a chart sample: `level` rows up from the bottom, pinned to the top.
uint16_t grafRow(uint16_t top, uint16_t bottom, char sample) {
  const uint8_t level = static_cast<uint8_t>(sample);
  return level > bottom - top ? top : static_cast<uint16_t>(bottom - level);
}

}  // namespace

// ---- link, start-up, orientation, window ---------------------------------

void TFT_SendCMD(uint8_t cmd) { sendByte(kCommand, cmd); }

void TFT_WriteData(uint8_t Data) { sendByte(kData, Data); }

void TFT_SendData(uint16_t Data) { sendWord(Data); }

void TFT_SetCol(uint16_t StartCol, uint16_t EndCol) {
  TFT_SendCMD(kColumnAddressSet);
  TFT_SendData(StartCol);
  TFT_SendData(EndCol);
}

void TFT_SetPage(uint16_t StartPage, uint16_t EndPage) {
  TFT_SendCMD(kPageAddressSet);
  TFT_SendData(StartPage);
  TFT_SendData(EndPage);
}

void TFT_SetXY(uint16_t poX, uint16_t poY) { openWindow(poX, poX, poY, poY); }

void TFT_SetOrientation(uint8_t orient) {
  TFT_SendCMD(kMemoryAccessControl);
  // Codes past 3 leave the parameter out: the panel keeps its setting.
  if (orient < kOrientations) TFT_WriteData(kMadctl[orient]);
  const bool portrait = orient == 0 || orient == 2;
  MAX_X = static_cast<uint16_t>((portrait ? kShortSide : kLongSide) - 1);
  MAX_Y = static_cast<uint16_t>((portrait ? kLongSide : kShortSide) - 1);
}

void TFT_Init(uint8_t orient) {
  TFT_SendCMD(kSoftwareReset);
  CyDelay(kResetWaitMs);

  TFT_SendCMD(kPowerControlA);
  TFT_WriteData(0x39);
  TFT_WriteData(0x2C);
  TFT_WriteData(0x00);
  TFT_WriteData(0x34);  // core supply 1.6 V
  TFT_WriteData(0x02);  // DDVDH 5.6 V

  TFT_SendCMD(kPowerControlB);
  TFT_WriteData(0x00);
  TFT_WriteData(0xC1);
  TFT_WriteData(0x30);  // discharge path enabled for ESD protection

  TFT_SendCMD(kDriverTimingA);
  TFT_WriteData(0x85);
  TFT_WriteData(0x00);
  TFT_WriteData(0x78);

  TFT_SendCMD(kDriverTimingB);
  TFT_WriteData(0x00);
  TFT_WriteData(0x00);

  TFT_SendCMD(kPowerOnSequence);
  TFT_WriteData(0x64);
  TFT_WriteData(0x03);
  TFT_WriteData(0x12);
  TFT_WriteData(0x81);

  TFT_SendCMD(kPumpRatio);
  TFT_WriteData(0x20);  // DDVDH = 2 x VCI

  TFT_SendCMD(kPowerControl1);
  TFT_WriteData(0x23);  // GVDD 4.6 V

  TFT_SendCMD(kPowerControl2);
  TFT_WriteData(0x10);  // step-up factor of VGH/VGL

  TFT_SendCMD(kVcomControl1);
  TFT_WriteData(0x2B);  // VCOMH
  TFT_WriteData(0x2B);  // VCOML

  TFT_SetOrientation(orient);

  TFT_SendCMD(kFrameRateControl);
  TFT_WriteData(0x00);  // oscillator undivided
  TFT_WriteData(0x1B);  // 70 Hz

  TFT_SendCMD(kDisplayFunctionControl);
  TFT_WriteData(0x0A);
  TFT_WriteData(0x02);

  TFT_SendCMD(kEnable3Gamma);
  TFT_WriteData(0x02);  // off: the gamma set below governs

  TFT_SendCMD(kPixelFormatSet);
  TFT_WriteData(kPixelFormatMcu16);

  TFT_SendCMD(kGammaSet);
  TFT_WriteData(0x01);  // gamma curve 1

  TFT_SendCMD(kPositiveGamma);
  TFT_WriteData(0x0F);
  TFT_WriteData(0x31);
  TFT_WriteData(0x2B);
  TFT_WriteData(0x0C);
  TFT_WriteData(0x0E);
  TFT_WriteData(0x08);
  TFT_WriteData(0x4E);
  TFT_WriteData(0xF1);
  TFT_WriteData(0x37);
  TFT_WriteData(0x07);
  TFT_WriteData(0x10);
  TFT_WriteData(0x03);
  TFT_WriteData(0x0E);
  TFT_WriteData(0x09);
  TFT_WriteData(0x00);

  TFT_SendCMD(kNegativeGamma);
  TFT_WriteData(0x00);
  TFT_WriteData(0x0E);
  TFT_WriteData(0x14);
  TFT_WriteData(0x03);
  TFT_WriteData(0x11);
  TFT_WriteData(0x07);
  TFT_WriteData(0x31);
  TFT_WriteData(0xC1);
  TFT_WriteData(0x48);
  TFT_WriteData(0x08);
  TFT_WriteData(0x0F);
  TFT_WriteData(0x0C);
  TFT_WriteData(0x31);
  TFT_WriteData(0x36);
  TFT_WriteData(0x0F);

  TFT_SendCMD(kSleepOut);
  CyDelay(kSleepOutWaitMs);

  TFT_SendCMD(kDisplayOn);
}

uint16_t constrain(uint16_t a, uint16_t b, uint16_t c) {
  if (a < b) return b;
  if (c < a) return c;
  return a;
}

// ---- fills, pixels and text -----------------------------------------------

void TFT_FillScreen(uint16_t XL, uint16_t XR, uint16_t YU, uint16_t YD, uint16_t color) {
  const uint16_t value = panelValue(color);
  order(XL, XR);
  order(YU, YD);
  XL = constrain(XL, 0, MAX_X);
  XR = constrain(XR, 0, MAX_X);
  YU = constrain(YU, 0, MAX_Y);
  YD = constrain(YD, 0, MAX_Y);
  // A whole screen is 76800 pixels: the count needs 32 bits.
  uint32_t count = (uint32_t{XR} - XL + 1) * (uint32_t{YD} - YU + 1);
  openWindow(XL, XR, YU, YD);
  // The first pixel on its own: after it the D/C line is known to be high
  // and nothing is owed, so the board's D/C write before every byte of the
  // loop folds to nothing and each byte is a wait for room and a store.
  if (count == 0) return;
  sendWord(value);
  while (--count != 0) sendWord(value);
}

void TFT_FillRectangle(uint16_t poX, uint16_t poY, uint16_t length, uint16_t width,
                       uint16_t color) {
  TFT_FillScreen(poX, add16(poX, length), poY, add16(poY, width), color);
}

void TFT_SetPixel(uint16_t poX, uint16_t poY, uint16_t color) {
  TFT_SetXY(poX, poY);
  TFT_SendData(panelValue(color));
}

void TFT_DrawChar(uint8_t ascii, uint16_t poX, uint16_t poY, uint16_t size, uint16_t fgcolor) {
  const uint8_t* glyph = glyphFor(ascii);
  if (glyph == nullptr) return;
  // Column by column, upper strip (bytes 0-7) before the lower (8-15),
  // each column top to bottom.
  for (unsigned n = 0; n < kGlyphBytes; ++n) {
    const unsigned column = n % kGlyphColumns;
    unsigned row = n / kGlyphColumns * 8;
    for (unsigned bits = glyph[n]; bits != 0; bits >>= 1, ++row) {
      if ((bits & 1U) == 0) continue;
      if (size == 0) {
        TFT_SetPixel(add16(poX, column), add16(poY, row), fgcolor);
      } else {
        TFT_FillRectangle(add16(poX, size * column), add16(poY, size * row), size, size, fgcolor);
      }
    }
  }
}

void TFT_DrawString(const char* string, uint16_t poX, uint16_t poY, uint16_t size,
                    uint16_t fgcolor) {
  // Size 0 draws single pixels at the pitch of size 1.
  const unsigned scale = size != 0 ? size : 1;
  for (; *string != '\0'; ++string) {
    if (poX + kWrapMargin > MAX_X) {
      poX = kWrapColumn;
      poY = add16(poY, kLinePitch * scale);
    }
    TFT_DrawChar(static_cast<uint8_t>(*string), poX, poY, size, fgcolor);
    poX = add16(poX, kCharPitch * scale);
  }
}

// ---- further drawing operations ------------------------------------------

void TFT_ClearScreen(void) { TFT_FillScreen(0, MAX_X, 0, MAX_Y, kGrafBackground); }

void TFT_DrawHorizontalLine(uint16_t poX, uint16_t poY, uint16_t length, uint16_t color) {
  TFT_FillScreen(poX, add16(poX, length), poY, poY, color);
}

void TFT_DrawVerticalLine(uint16_t poX, uint16_t poY, uint16_t length, uint16_t color) {
  TFT_FillScreen(poX, poX, poY, add16(poY, length), color);
}

void TFT_DrawLine(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t color) {
  int x = x0;
  int y = y0;
  const int dx = x1 > x0 ? x1 - x0 : x0 - x1;
  const int dy = y1 > y0 ? y0 - y1 : y1 - y0;  // negative
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    TFT_SetPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), color);
    if (x == x1 && y == y1) return;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void TFT_DrawRectangle(uint16_t poX, uint16_t poY, uint16_t length, uint16_t width,
                       uint16_t color) {
  TFT_DrawHorizontalLine(poX, poY, length, color);
  TFT_DrawHorizontalLine(poX, add16(poY, width), length, color);
  TFT_DrawVerticalLine(poX, poY, width, color);
  TFT_DrawVerticalLine(add16(poX, length), poY, width, color);
}

void TFT_DrawCircle(int poX, int poY, int r, uint16_t color) {
  if (r < 0) return;
  r = clampInt(r, 0, kMaxRadius);
  poX = clampInt(poX, -kMaxCentre, kMaxCentre);
  poY = clampInt(poY, -kMaxCentre, kMaxCentre);
  // Midpoint circle: one octant walked, the other seven mirrored.
  int x = r;
  int y = 0;
  int err = 1 - r;
  while (x >= y) {
    plotClipped(poX + x, poY + y, color);
    plotClipped(poX + y, poY + x, color);
    plotClipped(poX - y, poY + x, color);
    plotClipped(poX - x, poY + y, color);
    plotClipped(poX - x, poY - y, color);
    plotClipped(poX - y, poY - x, color);
    plotClipped(poX + y, poY - x, color);
    plotClipped(poX + x, poY - y, color);
    ++y;
    if (err < 0) {
      err += 2 * y + 1;
    } else {
      --x;
      err += 2 * (y - x) + 1;
    }
  }
}

void TFT_FillCircle(int poX, int poY, int r, uint16_t color) {
  if (r < 0) return;
  r = clampInt(r, 0, kMaxRadius);
  poX = clampInt(poX, -kMaxCentre, kMaxCentre);
  poY = clampInt(poY, -kMaxCentre, kMaxCentre);
  int dx = r;
  for (int dy = 0; dy <= r; ++dy) {
    while (dx * dx + dy * dy > r * r) --dx;
    spanClipped(poX - dx, poX + dx, poY - dy, color);
    if (dy != 0) spanClipped(poX - dx, poX + dx, poY + dy, color);
  }
}

void TFT_FillBitmap(uint16_t XL, uint16_t XR, uint16_t YU, uint16_t YD, const uint16_t* Bitmap) {
  order(XL, XR);
  order(YU, YD);
  if (XL > MAX_X || YU > MAX_Y) return;
  const uint32_t stride = uint32_t{XR} - XL + 1;
  XR = constrain(XR, 0, MAX_X);
  YD = constrain(YD, 0, MAX_Y);
  openWindow(XL, XR, YU, YD);
  for (uint32_t row = 0; row <= uint32_t{YD} - YU; ++row) {
    const uint16_t* pixel = Bitmap + row * stride;
    for (uint32_t col = 0; col <= uint32_t{XR} - XL; ++col) TFT_SendData(panelValue(pixel[col]));
  }
}

void TFT_Graf(uint16_t XL, uint16_t YU, uint16_t YD, char Ydata, char last) {
  order(YU, YD);
  TFT_FillScreen(XL, XL, YU, YD, kGrafBackground);
  TFT_FillScreen(XL, XL, grafRow(YU, YD, last), grafRow(YU, YD, Ydata), kGrafTrace);
}
