// Bitmap fonts: glyph lookup, page and bit layout, right-edge rule, strings.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ILI9341.h"
#include "tests/gfxdemo/driver_fixture.h"

using gfxtest::concat;
using gfxtest::runFrame;
using gfxtest::windowFrames;

namespace {

// Pixels travel high byte first, so in the frame text ink reads "D:FF D:FF" and background "D:07
// D:FF"; the first byte already tells the two apart.
constexpr std::uint16_t kFg = 0xFFFF;
constexpr std::uint16_t kBg = 0x07FF;

using Art = std::vector<std::string>;  // one string per row, '#' ink

// Column bytes of one glyph, written from the format: page i holds rows
// 8i..8i+7, bit 0 the top; a short last page keeps its rows in the top bits
// (H > 8) or in bits 7 - H .. 6 (H < 8).
std::vector<std::uint8_t> encode(const Art& art, int height) {
  const int w = art.empty() ? 0 : static_cast<int>(art[0].size());
  const int pages = (height + 7) / 8;
  // All bits start clear and only ink sets one, so bits that no row maps to stay 0. The bytes run
  // page by page: all w columns of page 0, then those of page 1.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(pages * w), 0);
  for (int row = 0; row < height; ++row) {
    const int page = row / 8;
    int bit = row % 8;
    // Only a short last page shifts its bits; a height that is a multiple of 8 keeps row % 8. With
    // 14 rows, page 1 holds 6 rows, so row 8 gets bit 8 - 6 + 0 = 2 and row 13 bit 7. With 5 rows,
    // row 0 gets bit 2 and row 4 bit 6; with 7 rows the bit equals the row.
    if (page == pages - 1 && height % 8 != 0) {
      const int rows = height - 8 * page;
      bit = height > 8 ? 8 - rows + (row - 8 * page) : 7 - height + row;
    }
    for (int col = 0; col < w; ++col) {
      if (art[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] == '#') {
        out[static_cast<std::size_t>(page * w + col)] |= static_cast<std::uint8_t>(1U << bit);
      }
    }
  }
  return out;
}

Art blank(int w, int h) { return Art(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.')); }

// A fixed-width font of count glyphs from first; glyphs not given are blank.
// Raw column bytes may be given instead of art.
std::vector<std::uint8_t> fixedFont(int w, int h, int first, int count,
                                    const std::map<int, Art>& art,
                                    const std::map<int, std::vector<std::uint8_t>>& raw = {}) {
  // Six header bytes: two zero size bytes that mark a fixed-width font, then width, height, first
  // code and glyph count. No width table follows, so glyph data starts at byte 6.
  std::vector<std::uint8_t> f = {0, 0, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(h),
                                 static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(count)};
  for (int c = first; c < first + count; ++c) {
    std::vector<std::uint8_t> g;
    // Raw bytes win when a code has both. Their number is not checked: a glyph needs w bytes for
    // each page, or every later glyph would shift.
    if (raw.count(c)) {
      g = raw.at(c);
    } else {
      g = encode(art.count(c) ? art.at(c) : blank(w, h), h);
    }
    f.insert(f.end(), g.begin(), g.end());
  }
  return f;
}

// The link frames of one glyph drawn from art at (x, y).
std::vector<std::string> glyphFrames(int x, int y, const Art& art, std::uint16_t fg,
                                     std::uint16_t bg) {
  // The size comes from the art itself, which needs at least one row; an empty Art has no art[0].
  const int w = static_cast<int>(art[0].size());
  const int h = static_cast<int>(art.size());
  auto f = windowFrames(x, y, x + w - 1, y + h - 1);
  std::vector<std::string> px;
  for (const auto& row : art) {
    // Pixels go row by row from the left, each as a run of one, and are joined into a single frame
    // because the glyph is one memory write after the window's frames.
    for (char ch : row) px.push_back(runFrame(ch == '#' ? fg : bg, 1));
  }
  f.push_back(linktext::join(px));
  return f;
}

// A gap column: a clipped vertical line of the font's height in the background colour.
std::vector<std::string> gapFrames(int x, int y, int h, std::uint16_t bg) {
  // The window ends on row y + h, while only h pixels follow: for h = 7 at row 10 it spans rows 10
  // to 17 and rows 10 to 16 are painted.
  auto f = windowFrames(x, y, x, y + h);
  f.push_back(runFrame(bg, static_cast<std::size_t>(h)));
  return f;
}

// The expected look of code 0x41, whose font bytes are given raw: column 0 has ink in rows 1 to 6,
// which is 0x7E, and column 1 in rows 0 and 4, which is 0x11. The drawings stand above kFont7
// because objects in one source file are initialised in order, and kFont7 is built from kB and
// kDel.
const Art kA = {".###.", "#...#", "#...#", "#...#", "#####", "#...#", "#...#"};
const Art kB = {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."};
const Art kDel = {"#####", "#...#", "#.#.#", "#...#", "#.#.#", "#...#", "#####"};
// '1' of the 14-row worked example.
const Art kOne = {"...", "..#", ".##", "#.#", "..#", "..#", "..#",
                  "..#", "..#", "..#", "..#", "...", "...", "..."};

// A 7-row fixed font over 0x20..0x7F; 0x41 from the stored bytes 7E 11 11 11 7E.
const std::vector<std::uint8_t> kFont7 =
    fixedFont(5, 7, 0x20, 96, {{0x42, kB}, {0x7F, kDel}},
              {{0x41, {0x7E, 0x11, 0x11, 0x11, 0x7E}},
               {0x43, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},    // bit 7 must not show
               {0x44, {0x40, 0x40, 0x40, 0x40, 0x40}}});  // bit 6 is row 6

// A 14-row proportional font: ' ' (3 blank), '1' from the worked example's
// bytes, a zero-width glyph, and two glyphs probing page 1's bits.
std::vector<std::uint8_t> font14() {
  // The last five bytes are the width table for codes 0x20 to 0x24. With two pages per column, the
  // glyphs start 0, 6, 12, 12 and 14 bytes into the data; the zero-width one takes no space, so
  // 0x22 and 0x23 share an offset.
  std::vector<std::uint8_t> f = {0x1E, 0x6C, 10, 14, 0x20, 5, 3, 3, 0, 1, 2};
  const std::vector<std::uint8_t> glyphs = {
      0, 0, 0, 0, 0, 0,              // 0x20: 3 columns, two pages, blank
      0x08, 0x04, 0xFE, 0, 0, 0x1C,  // 0x21: the worked example
      // 0x22: zero width, no bytes
      0x00, 0x03,  // 0x23: page 0 blank, page 1 only bits 0 and 1 (never drawn)
      0x00, 0x00, 0x84, 0x04};  // 0x24: page 1 bits 2 and 7 (rows 8 and 13), bit 2
  f.insert(f.end(), glyphs.begin(), glyphs.end());
  return f;
}
const std::vector<std::uint8_t> kFont14 = font14();

class TextTest : public DriverTest {
 protected:
  // The background is set after the base set-up so that this value is the one in force when a test
  // body starts.
  void SetUp() override {
    DriverTest::SetUp();
    _backgroundColor = kBg;
  }
};

TEST_F(TextTest, LetterAOfTheSevenRowFont) {
  ILI9341_selectFont(kFont7.data());
  // The result is the column after the glyph: 0 + 5.
  EXPECT_EQ(ILI9341_putChar(0, 32, 0x41, kFg), 5);
  EXPECT_EQ(frames(), glyphFrames(0, 32, kA, kFg, kBg));
  const auto f = frames();
  ASSERT_EQ(f.size(), 12U);
  // The top row ".###." is five pixels, ten bytes; at five characters a byte, less the final
  // space, that is 49 characters.
  EXPECT_EQ(f[11].substr(0, 49), "D:07 D:FF D:FF D:FF D:FF D:FF D:FF D:FF D:07 D:FF");
  // The window takes 11 bytes (three commands and two sets of four coordinates), and 5 x 7 pixels
  // take 70.
  EXPECT_EQ(linktext::byteEvents(events()).size(), 11U + 70U);
}

// No font is selected here, so the test relies on the fixture starting without one. The returned
// column stays at the start even for two characters: no gap is added either.
TEST_F(TextTest, NothingWithoutAFont) {
  EXPECT_EQ(ILI9341_putChar(10, 10, 0x41, kFg), 10);
  EXPECT_EQ(ILI9341_putS(10, 10, "AB", kFg), 10);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(ILI9341_isFixedWidthFont(), 0);
  EXPECT_EQ(ILI9341_getFontHeight(), 0);
  EXPECT_EQ(ILI9341_charWidth(0x41), 0);
  EXPECT_EQ(ILI9341_stringWidth("AB"), 0);
}

// A width of -1 means the code is skipped and the art is ignored. That differs from a width of 0,
// where a window is still sent.
struct CodeCase {
  const char* name;
  bool fixed;
  std::uint8_t code;
  int width;  // -1: nothing drawn
  Art art;
};

// The parameter comes in through WithParamInterface because TextTest already derives from the test
// base class; TestWithParam would bring in a second one.
class CodeTest : public TextTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(CodeTest, DrawsExactlyTheGlyphsOfTheFont) {
  const CodeCase& c = GetParam();
  ILI9341_selectFont(c.fixed ? kFont7.data() : kFont14.data());
  const std::uint16_t end = ILI9341_putChar(20, 40, c.code, kFg);
  // This return must come before glyphFrames, which reads the first row of the art, and skipped
  // codes have none.
  if (c.width < 0) {
    EXPECT_EQ(end, 20);
    EXPECT_TRUE(events().empty());
    return;
  }
  EXPECT_EQ(end, 20 + c.width);
  EXPECT_EQ(frames(), glyphFrames(20, 40, c.art, kFg, kBg));
}

// The fixed font ends at 0x20 + 96 - 1 = 0x7F and the proportional one at 0x24, so 0x1F, 0x80 and
// 0x25 are the nearest codes outside. Glyph 0x43 has all eight bits set yet shows seven solid
// rows; 0x23 sets only bits 0 and 1 of page 1, below the bits its rows use, and shows blank.
INSTANTIATE_TEST_SUITE_P(
    Codes, CodeTest,
    ::testing::Values(
        CodeCase{"ControlCode", true, 0x1F, -1, {}},
        CodeCase{"SpaceIsAllBackground", true, 0x20, 5, blank(5, 7)},
        CodeCase{"LastGlyph", true, 0x7F, 5, kDel},
        CodeCase{"PastTheFont", true, 0x80, -1, {}},
        CodeCase{"TopCode", true, 0xFF, -1, {}},
        CodeCase{"SevenRowBit7NeverDrawn", true, 0x43, 5, Art(7, "#####")},
        CodeCase{"SevenRowBit6IsRow6", true, 0x44, 5,
                 {".....", ".....", ".....", ".....", ".....", ".....", "#####"}},
        CodeCase{"ProportionalSpace", false, 0x20, 3, blank(3, 14)},
        CodeCase{"FourteenRowWorkedExample", false, 0x21, 3, kOne},
        CodeCase{"FourteenRowBits0And1NeverDrawn", false, 0x23, 1, blank(1, 14)},
        CodeCase{"FourteenRowBit2IsRow8Bit7IsRow13", false, 0x24, 2,
                 {"..", "..", "..", "..", "..", "..", "..", "..", "##", "..", "..", "..", "..",
                  "#."}},
        CodeCase{"ProportionalPastTheFont", false, 0x25, -1, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// Width 0 puts the window's last column at 30 + 0 - 1 = 29, left of its first. A skipped code
// returns the same column but sends nothing at all.
TEST_F(TextTest, ZeroWidthGlyphSendsWindowAndNoPixel) {
  ILI9341_selectFont(kFont14.data());
  EXPECT_EQ(ILI9341_putChar(30, 50, 0x22, kFg), 30);
  auto expected = windowFrames(30, 50, 29, 63);
  expected.push_back("");
  EXPECT_EQ(frames(), expected);
}

TEST_F(TextTest, FontsStartingBelowSpaceNeverDrawControlCodes) {
  // An 8-row font over 0x1E..0x21, every glyph solid.
  const auto font = fixedFont(2, 8, 0x1E, 4, {}, {{0x1E, {0xFF, 0xFF}}, {0x1F, {0xFF, 0xFF}},
                                                  {0x20, {0x01, 0x80}}, {0x21, {0xFF, 0xFF}}});
  // The font does hold 0x1E and 0x1F, with solid glyphs, so its range cannot be what stops them.
  // Glyphs still count from 0x1E: 0x20 is the third, 4 bytes in, and a count from 0x20 would draw
  // a solid one.
  ILI9341_selectFont(font.data());
  EXPECT_EQ(ILI9341_putChar(0, 0, 0x1E, kFg), 0);
  EXPECT_EQ(ILI9341_putChar(0, 0, 0x1F, kFg), 0);
  EXPECT_TRUE(events().empty());
  // A full page: bit 0 is row 0 and bit 7 row 7.
  EXPECT_EQ(ILI9341_putChar(0, 0, 0x20, kFg), 2);
  EXPECT_EQ(frames(), glyphFrames(0, 0, {"#.", "..", "..", "..", "..", "..", "..", ".#"}, kFg, kBg));
}

TEST_F(TextTest, FiveRowFontUsesBits2To6) {
  // Raw bytes keep encode out of the check. 0x7C is exactly bits 2 to 6 and 0x83 exactly the
  // others, so one glyph is solid and the other blank; 0x04 is the top row and 0x40 the bottom.
  const auto font = fixedFont(1, 5, 0x30, 4, {}, {{0x30, {0x7C}}, {0x31, {0x83}}, {0x32, {0x04}},
                                                  {0x33, {0x40}}});
  ILI9341_selectFont(font.data());
  const std::pair<std::uint8_t, Art> cases[] = {{0x30, {"#", "#", "#", "#", "#"}},
                                                {0x31, {".", ".", ".", ".", "."}},
                                                {0x32, {"#", ".", ".", ".", "."}},
                                                {0x33, {".", ".", ".", ".", "#"}}};
  for (const auto& [code, art] : cases) {
    // Without this, frames() would still hold the glyphs of the earlier codes.
    clearAll();
    ILI9341_putChar(7, 9, code, kFg);
    EXPECT_EQ(frames(), glyphFrames(7, 9, art, kFg, kBg)) << int{code};
  }
}

TEST_F(TextTest, FarGlyphOffsetIsNotTruncatedTo16Bits) {
  // 60 glyphs of 200 x 64 (8 pages): glyph 50 starts at offset 80066.
  std::vector<std::uint8_t> font = {0x01, 0x00, 200, 64, 0x40, 60};
  font.insert(font.end(), 60, 200);
  // Must be computed while the vector holds only the 6 header bytes and 60 widths: 66 + 80000 =
  // 80066. Cut to 16 bits that is 14530, which lies among zero bytes, so a truncated offset would
  // show no ink.
  const std::size_t start = font.size() + std::size_t{8} * 200 * 50;
  ASSERT_GT(start, 65535U);
  font.resize(font.size() + std::size_t{8} * 200 * 60, 0x00);
  std::fill(font.begin() + static_cast<std::ptrdiff_t>(start),
            font.begin() + static_cast<std::ptrdiff_t>(start + 8 * 200), 0xFF);
  ILI9341_selectFont(font.data());
  EXPECT_EQ(ILI9341_putChar(0, 0, 0x40 + 50, kFg), 200);
  EXPECT_EQ(fb_.pixelsOfColor(kFg).size(), 200U * 64);
}

// A 5-column glyph cannot be moved left far enough to fit 4 columns, so it is skipped like an
// unknown code, and charWidth reports 0 to match.
TEST_F(TextTest, GlyphWiderThanTheScreenDrawsNothing) {
  setPanel(4, 240);
  ILI9341_selectFont(kFont7.data());
  EXPECT_EQ(ILI9341_putChar(0, 0, 0x41, kFg), 0);
  EXPECT_EQ(ILI9341_putChar(2, 0, 0x41, kFg), 2);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(ILI9341_charWidth(0x41), 0);
}

// x is the column asked for, drawn_at the column where the glyph must appear, and result the
// column returned.
struct EdgeCase {
  const char* name;
  std::uint16_t x;
  int drawn_at;
  std::uint16_t result;
};

class RightEdgeTest : public TextTest, public ::testing::WithParamInterface<EdgeCase> {};

// On 320 columns a 5-wide glyph can start no further right than 315. From 314 it stays and ends at
// 319; from 316 it moves to 315 and returns 320, not 321. 65534, which is -2 in 16 bits, counts as
// far right and not as left of the screen.
TEST_P(RightEdgeTest, GlyphMovedLeftToEndOnTheLastColumn) {
  const EdgeCase& c = GetParam();
  ILI9341_selectFont(kFont7.data());
  EXPECT_EQ(ILI9341_putChar(c.x, 0, 0x41, kFg), c.result);
  EXPECT_EQ(frames(), glyphFrames(c.drawn_at, 0, kA, kFg, kBg));
}

INSTANTIATE_TEST_SUITE_P(Columns, RightEdgeTest,
                         ::testing::Values(EdgeCase{"EndsBeforeLast", 314, 314, 319},
                                           EdgeCase{"EndsOnLast", 315, 315, 320},
                                           EdgeCase{"OnePast", 316, 315, 320},
                                           EdgeCase{"FarBeyond", 400, 315, 320},
                                           EdgeCase{"WrappedNegative", 65534, 315, 320}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(TextTest, StringWithSkippedCodeKeepsItsGapColumns) {
  ILI9341_selectFont(kFont7.data());
  // 'A' covers columns 0 to 4, a gap takes 5, the skipped newline has no width, its own gap takes
  // 6, and 'B' covers 7 to 11.
  EXPECT_EQ(ILI9341_putS(0, 10, "A\nB", kFg), 12);
  EXPECT_EQ(frames(), concat({glyphFrames(0, 10, kA, kFg, kBg), gapFrames(5, 10, 7, kBg),
                              gapFrames(6, 10, 7, kBg), glyphFrames(7, 10, kB, kFg, kBg)}));
}

TEST_F(TextTest, SkippedFirstCodeGetsNoGapButTheNextDoes) {
  ILI9341_selectFont(kFont7.data());
  // The literal is split because 'A' is a hex digit and would otherwise become part of the \x
  // escape. A gap goes before each character but the first, drawn or not: column 0 is the gap and
  // 'A' starts at 1.
  EXPECT_EQ(ILI9341_putS(0, 10, "\x01" "A", kFg), 6);
  EXPECT_EQ(frames(), concat({gapFrames(0, 10, 7, kBg), glyphFrames(1, 10, kA, kFg, kBg)}));
}

TEST_F(TextTest, EmptyStringDrawsNothing) {
  // A font is selected, so it is the empty text and not a missing font that leaves the link quiet.
  ILI9341_selectFont(kFont7.data());
  EXPECT_EQ(ILI9341_putS(33, 10, "", kFg), 33);
  EXPECT_TRUE(events().empty());
}

TEST_F(TextTest, GapColumnIsClippedAtTheBottomButTheGlyphIsNot) {
  ILI9341_selectFont(kFont7.data());
  // From row 236 the gap has 240 - 236 = 4 rows left to paint, while each glyph still sends all 7
  // rows, with a window down to row 242.
  EXPECT_EQ(ILI9341_putS(0, 236, "AB", kFg), 11);
  EXPECT_EQ(frames(), concat({glyphFrames(0, 236, kA, kFg, kBg), gapFrames(5, 236, 4, kBg),
                              glyphFrames(6, 236, kB, kFg, kBg)}));
}

TEST_F(TextTest, GapColumnsUseTheBackgroundOfTheCall) {
  ILI9341_selectFont(kFont7.data());
  _backgroundColor = 0x1234;
  ILI9341_putS(0, 0, "AB", kFg);
  EXPECT_EQ(fb_.at(5, 3), 0x1234);
  EXPECT_EQ(fb_.at(0, 0), 0x1234);  // clear glyph bits too
}

TEST_F(TextTest, TextPastTheRightEdgePilesUpOnTheLastColumns) {
  ILI9341_selectFont(kFont7.data());
  EXPECT_EQ(ILI9341_putS(300, 0, "AAAAAA", kFg), 320);
  std::vector<int> glyphs, gaps;
  // Width tells the two kinds apart only because every glyph of this font is 5 columns wide and a
  // gap is one.
  for (const auto& w : fb_.windows()) (w.x1 == w.x0 ? gaps : glyphs).push_back(w.x0);
  // The third glyph ends on 316 and its gap takes 317, so the fourth would start at 318 and is
  // moved to 315, as are those after it.
  EXPECT_EQ(glyphs, (std::vector<int>{300, 306, 312, 315, 315, 315}));
  EXPECT_EQ(gaps, (std::vector<int>{305, 311, 317}));  // the gaps at 320 and 321 are dropped
}

TEST_F(TextTest, ProportionalStringAdvancesByEachWidthPlusGap) {
  ILI9341_selectFont(kFont14.data());
  // ' ' (3), '!' (3), '"' (0), '#' (1): 0 + 3, gap, 4 + 3, gap, 8 + 0, gap, 9 + 1.
  EXPECT_EQ(ILI9341_putS(0, 0, " !\"#", kFg), 10);
  // Glyph and gap windows stay in one list, in drawing order, since '#' is one column wide just
  // like a gap. The two 8s are the zero-width glyph and the gap after it.
  std::vector<int> starts;
  for (const auto& w : fb_.windows()) starts.push_back(w.x0);
  EXPECT_EQ(starts, (std::vector<int>{0, 3, 4, 7, 8, 8, 9}));
}

struct WidthCase {
  const char* name;
  bool fixed;
  const char* text;
};

class StringWidthTest : public TextTest, public ::testing::WithParamInterface<WidthCase> {};

// The two agree only while no glyph is moved at the right edge, so the strings are short and start
// at column 10. Skipped codes keep their gaps in both: "!~!" is 3 + 1 + 0 + 1 + 3 = 8.
TEST_P(StringWidthTest, MatchesHowFarPutSAdvances) {
  const WidthCase& c = GetParam();
  ILI9341_selectFont(c.fixed ? kFont7.data() : kFont14.data());
  const std::uint16_t width = ILI9341_stringWidth(c.text);
  EXPECT_EQ(ILI9341_putS(10, 10, c.text, kFg), 10 + width);
}

INSTANTIATE_TEST_SUITE_P(Strings, StringWidthTest,
                         ::testing::Values(WidthCase{"Empty", true, ""},
                                           WidthCase{"One", true, "A"},
                                           WidthCase{"Several", true, "AB C\x7F"},
                                           WidthCase{"WithSkipped", true, "A\x01\x80" "B"},
                                           WidthCase{"Proportional", false, " !\"#$"},
                                           WidthCase{"ProportionalSkipped", false, "!~!"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(TextTest, FontMetrics) {
  ILI9341_selectFont(kFont7.data());
  EXPECT_EQ(ILI9341_isFixedWidthFont(), 1);
  EXPECT_EQ(ILI9341_getFontHeight(), 7);
  EXPECT_EQ(ILI9341_charWidth(0x41), 5);
  EXPECT_EQ(ILI9341_charWidth(0x1F), 0);
  // Two glyphs and the one gap between them: 5 + 1 + 5. No gap is counted after the last.
  EXPECT_EQ(ILI9341_stringWidth("AB"), 11);
  ILI9341_selectFont(kFont14.data());
  EXPECT_EQ(ILI9341_isFixedWidthFont(), 0);
  EXPECT_EQ(ILI9341_getFontHeight(), 14);
  EXPECT_EQ(ILI9341_charWidth(0x21), 3);
  // A zero-width glyph and a code outside the font both give 0, so this value alone cannot tell
  // them apart.
  EXPECT_EQ(ILI9341_charWidth(0x22), 0);
  EXPECT_EQ(ILI9341_charWidth(0x24), 2);
  // Only a zero in both size bytes marks a fixed-width font.
  const std::uint8_t halfZero[] = {0x00, 0x01, 5, 7, 0x20, 0};
  // This array is a header with a glyph count of 0 and no glyph data, enough for asking the font's
  // kind but not for drawing.
  ILI9341_selectFont(halfZero);
  EXPECT_EQ(ILI9341_isFixedWidthFont(), 0);
  ILI9341_selectFont(nullptr);
  EXPECT_EQ(Font, nullptr);
  EXPECT_EQ(ILI9341_isFixedWidthFont(), 0);
}

}  // namespace
