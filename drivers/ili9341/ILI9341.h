// ILI9341 graphics driver of gfxdemo: a 240x320 RGB565 TFT on a write-only
// 4-line serial link (SCK, MOSI, CS, D/C).
//
// Every command and parameter byte goes out as a single transfer in a
// chip-select frame of its own; pixel data goes through an address window
// (0x2A column range, 0x2B page range, 0x2C memory write) and then either as
// one pixel run (D/C high and CS low once, two bytes per pixel, high byte
// first) or, for a single pixel, as two single data transfers.
//
// Coordinates and sizes are unsigned 16-bit pixel values in the orientation
// chosen by ILI9341_setRotation; all arithmetic on them wraps modulo 65536,
// so a position left of column 0 or above row 0 is a large value. Colours are
// RGB565. Call ILI9341_initR once before anything else.
//
// Cost on the wire: a byte is 8 bits at the SPI master's 12 Mbit/s, 0.67 us
// (32 CPU cycles at 48 MHz). An address window is 11 single transfers (C:2A
// and its 4 bytes, C:2B and its 4 bytes, C:2C); a pixel run adds 2 bytes a
// pixel in one frame. Below, "W" is one window: 11 bytes, 7.3 us of wire
// time. A single transfer takes longer than its byte (its own chip-select
// frame and the CPU's work between bytes); the perf report measures by how
// much (docs/figures.md).
//
// What each primitive draws, with pictures made by the panel model from the
// driver tests' own calls: docs/primitives.md.
#ifndef GFXDEMO_ILI9341_H
#define GFXDEMO_ILI9341_H

#include <stdint.h>

// A font: the constant bytes of a column-byte bitmap font, read in place.
//   [0..1] size field: both zero for a fixed-width font, else proportional
//   [2]    glyph width (fixed-width fonts; nominal only otherwise)
//   [3]    height H in rows; glyphs are stored in P = (H + 7) / 8 pages
//   [4]    first character code, [5] character count
//   [6..]  proportional only: one width byte per glyph, then the glyphs
// A glyph of width w is P pages of w column bytes, page 0 first; bit 0 of a
// column byte is the page's top row. A short last page keeps its rows in the
// most significant bits (H > 8) or in bits 7 - H to 6 (H < 8).
typedef const uint8_t* Font_t;

// Driver state, zero from power-up until first written. The names are the
// driver's interface as its callers know them (_width, _height). These are
// declarations, which the header-initialiser check takes for definitions.
// NOLINTBEGIN(bugprone-reserved-identifier, bugprone-dynamic-static-initializers)
extern uint8_t madctl;              // last orientation code given
extern uint16_t _backgroundColor;   // clear glyph bits and gap columns
extern uint16_t _width;             // logical columns
extern uint16_t _height;            // logical rows
extern Font_t Font;                 // selected font, null until selected

// Start-up command list: 20 entries, played by ILI9341_initR.
extern const uint8_t InitCmd[103];
// NOLINTEND(bugprone-reserved-identifier, bugprone-dynamic-static-initializers)

// ---- link, start-up and window -------------------------------------------
// One byte as a single transfer: D/C low (command) or high (data). 1 byte.
void writecommand(uint8_t cmd);
void writedata(uint8_t Data);
// Plays a command list: a count N, then N entries of
// {command, bit 7 = pause follows | parameter count, parameters..., [pause ms]}.
void ILI9341_commandList(const uint8_t* addr);
// Plays InitCmd, sets the orientation and records the logical size as given
// (pass 320x240 for orientations 1 and 3, 240x320 for 0 and 2). 82 bytes and
// InitCmd's two pauses (software reset 100 ms, sleep out 120 ms).
void ILI9341_initR(const uint16_t width, const uint16_t height, uint8_t orient);
// 0 portrait, 1 landscape, 2 and 3 the same turned half a turn. Any other
// value sends the memory access control command without its parameter.
// 2 bytes (1 for a value out of range).
void ILI9341_setRotation(uint8_t orient);
// Opens columns x0..x1, rows y0..y1 for the pixels that follow (written row
// by row from (x0, y0)). Not clipped. W.
void ILI9341_setAddrWindow(const uint16_t x0, uint16_t y0, const uint16_t x1, const uint16_t y1);
// The colour of clear glyph bits and gap columns. Nothing on the wire.
void ILI9341_setBackgroundColor(const uint16_t color);
// The whole logical screen in one colour: W + 2 x width x height bytes
// (153,611 bytes, 102.4 ms for 320x240).
void ILI9341_fillScreen(const uint16_t color);

// The recorded state.
uint16_t ILI9341_width(void);
uint16_t ILI9341_height(void);
uint16_t ILI9341_backgroundColor(void);
uint8_t ILI9341_getRotation(void);
// Panel check pattern: the whole screen in `color` with a one-pixel frame in
// its complement (~color) on the outermost columns and rows, so that all four
// edges of the logical screen, and with them the orientation, can be seen.
// A full-screen fill and 4 W + 4 x (width + height) bytes.
void ILI9341_miscScreen(uint16_t color);

// ---- pixels, rectangles and lines ----------------------------------------
// Sets (x, y) if it lies on the panel (through a 2x2 window, one pixel sent).
// 13 single transfers (W and the pixel's 2 bytes), nothing when off the panel.
void ILI9341_drawPixel(const uint16_t x, const uint16_t y, const uint16_t color);
// Fills columns x..x+w-1, rows y..y+h-1. Not clipped (a block past an edge
// wraps in the panel's memory). W + 2 x w x h bytes.
void ILI9341_fillRect(uint16_t x, uint16_t y, const uint16_t w, const uint16_t h,
                      const uint16_t color);
// Raw run of `length` pixels from (x, y): downward if rotflag != 0, else
// rightward. Not clipped; the window is one pixel longer than the run.
// W + 2 x length bytes.
void ILI9341_drawFastLine(const uint16_t x, const uint16_t y, uint16_t length,
                          const uint16_t color, const uint8_t rotflag);
// Clipped runs: dropped when the start lies off the panel, shortened to end
// on the panel's last row (vertical) or column (horizontal). W + 2 bytes a
// pixel drawn.
void ILI9341_drawVerticalLine(const uint16_t x, const uint16_t y, uint16_t length,
                              const uint16_t color);
void ILI9341_drawHorizontalLine(const uint16_t x, const uint16_t y, uint16_t length,
                                const uint16_t color);
// Bresenham line, both ends included, clipped point by point: a single pixel
// (13 bytes) for each point on the panel, max(|dx|, |dy|) + 1 points.
void ILI9341_drawLine(int16_t x0, int16_t y0, int16_t x1, int16_t y1, const uint16_t color);
// Outline of exactly the block ILI9341_fillRect fills for the same numbers
// (columns x..x+w-1, rows y..y+h-1), drawn with the clipped lines; w or h of
// 0 draws nothing. Four clipped lines: 4 W + 2 bytes a pixel drawn.
void ILI9341_drawRect(const uint16_t x, const uint16_t y, const uint16_t w, const uint16_t h,
                      const uint16_t color);

// ---- shapes ---------------------------------------------------------------
// Disc of radius r around (x0, y0) in vertical spans, cut cleanly at all four
// panel edges. One clipped vertical line a span: about 2.8 r spans (each
// column of the disc once or more), W + 2 bytes a pixel each.
void ILI9341_fillCircle(const uint16_t x0, const uint16_t y0, const uint16_t r,
                        const uint16_t color);
// Outline of columns x..x+width and rows y..y+height with corner arcs of
// `radius`. An edge shorter than two radii is left out (the arcs stay).
// The arcs point by point (a single pixel, 13 bytes, for each of about
// 5.7 x radius points on the panel), the four edges as clipped lines.
void ILI9341_drawRoundRect(const uint16_t x, const uint16_t y, const uint16_t width,
                           const uint16_t height, const uint16_t radius, const uint16_t color);
// Outline of the disc ILI9341_fillCircle fills for the same numbers: the
// top and bottom pixel of each of its columns and the leftmost and rightmost
// of each of its rows, plotted point by point and clipped like them.
// A single pixel (13 bytes) for each of about 5.7 r points on the panel.
void ILI9341_drawCircle(const uint16_t x0, const uint16_t y0, const uint16_t r,
                        const uint16_t color);

// ---- fonts and text ---------------------------------------------------------
// Selects the font later text is drawn in. Nothing on the wire.
void ILI9341_selectFont(Font_t font);
// 1 for a fixed-width font, 0 for a proportional one or none selected.
uint8_t ILI9341_isFixedWidthFont(void);
// Draws the glyph of c with its top-left corner at (x, y), moved left so that
// it ends on the last column if it would pass it. Returns the column after
// the glyph, or x when nothing is drawn (no font, c below 0x20 or outside the
// font, glyph wider than the screen). W + 2 x width x height bytes: every
// glyph bit a pixel, set bits in `color`, clear ones in the background colour.
uint16_t ILI9341_putChar(uint16_t x, uint16_t y, uint8_t c, uint16_t color);
// Draws a string with a one-pixel background gap column before every
// character but the first; returns the column after the last glyph (x with
// no font selected). Each character as putChar, each gap a clipped vertical
// line of the font's height (W + 2 x height bytes).
uint16_t ILI9341_putS(uint16_t x, uint16_t y, const char* string, uint16_t color);
// Height of the selected font in rows, 0 with none selected.
uint8_t ILI9341_getFontHeight(void);
// Width putChar gives the glyph of c; 0 when it has no glyph or no font is selected.
uint8_t ILI9341_charWidth(uint8_t c);
// Columns ILI9341_putS advances over str away from the right edge: every
// glyph width plus one gap column between characters (0 with no font).
uint16_t ILI9341_stringWidth(const char* str);

// ---- bitmaps and hardware scrolling ------------------------------------------
// An RGB565 bitmap of w x h pixels, row by row, each pixel one uint16_t
// (read in place from flash), with its top-left corner at (x, y): one
// address window and one pixel run, each pixel high byte first. The part
// past the right or bottom edge is left out (the window is the part on the
// panel, the rows skip what lies beyond); a corner off the panel, or w or h
// of 0, sends nothing. W + 2 bytes a pixel on the panel.
void ILI9341_drawBitmap(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const uint16_t* pixels);
// A 1-bit bitmap of w x h pixels: each row (w + 7) / 8 bytes, bit 7 of a
// byte the leftmost of its eight pixels; a set bit in `color`, a clear bit
// in `bg`. One window and one run, clipped as ILI9341_drawBitmap: W + 2 bytes
// a pixel on the panel.
void ILI9341_drawBitmap1(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const uint8_t* bits, uint16_t color,
                         uint16_t bg);
// Hardware vertical scrolling (0x33, 0x37) along the panel's 320 gate lines
// (its memory rows): the picture's rows in portrait (orientations 0 and 2),
// its columns in landscape (1 and 3). `top` and `bottom` lines stay fixed,
// the 320 - top - bottom between them scroll; a pair that does not fit
// (top + bottom > 320) sends nothing. 7 bytes (C:33 and three 16-bit values).
void ILI9341_setScrollArea(uint16_t top, uint16_t bottom);
// Shows the scrolling area `offset` lines on (modulo its height): the line
// `offset` below its first one is shown first. Until ILI9341_setScrollArea,
// the whole panel scrolls. 3 bytes (C:37 and a 16-bit line); nothing is
// redrawn, the panel only shows its memory from another line on.
void ILI9341_scrollTo(uint16_t offset);

#endif  // GFXDEMO_ILI9341_H
