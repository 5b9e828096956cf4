// Font decoding on the host: the project's fonts turned into pixels.
//
// Two storage layouts are read here:
//  - the graphics driver's bitmap font format (6-byte header, optional width
//    table, glyphs in pages of 8 rows, one byte per column, bit 0 the top row;
//    a short last page keeps its rows in its high bits, and a font under 8
//    rows in bits 7-H..6), read exactly as the driver reads it;
//  - the text driver's 8x16 column-strip table (16 bytes a glyph: columns
//    0..7 of rows 0..7, then of rows 8..15, bit 0 the top row of its strip).
// Both become a FontView, a list of glyph bitmaps that the tests and the font
// sheet work from, so neither ever decodes a byte on its own.
#ifndef SIM_FONTS_FONT_DECODE_H
#define SIM_FONTS_FONT_DECODE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim::fonts {

// A picture of ink and paper, row-major. Reads outside it are paper.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> ink;  // 1 = set pixel

  Bitmap() = default;
  Bitmap(int w, int h);
  bool at(int x, int y) const;
  void set(int x, int y, bool on = true);
  // One string per row, '#' for ink and '.' for paper, as glyph art is drawn.
  std::vector<std::string> rows() const;
  int inkCount() const;
  bool operator==(const Bitmap&) const = default;
};

struct Glyph {
  int code = 0;
  Bitmap bitmap;
};

// A font as a reader sees it, whatever its storage.
struct FontView {
  std::string name;
  std::string description;  // one line for the sheet's title
  int height = 0;
  int baseline = -1;   // row the letters stand on, -1 when not known
  int letterGap = 0;   // blank columns the driver puts between characters
  std::vector<Glyph> glyphs;  // in code order

  const Glyph* find(int code) const;
};

// The graphics driver's format. Parsing checks that the header, the width
// table and every glyph lie inside the bytes given; glyph offsets are worked
// out at full width. A BitmapFont keeps its own copy of the bytes.
class BitmapFont {
 public:
  static std::optional<BitmapFont> parse(std::span<const std::uint8_t> bytes, std::string* error);

  bool fixedWidth() const { return fixed_; }
  int nominalWidth() const { return bytes_[2]; }
  int height() const { return bytes_[3]; }
  int firstChar() const { return bytes_[4]; }
  int charCount() const { return bytes_[5]; }
  int pages() const { return (height() + 7) / 8; }
  // Codes the driver draws: inside the font's range and never below 0x20.
  bool covers(int code) const;
  // For a covered code: width, start offset of the glyph in the font, and
  // the offset just after its last byte.
  int width(int code) const;
  std::size_t offset(int code) const;
  std::size_t end(int code) const;
  // Byte offset just after the last glyph; equals the font's length in a
  // font with no trailing bytes.
  std::size_t dataEnd() const;
  std::size_t size() const { return bytes_.size(); }
  Bitmap glyph(int code) const;

  // The column-byte bit that carries glyph row `row` of a font `height` rows
  // tall (its page is row / 8).
  static int bitForRow(int row, int height);

 private:
  explicit BitmapFont(std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> bytes_;
  bool fixed_ = true;
};

// All covered glyphs of a bitmap font, in code order.
FontView view(const BitmapFont& font, std::string name, int baseline);

// The 8x16 column-strip table: `table` is glyphs x 16 bytes; codes gives the
// character code of each glyph in table order.
constexpr int kStripGlyphBytes = 16;
std::optional<FontView> viewStripFont(std::span<const std::uint8_t> table, const std::vector<int>& codes,
                                      std::string name, int baseline, std::string* error);

// A line of text laid out as the drivers lay it out: glyph after glyph with
// `font.letterGap` paper columns between them; codes the font lacks are
// skipped (their gap stays, as in the graphics driver).
Bitmap renderText(const FontView& font, std::string_view text);

}  // namespace sim::fonts

#endif  // SIM_FONTS_FONT_DECODE_H
