// Font16x16: the glyph table as the driver reads it. Every check decodes the
// bytes by the strip layout (byte n = column n of rows 0..7, byte 8+n =
// column n of rows 8..15, bit 0 = top row of the strip), independently of
// the art the header packs them from.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "drivers/tft/fonts.h"

namespace {

constexpr int kGlyphs = 155;
constexpr int kRows = 16;
constexpr int kColumns = 8;

// The code table the driver applies: 32..127 -> code - 32, 192..255 ->
// code - 101, no glyph otherwise.
int glyphForCode(unsigned code) {
  if (code >= 0xC0 && code <= 0xFF) return static_cast<int>(code) - 101;
  if (code >= 0x20 && code <= 0x7F) return static_cast<int>(code) - 0x20;
  return -1;
}

// One glyph decoded to rows of '#' and '.', row 0 on top.
struct Cell {
  std::array<std::string, kRows> rows;

  bool set(int col, int row) const { return rows[row][col] == '#'; }
  bool blank() const {
    for (const auto& r : rows) {
      if (r.find('#') != std::string::npos) return false;
    }
    return true;
  }
  int topRow() const {
    for (int r = 0; r < kRows; ++r) {
      if (rows[r].find('#') != std::string::npos) return r;
    }
    return -1;
  }
  int bottomRow() const {
    for (int r = kRows - 1; r >= 0; --r) {
      if (rows[r].find('#') != std::string::npos) return r;
    }
    return -1;
  }
  std::string picture() const {
    std::string s;
    for (const auto& r : rows) s += r + "\n";
    return s;
  }
};

Cell decode(int glyph) {
  Cell cell;
  for (auto& r : cell.rows) r.assign(kColumns, '.');
  for (int n = 0; n < 16; ++n) {
    const std::uint8_t byte = Font16x16[glyph][n];
    for (int b = 0; b < 8; ++b) {
      if ((byte >> b) & 1u) cell.rows[b + (n >= 8 ? 8 : 0)][n % 8] = '#';
    }
  }
  return cell;
}

Cell decodeCode(unsigned code) { return decode(glyphForCode(code)); }

bool sameBytes(int a, int b) {
  for (int n = 0; n < 16; ++n) {
    if (Font16x16[a][n] != Font16x16[b][n]) return false;
  }
  return true;
}

std::string hexCode(unsigned code) {
  static const char* digits = "0123456789ABCDEF";
  return std::string("0x") + digits[code >> 4] + digits[code & 15];
}

// Codes of the letters, by group.
std::vector<unsigned> range(unsigned first, unsigned last) {
  std::vector<unsigned> v;
  for (unsigned c = first; c <= last; ++c) v.push_back(c);
  return v;
}
const std::vector<unsigned> kLatinCapitals = range('A', 'Z');
const std::vector<unsigned> kCyrillicCapitals = range(0xC0, 0xDF);
const std::vector<unsigned> kDigits = range('0', '9');

// Cyrillic letters drawn exactly as their Latin twins.
const std::vector<std::pair<unsigned, char>> kTwins = {
    {0xC0, 'A'}, {0xC2, 'B'}, {0xC5, 'E'}, {0xCA, 'K'}, {0xCC, 'M'}, {0xCD, 'H'},
    {0xCE, 'O'}, {0xD0, 'P'}, {0xD1, 'C'}, {0xD2, 'T'}, {0xD5, 'X'},  // capitals
    {0xE0, 'a'}, {0xE5, 'e'}, {0xEE, 'o'}, {0xF0, 'p'}, {0xF1, 'c'}, {0xF3, 'y'},
    {0xF5, 'x'},  // small letters
};

// ---------------------------------------------------------------------------
// The three fixed glyphs, as pictured (row 0 on top) and as the 16 strip
// bytes of the table format (columns 0..7 of rows 0..7, then of rows 8..15).

struct PicturedGlyph {
  std::string name;
  unsigned code;
  int glyph;
  std::array<const char*, kRows> rows;
  std::array<std::uint8_t, 16> bytes;
};

void PrintTo(const PicturedGlyph& p, std::ostream* os) { *os << p.name; }

class FixedGlyph : public ::testing::TestWithParam<PicturedGlyph> {};

TEST_P(FixedGlyph, DecodesToThePicturedRows) {
  const PicturedGlyph& p = GetParam();
  ASSERT_EQ(glyphForCode(p.code), p.glyph);
  std::string want;
  for (const char* r : p.rows) want += std::string(r) + "\n";
  EXPECT_EQ(decode(p.glyph).picture(), want);
  for (int n = 0; n < 16; ++n) EXPECT_EQ(Font16x16[p.glyph][n], p.bytes[n]) << "byte " << n;
}

INSTANTIATE_TEST_SUITE_P(
    Font16x16, FixedGlyph,
    ::testing::Values(
        PicturedGlyph{"LatinCapitalA", 0x41, 33,
                      {"........", "........", "........", "....#...", "...#.#..", "...#.#..", "..#...#.",
                       "..#...#.", "..#...#.", "..#####.", "..#...#.", ".#.....#", ".#.....#", "........",
                       "........", "........"},
                      {0x00, 0x00, 0xC0, 0x30, 0x08, 0x30, 0xC0, 0x00, 0x00, 0x18, 0x07, 0x02, 0x02, 0x02, 0x07,
                       0x18}},
        PicturedGlyph{"LatinSmallG", 0x67, 71,
                      {"........", "........", "........", "........", "........", "..###.#.", "..#..##.",
                       ".#....#.", ".#....#.", ".#....#.", ".#....#.", "..#..##.", "..###.#.", "......#.",
                       "..#...#.", "...###.."},
                      {0x00, 0x80, 0x60, 0x20, 0x20, 0x40, 0xE0, 0x00, 0x00, 0x07, 0x58, 0x90, 0x90, 0x88, 0x7F,
                       0x00}},
        PicturedGlyph{"CyrillicCapitalZhe", 0xC6, 97,
                      {"........", "........", "........", ".#..#..#", ".##.#.##", "..#.#.#.", "..#####.",
                       "...###..", "..#.#.#.", "..#.#.#.", ".#..#..#", ".#..#..#", ".#..#..#", "........",
                       "........", "........"},
                      {0x00, 0x18, 0x70, 0xC0, 0xF8, 0xC0, 0x70, 0x18, 0x00, 0x1C, 0x03, 0x00, 0x1F, 0x00, 0x03,
                       0x1C}}),
    [](const ::testing::TestParamInfo<PicturedGlyph>& param) { return param.param.name; });

// ---------------------------------------------------------------------------
// Size and code mapping.

TEST(Table, Holds155GlyphsOf16Bytes) {
  EXPECT_EQ(sizeof(Font16x16), 2480u);
  EXPECT_EQ(sizeof(Font16x16[0]), 16u);
  // The driver addresses glyph g as bytes 16g..16g+15 of one flat block.
  const std::uint8_t* flat = &Font16x16[0][0];
  EXPECT_EQ(flat[16 * 33 + 4], 0x08);  // the apex column of "A"
}

TEST(CodeMapping, CodesAbove122ShowTheFirstFiveCyrillicCapitals) {
  // Codes 123..127 have no ASCII glyphs of their own: the Cyrillic part
  // starts right after 'z', so they land on А Б В Г Д.
  for (unsigned i = 0; i < 5; ++i) {
    EXPECT_EQ(glyphForCode(0x7B + i), glyphForCode(0xC0 + i)) << hexCode(0x7B + i);
  }
  EXPECT_EQ(glyphForCode('z'), 90);
  // Glyph 91 is А (the twin of Latin A) and 93 is В (the twin of B): the
  // ASCII part is exactly 91 glyphs long.
  EXPECT_TRUE(sameBytes(glyphForCode(0x7B), glyphForCode('A')));
  EXPECT_TRUE(sameBytes(glyphForCode(0x7D), glyphForCode('B')));
  for (unsigned code = 0x7B; code <= 0x7F; ++code) {
    const Cell cell = decodeCode(code);
    EXPECT_EQ(cell.topRow(), 3) << hexCode(code) << " is not a capital:\n" << cell.picture();
  }
  EXPECT_EQ(glyphForCode(0xFF), kGlyphs - 1);
}

TEST(CodeMapping, OnlyTheSpaceIsBlank) {
  EXPECT_TRUE(decode(0).blank());
  for (int g = 1; g < kGlyphs; ++g) EXPECT_FALSE(decode(g).blank()) << "glyph " << g;
}

// ---------------------------------------------------------------------------
// Design rules of the cell.

TEST(Design, NoGlyphTouchesRowsZeroAndOneOrColumnZero) {
  for (int g = 0; g < kGlyphs; ++g) {
    const Cell cell = decode(g);
    for (int c = 0; c < kColumns; ++c) {
      EXPECT_FALSE(cell.set(c, 0) || cell.set(c, 1)) << "glyph " << g << "\n" << cell.picture();
    }
    // Column 0 is the gap to the previous character.
    for (int r = 0; r < kRows; ++r) EXPECT_FALSE(cell.set(0, r)) << "glyph " << g << "\n" << cell.picture();
  }
}

// Expected top and bottom rows of a group of letters; the exceptions carry
// their own numbers.
struct Extent {
  std::string name;
  std::vector<unsigned> codes;
  int top;
  int bottom;
};

void PrintTo(const Extent& e, std::ostream* os) { *os << e.name; }

class LetterExtent : public ::testing::TestWithParam<Extent> {};

TEST_P(LetterExtent, SpansItsRows) {
  const Extent& e = GetParam();
  for (unsigned code : e.codes) {
    const Cell cell = decodeCode(code);
    EXPECT_EQ(cell.topRow(), e.top) << hexCode(code) << "\n" << cell.picture();
    EXPECT_EQ(cell.bottomRow(), e.bottom) << hexCode(code) << "\n" << cell.picture();
  }
}

std::vector<unsigned> without(std::vector<unsigned> v, const std::set<unsigned>& drop) {
  std::erase_if(v, [&](unsigned c) { return drop.count(c) != 0; });
  return v;
}

// Cyrillic codes used below by name.
constexpr unsigned kDe = 0xC4, kShortI = 0xC9, kTse = 0xD6, kShcha = 0xD9;
constexpr unsigned kSmall = 0x20;  // small letter = capital + 0x20 in Windows-1251

INSTANTIATE_TEST_SUITE_P(
    Font16x16, LetterExtent,
    ::testing::Values(
        // Capitals and digits stand on row 12 and rise to row 3.
        Extent{"LatinCapitals", kLatinCapitals, 3, 12},
        Extent{"CyrillicCapitals", without(kCyrillicCapitals, {kDe, kShortI, kTse, kShcha}), 3, 12},
        Extent{"Digits", kDigits, 3, 12},
        // Capitals with feet or a tail below the baseline.
        Extent{"CyrillicCapitalsWithTails", {kDe, kTse, kShcha}, 3, 15},
        // The breve of Й sits on row 2, above the capital height.
        Extent{"CyrillicCapitalShortI", {kShortI}, 2, 12},
        // Small letters of x-height only: rows 5..12.
        Extent{"LatinSmallXHeight", {'a', 'c', 'e', 'm', 'n', 'o', 'r', 's', 'u', 'v', 'w', 'x', 'z'}, 5, 12},
        Extent{"CyrillicSmallXHeight",
               without(range(0xE0, 0xFF), {0xE1, kDe + kSmall, 0xE9, 0xF0, 0xF3, 0xF4, kTse + kSmall,
                                           kShcha + kSmall}),
               5, 12},
        // Ascenders start at row 2, descenders end at row 15.
        Extent{"LatinAscenders", {'b', 'd', 'f', 'h', 'k', 'l'}, 2, 12},
        Extent{"LatinDescenders", {'g', 'p', 'q', 'y'}, 5, 15},
        Extent{"CyrillicSmallBe", {0xE1}, 2, 12},
        Extent{"CyrillicSmallErAndU", {0xF0, 0xF3}, 5, 15},
        Extent{"CyrillicSmallEf", {0xF4}, 2, 15},
        Extent{"CyrillicSmallWithTails", {kDe + kSmall, kTse + kSmall, kShcha + kSmall}, 5, 15},
        // Dotted letters: the dot on row 3, the stem down to the baseline or
        // the descender.
        Extent{"LatinSmallI", {'i'}, 3, 12}, Extent{"LatinSmallJ", {'j'}, 3, 15},
        Extent{"LatinSmallT", {'t'}, 3, 12},
        // The breve of й starts where the dot of i sits.
        Extent{"CyrillicSmallShortI", {0xE9}, 3, 12}),
    [](const ::testing::TestParamInfo<Extent>& param) { return param.param.name; });

TEST(Design, CapitalsAndSmallLettersDiffer) {
  // Latin A..Z / a..z and Cyrillic А..Я / а..я (capital + 0x20): a small
  // letter is never a copy of its capital, even where the shapes match (К к).
  std::vector<unsigned> capitals = kLatinCapitals;
  capitals.insert(capitals.end(), kCyrillicCapitals.begin(), kCyrillicCapitals.end());
  for (unsigned capital : capitals) {
    EXPECT_FALSE(sameBytes(glyphForCode(capital), glyphForCode(capital + 0x20))) << hexCode(capital);
  }
}

TEST(Design, LettersAndDigitsUseOnePixelStrokes) {
  // A light font: no solid 2x2 block of pixels in any letter or digit. The
  // fixed Cyrillic capital Zhe has one at the knot of its arms.
  std::vector<unsigned> codes = kDigits;
  for (unsigned c = 'A'; c <= 'Z'; ++c) codes.push_back(c);
  for (unsigned c = 'a'; c <= 'z'; ++c) codes.push_back(c);
  for (unsigned c = 0xC0; c <= 0xFF; ++c) {
    if (c != 0xC6) codes.push_back(c);
  }
  for (unsigned code : codes) {
    const Cell cell = decodeCode(code);
    for (int r = 0; r + 1 < kRows; ++r) {
      for (int c = 0; c + 1 < kColumns; ++c) {
        EXPECT_FALSE(cell.set(c, r) && cell.set(c + 1, r) && cell.set(c, r + 1) && cell.set(c + 1, r + 1))
            << hexCode(code) << " at column " << c << ", row " << r << "\n"
            << cell.picture();
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Look-alikes.

class CyrillicTwin : public ::testing::TestWithParam<std::pair<unsigned, char>> {};

TEST_P(CyrillicTwin, IsDrawnExactlyAsItsLatinLetter) {
  const auto [cyrillic, latin] = GetParam();
  EXPECT_TRUE(sameBytes(glyphForCode(cyrillic), glyphForCode(static_cast<unsigned char>(latin))))
      << hexCode(cyrillic) << ":\n"
      << decodeCode(cyrillic).picture() << "Latin " << latin << ":\n"
      << decodeCode(static_cast<unsigned char>(latin)).picture();
}

INSTANTIATE_TEST_SUITE_P(Font16x16, CyrillicTwin, ::testing::ValuesIn(kTwins),
                         [](const ::testing::TestParamInfo<std::pair<unsigned, char>>& param) {
                           return std::string("Cyrillic") + hexCode(param.param.first).substr(2) + "AsLatin" +
                                  (param.param.second >= 'a' ? "Small" : "Capital") + param.param.second;
                         });

TEST(Design, NoTwoGlyphsAreEqualButTheCyrillicTwins) {
  std::set<std::pair<int, int>> expected;
  for (const auto& [cyrillic, latin] : kTwins) {
    expected.emplace(glyphForCode(static_cast<unsigned char>(latin)), glyphForCode(cyrillic));
  }
  std::set<std::pair<int, int>> found;
  for (int a = 0; a < kGlyphs; ++a) {
    for (int b = a + 1; b < kGlyphs; ++b) {
      if (sameBytes(a, b)) found.emplace(a, b);
    }
  }
  EXPECT_EQ(found, expected);
}

}  // namespace
