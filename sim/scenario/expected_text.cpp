/*
 * Lays text out on the host as the display drivers would and returns the touched pixels as paper
 * or ink. layoutText makes a glass-sized Canvas, chooses the layout routine by font and lets it
 * mark cells in drawing order; Canvas::picture then crops the marks to their bounding box. The
 * order of marks matters for the putS fonts, where a later mark replaces an earlier one.
 */
#include "sim/scenario/expected_text.h"

#include <algorithm>

#include "sim/fonts/project_fonts.h"

namespace sim::scenario {
namespace {

// All three views are built on the first call and live until the program ends, so the returned
// reference stays valid.
const fonts::FontView& fontView(TextFont f) {
  static const fonts::FontView system = fonts::system5x7();
  static const fonts::FontView arial = fonts::arial14();
  static const fonts::FontView strip = fonts::font16x16();
  switch (f) {
    case TextFont::System5x7: return system;
    case TextFont::Arial14: return arial;
    case TextFont::Font16x16: break;
  }
  return strip;
}

// Marks on a glass-sized canvas; the box is worked out at the end.
class Canvas {
 public:
  // paints_paper: the driver sends its clear bits (the graphics driver), so a
  // later cell's paper covers earlier ink; otherwise paper only marks the cell.
  Canvas(int w, int h, bool paints_paper)
      : w_(w), h_(h), paints_paper_(paints_paper), cells_(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0) {}
  void mark(long long x, long long y, std::uint8_t v) {
    // Marks off the glass are dropped here, so the layout routines can pass coordinates beyond any
    // edge.
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    auto& c = cells_[static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x)];
    // With painted paper the last mark wins: paper 1 over ink 2 leaves 1. Otherwise the higher
    // value stays, so ink 2 survives the paper 1 of a neighbouring cell.
    c = paints_paper_ ? v : std::max(c, v);
  }
  void markRect(long long x0, long long y0, long long x1, long long y1, std::uint8_t v) {  // inclusive
    for (long long y = std::max(0LL, y0); y <= std::min<long long>(y1, h_ - 1); ++y)
      for (long long x = std::max(0LL, x0); x <= std::min<long long>(x1, w_ - 1); ++x) mark(x, y, v);
  }
  std::optional<TextPicture> picture() const {
    // The box starts inside out, so the first marked cell sets all four bounds. If x1 is still -1
    // after the scan, nothing was marked.
    int x0 = w_, y0 = h_, x1 = -1, y1 = -1;
    for (int y = 0; y < h_; ++y) {
      for (int x = 0; x < w_; ++x) {
        if (cells_[static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x)] == 0) continue;
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
    }
    if (x1 < 0) return std::nullopt;
    TextPicture p;
    p.box = PixelRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    p.cells.resize(static_cast<std::size_t>(p.box.w) * static_cast<std::size_t>(p.box.h));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        p.cells[static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(p.box.w) + static_cast<std::size_t>(x - x0)] =
            cells_[static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x)];
    return p;
  }

 private:
  int w_, h_;
  bool paints_paper_;
  std::vector<std::uint8_t> cells_;
};

// The graphics driver's putS with _width = the glass width.
void layoutPutS(const fonts::FontView& font, std::string_view codes, long long x, long long y, int width,
                Canvas& canvas) {
  const int h = font.height;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) {
      if (x < width) canvas.markRect(x, y, x, y + h - 1, 1);  // the gap column
      ++x;
    }
    const fonts::Glyph* g = font.find(static_cast<unsigned char>(codes[i]));
    // The gap before this character has already moved x on by one, so a code without a glyph still
    // takes that column.
    if (g == nullptr) continue;
    const int w = g->bitmap.width;
    // On a 320-column glass a 5-wide glyph at x = 318 moves back to 315 and covers columns 315 to
    // 319. Its paper then replaces whatever was marked there.
    if (x + w >= width) x = width - w;  // right-edge rule
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) canvas.mark(x + c, y + r, g->bitmap.at(c, r) ? 2 : 1);
    x += w;
  }
}

// The text driver's TFT_DrawString with MAX_X, MAX_Y = the glass's last column and row.
void layoutDrawString(const fonts::FontView& font, std::string_view codes, long long x, long long y, int scale,
                      int width, int height, Canvas& canvas) {
  const long long max_x = width - 1, max_y = height - 1;
  const long long s = scale;
  for (char ch : codes) {
    // The test uses 10 columns at any scale. With 320 columns max_x is 319: x = 309 still draws, x
    // = 310 wraps to column 1.
    if (x + 10 > max_x) {
      x = 1;
      y += 16 * s;
    }
    int code = static_cast<unsigned char>(ch);
    if (code >= 0x7B && code <= 0x7F) code += 0xC0 - 0x7B;  // they share the first Cyrillic glyphs
    if (const fonts::Glyph* g = font.find(code)) {
      if (s == 0) {
        canvas.markRect(x, y, x + 7, y + 15, 1);
      } else {
        // Both bounds are inclusive, so at scale 2 the cell is 17 x 33 pixels, the extent its
        // outermost ink squares reach.
        canvas.markRect(x, y, x + 8 * s, y + 16 * s, 1);
      }
      for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 8; ++c) {
          if (!g->bitmap.at(c, r)) continue;
          if (s == 0) {
            canvas.mark(x + c, y + r, 2);
            continue;
          }
          // TFT_FillScreen clamps each bound to the screen.
          auto clampX = [&](long long v) { return std::clamp(v, 0LL, max_x); };
          auto clampY = [&](long long v) { return std::clamp(v, 0LL, max_y); };
          // Clamping the bounds differs from dropping pixels: on a 240-row glass a square for rows
          // 250 to 251 becomes row 239, so ink past the edge still marks the last row. At scale 2,
          // bit column 3 covers x + 6 to x + 8 and shares its last column with bit 4.
          canvas.markRect(clampX(x + s * c), clampY(y + s * r), clampX(x + s * c + s), clampY(y + s * r + s), 2);
        }
      }
    }
    x += s == 0 ? 10 : 10 * s;
  }
}

}  // namespace

std::optional<TextPicture> layoutText(TextFont font, std::string_view codes, int x, int y, int scale, int width,
                                      int height, std::string* error) {
  Canvas canvas(width, height, font != TextFont::Font16x16);
  if (font == TextFont::Font16x16) {
    layoutDrawString(fontView(font), codes, x, y, scale, width, height, canvas);
  } else {
    layoutPutS(fontView(font), codes, x, y, width, canvas);
  }
  auto p = canvas.picture();
  // The message is written only on this path, so error must point to a string whenever the text
  // may miss the glass.
  if (!p) *error = "no pixel of the text lands on the " + std::to_string(width) + "x" + std::to_string(height) + " glass";
  return p;
}

}  // namespace sim::scenario
