/*
 * Decodes two packed font layouts into one-byte-per-pixel bitmaps and draws text with them. A font
 * with a 6-byte header goes through BitmapFont::parse, which checks its sizes, and then through
 * view, which decodes the drawable glyphs; a headerless table of 8x16 cells goes straight through
 * viewStripFont with a separate list of codes. Both end in a FontView, the only form renderText
 * needs. Parsing failures return an empty optional and, if the caller passed a string, a message.
 */
#include "sim/fonts/font_decode.h"

#include "sim/common/hex.h"

#include <algorithm>

namespace sim::fonts {

namespace {

constexpr std::size_t kHeaderBytes = 6;
constexpr int kLowestDrawnCode = 0x20;  // the driver never draws control codes

bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

// Negative sizes become 0, giving an empty bitmap. The size of `ink` is computed from the members,
// so width and height must be declared before it.
Bitmap::Bitmap(int w, int h)
    : width(std::max(w, 0)), height(std::max(h, 0)), ink(static_cast<std::size_t>(width) * height, 0) {}

bool Bitmap::at(int x, int y) const {
  // Pixels outside the bitmap read as blank, and set ignores them, so drawing code need not clip.
  if (x < 0 || y < 0 || x >= width || y >= height) return false;
  return ink[static_cast<std::size_t>(y) * width + x] != 0;
}

void Bitmap::set(int x, int y, bool on) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  ink[static_cast<std::size_t>(y) * width + x] = on ? 1 : 0;
}

std::vector<std::string> Bitmap::rows() const {
  std::vector<std::string> out;
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) row += at(x, y) ? '#' : '.';
    out.push_back(row);
  }
  return out;
}

int Bitmap::inkCount() const {
  return static_cast<int>(std::count(ink.begin(), ink.end(), std::uint8_t{1}));
}

const Glyph* FontView::find(int code) const {
  // If a code occurs twice, the first glyph wins. The pointer refers into `glyphs` and is valid
  // only while that vector is unchanged.
  for (const Glyph& g : glyphs)
    if (g.code == code) return &g;
  return nullptr;
}

BitmapFont::BitmapFont(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {
  // Reads the header unchecked, so parse must test the length before constructing. Two leading
  // zero bytes mark a font without a width table.
  fixed_ = bytes_[0] == 0 && bytes_[1] == 0;
}

std::optional<BitmapFont> BitmapFont::parse(std::span<const std::uint8_t> bytes, std::string* error) {
  if (bytes.size() < kHeaderBytes) {
    fail(error, "font is " + std::to_string(bytes.size()) + " bytes, shorter than its 6-byte header");
    return std::nullopt;
  }
  BitmapFont font(bytes);
  if (font.height() == 0) {
    fail(error, "font height is 0");
    return std::nullopt;
  }
  // The width table has to be complete before the loop below, because end() reads widths from it.
  if (!font.fixed_ && bytes.size() < kHeaderBytes + font.charCount()) {
    fail(error, "font is " + std::to_string(bytes.size()) + " bytes, too short for its width table of " +
                    std::to_string(font.charCount()) + " entries");
    return std::nullopt;
  }
  for (int k = 0; k < font.charCount(); ++k) {
    const int code = font.firstChar() + k;
    // Data of control codes may be missing, since these glyphs are not decoded; their widths still
    // count in the offsets of later glyphs.
    if (code < kLowestDrawnCode) continue;
    if (font.end(code) > bytes.size()) {
      fail(error, "glyph " + hex2(code) + " ends at byte " + std::to_string(font.end(code)) +
                      ", past the font's " + std::to_string(bytes.size()) + " bytes");
      return std::nullopt;
    }
  }
  return font;
}

bool BitmapFont::covers(int code) const {
  return code >= kLowestDrawnCode && code >= firstChar() && code < firstChar() + charCount();
}

int BitmapFont::width(int code) const {
  if (fixed_) return bytes_[2];
  return bytes_[kHeaderBytes + static_cast<std::size_t>(code - firstChar())];
}

std::size_t BitmapFont::offset(int code) const {
  // Glyph data lies in code order. In a proportional font with 3 characters of widths 4, 6 and 5
  // and 2 pages, the third starts at 6 + 3 + 2 * (4 + 6) = 29. Calls with a code below the first
  // character would wrap `k`.
  const std::size_t k = static_cast<std::size_t>(code - firstChar());
  const std::size_t p = static_cast<std::size_t>(pages());
  if (fixed_) return kHeaderBytes + k * p * bytes_[2];
  std::size_t widthSum = 0;
  for (std::size_t i = 0; i < k; ++i) widthSum += bytes_[kHeaderBytes + i];
  return kHeaderBytes + static_cast<std::size_t>(charCount()) + p * widthSum;
}

std::size_t BitmapFont::end(int code) const {
  return offset(code) + static_cast<std::size_t>(pages()) * static_cast<std::size_t>(width(code));
}

std::size_t BitmapFont::dataEnd() const {
  // Without characters there is no last code to ask for; the data then ends with the header.
  if (charCount() == 0) return kHeaderBytes;
  return end(firstChar() + charCount() - 1);
}

int BitmapFont::bitForRow(int row, int height) {
  const int pages = (height + 7) / 8;
  const int page = row / 8;
  const int inPage = row % 8;
  // A partly filled last page does not start at bit 0. At height 12, rows 8 to 11 use bits 4 to 7;
  // at height 5, rows 0 to 4 use bits 2 to 6.
  if (page == pages - 1 && height % 8 != 0) {
    if (height > 8) return 8 - (height - 8 * (pages - 1)) + inPage;
    return 7 - height + inPage;
  }
  return inPage;
}

Bitmap BitmapFont::glyph(int code) const {
  const int w = width(code);
  const int h = height();
  Bitmap out(w, h);
  const std::size_t start = offset(code);
  for (int y = 0; y < h; ++y) {
    const std::size_t page = static_cast<std::size_t>(y / 8);
    const int bit = bitForRow(y, h);
    for (int x = 0; x < w; ++x) {
      // Each byte is a vertical strip of one column, and a page stores its `w` columns before the
      // next page begins.
      const std::uint8_t column = bytes_[start + page * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
      out.set(x, y, ((column >> bit) & 1u) != 0);
    }
  }
  return out;
}

FontView view(const BitmapFont& font, std::string name, int baseline) {
  FontView v;
  v.name = std::move(name);
  v.height = font.height();
  v.baseline = baseline;
  v.letterGap = 1;
  int first = -1;
  int last = -1;
  for (int k = 0; k < font.charCount(); ++k) {
    const int code = font.firstChar() + k;
    // parse has bounds-checked just the codes that covers() accepts, so others must not be
    // decoded.
    if (!font.covers(code)) continue;
    if (first < 0) first = code;
    last = code;
    v.glyphs.push_back(Glyph{code, font.glyph(code)});
  }
  v.description = (font.fixedWidth() ? "fixed " + std::to_string(font.nominalWidth()) + "x"
                                      : std::string("proportional, height ")) +
                  std::to_string(font.height()) + ", " + std::to_string(v.glyphs.size()) + " glyphs";
  if (first >= 0) v.description += " " + hex2(first) + "-" + hex2(last);
  return v;
}

std::optional<FontView> viewStripFont(std::span<const std::uint8_t> table, const std::vector<int>& codes,
                                      std::string name, int baseline, std::string* error) {
  if (table.size() % kStripGlyphBytes != 0) {
    fail(error, "strip font is " + std::to_string(table.size()) + " bytes, not a whole number of " +
                    std::to_string(kStripGlyphBytes) + "-byte glyphs");
    return std::nullopt;
  }
  const std::size_t count = table.size() / kStripGlyphBytes;
  if (codes.size() != count) {
    fail(error, "strip font has " + std::to_string(count) + " glyphs but " + std::to_string(codes.size()) +
                    " codes were given");
    return std::nullopt;
  }
  FontView v;
  v.name = std::move(name);
  v.height = 16;
  v.baseline = baseline;
  v.letterGap = 0;  // the cell's own blank column spaces the text
  for (std::size_t g = 0; g < count; ++g) {
    Bitmap b(8, 16);
    for (int strip = 0; strip < 2; ++strip)
      for (int x = 0; x < 8; ++x) {
        // Byte 11 of a cell is strip 1, column 3, and its bits 0 to 7 fill rows 8 to 15 from the
        // top down.
        const std::uint8_t column = table[g * kStripGlyphBytes + static_cast<std::size_t>(strip * 8 + x)];
        for (int bit = 0; bit < 8; ++bit) b.set(x, strip * 8 + bit, ((column >> bit) & 1u) != 0);
      }
    v.glyphs.push_back(Glyph{codes[g], std::move(b)});
  }
  v.description = "fixed 8x16, " + std::to_string(count) + " glyphs";
  return v;
}

Bitmap renderText(const FontView& font, std::string_view text) {
  int width = 0;
  bool firstChar = true;
  // This pass must advance exactly as the drawing pass does, or the text would not fit its bitmap.
  // A character without a glyph adds no width but keeps its gap: widths 5 and 3 with gap 1 take 9
  // columns, and 10 with an unknown character between them. Reading bytes as unsigned keeps codes
  // from 0x80 up positive for find.
  for (unsigned char c : text) {
    if (!firstChar) width += font.letterGap;
    firstChar = false;
    if (const Glyph* g = font.find(c)) width += g->bitmap.width;
  }
  Bitmap out(width, font.height);
  int x = 0;
  firstChar = true;
  for (unsigned char c : text) {
    if (!firstChar) x += font.letterGap;
    firstChar = false;
    const Glyph* g = font.find(c);
    if (!g) continue;
    for (int y = 0; y < g->bitmap.height; ++y)
      for (int gx = 0; gx < g->bitmap.width; ++gx)
        if (g->bitmap.at(gx, y)) out.set(x + gx, y);
    x += g->bitmap.width;
  }
  return out;
}

}  // namespace sim::fonts
