// Font sheets: every glyph of a font enlarged on a grid, its code beside it,
// so a person can review a whole face at a glance.
#ifndef SIM_FONTS_SHEET_H
#define SIM_FONTS_SHEET_H

#include <iosfwd>
#include <string>
#include <vector>

#include "sim/fonts/font_decode.h"
#include "sim/picture/picture.h"

namespace sim::fonts {

// Colour of glyph ink on a sheet (titles and codes use other colours).
inline constexpr Rgb kSheetInk{16, 16, 16};

struct SheetStyle {
  int scale = 6;     // screen pixels per font pixel
  int columns = 16;  // glyphs per grid row
};

// Where one glyph's enlarged bitmap sits on a sheet: font pixel (bx, by)
// covers the scale x scale block at (x + bx * scale, y + by * scale).
struct SheetGlyph {
  int code = 0;
  int x = 0, y = 0;
  int width = 0, height = 0;  // in font pixels
};

// The sheet of `font`: a title line, the glyph grid (each glyph in its true
// width and height, paper shaded so the cell shows, a red tick at the
// baseline row, the code in hex under it) and sample lines set in the font
// itself. Titles and codes are set in `labels`. With `layout`, also where
// every glyph was drawn, in the font's glyph order.
Picture renderSheet(const FontView& font, const FontView& labels, const SheetStyle& style,
                  std::vector<SheetGlyph>* layout = nullptr);

// The command line: `fontsheet [--scale N] [--font NAME] <out-dir>` writes
// font-<name>.png for each font. Returns the exit status: 0 done, 1 a sheet
// could not be written, 2 bad usage (one line on err).
int runFontSheet(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace sim::fonts

#endif  // SIM_FONTS_SHEET_H
