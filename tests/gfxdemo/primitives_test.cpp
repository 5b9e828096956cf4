// Pixels, rectangles, raw and clipped lines, general lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ILI9341.h"
#include "tests/gfxdemo/driver_fixture.h"

using gfxtest::concat;
using gfxtest::Point;
using gfxtest::pixelFrames;
using gfxtest::runFrame;
using gfxtest::windowFrames;

namespace {

constexpr std::uint16_t kColor = 0x07E0;

// The window ends one column and one row past the pixel (6 and 8 for 5 and 7), but only one colour
// follows, so nothing else is written. Eleven window bytes and two colour bytes make the thirteen
// frames.
TEST_F(DriverTest, SinglePixelIsThirteenSingleTransfers) {
  ILI9341_drawPixel(5, 7, 0xF800);
  EXPECT_EQ(frames(), (std::vector<std::string>{"C:2A", "D:00", "D:05", "D:00", "D:06", "C:2B",
                                                "D:00", "D:07", "D:00", "D:08", "C:2C", "D:F8",
                                                "D:00"}));
  EXPECT_EQ(fb_.writtenSet(), (std::set<Point>{{5, 7}}));
}

struct PixelCase {
  const char* name;
  std::uint16_t x, y;
  bool drawn;
};

class PixelClipTest : public DriverTest, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(PixelClipTest, DrawsOnlyOnThePanel) {
  const PixelCase& c = GetParam();
  ILI9341_drawPixel(c.x, c.y, 0x1234);
  if (c.drawn) {
    EXPECT_EQ(frames(), pixelFrames(c.x, c.y, 0x1234));
  } else {
    // Looks at the whole event list rather than the frames, so a dropped pixel may not even send
    // its window.
    EXPECT_TRUE(events().empty());
  }
}

// 65535 is what -1 becomes in an unsigned 16-bit coordinate; it has to be dropped like any other
// column past the last one. The limits are exclusive: 319 is drawn, 320 is not.
INSTANTIATE_TEST_SUITE_P(Edges, PixelClipTest,
                         ::testing::Values(PixelCase{"Origin", 0, 0, true},
                                           PixelCase{"LastPixel", 319, 239, true},
                                           PixelCase{"ColumnEqualsWidth", 320, 0, false},
                                           PixelCase{"RowEqualsHeight", 0, 240, false},
                                           PixelCase{"WrappedNegative", 65535, 10, false},
                                           PixelCase{"LandscapeRowOnPortrait", 100, 239, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// With a size of 0 x 0 even (0, 0) lies off the panel. fillRect is left out because it does not
// clip and sends its window regardless.
TEST_F(DriverTest, NothingClippedIsDrawnBeforeStartUp) {
  setPanel(0, 0);
  ILI9341_drawPixel(0, 0, kColor);
  ILI9341_drawVerticalLine(0, 0, 5, kColor);
  ILI9341_drawHorizontalLine(0, 0, 5, kColor);
  ILI9341_drawLine(0, 0, 5, 5, kColor);
  EXPECT_TRUE(events().empty());
}

// The unnamed namespace keeps this type apart from the FillCase of link_test.cpp, which has
// different fields.
struct FillCase {
  const char* name;
  std::uint16_t x, y, w, h;
  int x1, y1;  // expected window end
  std::size_t pixels;
};

class FillRectTest : public DriverTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillRectTest, WindowThenOneRunFrame) {
  const FillCase& c = GetParam();
  ILI9341_fillRect(c.x, c.y, c.w, c.h, 0xF81F);
  auto expected = windowFrames(c.x, c.y, c.x1, c.y1);
  expected.push_back(runFrame(0xF81F, c.pixels));
  EXPECT_EQ(frames(), expected);
}

// The window end is start + size - 1: 10 + 15 - 1 = 24 and 10 + 20 - 1 = 29, with 15 * 20 = 300
// pixels. A zero size at coordinate 0 wraps that end to 65535 and leaves the run empty, yet the
// window is still sent. At the right edge 300 + 40 - 1 = 339 goes out as it is.
INSTANTIATE_TEST_SUITE_P(
    Blocks, FillRectTest,
    ::testing::Values(FillCase{"DemoBlock", 10, 10, 15, 20, 24, 29, 300},
                      FillCase{"ZeroWidth", 0, 5, 0, 3, 65535, 7, 0},
                      FillCase{"ZeroHeight", 7, 0, 4, 0, 10, 65535, 0},
                      FillCase{"NotClippedAtRightEdge", 300, 0, 40, 1, 339, 0, 40},
                      FillCase{"OnePixel", 319, 239, 1, 1, 319, 239, 1}),
    [](const auto& p) { return std::string(p.param.name); });

// Checks the decoded picture instead of the bytes, which shows that both window ends are
// inclusive: 15 columns and 20 rows.
TEST_F(DriverTest, FilledBlockCoversExactlyItsColumnsAndRows) {
  ILI9341_fillRect(10, 10, 15, 20, 0xF81F);
  std::set<Point> expected;
  for (int x = 10; x <= 24; ++x)
    for (int y = 10; y <= 29; ++y) expected.insert({x, y});
  EXPECT_EQ(fb_.writtenSet(), expected);
}

struct FastCase {
  const char* name;
  std::uint16_t x, y, length;
  std::uint8_t rotflag;
  int x1, y1;
};

class FastLineTest : public DriverTest, public ::testing::WithParamInterface<FastCase> {};

// The window end is start + length, without the - 1 that fillRect applies: a vertical run of 3
// from row 7 ends at row 10. A horizontal run also gets a second row, so its window ends at y + 1.
// The pixel count alone keeps the line to its length.
TEST_P(FastLineTest, WindowOneLongerThanTheRun) {
  const FastCase& c = GetParam();
  ILI9341_drawFastLine(c.x, c.y, c.length, kColor, c.rotflag);
  auto expected = windowFrames(c.x, c.y, c.x1, c.y1);
  expected.push_back(runFrame(kColor, c.length));
  EXPECT_EQ(frames(), expected);
  // Only the line itself is written, never the window's spare row or column.
  std::set<Point> line;
  for (int i = 0; i < c.length; ++i) {
    line.insert(c.rotflag != 0 ? Point{c.x, c.y + i} : Point{c.x + i, c.y});
  }
  EXPECT_EQ(fb_.writtenSet(), line);
}

INSTANTIATE_TEST_SUITE_P(Runs, FastLineTest,
                         ::testing::Values(FastCase{"Vertical", 5, 7, 3, 1, 5, 10},
                                           FastCase{"Horizontal", 5, 7, 3, 0, 8, 8},
                                           FastCase{"AnyNonZeroFlagIsVertical", 5, 7, 3, 0x80, 5, 10},
                                           FastCase{"EmptyVertical", 5, 7, 0, 1, 5, 7},
                                           FastCase{"EmptyHorizontal", 5, 7, 0, 0, 5, 8}),
                         [](const auto& p) { return std::string(p.param.name); });

// Clipped lines: the start must lie on the panel, the line then reaches the
// far edge at most.
struct ClipCase {
  const char* name;
  bool vertical;
  std::uint16_t x, y, length;
  int pixels;  // -1: dropped, nothing sent
};

class ClippedLineTest : public DriverTest, public ::testing::WithParamInterface<ClipCase> {};

// Clipping must shorten the window along with the run. From row 200 a length of 100 leaves 240 -
// 200 = 40 pixels and a window end of 240, one past the last row; offPanel() stays 0 because no
// pixel reaches that row.
TEST_P(ClippedLineTest, ShortenedToTheFarEdgeOrDropped) {
  const ClipCase& c = GetParam();
  if (c.vertical) {
    ILI9341_drawVerticalLine(c.x, c.y, c.length, kColor);
  } else {
    ILI9341_drawHorizontalLine(c.x, c.y, c.length, kColor);
  }
  // Zero is not a drop: VerticalEmpty starts on the panel, so it still expects a window and an
  // empty run. Only a start off the panel sends nothing.
  if (c.pixels < 0) {
    EXPECT_TRUE(events().empty());
    return;
  }
  const auto n = static_cast<std::size_t>(c.pixels);
  auto expected = c.vertical ? windowFrames(c.x, c.y, c.x, c.y + c.pixels)
                             : windowFrames(c.x, c.y, c.x + c.pixels, c.y + 1);
  expected.push_back(runFrame(kColor, n));
  EXPECT_EQ(frames(), expected);
  EXPECT_EQ(fb_.writtenSet().size(), n);
  EXPECT_EQ(fb_.offPanel(), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ClippedLineTest,
    ::testing::Values(
        ClipCase{"VerticalReachesBottomRow", true, 5, 200, 100, 40},
        ClipCase{"VerticalFullHeight", true, 5, 0, 240, 240},
        ClipCase{"VerticalOneShort", true, 5, 0, 239, 239},
        ClipCase{"VerticalOnLastRow", true, 5, 239, 1, 1},
        ClipCase{"VerticalLastTwoRows", true, 5, 238, 5, 2},
        // The sum is taken at full width: 100 + 65500 does not wrap to 64.
        ClipCase{"VerticalHugeLength", true, 5, 100, 65500, 140},
        ClipCase{"VerticalEmpty", true, 5, 100, 0, 0},
        ClipCase{"VerticalColumnOffPanel", true, 320, 5, 10, -1},
        ClipCase{"VerticalLastColumn", true, 319, 5, 10, 10},
        ClipCase{"VerticalStartBelowPanel", true, 5, 240, 3, -1},
        ClipCase{"VerticalStartWrappedAbove", true, 5, 65535, 3, -1},
        ClipCase{"HorizontalReachesLastColumn", false, 300, 10, 50, 20},
        ClipCase{"HorizontalFullWidth", false, 0, 10, 320, 320},
        ClipCase{"HorizontalHugeLength", false, 0, 10, 65535, 320},
        ClipCase{"HorizontalRowOffPanel", false, 5, 240, 3, -1},
        ClipCase{"HorizontalLastRow", false, 5, 239, 3, 3},
        ClipCase{"HorizontalStartRightOfPanel", false, 320, 10, 5, -1}),
    [](const auto& p) { return std::string(p.param.name); });

// General lines, as the ordered list of pixels written.
std::vector<Point> plotted(const gfxtest::LogicalFramebuffer& fb) {
  // Taken from the write log, so order, repeated pixels and off-panel pixels all show, which
  // writtenSet() would hide.
  std::vector<Point> out;
  for (const auto& w : fb.writes()) out.push_back({w.x, w.y});
  return out;
}

struct LineCase {
  const char* name;
  std::int16_t x0, y0, x1, y1;
  std::vector<Point> points;
};

class LineTest : public DriverTest, public ::testing::WithParamInterface<LineCase> {};

// Comparing the joined frames fixes the order of the points as well as their positions, and
// requires a full window for each one. The points listed are those left after clipping.
TEST_P(LineTest, PlotsEachPointAsASinglePixel) {
  const LineCase& c = GetParam();
  ILI9341_drawLine(c.x0, c.y0, c.x1, c.y1, 0xFFE0);
  std::vector<std::vector<std::string>> parts;
  for (const auto& [x, y] : c.points) parts.push_back(pixelFrames(x, y, 0xFFE0));
  EXPECT_EQ(frames(), concat(parts));
}

// Both ends are included; a start beyond the end gives an empty list.
std::vector<Point> row(int y, int from, int to) {
  std::vector<Point> out;
  for (int x = from; x <= to; ++x) out.push_back({x, y});
  return out;
}

// A steep line steps along rows, so (0, 0) to (2, 5) has six points, one for each row. Swapping
// the ends must give the same list, still starting at (0, 0). From column -10 to 10 the walk has
// 21 points, of which the 11 from column 0 on are sent.
INSTANTIATE_TEST_SUITE_P(
    Walks, LineTest,
    ::testing::Values(
        LineCase{"Steep", 0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
        LineCase{"SteepReversedSameOrder", 2, 5, 0, 0, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
        LineCase{"FortyFiveDegreesNotSteep", 0, 0, 5, 5, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        LineCase{"SinglePoint", 3, 3, 3, 3, {{3, 3}}},
        LineCase{"NegativeStartDropsOffPanelPoints", -10, 5, 10, 5, row(5, 0, 10)},
        LineCase{"Rising", 0, 3, 6, 0, {{0, 3}, {1, 3}, {2, 2}, {3, 2}, {4, 1}, {5, 1}, {6, 0}}},
        LineCase{"VerticalLine", 7, 2, 7, 5, {{7, 2}, {7, 3}, {7, 4}, {7, 5}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DriverTest, DemoLineWritesOnePixelPerColumnAndDropsItsEnd) {
  ILI9341_drawLine(0, 0, 320, 240, 0xFFE0);
  const auto pts = plotted(fb_);
  // Has to be an ASSERT: the fixed indices and the five-element head below would read past the end
  // of a shorter list.
  ASSERT_EQ(pts.size(), 320U);  // 321 points walked, (320, 240) dropped
  EXPECT_EQ(frames().size(), 320U * 13);
  const std::vector<Point> head(pts.begin(), pts.begin() + 5);
  EXPECT_EQ(head, (std::vector<Point>{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3}}));
  EXPECT_EQ(pts[318], (Point{318, 238}));
  EXPECT_EQ(pts[319], (Point{319, 239}));
  for (int i = 0; i < 320; ++i) EXPECT_EQ(pts[static_cast<std::size_t>(i)].first, i);
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const int step = pts[i].second - pts[i - 1].second;
    EXPECT_TRUE(step == 0 || step == 1) << i;
  }
  // The line falls 240 rows in 320 columns and already moves down on its first step, so (0, 0) is
  // the only pixel on row 0.
  int onRow0 = 0;
  for (const auto& p : pts) onRow0 += p.second == 0 ? 1 : 0;
  EXPECT_EQ(onRow0, 1);
}

TEST_F(DriverTest, LineAndItsReverseGiveTheSameStream) {
  // The ends cover a line that rises to the right, one that starts off the panel in both
  // coordinates, and a steep one whose last point, on row 240, is dropped.
  const std::int16_t ends[][4] = {{3, 200, 310, 7}, {-40, -3, 50, 90}, {100, 100, 101, 240}};
  for (const auto& e : ends) {
    // Each direction needs a recording of its own, or the second text would contain the first as
    // well.
    clearAll();
    ILI9341_drawLine(e[0], e[1], e[2], e[3], kColor);
    const std::string forward = bytes();
    clearAll();
    ILI9341_drawLine(e[2], e[3], e[0], e[1], kColor);
    EXPECT_EQ(bytes(), forward);
  }
}

// The border is picked out of the filled block, so outline and fill must agree on the last column,
// 10 + 5 - 1 = 14, and the last row, 20 + 4 - 1 = 23.
TEST_F(DriverTest, RectangleOutlineHasTheExtentOfTheFill) {
  ILI9341_fillRect(10, 20, 5, 4, kColor);
  const auto block = fb_.writtenSet();
  clearAll();
  ILI9341_drawRect(10, 20, 5, 4, kColor);
  std::set<Point> border;
  for (const auto& [x, y] : block) {
    if (x == 10 || x == 14 || y == 20 || y == 23) border.insert({x, y});
  }
  EXPECT_EQ(fb_.writtenSet(), border);
}

// The right side would lie at column 315 + 10 - 1 = 324 and is dropped whole, not moved to column
// 319. The top and bottom are cut at 319, and the left side is complete.
TEST_F(DriverTest, RectangleOutlineIsClippedAndEmptyWhenDegenerate) {
  ILI9341_drawRect(315, 0, 10, 5, kColor);
  std::set<Point> expected;
  for (int x = 315; x <= 319; ++x) expected.insert({x, 0}), expected.insert({x, 4});
  for (int y = 0; y <= 4; ++y) expected.insert({315, y});
  EXPECT_EQ(fb_.writtenSet(), expected);
  EXPECT_EQ(fb_.offPanel(), 0U);
  clearAll();
  // Unlike fillRect, which sends a window even for an empty block, an outline with no width or no
  // height must send nothing.
  ILI9341_drawRect(5, 5, 0, 9, kColor);
  ILI9341_drawRect(5, 5, 9, 0, kColor);
  EXPECT_TRUE(events().empty());
}

}  // namespace
