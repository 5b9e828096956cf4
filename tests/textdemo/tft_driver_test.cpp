// Text driver TFT_: byte streams against the recording board, pictures
// through a logical screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TFT.h"
#include "board/board.h"
#include "sim/picture/picture.h"
#include "sim/panel/ili9341_panel.h"
#include "tests/support/link_text.h"
#include "tests/textdemo/tft_fixtures.h"

using tftcheck::pair;
using tftcheck::windowStream;

namespace {

// The limits as the program would see them before any TFT_Init: read during
// static initialisation, before any test has run.
const std::uint16_t kMaxXAtStart = MAX_X;
const std::uint16_t kMaxYAtStart = MAX_Y;

using Point = std::pair<int, int>;
using PointSet = std::set<Point>;

// Sorting into a set lets two pictures compare equal whatever order their pixels were listed in.
// It also hides repeats, so a test that cares how often a pixel was sent asks pixels() or writes()
// as well.
PointSet toSet(const std::vector<Point>& v) { return PointSet(v.begin(), v.end()); }

// Test names from the `name` field of a case.
struct CaseName {
  // Works for any case struct with a `name` member. GoogleTest puts the result into the test's
  // name, so names must be non-empty, unique within one instantiation and free of blanks and
  // dashes.
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& param) const {
    return param.param.name;
  }
};
constexpr CaseName caseName;

// Driver tests: a fresh recording board per test, orientation 3 set up and
// its bytes dropped, and a logical screen on the same event stream.
class TftTest : public RecordingBoardTest {
 protected:
  // The sinks are attached before the board is reset onto the fan-out, and orient(3) comes last.
  // The driver's limits are globals that outlive a test, so setting the orientation here gives
  // each test 319 x 239 whatever the previous one left behind.
  void SetUp() override {
    RecordingBoardTest::SetUp();
    fanout_.add(&recorder_);
    fanout_.add(&screen_);
    fanout_.add(&panel_);
    // The base SetUp has connected the recorder alone; this second reset replaces it with the
    // fan-out, so recorder, logical screen and panel model see the same events.
    hostboard::reset(hostboard::Config{}, &fanout_);
    orient(3);
  }
  // Sets an orientation and forgets its bytes.
  void orient(std::uint8_t o) {
    TFT_SetOrientation(o);
    restart();
  }
  // Empties the recorder and the logical screen together, so a following bytes() and written()
  // describe the same calls. The panel model and the driver's limits keep their state; clear()
  // alone leaves the logical screen as it is.
  void restart() {
    clear();
    screen_.clear();
  }
  std::vector<sim::LinkEvent> byteList() const { return linktext::byteEvents(events()); }
  // Stricter than its name: a write to any line other than D/C makes it false, so a stray LED or
  // RES write fails the test too.
  bool noCsWrites() const {
    return std::none_of(events().begin(), events().end(), [](const sim::LinkEvent& e) {
      return e.kind == sim::LinkEvent::Kind::Line && e.line != sim::Line::DC;
    });
  }

  // The board holds a pointer to this fan-out, which in turn points to the recorder and the two
  // members below. The inherited TearDown gives the board a null sink while they all still exist,
  // so they must remain fixture members or be detached earlier.
  sim::LinkFanout fanout_;
  tftcheck::LogicalScreen screen_;
  sim::Ili9341Panel panel_;
};

// ---- limits and start-up -------------------------------------------------

TEST(TftLimits, ZeroBeforeTheFirstOrientation) {
  // The copies are checked rather than MAX_X and MAX_Y themselves, because a test that ran earlier
  // in the same process may already have set the live limits.
  EXPECT_EQ(kMaxXAtStart, 0);
  EXPECT_EQ(kMaxYAtStart, 0);
}

struct InitCase {
  const char* name;
  std::uint8_t orient;
  // Empty when command 0x36 is expected to go out with no parameter byte, as for orientations
  // above 3.
  std::optional<std::uint8_t> madctl;
  std::uint16_t max_x;
  std::uint16_t max_y;
};

// WithParamInterface adds only the parameter, since TftTest already derives from testing::Test.
// TestWithParam would bring in a second Test base and make the fixture ambiguous.
class TftInitTest : public TftTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(TftInitTest, SendsTheStartUpSequenceAndSetsTheLimits) {
  const InitCase& c = GetParam();
  TFT_Init(c.orient);
  // Delays are part of the compared text, so a pause that moved to another step fails here even
  // though the list of delays further down would still match.
  EXPECT_EQ(tftcheck::bytesAndDelays(events()), tftcheck::initStream(c.madctl));
  const auto list = byteList();
  // 20 command bytes and 60 parameters, or 59 parameters when memory access control goes out
  // without its own.
  EXPECT_EQ(list.size(), c.madctl ? 80U : 79U);
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const sim::LinkEvent& e) { return !e.dc; }),
            20);
  EXPECT_EQ(linktext::delays(events()), (std::vector<std::uint32_t>{100, 120}));
  EXPECT_TRUE(tftcheck::dcWrittenBeforeEveryByte(events()));
  EXPECT_TRUE(noCsWrites()) << "start-up touches only D/C";
  EXPECT_EQ(screen_.pixels(), 0U) << "start-up writes no pixel data";
  EXPECT_EQ(MAX_X, c.max_x);
  EXPECT_EQ(MAX_Y, c.max_y);
}

// Bit 0x20 of the ILI9341's memory access control exchanges rows and columns. 0xE8 and 0x28 have
// it and go with limits 319 x 239; 0x48 and 0x88 lack it and go with 239 x 319. Unknown
// orientations send no parameter yet still set the landscape limits.
INSTANTIATE_TEST_SUITE_P(
    Orientations, TftInitTest,
    ::testing::Values(InitCase{"Landscape3", 3, 0xE8, 319, 239},
                      InitCase{"Portrait0", 0, 0x48, 239, 319},
                      InitCase{"Landscape1", 1, 0x28, 319, 239},
                      InitCase{"Portrait2", 2, 0x88, 239, 319},
                      InitCase{"Unknown4", 4, std::nullopt, 319, 239},
                      InitCase{"Unknown7", 7, std::nullopt, 319, 239},
                      InitCase{"Unknown255", 255, std::nullopt, 319, 239}),
    caseName);

TEST_F(TftTest, UnknownOrientationSendsMemoryAccessControlWithoutItsParameter) {
  TFT_Init(7);
  const std::string b = bytes();
  // The pattern reaches from the last byte before C:36 to the command after it, so any parameter
  // slipped in between 0x36 and 0xB1 breaks the match.
  EXPECT_NE(b.find("D:2B C:36 C:B1 D:00 D:1B"), std::string::npos) << b;
}

// The first call uses another orientation and its bytes are dropped; the second must again send
// the complete start-up with its pauses, not just what differs.
TEST_F(TftTest, InitRunsWholeAgainOnEveryCall) {
  TFT_Init(0);
  restart();
  TFT_Init(3);
  EXPECT_EQ(tftcheck::bytesAndDelays(events()), tftcheck::initStream(0xE8));
}

TEST_F(TftTest, LaterOrientationChangesOnlyMadctlAndLimits) {
  TFT_SetOrientation(0);
  EXPECT_EQ(bytes(), "C:36 D:48");
  EXPECT_EQ(MAX_X, 239);
  EXPECT_EQ(MAX_Y, 319);
  clear();
  TFT_SetOrientation(1);
  EXPECT_EQ(bytes(), "C:36 D:28");
  EXPECT_EQ(MAX_X, 319);
  EXPECT_EQ(MAX_Y, 239);
}

// ---- link primitives -----------------------------------------------------

TEST_F(TftTest, SendDataWritesDcHighBeforeEachOfItsTwoBytes) {
  TFT_SendData(0x1234);
  const auto& ev = events();
  ASSERT_EQ(ev.size(), 4U);
  // The four events are line, byte, line, byte. The loop checks the D/C writes at 0 and 2, and the
  // text comparison after it checks the bytes at 1 and 3, high byte first.
  for (std::size_t i : {0U, 2U}) {
    EXPECT_EQ(ev[i].kind, sim::LinkEvent::Kind::Line) << i;
    EXPECT_EQ(ev[i].line, sim::Line::DC) << i;
    EXPECT_TRUE(ev[i].level) << i;
  }
  EXPECT_EQ(bytes(), "D:12 D:34");
}

TEST_F(TftTest, EveryByteGetsItsOwnDcWriteEvenAtTheSameLevel) {
  TFT_SendCMD(0x2C);
  TFT_SendCMD(0x00);
  TFT_WriteData(0xAB);
  TFT_WriteData(0xCD);
  const auto& ev = events();
  ASSERT_EQ(ev.size(), 8U);
  // The levels repeat on purpose: the second write of each pair finds D/C already where it needs
  // it and must still write the line. Entry i belongs to the line event at 2i and the byte at 2i +
  // 1.
  const bool levels[] = {false, false, true, true};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ev[2 * i].kind, sim::LinkEvent::Kind::Line) << i;
    EXPECT_EQ(ev[2 * i].line, sim::Line::DC) << i;
    EXPECT_EQ(ev[2 * i].level, levels[i]) << i;
    EXPECT_EQ(ev[2 * i + 1].kind, sim::LinkEvent::Kind::Byte) << i;
  }
  EXPECT_EQ(bytes(), "C:2C C:00 D:AB D:CD");
}

struct StreamCase {
  const char* name;
  // A plain function pointer, so the lambdas in the case table can't capture anything; their
  // arguments are written out inside them.
  void (*call)();
  const char* expected;
};

class TftStreamTest : public TftTest, public ::testing::WithParamInterface<StreamCase> {};

// The text from bytes() holds neither line writes nor delays, which is why the D/C and chip-select
// rules are checked separately.
TEST_P(TftStreamTest, SendsExactly) {
  GetParam().call();
  EXPECT_EQ(bytes(), GetParam().expected);
  EXPECT_TRUE(tftcheck::dcWrittenBeforeEveryByte(events()));
  EXPECT_TRUE(noCsWrites());
}

// Coordinates go out high byte first: 300 is 0x012C, sent as D:01 D:2C. The window setters pass on
// what they are given, reversed or beyond the limits. TFT_FillScreen orders first, so columns 5
// and 2 become 2..5: four pixels of one row, eight data bytes.
INSTANTIATE_TEST_SUITE_P(
    Window, TftStreamTest,
    ::testing::Values(
        StreamCase{"SetColKeepsOrder", [] { TFT_SetCol(300, 10); }, "C:2A D:01 D:2C D:00 D:0A"},
        StreamCase{"SetPageKeepsOrder", [] { TFT_SetPage(300, 10); }, "C:2B D:01 D:2C D:00 D:0A"},
        StreamCase{"SetColUnclamped", [] { TFT_SetCol(0, 65535); }, "C:2A D:00 D:00 D:FF D:FF"},
        StreamCase{"SetXY", [] { TFT_SetXY(5, 300); },
                   "C:2A D:00 D:05 D:00 D:05 C:2B D:01 D:2C D:01 D:2C C:2C"},
        StreamCase{"SetPixel", [] { TFT_SetPixel(10, 20, 0xF800); },
                   "C:2A D:00 D:0A D:00 D:0A C:2B D:00 D:14 D:00 D:14 C:2C D:07 D:FF"},
        StreamCase{"SetPixelBeyondLimitsUnclamped", [] { TFT_SetPixel(400, 300, 0x0000); },
                   "C:2A D:01 D:90 D:01 D:90 C:2B D:01 D:2C D:01 D:2C C:2C D:FF D:FF"},
        StreamCase{"SetPixelAtFarCorner", [] { TFT_SetPixel(65535, 65535, 0xFFFF); },
                   "C:2A D:FF D:FF D:FF D:FF C:2B D:FF D:FF D:FF D:FF C:2C D:00 D:00"},
        StreamCase{"FillReversedExample", [] { TFT_FillScreen(5, 2, 7, 7, 0x0000); },
                   "C:2A D:00 D:02 D:00 D:05 C:2B D:00 D:07 D:00 D:07 C:2C "
                   "D:FF D:FF D:FF D:FF D:FF D:FF D:FF D:FF"}),
    caseName);

struct ConstrainCase {
  // The value, its lower bound, its upper bound and the result, in the order constrain() takes the
  // first three.
  std::uint16_t a, b, c, expected;
};

TEST(TftConstrain, LowerBoundFirstThenUpper) {
  // Only crossed bounds show the order of the tests: for 5 with bounds 10 and 3, the lower bound
  // gives 10, while testing the upper one first would give 3.
  const ConstrainCase cases[] = {
      {400, 0, 319, 319},  // above the upper bound
      {5, 10, 20, 10},     // below the lower bound
      {15, 10, 20, 15},    // inside
      {10, 10, 20, 10},    // on the lower bound
      {20, 10, 20, 20},    // on the upper bound
      {5, 10, 3, 10},      // below both: the lower bound is tested first
      {65535, 0, 239, 239},
      {0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(constrain(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
  }
}

// ---- fills ---------------------------------------------------------------

struct FillCase {
  const char* name;
  std::uint8_t orient;
  bool rectangle;  // TFT_FillRectangle(a, c, b, d) instead of TFT_FillScreen(a, b, c, d)
  // Columns come from a and b, rows from c and d, for both calls. For a rectangle, a and c are the
  // starting corner while b and d are offsets to the far edge, which is why the call passes them
  // as a, c, b, d.
  std::uint16_t a, b, c, d;
  std::uint16_t color;
  std::uint16_t x0, x1, y0, y1;  // expected window
  std::uint16_t sent;            // expected pixel value
};

class TftFillTest : public TftTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(TftFillTest, OrdersClampsAndSendsEveryPixelComplemented) {
  const FillCase& c = GetParam();
  orient(c.orient);
  // Made after orient(), because its size comes from the limits just set. The fixture's own screen
  // isn't resized by an orientation change, so portrait cases need one of their own shape.
  tftcheck::LogicalScreen screen(MAX_X + 1, MAX_Y + 1);
  fanout_.add(&screen);
  if (c.rectangle) {
    TFT_FillRectangle(c.a, c.c, c.b, c.d, c.color);
  } else {
    TFT_FillScreen(c.a, c.b, c.c, c.d, c.color);
  }
  const auto list = byteList();
  // The 1U makes the width unsigned, since the braces would refuse an int as a narrowing
  // conversion. For the whole screen this gives 320 * 240 = 76800 pixels.
  const std::uint64_t count = std::uint64_t{c.x1 - c.x0 + 1U} * (c.y1 - c.y0 + 1U);
  // The 11 bytes of the window are three commands and two sets of four parameters; each pixel adds
  // two. This has to be an ASSERT, as the code below indexes the list up to that length.
  ASSERT_EQ(list.size(), 11 + 2 * count);
  EXPECT_EQ(linktext::bytes({list.begin(), list.begin() + 11}),
            windowStream(c.x0, c.x1, c.y0, c.y1));
  // Compared pair by pair, so a failure names the first wrong one.
  for (std::uint64_t i = 0; i < count; ++i) {
    const sim::LinkEvent& hi = list[11 + 2 * i];
    const sim::LinkEvent& lo = list[12 + 2 * i];
    // Stops at the first wrong pixel, where an EXPECT could report tens of thousands of them for
    // one wrong colour.
    ASSERT_TRUE(hi.dc && lo.dc && hi.byte == (c.sent >> 8) && lo.byte == (c.sent & 0xFF))
        << "pixel " << i << ": " << linktext::bytes({hi, lo});
  }
  EXPECT_TRUE(tftcheck::dcWrittenBeforeEveryByte(events()));
  EXPECT_TRUE(noCsWrites());
  // Every pixel of the window once, nothing else.
  EXPECT_EQ(screen.offscreen(), 0U);
  EXPECT_EQ(screen.written().size(), count);
}

// The far edge of a rectangle is computed in 16 bits before ordering and clamping: 65535 + 5 wraps
// to 4, the pair is ordered to 4..65535 and clamped to 4..319. A range wholly beyond an edge isn't
// dropped but collapses onto it: columns 400..500 become 319..319.
INSTANTIATE_TEST_SUITE_P(
    Bounds, TftFillTest,
    ::testing::Values(
        FillCase{"WholeScreen", 3, false, 0, 319, 0, 239, 0xFFE0, 0, 319, 0, 239, 0x001F},
        FillCase{"ReversedBoth", 3, false, 5, 2, 9, 3, 0x1234, 2, 5, 3, 9, 0xEDCB},
        FillCase{"WhollyBeyondRight", 3, false, 400, 500, 10, 12, 0xFFFF, 319, 319, 10, 12, 0x0000},
        FillCase{"WhollyBelowBottom", 3, false, 10, 12, 300, 400, 0x0000, 10, 12, 239, 239, 0xFFFF},
        FillCase{"BeyondBothCollapsesToCorner", 3, false, 1000, 2000, 3000, 1000, 0x0000, 319, 319,
                 239, 239, 0xFFFF},
        FillCase{"StraddlingCorner", 3, false, 300, 400, 200, 250, 0x07E0, 300, 319, 200, 239,
                 0xF81F},
        FillCase{"RectangleZeroExtents", 3, true, 7, 0, 9, 0, 0xF800, 7, 7, 9, 9, 0x07FF},
        FillCase{"RectangleBand", 3, true, 0, 320, 0, 20, 0x0000, 0, 319, 0, 20, 0xFFFF},
        FillCase{"RectangleFarColumnWraps", 3, true, 65535, 5, 0, 0, 0x0000, 4, 319, 0, 0, 0xFFFF},
        FillCase{"RectangleFarRowWraps", 3, true, 0, 0, 65530, 10, 0x0000, 0, 0, 4, 239, 0xFFFF},
        FillCase{"RectangleOffsetsNotCounts", 3, true, 10, 3, 20, 2, 0x0000, 10, 13, 20, 22,
                 0xFFFF},
        FillCase{"PortraitLimits", 0, false, 0, 1000, 0, 1000, 0xFFFF, 0, 239, 0, 319, 0x0000},
        FillCase{"PortraitBeyondRight", 2, false, 300, 300, 0, 0, 0xFFFF, 239, 239, 0, 0, 0x0000},
        FillCase{"UnknownOrientationLandscapeLimits", 7, false, 0, 1000, 0, 1000, 0xFFFF, 0, 319, 0,
                 239, 0x0000}),
    caseName);

TEST_F(TftTest, PortraitFillLandsInPortraitScreen) {
  // restart() doesn't clear this extra screen, so orient(0) reaches it too; that sends only memory
  // access control and its parameter, no pixels.
  tftcheck::LogicalScreen portrait(240, 320);
  fanout_.add(&portrait);
  orient(0);
  TFT_FillScreen(0, MAX_X, 0, MAX_Y, 0x0000);
  EXPECT_EQ(portrait.written().size(), 240U * 320U);
  EXPECT_EQ(portrait.offscreen(), 0U);
  EXPECT_EQ(portrait.memory(239, 319), 0xFFFF);
}

struct ColourCase {
  std::uint16_t requested;
  std::uint16_t sent;
};

// A one-pixel fill and TFT_SetPixel must give the same stream, so each colour is checked against
// the same expected text through both calls.
TEST_F(TftTest, EveryColourIsSentAsItsComplement) {
  const ColourCase cases[] = {{0xFFFF, 0x0000}, {0x0000, 0xFFFF}, {0xFFE0, 0x001F},
                              {0x07E0, 0xF81F}, {0xF800, 0x07FF}, {0x1234, 0xEDCB}};
  for (const auto& c : cases) {
    restart();
    TFT_SetPixel(3, 4, c.requested);
    EXPECT_EQ(bytes(), windowStream(3, 3, 4, 4) + " " + pair(c.sent)) << std::hex << c.requested;
    restart();
    TFT_FillScreen(3, 3, 4, 4, c.requested);
    EXPECT_EQ(bytes(), windowStream(3, 3, 4, 4) + " " + pair(c.sent)) << std::hex << c.requested;
  }
}

// ---- glyphs --------------------------------------------------------------

using GlyphArt = std::array<const char*, 16>;

// The three reference glyphs, row 0 at the top, '#' a set bit.
constexpr GlyphArt kArtA = {
    "........", "........", "........", "....#...", "...#.#..", "...#.#..", "..#...#.", "..#...#.",
    "..#...#.", "..#####.", "..#...#.", ".#.....#", ".#.....#", "........", "........", "........"};
constexpr GlyphArt kArtG = {
    "........", "........", "........", "........", "........", "..###.#.", "..#..##.", ".#....#.",
    ".#....#.", ".#....#.", ".#....#.", "..#..##.", "..###.#.", "......#.", "..#...#.", "...###.."};
constexpr GlyphArt kArtZhe = {
    "........", "........", "........", ".#..#..#", ".##.#.##", "..#.#.#.", "..#####.", "...###..",
    "..#.#.#.", "..#.#.#.", ".#..#..#", ".#..#..#", ".#..#..#", "........", "........", "........"};

// Set cells of a glyph in the driver's drawing order: upper strip then
// lower, column by column, top to bottom.
std::vector<Point> drawingOrder(const GlyphArt& art) {
  // For kArtA, columns 0 and 1 are empty in rows 0 to 7, so the list starts (2, 6), (2, 7), (3,
  // 4), (3, 5), (4, 3). Rows 8 to 15 follow only after column 7 of the upper strip.
  std::vector<Point> out;
  for (int strip = 0; strip < 2; ++strip) {
    for (int col = 0; col < 8; ++col) {
      for (int row = strip * 8; row < strip * 8 + 8; ++row) {
        if (art[row][col] == '#') out.emplace_back(col, row);
      }
    }
  }
  return out;
}

struct GlyphCase {
  const char* name;
  std::uint8_t code;
  const GlyphArt* art;
};

class TftGlyphTest : public TftTest, public ::testing::WithParamInterface<GlyphCase> {};

TEST_P(TftGlyphTest, SizeZeroSendsOnePixelPerSetBitInDrawingOrder) {
  const GlyphCase& g = GetParam();
  const int x = 40;
  const int y = 30;
  // The two bytes of 0x1234 differ, and so do those of its complement 0xEDCB, so swapped bytes
  // would show in the stream.
  TFT_DrawChar(g.code, x, y, 0, 0x1234);
  std::vector<std::string> expected;
  for (const auto& [c, r] : drawingOrder(*g.art)) {
    expected.push_back(windowStream(static_cast<std::uint16_t>(x + c), static_cast<std::uint16_t>(x + c),
                                    static_cast<std::uint16_t>(y + r), static_cast<std::uint16_t>(y + r)) +
                       " " + pair(0xEDCB));
  }
  EXPECT_EQ(bytes(), linktext::join(expected));
}

TEST_P(TftGlyphTest, SizeZeroPictureIsTheGlyphArt) {
  const GlyphCase& g = GetParam();
  TFT_DrawChar(g.code, 100, 60, 0, 0x0000);
  PointSet expected;
  for (const auto& [c, r] : drawingOrder(*g.art)) expected.emplace(100 + c, 60 + r);
  EXPECT_EQ(toSet(screen_.written()), expected);
  for (const auto& [px, py] : expected) {
    EXPECT_EQ(screen_.memory(px, py), 0xFFFF);
    EXPECT_EQ(screen_.writes(px, py), 1);
  }
}

// Squares are size + 1 pixels wide but stand only size apart, so neighbours share an edge. At size
// 2 from x = 20, column 2 covers 24..26 and column 3 covers 26..28. The set holds the union, while
// pixels() counts shared edges again: "A" has 22 set bits and sends 22 * 9 = 198 pixels.
TEST_P(TftGlyphTest, ScaledPictureIsTheUnionOfOverlappingSquares) {
  const GlyphCase& g = GetParam();
  for (const std::uint16_t size : std::array<std::uint16_t, 3>{1, 2, 3}) {
    restart();
    TFT_DrawChar(g.code, 20, 10, size, 0x07E0);
    PointSet expected;
    for (const auto& [c, r] : drawingOrder(*g.art)) {
      for (int dy = 0; dy <= size; ++dy) {
        for (int dx = 0; dx <= size; ++dx) expected.emplace(20 + size * c + dx, 10 + size * r + dy);
      }
    }
    EXPECT_EQ(toSet(screen_.written()), expected) << "size " << size;
    EXPECT_EQ(screen_.memory(expected.begin()->first, expected.begin()->second), 0xF81F);
    // One window per set bit, (size + 1)^2 pixels each.
    const std::size_t bits = drawingOrder(*g.art).size();
    EXPECT_EQ(screen_.pixels(), bits * (size + 1U) * (size + 1U)) << "size " << size;
  }
}

// Through the panel model, in every orientation: the glyph stands upright
// on the glass seen the way the orientation holds the board.
TEST_P(TftGlyphTest, PanelShowsTheGlyphUprightInEveryOrientation) {
  const GlyphCase& g = GetParam();
  // Indexed by orientation: the same memory access control bytes that TFT_Init sends for 0 to 3.
  const std::uint8_t views[] = {0x48, 0x28, 0x88, 0xE8};
  const sim::Rgb white = sim::rgb565ToRgb(0xFFFF);
  for (std::uint8_t o = 0; o < 4; ++o) {
    // The panel takes bytes only under the SPI master's own select.
    panel_ = sim::Ili9341Panel();
    // The panel was replaced by assignment, so its address is unchanged and the pointer held by
    // the fan-out still leads to it.
    hostboard::reset(hostboard::Config{.chip_select = hostboard::ChipSelect::SpiMaster}, &fanout_);
    LED_Write(1);
    // RES has to be high before TFT_Init, because the controller takes no commands while it is
    // held in reset.
    RES_Write(1);
    TFT_Init(o);
    // What the glass shows before the glyph: the memory's power-on content.
    const sim::Picture before = panel_.glass(views[o]);
    TFT_DrawChar(g.code, 40, 30, 0, 0x0000);  // memory 0xFFFF
    const sim::Picture glass = panel_.glass(views[o]);
    // Both sizes must match before the loops use them: they follow the limits TFT_Init has just
    // set, 320 x 240 for orientations 1 and 3 and 240 x 320 for 0 and 2.
    ASSERT_EQ(glass.width, MAX_X + 1);
    ASSERT_EQ(glass.height, MAX_Y + 1);
    PointSet art;
    for (const auto& [c, r] : drawingOrder(*g.art)) art.emplace(40 + c, 30 + r);
    for (int y = 0; y < glass.height; ++y) {
      for (int x = 0; x < glass.width; ++x) {
        // Compares the complete glass, so a glyph that also touched its background fails: outside
        // the set bits the pixel must still be what it was before the call.
        ASSERT_EQ(glass.at(x, y), art.count({x, y}) ? white : before.at(x, y))
            << "orientation " << int{o} << " at " << x << "," << y;
      }
    }
    EXPECT_EQ(panel_.counters().pixels_written, art.size());
  }
}

INSTANTIATE_TEST_SUITE_P(ReferenceGlyphs, TftGlyphTest,
                         ::testing::Values(GlyphCase{"A", 0x41, &kArtA}, GlyphCase{"g", 0x67, &kArtG},
                                           GlyphCase{"Zhe", 0xC6, &kArtZhe}),
                         caseName);

TEST_F(TftTest, CodesWithoutAGlyphSendNothing) {
  // 0x1F lies just below the space, 0x80 and 0xBF at the two ends of the gap before the Cyrillic
  // capitals at 0xC0. No event at all is allowed, not even a D/C write.
  for (unsigned code : {0x00U, 0x0AU, 0x1FU, 0x80U, 0x9FU, 0xBFU}) {
    for (const std::uint16_t size : std::array<std::uint16_t, 3>{0, 1, 2}) {
      TFT_DrawChar(static_cast<std::uint8_t>(code), 10, 10, size, 0x0000);
      EXPECT_TRUE(events().empty()) << std::hex << code << " size " << size;
      clear();
    }
  }
}

// Clear bits are skipped rather than painted, so a space doesn't erase what is under it. A caller
// that redraws text has to clear the area first.
TEST_F(TftTest, SpaceIsBlank) {
  TFT_DrawChar(' ', 10, 10, 1, 0x0000);
  EXPECT_TRUE(events().empty());
}

TEST_F(TftTest, CodesAboveLowercaseZShowTheFirstCyrillicCapitals) {
  // Covers 0x7B to 0x7F against 0xC0 to 0xC4. The driver raises no error for these codes, so a
  // brace in a string comes out as a Cyrillic letter.
  for (unsigned i = 0; i < 5; ++i) {
    TFT_DrawChar(static_cast<std::uint8_t>(0x7B + i), 10, 10, 0, 0x0000);
    const std::string low = bytes();
    clear();
    TFT_DrawChar(static_cast<std::uint8_t>(0xC0 + i), 10, 10, 0, 0x0000);
    EXPECT_EQ(low, bytes()) << std::hex << 0x7B + i;
    clear();
  }
}

TEST_F(TftTest, SizeTwoFirstSquareOfA) {
  TFT_DrawChar('A', 100, 50, 2, 0x0000);
  const auto list = byteList();
  // 11 window bytes and nine pixels of two bytes, 29 in all; the check comes first because the
  // iterator range below needs that many.
  ASSERT_GE(list.size(), 11U + 18U);
  // First set bit of "A": column 2, row 6 -> columns 104..106, rows 62..64.
  EXPECT_EQ(linktext::bytes({list.begin(), list.begin() + 29}),
            windowStream(104, 106, 62, 64) + " " + linktext::repeat("D:FF D:FF", 9));
}

TEST_F(TftTest, ScaledSquaresAreClampedAtTheEdge) {
  // "A" at size 2 from (306, 200): its columns 6 and 7 reach x = 318..322.
  TFT_DrawChar('A', 306, 200, 2, 0x0000);
  PointSet expected;
  std::uint64_t sent = 0;
  for (const auto& [c, r] : drawingOrder(kArtA)) {
    // Column 6 starts at 318 and is cut to 318..319; column 7 would start at 320, so both its ends
    // become 319 and it is one pixel wide. Rows need no clamping, as the lowest set row ends at
    // 200 + 24 + 2 = 226.
    const int x0 = std::min(306 + 2 * c, 319);
    const int x1 = std::min(306 + 2 * c + 2, 319);
    for (int y = 200 + 2 * r; y <= 200 + 2 * r + 2; ++y) {
      for (int x = x0; x <= x1; ++x) expected.emplace(x, y);
    }
    // Counts the pixels sent, with shared edges counted again: the clamped width times the three
    // rows of a square at size 2.
    sent += static_cast<std::uint64_t>(x1 - x0 + 1) * 3;
  }
  EXPECT_EQ(toSet(screen_.written()), expected);
  EXPECT_EQ(screen_.pixels(), sent);
  EXPECT_EQ(screen_.offscreen(), 0U);
  // Row 224 belongs to rows 11 and 12 of the glyph, where only columns 1 and 7 are set, so nothing
  // but column 7 can have written this pixel.
  EXPECT_GT(screen_.writes(319, 224), 0) << "column 7's squares squeezed into column 319";
}

TEST_F(TftTest, SizeZeroPixelsAreNotClamped) {
  TFT_DrawChar('A', 315, 0, 0, 0x0000);
  // Column 7 of "A" is x = 322 and goes out as it is.
  EXPECT_NE(bytes().find("C:2A D:01 D:42 D:01 D:42"), std::string::npos);
  EXPECT_GT(screen_.offscreen(), 0U);
}

// ---- strings -------------------------------------------------------------

struct Placed {
  std::uint8_t code;
  std::uint16_t x;
  std::uint16_t y;
};

struct StringCase {
  const char* name;
  std::uint8_t orient;
  const char* text;
  std::uint16_t x, y, size;
  std::vector<Placed> expected;  // TFT_DrawChar calls the string should amount to
};

class TftStringTest : public TftTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(TftStringTest, PlacesEachCharacter) {
  const StringCase& c = GetParam();
  orient(c.orient);
  // The expected stream comes from the driver's own TFT_DrawChar, so this test judges placement
  // alone; the shapes are left to the glyph tests.
  for (const Placed& p : c.expected) TFT_DrawChar(p.code, p.x, p.y, c.size, 0x001F);
  const std::string expected = bytes();
  // Without this, a case whose characters draw nothing would pass by comparing two empty strings.
  ASSERT_FALSE(expected.empty());
  restart();
  TFT_DrawString(c.text, c.x, c.y, c.size, 0x001F);
  EXPECT_EQ(bytes(), expected);
}

// At size 1 in landscape, x = 309 still fits and 310 wraps to column 1, 16 rows down. The pitch is
// ten columns per size, and size 0 moves like size 1. The wrap test isn't cut to 16 bits (65530
// wraps), but the row is: 65530 + 16 gives 10. The 'g' after \x80 and \xC6 also ends the hex
// escape, which an 'A' would extend.
INSTANTIATE_TEST_SUITE_P(
    Wrapping, TftStringTest,
    ::testing::Values(
        StringCase{"At309NoWrap", 3, "A", 309, 0, 1, {{'A', 309, 0}}},
        StringCase{"At310Wraps", 3, "A", 310, 4, 1, {{'A', 1, 20}}},
        StringCase{"SecondCharacterWraps", 3, "AA", 300, 0, 1, {{'A', 300, 0}, {'A', 1, 16}}},
        StringCase{"SizeTwoWrapsTwoLinesDown", 3, "Ag", 295, 5, 2, {{'A', 295, 5}, {'g', 1, 37}}},
        StringCase{"SizeZeroWrapMovesDownALine", 3, "AA", 305, 7, 0, {{'A', 305, 7}, {'A', 1, 23}}},
        StringCase{"SizeZeroPitchTen", 3, "AgA", 0, 0, 0, {{'A', 0, 0}, {'g', 10, 0}, {'A', 20, 0}}},
        StringCase{"SizeThreePitch", 3, "AAA", 0, 0, 3, {{'A', 0, 0}, {'A', 30, 0}, {'A', 60, 0}}},
        StringCase{"RepeatedWraps", 3, "AAAA", 290, 0, 2,
                   {{'A', 290, 0}, {'A', 1, 32}, {'A', 21, 32}, {'A', 41, 32}}},
        StringCase{"NoGlyphStillAdvances", 3, "A\n\x80g", 0, 0, 1, {{'A', 0, 0}, {'g', 30, 0}}},
        StringCase{"CyrillicByteCodes", 3, "\xC6g", 0, 0, 1, {{0xC6, 0, 0}, {'g', 10, 0}}},
        StringCase{"WrapTestWithoutTruncation", 3, "A", 65530, 0, 1, {{'A', 1, 16}}},
        StringCase{"RowWrapsModulo65536", 3, "A", 310, 65530, 1, {{'A', 1, 10}}},
        StringCase{"PortraitWrapsEarlier", 0, "AA", 225, 0, 1, {{'A', 225, 0}, {'A', 1, 16}}}),
    caseName);

TEST_F(TftTest, EmptyStringSendsNothing) {
  TFT_DrawString("", 10, 10, 2, 0x0000);
  EXPECT_TRUE(events().empty());
}

// ---- further drawing operations ------------------------------------------

TEST_F(TftTest, ClearScreenFillsTheWholeScreenWithBlack) {
  TFT_ClearScreen();
  EXPECT_EQ(bytes().substr(0, windowStream(0, 319, 0, 239).size()), windowStream(0, 319, 0, 239));
  EXPECT_EQ(screen_.written().size(), 320U * 240U);
  // As many pixels sent as positions written: together with the line above, each position was
  // written once.
  EXPECT_EQ(screen_.pixels(), 320U * 240U);
  EXPECT_EQ(screen_.memory(0, 0), 0xFFFF);
  EXPECT_EQ(screen_.memory(319, 239), 0xFFFF);
}

TEST_F(TftTest, StraightLinesAreOneWindowEach) {
  struct LineStream {
    const char* name;
    void (*call)();
    std::string expected;
  };
  // The last number before the colour is an offset, not a length: 5 from column 10 gives 10..15,
  // six pixels. The clamped cases stop at the edge, so 300 + 100 gives 300..319, 20 pixels.
  const LineStream cases[] = {
      {"Horizontal", [] { TFT_DrawHorizontalLine(10, 20, 5, 0x0000); },
       windowStream(10, 15, 20, 20) + " " + linktext::repeat("D:FF D:FF", 6)},
      {"Vertical", [] { TFT_DrawVerticalLine(10, 20, 5, 0x0000); },
       windowStream(10, 10, 20, 25) + " " + linktext::repeat("D:FF D:FF", 6)},
      {"HorizontalClamped", [] { TFT_DrawHorizontalLine(300, 5, 100, 0x0000); },
       windowStream(300, 319, 5, 5) + " " + linktext::repeat("D:FF D:FF", 20)},
      {"VerticalClamped", [] { TFT_DrawVerticalLine(7, 230, 100, 0x0000); },
       windowStream(7, 7, 230, 239) + " " + linktext::repeat("D:FF D:FF", 10)},
  };
  for (const auto& c : cases) {
    restart();
    c.call();
    EXPECT_EQ(bytes(), c.expected) << c.name;
  }
}

TEST_F(TftTest, RectangleOutlineIsTheBorderOfTheFilledRectangle) {
  TFT_DrawRectangle(10, 12, 5, 3, 0x0000);
  PointSet expected;
  for (int x = 10; x <= 15; ++x) {
    for (int y = 12; y <= 15; ++y) {
      // Offsets 5 and 3 put the far corner at (15, 15). The comparison is by set, so it doesn't
      // say how often a corner shared by two sides is written.
      if (x == 10 || x == 15 || y == 12 || y == 15) expected.emplace(x, y);
    }
  }
  EXPECT_EQ(toSet(screen_.written()), expected);
}

struct LineCase {
  const char* name;
  std::uint16_t x0, y0, x1, y1;
};

class TftLineTest : public TftTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(TftLineTest, OnePixelPerStepAlongTheLongerAxisNearTheIdealLine) {
  const LineCase& c = GetParam();
  TFT_DrawLine(c.x0, c.y0, c.x1, c.y1, 0x0000);
  // The 16-bit coordinates are promoted to int before the subtraction, so lines running left or up
  // get a negative difference.
  const int dx = c.x1 - c.x0;
  const int dy = c.y1 - c.y0;
  const int steps = std::max(std::abs(dx), std::abs(dy));
  const auto pts = screen_.written();
  // Equal counts of pixels sent and positions written mean no pixel is drawn twice. The Shallow
  // case has dx = 17 and dy = 7, hence 18 pixels.
  EXPECT_EQ(screen_.pixels(), static_cast<std::uint64_t>(steps) + 1);
  EXPECT_EQ(pts.size(), static_cast<std::size_t>(steps) + 1);
  const PointSet set = toSet(pts);
  EXPECT_TRUE(set.count({c.x0, c.y0})) << "start";
  EXPECT_TRUE(set.count({c.x1, c.y1})) << "end";
  const bool xMajor = std::abs(dx) >= std::abs(dy);
  std::set<int> majors;
  for (const auto& [x, y] : pts) {
    majors.insert(xMajor ? x : y);
    // The fraction of the way along the longer axis; the Point case has no length and would divide
    // by zero. For Shallow at x = 10 it is 7/17, the ideal row is about 4.88, and only row 5 lies
    // within half a pixel.
    const double t = steps == 0 ? 0.0 : static_cast<double>(xMajor ? x - c.x0 : y - c.y0) / (xMajor ? dx : dy);
    const double ideal = xMajor ? c.y0 + t * dy : c.x0 + t * dx;
    // The small addition lets a point exactly halfway between two rows pass despite floating-point
    // rounding; either neighbour is then accepted.
    EXPECT_LE(std::abs((xMajor ? y : x) - ideal), 0.5 + 1e-9) << x << "," << y;
  }
  EXPECT_EQ(majors.size(), pts.size()) << "one pixel per step";
}

INSTANTIATE_TEST_SUITE_P(Lines, TftLineTest,
                         ::testing::Values(LineCase{"Point", 5, 5, 5, 5},
                                           LineCase{"Horizontal", 0, 0, 10, 0},
                                           LineCase{"Vertical", 3, 20, 3, 2},
                                           LineCase{"Diagonal", 0, 0, 10, 10},
                                           LineCase{"Shallow", 3, 2, 20, 9},
                                           LineCase{"ShallowReversed", 20, 9, 3, 2},
                                           LineCase{"SteepUpward", 5, 30, 8, 2},
                                           LineCase{"AntiDiagonal", 30, 0, 0, 30}),
                         caseName);

// Offsets from the centre of what a circle call drew.
PointSet relative(const tftcheck::LogicalScreen& s, int cx, int cy) {
  PointSet out;
  for (const auto& [x, y] : s.written()) out.emplace(x - cx, y - cy);
  return out;
}

TEST_F(TftTest, CircleOutlineIsSymmetricConnectedAndOnTheRadius) {
  for (int r : {0, 1, 5, 20, 60}) {
    restart();
    TFT_DrawCircle(160, 120, r, 0x0000);
    const PointSet pts = relative(screen_, 160, 120);
    ASSERT_FALSE(pts.empty()) << r;
    for (const auto& [dx, dy] : pts) {
      EXPECT_LE(std::abs(std::hypot(dx, dy) - r), 0.5) << "r " << r << " at " << dx << "," << dy;
      // Mirroring in x, mirroring in y and swapping the axes together generate all eight octants,
      // so checking these three for each point covers the full symmetry.
      for (const Point& m : {Point{-dx, dy}, Point{dx, -dy}, Point{dy, dx}}) {
        EXPECT_TRUE(pts.count(m)) << "r " << r << " mirror of " << dx << "," << dy;
      }
      // Radius 0 is a single point with no neighbours. From 2 on, each point of a closed outline
      // must touch at least two others; the end of a gap would touch just one.
      if (r >= 2) {
        int neighbours = 0;
        for (int ny = -1; ny <= 1; ++ny) {
          // The first condition leaves out the point itself; the product is a bool, so each
          // neighbour found adds one.
          for (int nx = -1; nx <= 1; ++nx) neighbours += (nx || ny) && pts.count({dx + nx, dy + ny});
        }
        EXPECT_GE(neighbours, 2) << "gap at r " << r << " " << dx << "," << dy;
      }
    }
    for (const Point& axis : {Point{r, 0}, Point{0, r}, Point{-r, 0}, Point{0, -r}}) {
      EXPECT_TRUE(pts.count(axis)) << "r " << r;
    }
  }
}

TEST_F(TftTest, DiscIsEveryPointWithinTheRadius) {
  for (int r : {0, 1, 4, 17}) {
    restart();
    TFT_FillCircle(100, 100, r, 0x0000);
    PointSet expected;
    for (int dy = -r; dy <= r; ++dy) {
      for (int dx = -r; dx <= r; ++dx) {
        // Compares squares in whole numbers, so no rounding decides the border: at r = 4, (2, 3)
        // gives 13 and is in, (3, 3) gives 18 and is out.
        if (dx * dx + dy * dy <= r * r) expected.emplace(dx, dy);
      }
    }
    EXPECT_EQ(relative(screen_, 100, 100), expected) << "r " << r;
    EXPECT_EQ(screen_.pixels(), expected.size()) << "each pixel once, r " << r;
  }
}

TEST_F(TftTest, NegativeRadiusDrawsNothing) {
  TFT_DrawCircle(100, 100, -1, 0x0000);
  TFT_FillCircle(100, 100, -5, 0x0000);
  EXPECT_TRUE(events().empty());
}

struct ClipCase {
  const char* name;
  int x, y, r;
};

class TftCircleClipTest : public TftTest, public ::testing::WithParamInterface<ClipCase> {};

// Drawn hanging over an edge, a circle shows exactly the on-screen part of
// the same circle drawn in the open.
TEST_P(TftCircleClipTest, ShowsOnlyTheOnScreenPart) {
  const ClipCase& c = GetParam();
  for (bool filled : {false, true}) {
    restart();
    (filled ? TFT_FillCircle : TFT_DrawCircle)(160, 120, c.r, 0x0000);
    // The reference is drawn around the screen's centre, where the largest radius used, 50, fits
    // entirely. It must be collected before the next restart(), which wipes the logical screen.
    PointSet expected;
    for (const auto& [dx, dy] : relative(screen_, 160, 120)) {
      if (screen_.inside(c.x + dx, c.y + dy)) expected.emplace(c.x + dx, c.y + dy);
    }
    restart();
    (filled ? TFT_FillCircle : TFT_DrawCircle)(c.x, c.y, c.r, 0x0000);
    EXPECT_EQ(toSet(screen_.written()), expected) << (filled ? "filled" : "outline");
    EXPECT_EQ(screen_.offscreen(), 0U) << (filled ? "filled" : "outline");
  }
}

// The last two cases expect an empty picture. FarAway lies beyond 16 bits, so the test for being
// on the screen has to be made on the int coordinates, before any narrowing.
INSTANTIATE_TEST_SUITE_P(Edges, TftCircleClipTest,
                         ::testing::Values(ClipCase{"TopLeft", 0, 0, 10},
                                           ClipCase{"LeftOfScreen", -3, 50, 10},
                                           ClipCase{"BottomRight", 318, 238, 6},
                                           ClipCase{"WhollyOff", -100, -100, 10},
                                           ClipCase{"FarAway", 1000000, -1000000, 50}),
                         caseName);

TEST_F(TftTest, BitmapPixelsLandRowMajorComplemented) {
  const std::uint16_t bitmap[] = {0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006};
  for (bool reversed : {false, true}) {
    restart();
    // Swapped corners name the same 3 x 2 area and must not mirror the picture: element 0 still
    // lands at (10, 20), and element 4 at (11, 21).
    if (reversed) {
      TFT_FillBitmap(12, 10, 21, 20, bitmap);
    } else {
      TFT_FillBitmap(10, 12, 20, 21, bitmap);
    }
    EXPECT_EQ(screen_.written().size(), 6U);
    for (int i = 0; i < 6; ++i) {
      // The complement of a 16-bit value is computed as an int with its upper bits set, so it is
      // cut back before the comparison.
      EXPECT_EQ(screen_.memory(10 + i % 3, 20 + i / 3), static_cast<std::uint16_t>(~bitmap[i]))
          << i << (reversed ? " reversed" : "");
    }
  }
}

TEST_F(TftTest, BitmapIsCutAtTheEdgeKeepingItsRows) {
  // 4 x 2 bitmap at columns 318..321: only its first two columns fit.
  const std::uint16_t bitmap[] = {0x0100, 0x0101, 0x0102, 0x0103, 0x0200, 0x0201, 0x0202, 0x0203};
  // The row length in the array stays 4 although two columns are shown: the second row has to
  // start at element 4 (0x0200), not at element 2.
  TFT_FillBitmap(318, 321, 0, 1, bitmap);
  EXPECT_EQ(bytes().substr(0, windowStream(318, 319, 0, 1).size()), windowStream(318, 319, 0, 1));
  EXPECT_EQ(screen_.written().size(), 4U);
  EXPECT_EQ(screen_.memory(318, 0), static_cast<std::uint16_t>(~0x0100));
  EXPECT_EQ(screen_.memory(319, 0), static_cast<std::uint16_t>(~0x0101));
  EXPECT_EQ(screen_.memory(318, 1), static_cast<std::uint16_t>(~0x0200));
  EXPECT_EQ(screen_.memory(319, 1), static_cast<std::uint16_t>(~0x0201));
}

// Unlike a fill, which collapses onto the edge, a bitmap starting at column 320 or row 240 is
// dropped whole, without even opening a window.
TEST_F(TftTest, BitmapStartingBeyondTheScreenSendsNothing) {
  const std::uint16_t bitmap[] = {1, 2, 3, 4};
  TFT_FillBitmap(320, 321, 0, 1, bitmap);
  TFT_FillBitmap(0, 1, 240, 241, bitmap);
  EXPECT_TRUE(events().empty());
}

struct GrafCase {
  const char* name;
  std::uint16_t yu, yd;
  // The new sample and the previous one, measured upwards from the chart's bottom row.
  char ydata, last;
  int trace_top, trace_bottom;  // rows of the trace segment
};

class TftGrafTest : public TftTest, public ::testing::WithParamInterface<GrafCase> {};

// A sample's row is the bottom row minus its value: with rows 100 to 163, samples 20 and 10 give
// 143 and 153, and the trace fills the rows between. A value of 100 would give row 63 and is held
// at 100.
TEST_P(TftGrafTest, ClearsTheColumnAndJoinsTheTwoSamples) {
  const GrafCase& c = GetParam();
  TFT_Graf(50, c.yu, c.yd, c.ydata, c.last);
  const int top = std::min(c.yu, c.yd);
  const int bottom = std::max(c.yu, c.yd);
  for (int y = 0; y < 240; ++y) {
    const bool inChart = y >= top && y <= bottom;
    const bool trace = y >= c.trace_top && y <= c.trace_bottom;
    EXPECT_EQ(screen_.writes(50, y) != 0, inChart) << "row " << y;
    if (inChart) {
      // The trace is 0x0000 in memory and the rest of the chart column 0xFFFF, the complements of
      // what was requested.
      EXPECT_EQ(screen_.memory(50, y), trace ? 0x0000 : 0xFFFF) << "row " << y;
    }
    EXPECT_EQ(screen_.writes(49, y) + screen_.writes(51, y), 0) << "neighbours untouched";
  }
}

// Rising and Falling expect the same segment, since the order of the two samples doesn't matter,
// and ReversedRows matches Rising because the chart's rows are ordered first. HighByteIsUnsigned
// gives 230 - 200 = row 30.
INSTANTIATE_TEST_SUITE_P(
    Samples, TftGrafTest,
    ::testing::Values(GrafCase{"Rising", 100, 163, 20, 10, 143, 153},
                      GrafCase{"Falling", 100, 163, 10, 20, 143, 153},
                      GrafCase{"Flat", 100, 163, 5, 5, 158, 158},
                      GrafCase{"ZeroIsTheBottomRow", 100, 163, 0, 0, 163, 163},
                      GrafCase{"AboveTheChartPinnedToTop", 100, 163, 100, 0, 100, 163},
                      // 0xC8 reads 200 whatever the signedness of char.
                      GrafCase{"HighByteIsUnsigned", 10, 230, static_cast<char>(0xC8), 0, 30, 230},
                      GrafCase{"ReversedRows", 163, 100, 20, 10, 143, 153}),
    caseName);

}  // namespace
