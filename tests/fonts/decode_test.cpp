// The shared decoder against hand-made fonts: the page and last-page bit
// rules, proportional offsets and the reports on fonts too short for
// themselves.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim/fonts/font_decode.h"

namespace {

using sim::fonts::Bitmap;
using sim::fonts::BitmapFont;
using Rows = std::vector<std::string>;

BitmapFont parseOrDie(const std::vector<std::uint8_t>& bytes) {
  std::string error;
  auto font = BitmapFont::parse(bytes, &error);
  EXPECT_TRUE(font.has_value()) << error;
  return *font;
}

// A one-glyph font (code 0x41) of the given height and width.
std::vector<std::uint8_t> fixedFont(std::uint8_t width, std::uint8_t height, std::vector<std::uint8_t> glyph) {
  std::vector<std::uint8_t> bytes{0x00, 0x00, width, height, 0x41, 0x01};
  bytes.insert(bytes.end(), glyph.begin(), glyph.end());
  return bytes;
}

struct PageCase {
  const char* name;
  std::uint8_t width;
  std::uint8_t height;
  std::vector<std::uint8_t> glyph;
  Rows rows;
};

// Test names carry the case name; keep the raw bytes out of them.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class PageRules : public testing::TestWithParam<PageCase> {};

TEST_P(PageRules, DecodeToTheDrawnRows) {
  const PageCase& c = GetParam();
  const BitmapFont font = parseOrDie(fixedFont(c.width, c.height, c.glyph));
  EXPECT_EQ(font.glyph(0x41).rows(), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, PageRules,
    testing::Values(
        // 7 rows: bits 0..6, bit 7 never drawn (the 0x80 in the last column
        // must not show).
        PageCase{"SevenRowsWorkedExample", 5, 7, {0x7E, 0x11, 0x11, 0x11, 0xFE},
                 {".###.", "#...#", "#...#", "#...#", "#####", "#...#", "#...#"}},
        // 5 rows sit in bits 2..6: bits 0, 1 and 7 are ignored.
        PageCase{"FiveRowsUseBitsTwoToSix", 2, 5, {0x04 | 0x03 | 0x80, 0x40},
                 {"#.", "..", "..", "..", ".#"}},
        // 8 rows: a full page, bit 7 is the bottom row.
        PageCase{"EightRowsFullPage", 2, 8, {0x81, 0x7E},
                 {"#.", ".#", ".#", ".#", ".#", ".#", ".#", "#."}},
        // 14 rows: page 1 keeps rows 8..13 in bits 2..7; its bits 0 and 1
        // are ignored (0x03 set in the first column).
        PageCase{"FourteenRowsWorkedExample", 3, 14, {0x08, 0x04, 0xFE, 0x03, 0x00, 0x1C},
                 {"...", "..#", ".##", "#.#", "..#", "..#", "..#", "..#", "..#", "..#", "..#", "...", "...",
                  "..."}},
        // 14 rows: bit 7 of page 1 is row 13, bit 2 row 8.
        PageCase{"FourteenRowsBottomRow", 1, 14, {0x00, 0x84},
                 {".", ".", ".", ".", ".", ".", ".", ".", "#", ".", ".", ".", ".", "#"}},
        // 16 rows: two full pages.
        PageCase{"SixteenRowsTwoFullPages", 1, 16, {0x01, 0x80},
                 {"#", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", "#"}}),
    [](const testing::TestParamInfo<PageCase>& p) { return std::string(p.param.name); });

TEST(PageRules, BitForRowFollowsTheFormat) {
  struct Case {
    int row, height, bit;
  };
  const Case cases[] = {{0, 7, 0},  {6, 7, 6},  {0, 5, 2},   {4, 5, 6},   {7, 8, 7},  {8, 14, 2},
                        {13, 14, 7}, {7, 14, 7}, {15, 16, 7}, {16, 17, 7}, {8, 9, 7},  {8, 10, 6}, {9, 10, 7}};
  for (const Case& c : cases)
    EXPECT_EQ(BitmapFont::bitForRow(c.row, c.height), c.bit) << "row " << c.row << " of " << c.height;
}

// A proportional font of three glyphs (codes 0x30..0x32) of widths 2, 0, 3,
// 10 rows high (two pages each).
std::vector<std::uint8_t> proportionalFixture() {
  return {0x12, 0x34, 0x09, 0x0A, 0x30, 0x03,  // header
          2,    0,    3,                       // widths
          0x01, 0x02, 0x00, 0xC0,              // 0x30: page 0, page 1
          0x04, 0x08, 0x10, 0x40, 0x80, 0xC0}; // 0x32
}

TEST(Proportional, OffsetsAddUpThePagesOfTheWidthsBefore) {
  const BitmapFont font = parseOrDie(proportionalFixture());
  EXPECT_FALSE(font.fixedWidth());
  EXPECT_EQ(font.offset(0x30), 9u);
  EXPECT_EQ(font.offset(0x31), 13u);
  EXPECT_EQ(font.width(0x31), 0);
  EXPECT_EQ(font.offset(0x32), 13u);
  EXPECT_EQ(font.dataEnd(), 19u);
  EXPECT_EQ(font.glyph(0x30).rows(),
            (Rows{"#.", ".#", "..", "..", "..", "..", "..", "..", ".#", ".#"}));
  EXPECT_EQ(font.glyph(0x32).rows(),
            (Rows{"...", "...", "#..", ".#.", "..#", "...", "...", "...", "#.#", ".##"}));
}

TEST(Proportional, NonzeroSizeFieldInEitherByteMeansProportional) {
  for (auto [hi, lo] : {std::pair{0x00, 0x01}, std::pair{0x01, 0x00}}) {
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(hi), static_cast<std::uint8_t>(lo), 5, 7, 0x41, 1, 1,
                                    0x7F};
    const BitmapFont font = parseOrDie(bytes);
    EXPECT_FALSE(font.fixedWidth());
    EXPECT_EQ(font.width(0x41), 1);
  }
}

TEST(Coverage, ControlCodesAreNeverGlyphsEvenInsideTheRange) {
  // First character 0x1E: codes 0x1E and 0x1F are in the table but never drawn.
  const BitmapFont font = parseOrDie({0x00, 0x00, 0x01, 0x07, 0x1E, 0x03, 0x01, 0x02, 0x04});
  EXPECT_FALSE(font.covers(0x1E));
  EXPECT_FALSE(font.covers(0x1F));
  EXPECT_TRUE(font.covers(0x20));
  EXPECT_FALSE(font.covers(0x21));
  const auto view = sim::fonts::view(font, "fixture", -1);
  ASSERT_EQ(view.glyphs.size(), 1u);
  EXPECT_EQ(view.glyphs[0].code, 0x20);
  EXPECT_EQ(view.glyphs[0].bitmap.rows(), (Rows{".", ".", "#", ".", ".", ".", "."}));
}

TEST(Coverage, ReachesCode255WithoutWrapping) {
  std::vector<std::uint8_t> bytes{0x00, 0x00, 0x01, 0x07, 0xFF, 0x01, 0x7F};
  const BitmapFont font = parseOrDie(bytes);
  EXPECT_TRUE(font.covers(0xFF));
  EXPECT_EQ(font.glyph(0xFF).inkCount(), 7);
}

struct BadFont {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* mentions;
};

// Test names carry the case name; keep the raw bytes out of them.
void PrintTo(const BadFont& c, std::ostream* os) { *os << c.name; }

class BadFonts : public testing::TestWithParam<BadFont> {};

TEST_P(BadFonts, AreRefusedWithAReason) {
  std::string error;
  EXPECT_FALSE(BitmapFont::parse(GetParam().bytes, &error).has_value());
  EXPECT_NE(error.find(GetParam().mentions), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, BadFonts,
    testing::Values(BadFont{"Empty", {}, "header"}, BadFont{"ShortHeader", {0, 0, 5, 7, 0x20}, "header"},
                    BadFont{"ZeroHeight", {0, 0, 5, 0, 0x20, 1, 0, 0, 0, 0, 0}, "height"},
                    BadFont{"WidthTableCut", {1, 1, 5, 7, 0x20, 4, 1, 1}, "width table"},
                    BadFont{"FixedGlyphCut", {0, 0, 5, 7, 0x20, 2, 1, 2, 3, 4, 5, 6}, "glyph 0x21"},
                    BadFont{"ProportionalGlyphCut", {1, 1, 5, 14, 0x20, 2, 1, 2, 0, 0, 0, 0, 0}, "glyph 0x21"}),
    [](const testing::TestParamInfo<BadFont>& p) { return std::string(p.param.name); });

TEST(StripFont, ColumnStripsBecomeAnEightBySixteenCell) {
  std::vector<std::uint8_t> table(16, 0);
  table[0] = 0x01;   // column 0, row 0
  table[7] = 0x80;   // column 7, row 7
  table[8] = 0x01;   // column 0, row 8
  table[15] = 0x80;  // column 7, row 15
  std::string error;
  auto v = sim::fonts::viewStripFont(table, {0x41}, "strip", 12, &error);
  ASSERT_TRUE(v.has_value()) << error;
  const Bitmap& b = v->glyphs.at(0).bitmap;
  EXPECT_EQ(b.width, 8);
  EXPECT_EQ(b.height, 16);
  EXPECT_EQ(b.inkCount(), 4);
  EXPECT_TRUE(b.at(0, 0));
  EXPECT_TRUE(b.at(7, 7));
  EXPECT_TRUE(b.at(0, 8));
  EXPECT_TRUE(b.at(7, 15));
}

TEST(StripFont, RefusesPartialGlyphsAndMismatchedCodes) {
  std::string error;
  EXPECT_FALSE(sim::fonts::viewStripFont(std::vector<std::uint8_t>(17), {1}, "x", 0, &error).has_value());
  EXPECT_NE(error.find("whole number"), std::string::npos) << error;
  EXPECT_FALSE(sim::fonts::viewStripFont(std::vector<std::uint8_t>(32), {1}, "x", 0, &error).has_value());
  EXPECT_NE(error.find("2 glyphs"), std::string::npos) << error;
}

TEST(RenderText, LaysGlyphsOutWithTheDriversGapAndKeepsTheGapOfAMissingCode) {
  const BitmapFont font = parseOrDie(proportionalFixture());
  const auto view = sim::fonts::view(font, "fixture", -1);
  // '0' (2 wide), gap, '2' (3 wide) = 6 columns; an unknown code in between
  // still costs its gap column.
  EXPECT_EQ(sim::fonts::renderText(view, "02").width, 6);
  EXPECT_EQ(sim::fonts::renderText(view, "0?2").width, 7);
  const Bitmap b = sim::fonts::renderText(view, "02");
  EXPECT_TRUE(b.at(0, 0));   // '0' row 0, column 0
  EXPECT_FALSE(b.at(2, 2));  // the gap column
  EXPECT_TRUE(b.at(3, 2));   // '2' row 2, column 0
}

}  // namespace
