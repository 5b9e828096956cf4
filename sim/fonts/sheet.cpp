/*
 * Lays out and paints one PNG picture per font, and holds the command line that asks for them.
 * runFontSheet checks the arguments and the font name before it creates a directory or writes a
 * file, then hands each chosen font to renderSheet together with System5x7 as the label font.
 * renderSheet measures title, cells and sample lines first, because the picture needs its full
 * size before a pixel can be set, and then paints from top to bottom. Positions are in screen
 * pixels while Bitmap and FontView sizes are in font pixels, so the latter are multiplied by a
 * scale before they are added to a position.
 */
#include "sim/fonts/sheet.h"

#include "sim/common/exit_codes.h"

#include "sim/common/hex.h"

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "sim/fonts/project_fonts.h"
#include "sim/picture/png.h"

namespace sim::fonts {

namespace {

constexpr Rgb kWhite{255, 255, 255};
// The title's pure black differs from this ink, so glyph pixels can be told from title pixels by
// colour.
constexpr Rgb kInk = kSheetInk;
constexpr Rgb kPaper{232, 236, 240};      // the glyph's cell, so its true width shows
constexpr Rgb kPixelGrid{214, 219, 226};  // hairlines between enlarged pixels
constexpr Rgb kBaseline{220, 40, 40};
constexpr Rgb kLabel{30, 60, 150};
constexpr Rgb kTitle{0, 0, 0};

constexpr int kMargin = 16;
constexpr int kCellPad = 10;
constexpr int kLabelScale = 2;
constexpr int kTitleScale = 3;
constexpr int kBaselineTick = 4;  // width of the baseline mark left of a glyph

const char* const kSamples[] = {
    "The quick brown fox jumps over the lazy dog.",
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG",
    "0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
};

void fillRect(Picture& img, int x, int y, int w, int h, Rgb c) {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx) img.set(xx, yy, c);
}

// Paper pixels are not painted, so the text lies on whatever is already in the picture.
void drawBitmap(Picture& img, const Bitmap& b, int x, int y, int scale, Rgb ink) {
  for (int by = 0; by < b.height; ++by)
    for (int bx = 0; bx < b.width; ++bx)
      if (b.at(bx, by)) fillRect(img, x + bx * scale, y + by * scale, scale, scale, ink);
}

// A glyph on its shaded cell, with hairlines between pixels once they are
// big enough to count.
void drawGlyphCell(Picture& img, const Bitmap& b, int x, int y, int scale) {
  const bool grid = scale >= 4;
  for (int by = 0; by < b.height; ++by)
    for (int bx = 0; bx < b.width; ++bx) {
      const int px = x + bx * scale;
      const int py = y + by * scale;
      if (b.at(bx, by)) {
        fillRect(img, px, py, scale, scale, kInk);
      } else {
        // With the grid on, the block is filled in the hairline colour and then covered by paper
        // one pixel smaller, which leaves a line on its right and bottom edges. At scale 6 that is
        // 5x5 paper in a 6x6 block.
        fillRect(img, px, py, scale, scale, grid ? kPixelGrid : kPaper);
        if (grid) fillRect(img, px, py, scale - 1, scale - 1, kPaper);
      }
    }
}

bool parseScale(const std::string& text, int* out) {
  // Two characters at most, so v stays below 100 and cannot overflow; "08" gives 8, "016" is
  // refused for its length.
  if (text.empty() || text.size() > 2) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 16) return false;
  *out = v;
  return true;
}

const char* const kUsage =
    "usage: fontsheet [--scale N] [--font NAME] <out-dir>\n"
    "  Writes font-<name>.png into <out-dir> for each of the project's fonts\n"
    "  (System5x7, Arial_14, Font16x16): every glyph enlarged on a grid with\n"
    "  its code in hex, and sample lines set in the font.\n"
    "  --scale N    screen pixels per font pixel, 1..16 (default 6)\n"
    "  --font NAME  only this font\n"
    "  --help       this text\n";

}  // namespace

Picture renderSheet(const FontView& font, const FontView& labels, const SheetStyle& style,
                  std::vector<SheetGlyph>* layout) {
  // Cleared first, so a vector used for an earlier sheet ends up with this sheet's glyphs alone.
  if (layout) layout->clear();
  // Both values are raised to at least 1: columns is a divisor below, and a scale of 0 would draw
  // nothing.
  const int scale = std::max(1, style.scale);
  const int columns = std::max(1, style.columns);
  // Sample lines are half the grid's scale but never below 2: scale 6 gives 3, scale 1 gives 2.
  const int sampleScale = std::max(2, scale / 2);

  int maxWidth = 1;
  for (const Glyph& g : font.glyphs) maxWidth = std::max(maxWidth, g.bitmap.width);
  const Bitmap labelProbe = renderText(labels, "FF");
  const int labelW = labelProbe.width * kLabelScale;
  const int labelH = labels.height * kLabelScale;
  // Every cell takes the size of the widest glyph or the hex label, whichever is wider. A font 10
  // wide at scale 6 gives 60 + 20 + 4 = 84, as long as the label needs no more than 60.
  const int cellW = std::max(maxWidth * scale, labelW) + 2 * kCellPad + kBaselineTick;
  const int cellH = font.height * scale + kCellPad / 2 + labelH + kCellPad;

  const Bitmap title = renderText(labels, font.name + " : " + font.description);
  std::vector<Bitmap> samples;
  for (const char* s : kSamples) samples.push_back(renderText(font, s));

  // Rounded up so that a part-filled last row gets its space: 155 glyphs in 16 columns give 170 /
  // 16 = 10 rows.
  const int rows = (static_cast<int>(font.glyphs.size()) + columns - 1) / columns;
  int width = columns * cellW;
  width = std::max(width, title.width * kTitleScale);
  for (const Bitmap& s : samples) width = std::max(width, s.width * sampleScale);
  // Added after the maxima, so the widest of grid, title and samples still has a margin on both
  // sides.
  width += 2 * kMargin;
  // Includes the margin under the title, which is why gridY below adds only the top margin to it.
  const int titleH = title.height * kTitleScale + kMargin;
  const int gridH = rows * cellH;
  const int samplesH = static_cast<int>(samples.size()) * (font.height * sampleScale + kCellPad);
  const int height = kMargin + titleH + gridH + kMargin + samplesH + kMargin;

  Picture img = Picture::filled(width, height, kWhite);
  drawBitmap(img, title, kMargin, kMargin, kTitleScale, kTitle);

  const int gridY = kMargin + titleH;
  for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
    const Glyph& g = font.glyphs[i];
    const int cx = kMargin + static_cast<int>(i % columns) * cellW;
    const int cy = gridY + static_cast<int>(i / columns) * cellH;
    // Centres the glyph in what is left of the cell beside the tick's strip. With cellW 84 and a
    // glyph 4 wide at scale 6, gx is cx + 4 + (80 - 24) / 2 = cx + 32.
    const int gx = cx + kBaselineTick + (cellW - kBaselineTick - g.bitmap.width * scale) / 2;
    drawGlyphCell(img, g.bitmap, gx, cy, scale);
    if (layout) layout->push_back(SheetGlyph{g.code, gx, cy, g.bitmap.width, g.bitmap.height});
    // A baseline of -1 means not known, and then no tick is drawn. The tick covers gx - 5 to gx -
    // 2, one pixel clear of the glyph.
    if (font.baseline >= 0)
      fillRect(img, gx - kBaselineTick - 1, cy + font.baseline * scale, kBaselineTick, scale, kBaseline);
    // Masked to one byte to keep labels at two digits; code 192 is labelled C0.
    const Bitmap label = renderText(labels, hexDigits(static_cast<std::uint64_t>(g.code) & 0xFFu, 2));
    drawBitmap(img, label, cx + (cellW - label.width * kLabelScale) / 2,
               cy + font.height * scale + kCellPad / 2, kLabelScale, kLabel);
  }

  int sy = gridY + gridH + kMargin;
  for (const Bitmap& s : samples) {
    drawBitmap(img, s, kMargin, sy, sampleScale, kInk);
    sy += font.height * sampleScale + kCellPad;
  }
  return img;
}

int runFontSheet(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  SheetStyle style;
  std::string only;
  std::string outDir;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      out << kUsage << kExitCodesHelp;
      return kExitOk;
    }
    if (a == "--scale" || a == "--font") {
      if (i + 1 >= args.size()) {
        err << "fontsheet: " << a << " needs a value (see --help)\n";
        return kExitUsage;
      }
      // Stepping i here consumes the value, so "--scale -3" is reported as a bad scale and not as
      // an unknown option.
      const std::string& v = args[++i];
      if (a == "--scale") {
        if (!parseScale(v, &style.scale)) {
          err << "fontsheet: --scale takes a whole number from 1 to 16, not '" << v << "'\n";
          return kExitUsage;
        }
      } else {
        only = v;
      }
      continue;
    }
    // A lone "-" is not an option and is taken as the directory name.
    if (a.size() > 1 && a[0] == '-') {
      err << "fontsheet: unknown option '" << a << "' (see --help)\n";
      return kExitUsage;
    }
    if (!outDir.empty()) {
      err << "fontsheet: one output directory only, got '" << outDir << "' and '" << a << "'\n";
      return kExitUsage;
    }
    outDir = a;
  }
  if (outDir.empty()) {
    err << "fontsheet: missing output directory (see --help)\n";
    return kExitUsage;
  }

  std::vector<FontView> fonts = projectFonts();
  if (!only.empty()) {
    std::erase_if(fonts, [&](const FontView& f) { return f.name != only; });
    if (fonts.empty()) {
      err << "fontsheet: no font named '" << only << "' (System5x7, Arial_14, Font16x16)\n";
      return kExitUsage;
    }
  }

  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  // create_directories gives no error for a directory that already exists, so success is judged by
  // ec and by what is now at the path, not by its return value.
  if (ec || !std::filesystem::is_directory(outDir)) {
    err << "fontsheet: cannot use '" << outDir << "' as output directory"
        << (ec ? ": " + ec.message() : std::string()) << "\n";
    return kExitOutput;
  }

  // Fetched apart from the list above, so titles and codes can be drawn even when --font has
  // removed System5x7 from it.
  const FontView labels = system5x7();
  for (const FontView& f : fonts) {
    const std::string path = (std::filesystem::path(outDir) / ("font-" + f.name + ".png")).string();
    std::string error;
    // The first failure ends the run; sheets written before it stay, and their paths have already
    // been printed.
    if (!writePng(path, renderSheet(f, labels, style), &error)) {
      err << "fontsheet: " << path << ": " << error << "\n";
      return kExitOutput;
    }
    out << path << "\n";
  }
  return 0;
}

}  // namespace sim::fonts
