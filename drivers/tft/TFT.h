// TFT text driver of textdemo: an ILI9341 240x320 RGB565 panel on a write-only
// 4-line serial link (SCK, MOSI, CS, D/C).
//
// Link: every byte goes out on its own, D/C written before each one (low for
// a command code, high for a parameter or pixel byte), also when the line
// already has that level. The chip select is the SPI master's own select
// output; this driver never writes it. 16-bit values go high byte first.
//
// Pixels go through an address window: 0x2A column range, 0x2B page range,
// 0x2C memory write, then the window's pixels row by row.
//
// Colours are RGB565. Every drawing operation writes the bitwise complement
// of the colour it is given into panel memory (0xFFFF arrives as 00 00,
// 0x0000 as FF FF).
//
// Coordinates and extents are unsigned 16-bit pixel values of the current
// orientation (x column, y row); sums wrap modulo 65536, so a position left
// of column 0 or above row 0 is a large value. Fills order and clamp their
// bounds to 0..MAX_X and 0..MAX_Y; single pixels are sent as given. Call
// TFT_Init (or at least TFT_SetOrientation) before drawing: until then both
// limits are 0 and every fill collapses to the pixel (0, 0).
//
// Cost on the wire: a byte is 8 bits at the SPI master's 12 Mbit/s, 0.67 us
// (32 CPU cycles at 48 MHz), and each byte is queued behind its own D/C
// write. A window is 11 bytes (C:2A and 4 bytes, C:2B and 4 bytes, C:2C),
// "W" below; every pixel is 2 more.
//
// What each call draws, with pictures made by the panel model from the
// driver tests' own calls: docs/primitives.md.
#ifndef TEXTDEMO_TFT_H
#define TEXTDEMO_TFT_H

#include <stdint.h>

// Largest column and row index of the current orientation: 239/319 in the
// portrait orientations 0 and 2, 319/239 otherwise. Zero until the first
// TFT_SetOrientation. Written only by TFT_SetOrientation.
extern uint16_t MAX_X;
extern uint16_t MAX_Y;

// ---- link, start-up, orientation, window ---------------------------------

// D/C low, then the command byte.
void TFT_SendCMD(uint8_t cmd);
// D/C high, then one parameter or pixel byte.
void TFT_WriteData(uint8_t Data);
// Two data bytes, high byte first, each behind its own D/C write.
void TFT_SendData(uint16_t Data);
// Column range 0x2A StartCol, EndCol: sent as given, neither ordered nor
// clamped. 5 bytes.
void TFT_SetCol(uint16_t StartCol, uint16_t EndCol);
// Page (row) range 0x2B StartPage, EndPage: sent as given. 5 bytes.
void TFT_SetPage(uint16_t StartPage, uint16_t EndPage);
// One-pixel window at (poX, poY) and memory write: the next two data bytes
// are that pixel. W.
void TFT_SetXY(uint16_t poX, uint16_t poY);
// Memory access control for orientation 0..3 (0x48, 0x28, 0x88, 0xE8);
// any other value sends the command without its parameter and keeps the
// panel's setting. Sets MAX_X and MAX_Y. 2 bytes (1 for a value out of range).
void TFT_SetOrientation(uint8_t orient);
// Whole start-up from the software reset to display on, in orientation
// `orient`: 20 commands, 100 ms after the reset and 120 ms after sleep out.
// Leaves the reset line, the backlight and the panel memory alone; may be
// called again at any time. 80 bytes and the two pauses.
void TFT_Init(uint8_t orient);
// b when a < b, else c when c < a, else a (lower bound tested first).
uint16_t constrain(uint16_t a, uint16_t b, uint16_t c);

// ---- fills, pixels and text -----------------------------------------------

// Fills columns XL..XR and rows YU..YD (inclusive). Each pair is ordered
// first, then clamped to the limits, so nothing is discarded: a rectangle
// wholly beyond the right edge still paints column MAX_X over its rows.
// W + 2 bytes a pixel of the clamped block (153,611 bytes, 102.4 ms, for
// the whole 320x240 screen).
void TFT_FillScreen(uint16_t XL, uint16_t XR, uint16_t YU, uint16_t YD, uint16_t color);
// TFT_FillScreen(poX, poX + length, poY, poY + width): length and width are
// offsets to the far corner, so length + 1 columns and width + 1 rows.
void TFT_FillRectangle(uint16_t poX, uint16_t poY, uint16_t length, uint16_t width,
                       uint16_t color);
// One pixel, not clamped. 13 bytes (W and the pixel).
void TFT_SetPixel(uint16_t poX, uint16_t poY, uint16_t color);
// One 8x16 glyph with its top-left corner at (poX, poY); clear bits are not
// drawn. size 0: every set bit is one pixel. size s >= 1: every set bit is a
// clamped (s + 1) x (s + 1) square at (poX + s*column, poY + s*row).
// Codes 0-31 and 128-191 have no glyph and send nothing; 123-127 show the
// glyphs of 192-196. One window per set bit: 13 bytes each at size 0,
// W + 2 x (s + 1)^2 bytes each at size s (a few dozen set bits a glyph).
void TFT_DrawChar(uint8_t ascii, uint16_t poX, uint16_t poY, uint16_t size, uint16_t fgcolor);
// The characters of a zero-terminated string, 10*size columns apart (10 for
// size 0). Before each character: when x + 10 > MAX_X the line wraps to
// column 1 and 16*size rows down (16 for size 0, so a wrapped line never
// overwrites the one above). Characters without a glyph still advance.
// Each character as TFT_DrawChar; nothing else on the wire.
void TFT_DrawString(const char* string, uint16_t poX, uint16_t poY, uint16_t size,
                    uint16_t fgcolor);

// ---- further drawing operations ------------------------------------------
// All built on TFT_FillScreen and TFT_SetPixel, so colours are complemented
// like everywhere else. Lengths follow TFT_FillRectangle: an offset to the
// far end, the end pixel included.

// The whole screen in 0x0000, the background the demo clears to.
void TFT_ClearScreen(void);
// Row poY, columns poX..poX + length (length + 1 pixels), clamped like a fill.
void TFT_DrawHorizontalLine(uint16_t poX, uint16_t poY, uint16_t length, uint16_t color);
// Column poX, rows poY..poY + length (length + 1 pixels), clamped like a fill.
void TFT_DrawVerticalLine(uint16_t poX, uint16_t poY, uint16_t length, uint16_t color);
// Straight line from (x0, y0) to (x1, y1), both ends included: one pixel per
// step along the longer axis (Bresenham), pixels not clamped.
void TFT_DrawLine(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t color);
// One-pixel outline of the rectangle TFT_FillRectangle(poX, poY, length,
// width) would fill: four clamped edge fills.
void TFT_DrawRectangle(uint16_t poX, uint16_t poY, uint16_t length, uint16_t width,
                       uint16_t color);
// Outline of the circle of radius r around (poX, poY) (midpoint algorithm).
// The centre may lie anywhere, also off the screen: only points within
// 0..MAX_X, 0..MAX_Y are drawn, since a negative coordinate would otherwise
// wrap to a large one. r < 0 draws nothing, r = 0 the centre.
void TFT_DrawCircle(int poX, int poY, int r, uint16_t color);
// Disc of all points with dx*dx + dy*dy <= r*r, one clipped row fill per
// row. Off-screen parts are dropped as for TFT_DrawCircle.
void TFT_FillCircle(int poX, int poY, int r, uint16_t color);
// Bitmap of (XR - XL + 1) x (YD - YU + 1) pixels (bounds ordered as in
// TFT_FillScreen), row-major from its top-left corner, one RGB565 value per
// pixel. The part beyond MAX_X or MAX_Y is cut off (the rows keep their
// stride); a bitmap starting beyond a limit sends nothing.
void TFT_FillBitmap(uint16_t XL, uint16_t XR, uint16_t YU, uint16_t YD, const uint16_t* Bitmap);
// One column step of a sweep chart in rows YU..YD (ordered): column XL is
// cleared to 0x0000 and a 0xFFFF trace segment joins the previous sample
// `last` to the new sample `Ydata`. Samples are read as unsigned bytes
// 0..255 (char is signed on some compilers, unsigned on the Cortex-M0),
// counted in rows up from YD; a sample above the chart's height is drawn at
// YU. The caller steps XL by one column per sample and wraps it at the
// chart's right edge; each call replaces the previous sweep's trace in its
// column, so the old trace is wiped as the new one is drawn.
void TFT_Graf(uint16_t XL, uint16_t YU, uint16_t YD, char Ydata, char last);

#endif  // TEXTDEMO_TFT_H
