// The two fonts built into gfxdemo, read through the shared decoder: layout,
// the sample glyphs as published, and the design rules per class of glyph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim/fonts/font_decode.h"
#include "sim/fonts/project_fonts.h"

namespace {

using sim::fonts::Bitmap;
using sim::fonts::BitmapFont;
using Rows = std::vector<std::string>;

BitmapFont parse(std::span<const std::uint8_t> bytes) {
  std::string error;
  auto font = BitmapFont::parse(bytes, &error);
  if (!font) ADD_FAILURE() << error;
  return *font;
}

// Parsed once, on the first call, and shared by the tests after that. The reference stays valid
// until the program ends, so tests can keep it or take its address.
const BitmapFont& system5x7() {
  static const BitmapFont font = parse(sim::fonts::system5x7Bytes());
  return font;
}

const BitmapFont& arial14() {
  static const BitmapFont font = parse(sim::fonts::arial14Bytes());
  return font;
}

// Ink extent of a glyph: first and last row and column holding a set pixel.
struct Extent {
  int top = -1, bottom = -1, left = -1, right = -1;
};

// A blank glyph leaves all four fields at -1, which no inked glyph can have. Rows are scanned from
// the top, so the first inked row fixes top, while bottom is overwritten until the last one.
Extent extentOf(const Bitmap& b) {
  Extent e;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.at(x, y)) {
        if (e.top < 0) e.top = y;
        e.bottom = y;
        // The minimum alone would stay at -1 for good, so the first inked column has to be taken
        // as it is. The maximum below needs no such test, since any column is above -1.
        e.left = e.left < 0 ? x : std::min(e.left, x);
        e.right = std::max(e.right, x);
      }
  return e;
}

// Takes codes 0 to 0xFF, because each half of the code indexes the 16 digits. The character itself
// is added only for visible ASCII: 0x41 gives "code 0x41 'A'", 0x7F just "code 0x7F".
std::string show(int code) {
  std::string s = "code 0x";
  const char* digits = "0123456789ABCDEF";
  s += digits[code >> 4];
  s += digits[code & 15];
  if (code > 0x20 && code < 0x7F) s += std::string(" '") + static_cast<char>(code) + "'";
  return s;
}

TEST(Layout, System5x7IsFixedWidthFiveBySevenOverNinetySixCodes) {
  const BitmapFont& f = system5x7();
  // 6 header bytes and 96 glyphs of 5 one-byte columns: 6 + 96 * 5 = 486. The dataEnd check below
  // then shows that no bytes trail the last glyph.
  EXPECT_EQ(f.size(), 486u);
  EXPECT_TRUE(f.fixedWidth());
  EXPECT_EQ(f.height(), 7);
  EXPECT_EQ(f.firstChar(), 0x20);
  EXPECT_EQ(f.charCount(), 96);
  EXPECT_EQ(f.dataEnd(), f.size());
}

TEST(Layout, Arial14GlyphOffsetsAndEnd) {
  const BitmapFont& f = arial14();
  EXPECT_EQ(f.size(), 1206u);
  EXPECT_FALSE(f.fixedWidth());
  EXPECT_EQ(f.height(), 14);
  struct Case {
    int code;
    std::size_t offset;
  };
  // The first glyph follows the 6 header bytes and 96 width bytes, at 102. With 14 rows a column
  // takes two bytes, so 252 for '1' means that the 17 glyphs before it are (252 - 102) / 2 = 75
  // columns wide together. Changing one width moves every later offset.
  for (const Case& c : {Case{0x20, 102}, Case{0x31, 252}, Case{0x41, 434}, Case{0x67, 946}})
    EXPECT_EQ(f.offset(c.code), c.offset) << show(c.code);
  EXPECT_EQ(f.width(0x7F), 7);
  // 7 columns of two bytes make 14, so this glyph fills bytes 1192 to 1205 of the 1206.
  EXPECT_EQ(f.end(0x7F), f.size()) << "the last glyph ends on the font's last byte";
}

struct Sample {
  // Ends up in the test's name, so it must be unique in the suite and, as gtest requires, hold
  // only letters, digits and underscores.
  const char* name;
  bool arial;
  int code;
  // One string per row from the top, '#' for ink. Blank rows and columns are written out too,
  // because the comparison is of whole strings and so also pins the glyph's height and width.
  Rows rows;
};

// Test names carry the case name; keep the raw bytes out of them.
void PrintTo(const Sample& c, std::ostream* os) { *os << c.name; }

class SampleGlyphs : public testing::TestWithParam<Sample> {};

TEST_P(SampleGlyphs, DecodeToThePublishedPicture) {
  const Sample& s = GetParam();
  const BitmapFont& f = s.arial ? arial14() : system5x7();
  EXPECT_EQ(f.glyph(s.code).rows(), s.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, SampleGlyphs,
    testing::Values(
        Sample{"System5x7_A", false, 0x41, {".###.", "#...#", "#...#", "#...#", "#####", "#...#", "#...#"}},
        Sample{"System5x7_g", false, 0x67, {".....", ".....", ".####", "#...#", ".####", "....#", "..##."}},
        Sample{"System5x7_RightArrow", false, 0x7E, {".....", "..#..", "...#.", "#####", "...#.", "..#..", "....."}},
        Sample{"Arial14_A",
               true,
               0x41,
               {".........", "....#....", "...#.#...", "...#.#...", "...#.#...", "..#...#..", "..#...#..",
                ".#######.", ".#.....#.", "#.......#", "#.......#", ".........", ".........", "........."}},
        Sample{"Arial14_g",
               true,
               0x67,
               {"......", "......", "......", ".###.#", "#...##", "#....#", "#....#", "#....#", "#....#", "#...##",
                ".###.#", ".....#", "#....#", ".####."}},
        Sample{"Arial14_1",
               true,
               0x31,
               {"...", "..#", ".##", "#.#", "..#", "..#", "..#", "..#", "..#", "..#", "..#", "...", "...", "..."}}),
    [](const testing::TestParamInfo<Sample>& p) { return std::string(p.param.name); });

TEST(System5x7Design, LeftArrowMirrorsTheRightArrow) {
  const Bitmap right = system5x7().glyph(0x7E);
  const Bitmap left = system5x7().glyph(0x7F);
  // Column x is compared with column 4 - x. In row 2 the right arrow has its ink in column 3, so
  // the left arrow must have it in column 1.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(left.at(x, y), right.at(4 - x, y)) << "row " << y << " col " << x;
}

// A class of glyphs and the rows (and for the narrow ones, columns) their ink
// must reach.
struct Rule {
  const char* name;
  std::string codes;
  int top, bottom;         // first and last ink row, -1 = not checked
  int left = -1, right = -1;  // first and last ink column, -1 = not checked
};

// Expects rather than asserts, so one bad glyph does not hide the others. A blank glyph has an
// extent of -1 and fails any edge that the rule checks.
void checkRule(const BitmapFont& f, const Rule& r) {
  // Unsigned, so that a code from 0x80 up would not turn negative where char is signed.
  for (unsigned char c : r.codes) {
    const Extent e = extentOf(f.glyph(c));
    if (r.top >= 0) {
      EXPECT_EQ(e.top, r.top) << r.name << ", " << show(c) << ": top row";
    }
    if (r.bottom >= 0) {
      EXPECT_EQ(e.bottom, r.bottom) << r.name << ", " << show(c) << ": bottom row";
    }
    if (r.left >= 0) {
      EXPECT_EQ(e.left, r.left) << r.name << ", " << show(c) << ": first column";
    }
    if (r.right >= 0) {
      EXPECT_EQ(e.right, r.right) << r.name << ", " << show(c) << ": last column";
    }
  }
}

TEST(System5x7Design, RowsAndColumnsPerClassOfGlyph) {
  // The letters g, p, q and y come under two rules, which agree on row 6. The j is only in the
  // descender rule, where the top row is left open.
  const Rule rules[] = {
      {"capitals fill all rows", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, 6},
      {"digits fill all rows", "0123456789", 0, 6},
      {"x-height letters start on row 2", "acegmnopqrsuvwxyz", 2, 6},
      {"descenders folded into the 7 rows", "gjpqy", -1, 6},
      {"ascenders reach row 0", "bdfhkl", 0, 6},
      {"exclamation mark in column 2 only", "!", 0, 6, 2, 2},
      {"I and l in columns 1 to 3", "Il", 0, 6, 1, 3},
      {"full stop and colon in columns 1 and 2", ".:", -1, 6, 1, 2},
      {"underscore on the bottom row", "_", 6, 6, 0, 4},
  };
  for (const Rule& r : rules) checkRule(system5x7(), r);
}

TEST(Arial14Design, RowsPerClassOfGlyph) {
  // Row 10 is the baseline, and tails and brackets go below it, down to row 13 at most. A glyph
  // moved to another class must leave its old string, or two rules will demand different rows of
  // it.
  const Rule rules[] = {
      // The capital I stops a row short, below the ascender line, so it
      // never looks like the l.
      {"capitals stand on rows 1 to 10", "ABCDEFGHJKLMNOPQRSTUVWXYZ", 1, 10},
      {"capital I one row below the ascenders", "I", 2, 10},
      {"digits stand on rows 1 to 10", "0123456789", 1, 10},
      {"ascender letters stand on rows 1 to 10", "bdfhiklt", 1, 10},
      {"x-height letters from row 3 to the baseline", "acemnorsuvwxz", 3, 10},
      {"descender letters reach row 13", "gpqy", 3, 13},
      {"j, dotted like i, reaches row 13", "j", 1, 13},
      {"brackets, braces, bar and at reach row 13", "()[]{}|@", 1, 13},
      {"dollar from row 0 to row 11", "$", 0, 11},
      {"comma and semicolon reach row 12", ",;", -1, 12},
      {"full stop and colon end on the baseline", ".:", -1, 10},
      {"underscore is row 13 alone", "_", 13, 13},
      {"box from row 2 to row 10", "\x7F", 2, 10},
  };
  for (const Rule& r : rules) checkRule(arial14(), r);
}

TEST(Arial14Design, OnlyTheDollarSignReachesRowZero) {
  for (int c = 0x20; c <= 0x7F; ++c) {
    const Extent e = extentOf(arial14().glyph(c));
    if (c == '$') {
      EXPECT_EQ(e.top, 0);
    } else {
      // The space passes as well, since its top is -1.
      EXPECT_NE(e.top, 0) << show(c);
    }
  }
}

TEST(Arial14Design, BoxIsAnEmptyOutlineSevenWide) {
  const Bitmap box = arial14().glyph(0x7F);
  // Asserted, because the loop below takes column 6 as the right edge.
  ASSERT_EQ(box.width, 7);
  // Only rows 2 to 10 are read here. That the rows above and below are empty follows from the
  // box's entry in RowsPerClassOfGlyph.
  for (int y = 2; y <= 10; ++y)
    for (int x = 0; x < 7; ++x) {
      const bool edge = y == 2 || y == 10 || x == 0 || x == 6;
      EXPECT_EQ(box.at(x, y), edge) << "row " << y << " col " << x;
    }
}

TEST(BothFonts, SpaceIsBlankAndEveryOtherGlyphHasInk) {
  for (const BitmapFont* f : {&system5x7(), &arial14()})
    for (int c = 0x20; c <= 0x7F; ++c) {
      if (c == 0x20) {
        EXPECT_EQ(f->glyph(c).inkCount(), 0);
      } else {
        EXPECT_GT(f->glyph(c).inkCount(), 0) << show(c);
      }
    }
}

TEST(BothFonts, NoTwoGlyphsAreTheSame) {
  for (const BitmapFont* f : {&system5x7(), &arial14()})
    for (int a = 0x20; a <= 0x7F; ++a)
      for (int b = a + 1; b <= 0x7F; ++b)
        EXPECT_NE(f->glyph(a), f->glyph(b)) << show(a) << " and " << show(b) << " look the same";
}

// The pairs a reader must never confuse, compared by how many pixels tell
// them apart: a single pixel is easy to miss, so two at least, except for two
// one-column glyphs, which can differ only in height.
TEST(BothFonts, LookalikesDifferClearly) {
  const std::pair<char, char> pairs[] = {{'0', 'O'}, {'1', 'l'}, {'1', 'I'}, {'l', 'I'}, {'I', '|'}, {'l', '|'},
                                         {'O', 'o'}, {'S', 's'}, {'C', 'c'}, {'V', 'v'}, {'W', 'w'}, {'X', 'x'},
                                         {'Z', 'z'}, {'(', '{'}, {')', '}'}, {'.', ','}, {':', ';'}};
  for (const BitmapFont* f : {&system5x7(), &arial14()})
    for (auto [a, b] : pairs) {
      const Bitmap ga = f->glyph(a);
      const Bitmap gb = f->glyph(b);
      // Glyphs are laid over each other from their left edges. The loop runs to the wider width,
      // so ink beyond the narrower glyph counts too, which relies on at() accepting columns past
      // that glyph's edge.
      int differing = 0;
      for (int y = 0; y < f->height(); ++y)
        for (int x = 0; x < std::max(ga.width, gb.width); ++x) differing += ga.at(x, y) != gb.at(x, y);
      const int needed = ga.width == 1 && gb.width == 1 ? 1 : 2;
      // The height, 7 or 14, is what tells the two fonts apart in the message.
      EXPECT_GE(differing, needed) << "'" << a << "' and '" << b << "' in the " << f->height() << "-row font";
    }
}

}  // namespace
