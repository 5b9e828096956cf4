// Filled and outlined circles, rounded rectangles; random shapes stay on the panel.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ILI9341.h"
#include "tests/gfxdemo/driver_fixture.h"

using gfxtest::Point;

namespace {

// Draws shapes through the driver and compares the pixels recorded in fb_ with point sets worked
// out apart from the call under test. Those sets come from a fixed half-height table, from points
// listed in a test, or from the driver's own shape drawn on an oversized panel, then shifted and
// cut by the set helpers. The record in fb_ grows from draw to draw until clearAll, so tests that
// compare several shapes clear it in between. uncut swaps the panel and clears the record too, so
// it has to run before the draw being examined.
constexpr std::uint16_t kColor = 0x001F;

// Half-heights of the radius-10 disc for the column offsets 0..10 from its centre.
constexpr int kRadius10Profile[] = {10, 10, 10, 10, 9, 9, 8, 7, 6, 5, 3};

// Mirrors the half-height table about the centre column, so column dx gets 2h + 1 pixels. The
// centre column gives 21 and the ten columns on each side give 164, which makes 21 + 2 * 164 = 349
// pixels, the count the demo discs expect.
std::set<Point> radius10Disc(int x0, int y0) {
  std::set<Point> out;
  for (int dx = -10; dx <= 10; ++dx) {
    const int h = kRadius10Profile[dx < 0 ? -dx : dx];
    for (int dy = -h; dy <= h; ++dy) out.insert({x0 + dx, y0 + dy});
  }
  return out;
}

// Cuts a point set the slow and obvious way, one pixel at a time, to model what clipping in the
// driver must leave. The points are signed, so parts left of or above the panel are still negative
// here and drop out.
std::set<Point> onPanel(const std::set<Point>& s, int w = 320, int h = 240) {
  std::set<Point> out;
  for (const auto& [x, y] : s) {
    if (x >= 0 && x < w && y >= 0 && y < h) out.insert({x, y});
  }
  return out;
}

std::set<Point> moved(const std::set<Point>& s, int dx, int dy) {
  std::set<Point> out;
  for (const auto& [x, y] : s) out.insert({x + dx, y + dy});
  return out;
}

// Pixels with a 4-neighbour outside the set.
std::set<Point> boundary(const std::set<Point>& s) {
  std::set<Point> out;
  for (const auto& [x, y] : s) {
    // Diagonal neighbours do not count. A lone pixel has all four neighbours outside the set and
    // is its own boundary, which is what makes radius 0 work in the outline test.
    if (!s.count({x + 1, y}) || !s.count({x - 1, y}) || !s.count({x, y + 1}) || !s.count({x, y - 1})) {
      out.insert({x, y});
    }
  }
  return out;
}

// Adds a way to obtain a shape free of clipping, so that clipped results can be compared with a
// shifted and cut copy of it.
class ShapeTest : public DriverTest {
 protected:
  // The shape drawn alone, centred on (300, 300) of a 600 x 600 panel where
  // nothing is cut, as offsets from its centre.
  std::set<Point> uncut(std::uint16_t r, bool outline) {
    // The centre at 300 leaves room for radii up to 299; the tests here stay at 100 or below. A
    // larger radius would be cut by this panel as well and no longer serve as a reference.
    gfxtest::LogicalFramebuffer big(600, 600);
    hostboard::reset(hostboard::Config{}, &big);
    setPanel(600, 600);
    if (outline) {
      ILI9341_drawCircle(300, 300, r, kColor);
    } else {
      ILI9341_fillCircle(300, 300, r, kColor);
    }
    // Puts the usual framebuffer and the 320 x 240 size back before big goes out of scope, so the
    // board is not left attached to a local object. clearAll then drops what was recorded earlier,
    // including draws the caller made before this call.
    hostboard::reset(hostboard::Config{}, &fanout_);
    setPanel(320, 240);
    clearAll();
    return moved(big.writtenSet(), -300, -300);
  }
};

TEST_F(ShapeTest, Radius10DiscHasTheMidpointProfile) {
  EXPECT_EQ(uncut(10, false), radius10Disc(0, 0));
}

// Expected figures for one disc. distinct counts different pixels, while sent counts pixel writes
// including repeats: for radius 10, 413 writes cover 349 pixels, so 64 writes hit a pixel already
// drawn. spans counts address windows.
struct DiscCase {
  const char* name;
  std::uint16_t x0, y0, r;
  std::size_t distinct, spans;
  long sent;  // -1: not pinned
  int xmin, xmax, ymin, ymax;
};

class DemoDiscTest : public ShapeTest, public ::testing::WithParamInterface<DiscCase> {};

TEST_P(DemoDiscTest, PixelsSpansAndExtent) {
  const DiscCase& c = GetParam();
  ILI9341_fillCircle(c.x0, c.y0, c.r, kColor);
  const auto px = fb_.writtenSet();
  EXPECT_EQ(px.size(), c.distinct);
  EXPECT_EQ(fb_.windows().size(), c.spans);
  // Each window is one column wide. A radius-10 disc has 21 columns but 29 windows, so some
  // columns are drawn by more than one span.
  for (const auto& w : fb_.windows()) EXPECT_EQ(w.x0, w.x1) << "spans are vertical runs";
  if (c.sent >= 0) {
    EXPECT_EQ(static_cast<long>(fb_.writes().size()), c.sent);
  }
  // The start values lie outside any panel position, so the first pixel replaces them. If nothing
  // was drawn they survive and the four extent checks fail.
  int xmin = 1 << 20, xmax = -1, ymin = 1 << 20, ymax = -1;
  for (const auto& [x, y] : px) {
    xmin = std::min(xmin, x), xmax = std::max(xmax, x);
    ymin = std::min(ymin, y), ymax = std::max(ymax, y);
  }
  EXPECT_EQ(xmin, c.xmin);
  EXPECT_EQ(xmax, c.xmax);
  EXPECT_EQ(ymin, c.ymin);
  EXPECT_EQ(ymax, c.ymax);
  // The half-height table holds for radius 10 alone; the larger discs are checked by count and
  // extent.
  if (c.r == 10) {
    EXPECT_EQ(px, radius10Disc(c.x0, c.y0));
  }
}

// These discs lie wholly on the panel, so their extents are centre plus and minus radius: Green45
// spans 235 - 45 = 190 to 235 + 45 = 280 across and 85 to 175 down.
INSTANTIATE_TEST_SUITE_P(
    Scene, DemoDiscTest,
    ::testing::Values(DiscCase{"Blue", 15, 80, 10, 349, 29, 413, 5, 25, 70, 90},
                      DiscCase{"DarkRed", 35, 90, 10, 349, 29, 413, 25, 45, 80, 100},
                      DiscCase{"DarkGreen", 55, 100, 10, 349, 29, 413, 45, 65, 90, 110},
                      DiscCase{"Black", 75, 70, 10, 349, 29, 413, 65, 85, 60, 80},
                      DiscCase{"Red30", 135, 190, 30, 2909, 85, -1, 105, 165, 160, 220},
                      DiscCase{"Green45", 235, 130, 45, 6493, 129, -1, 190, 280, 85, 175}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ShapeTest, SmallRadii) {
  ILI9341_fillCircle(50, 50, 0, kColor);
  EXPECT_EQ(fb_.writtenSet(), (std::set<Point>{{50, 50}}));
  clearAll();
  // On the last row: the one-pixel span reaches the bottom edge and is kept.
  ILI9341_fillCircle(50, 239, 0, kColor);
  EXPECT_EQ(fb_.writtenSet(), (std::set<Point>{{50, 239}}));
  clearAll();
  ILI9341_fillCircle(50, 50, 1, kColor);
  // Radius 1 is a plus sign of five pixels; the diagonal neighbours stay clear.
  EXPECT_EQ(fb_.writtenSet(), (std::set<Point>{{50, 49}, {50, 50}, {50, 51}, {49, 50}, {51, 50}}));
}

struct CutCase {
  const char* name;
  std::uint16_t x0, y0;
  std::size_t pixels;
};

class DiscCutTest : public ShapeTest, public ::testing::WithParamInterface<CutCase> {};

// Compares the exact set as well as its size. The size is a hand-checkable number that does not
// depend on the helpers, so a mistake in onPanel would show up there.
TEST_P(DiscCutTest, CutCleanlyAtThePanelEdge) {
  const CutCase& c = GetParam();
  ILI9341_fillCircle(c.x0, c.y0, 10, kColor);
  EXPECT_EQ(fb_.writtenSet(), onPanel(radius10Disc(c.x0, c.y0)));
  EXPECT_EQ(fb_.writtenSet().size(), c.pixels);
  EXPECT_EQ(fb_.offPanel(), 0U);
}

// Left at x = 5 loses the five columns at offsets -10 to -6, 7 + 11 + 13 + 15 + 17 = 63 pixels,
// leaving 286. Right at x = 315 keeps offsets up to 4 because the last column is 319, so it loses
// one more column of 19 pixels and keeps 267. The corner case keeps one quadrant with both axes:
// 98.
INSTANTIATE_TEST_SUITE_P(Edges, DiscCutTest,
                         ::testing::Values(CutCase{"Left", 5, 100, 286},
                                           CutCase{"Right", 315, 100, 267},
                                           CutCase{"Top", 100, 5, 286},
                                           CutCase{"Bottom", 100, 235, 267},
                                           CutCase{"TopLeftCorner", 0, 0, 98},
                                           CutCase{"CentreOnLastRow", 100, 239, 185}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ShapeTest, CircleOutlineIsTheBoundaryOfTheDisc) {
  for (const std::uint16_t r : std::initializer_list<std::uint16_t>{0, 1, 2, 3, 10, 17, 30, 45, 100}) {
    EXPECT_EQ(uncut(r, true), boundary(uncut(r, false))) << "r = " << r;
  }
}

TEST_F(ShapeTest, CircleOutlineIsClippedPointByPoint) {
  // Taken before the draw, since uncut clears the record that the comparison reads.
  const auto ring = uncut(20, true);
  ILI9341_drawCircle(310, 5, 20, kColor);
  EXPECT_EQ(fb_.writtenSet(), onPanel(moved(ring, 310, 5)));
  EXPECT_EQ(fb_.offPanel(), 0U);
}

// The demo's rounded rectangle, row by row.
TEST_F(ShapeTest, DemoRoundedRectangleOutline) {
  // The far edges lie at x + width and y + height, here column 115 and row 30, so the outline
  // covers 16 columns and 21 rows rather than 15 and 20.
  ILI9341_drawRoundRect(100, 10, 15, 20, 3, 0xF800);
  std::set<Point> expected;
  for (int x = 102; x <= 113; ++x) expected.insert({x, 10}), expected.insert({x, 30});
  for (int y : {11, 29}) expected.insert({101, y}), expected.insert({114, y});
  for (int y = 12; y <= 28; ++y) expected.insert({100, y}), expected.insert({115, y});
  ASSERT_EQ(expected.size(), 62U);
  EXPECT_EQ(fb_.writtenSet(), expected);
  // 24 point windows of one pixel each, then the four edge runs.
  const auto& w = fb_.windows();
  ASSERT_EQ(w.size(), 28U);
  // Three arc steps of eight points make 24 writes. In the last step both offsets are 2, so its
  // eight points fall on four pixels in pairs: 8 + 8 + 4 = 20 distinct. A point window is two
  // columns wide although a single pixel is sent.
  for (std::size_t i = 0; i < 24; ++i) {
    EXPECT_EQ(w[i].x1 - w[i].x0, 1);
    EXPECT_EQ(w[i].pixels, 1U);
  }
  std::set<Point> points;
  for (std::size_t i = 0; i < 24; ++i) points.insert({fb_.writes()[i].x, fb_.writes()[i].y});
  EXPECT_EQ(points.size(), 20U);
  // Edge runs start at the corner centre, 100 + 3 = 103, and take 15 - 2 * 3 = 9 pixels; the sides
  // take 20 - 2 * 3 = 14. They stop one short of the opposite centre, at 111 and 26, and the arcs
  // supply that pixel.
  EXPECT_EQ((std::vector<int>{w[24].x0, w[24].y0, static_cast<int>(w[24].pixels)}),
            (std::vector<int>{103, 10, 9}));
  EXPECT_EQ((std::vector<int>{w[25].x0, w[25].y0, static_cast<int>(w[25].pixels)}),
            (std::vector<int>{103, 30, 9}));
  EXPECT_EQ((std::vector<int>{w[26].x0, w[26].y0, static_cast<int>(w[26].pixels)}),
            (std::vector<int>{100, 13, 14}));
  EXPECT_EQ((std::vector<int>{w[27].x0, w[27].y0, static_cast<int>(w[27].pixels)}),
            (std::vector<int>{115, 13, 14}));
}

// With radius 0 the four runs cover 5 and 3 pixels and stop before the far corner, so the corner
// points drawn by the arc step are needed to close the outline.
TEST_F(ShapeTest, RadiusZeroIsThePlainOutline) {
  ILI9341_drawRoundRect(10, 10, 5, 3, 0, kColor);
  std::set<Point> expected;
  for (int x = 10; x <= 15; ++x) expected.insert({x, 10}), expected.insert({x, 13});
  for (int y = 10; y <= 13; ++y) expected.insert({10, y}), expected.insert({15, y});
  EXPECT_EQ(fb_.writtenSet(), expected);
  // One step of eight points, on the four corners, each sent twice.
  std::vector<Point> corners;
  for (std::size_t i = 0; i < 8; ++i) corners.push_back({fb_.writes()[i].x, fb_.writes()[i].y});
  EXPECT_EQ(corners, (std::vector<Point>{{10, 10}, {10, 10}, {15, 10}, {15, 10}, {15, 13}, {15, 13},
                                         {10, 13}, {10, 13}}));
  EXPECT_EQ(fb_.windows().size(), 12U);
}

TEST_F(ShapeTest, Radius10CornerArcsFollowTheirSteps) {
  ILI9341_drawRoundRect(100, 100, 40, 40, 10, kColor);
  // Offsets from the corner centres for one eighth of the arc; swapping a and b gives the other
  // eighth. The walk ends at (7, 7), where the two halves meet and the swapped points coincide.
  const Point steps[] = {{0, 10}, {1, 10}, {2, 10}, {3, 10}, {4, 9}, {5, 9}, {6, 8}, {7, 7}};
  const int xL = 110, xR = 130, yT = 110, yB = 130;
  std::vector<Point> arcs;
  for (const auto& [a, b] : steps) {
    const std::vector<Point> eight = {{xL - a, yT - b}, {xL - b, yT - a}, {xR + a, yT - b},
                                      {xR + b, yT - a}, {xR + a, yB + b}, {xR + b, yB + a},
                                      {xL - a, yB + b}, {xL - b, yB + a}};
    arcs.insert(arcs.end(), eight.begin(), eight.end());
  }
  std::vector<Point> got;
  // Also bounded by the number of writes, so a draw that sends too few pixels fails the comparison
  // below instead of reading past the record.
  for (std::size_t i = 0; i < arcs.size() && i < fb_.writes().size(); ++i) {
    got.push_back({fb_.writes()[i].x, fb_.writes()[i].y});
  }
  EXPECT_EQ(got, arcs);
  std::set<Point> expected(arcs.begin(), arcs.end());
  for (int i = 110; i < 130; ++i) {
    expected.insert({i, 100}), expected.insert({i, 140});
    expected.insert({100, i}), expected.insert({140, i});
  }
  EXPECT_EQ(fb_.writtenSet(), expected);
}

// Width 4 less two radii of 3 gives -2. That must count as an empty run; taken as an unsigned
// 16-bit number it would be 65534 pixels.
TEST_F(ShapeTest, EdgesShorterThanTwoRadiiAreLeftOut) {
  ILI9341_drawRoundRect(50, 50, 4, 20, 3, kColor);
  for (const auto& [x, y] : fb_.writtenSet()) {
    EXPECT_TRUE(x >= 50 && x <= 54 && y >= 50 && y <= 70) << x << "," << y;
  }
  // The top and bottom edges open their windows and write nothing.
  const auto& w = fb_.windows();
  ASSERT_GE(w.size(), 4U);
  // The edges come last in the order top, bottom, left, right, so the two empty ones are fourth
  // and third from the end.
  EXPECT_EQ(w[w.size() - 4].pixels, 0U);
  EXPECT_EQ(w[w.size() - 3].pixels, 0U);
  // The side edges still run from yT for height - 2 * radius rows.
  for (int y = 53; y <= 66; ++y) {
    EXPECT_TRUE(fb_.written(50, y));
    EXPECT_TRUE(fb_.written(54, y));
  }
}

TEST_F(ShapeTest, RoundedRectangleStartingOffPanelKeepsToThePanel) {
  // The top edge starts at column 305 and would run 50 pixels to 354, so it has to be cut after
  // column 319.
  ILI9341_drawRoundRect(300, 200, 60, 60, 5, kColor);
  EXPECT_EQ(fb_.offPanel(), 0U);
  EXPECT_TRUE(fb_.written(300, 206));  // the left edge
  EXPECT_TRUE(fb_.written(310, 200));  // the top edge up to the last column
  EXPECT_TRUE(fb_.written(319, 200));
}

// Random shapes with a fixed seed: whatever the coordinates, the clipped
// operations write only pixels on the panel.
TEST_F(ShapeTest, RandomClippedShapesStayOnThePanel) {
  // The seed fixes the generator's sequence, but the standard leaves the method of
  // uniform_int_distribution and the order in which call arguments are evaluated open, so another
  // toolchain may draw other shapes. The checks therefore rest on no particular shape.
  std::mt19937 rng(20240611);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto u = [&](int lo, int hi) { return static_cast<std::uint16_t>(pick(lo, hi)); };
  auto s = [&](int lo, int hi) { return static_cast<std::int16_t>(pick(lo, hi)); };
  for (int i = 0; i < 600; ++i) {
    switch (pick(0, 7)) {
      case 0: ILI9341_fillCircle(u(0, 420), u(0, 340), u(0, 120), kColor); break;
      case 1: ILI9341_drawCircle(u(0, 65535), u(0, 65535), u(0, 200), kColor); break;
      case 2:
        ILI9341_drawRoundRect(u(0, 400), u(0, 300), u(0, 400), u(0, 300), u(0, 60), kColor);
        break;
      case 3: ILI9341_drawLine(s(-32768, 32767), s(-32768, 32767), s(-500, 800), s(-500, 800), kColor); break;
      case 4: ILI9341_drawVerticalLine(u(0, 65535), u(0, 65535), u(0, 65535), kColor); break;
      case 5: ILI9341_drawHorizontalLine(u(0, 65535), u(0, 65535), u(0, 65535), kColor); break;
      case 6: ILI9341_drawPixel(u(0, 65535), u(0, 65535), kColor); break;
      default: ILI9341_drawRect(u(0, 400), u(0, 300), u(0, 65535), u(0, 65535), kColor); break;
    }
    // The record is not cleared between shapes, so stopping at the first failure makes i name the
    // shape that caused it.
    ASSERT_EQ(fb_.offPanel(), 0U) << "after shape " << i;
  }
  // Guards against a hollow pass in which clipping throws nearly everything away.
  EXPECT_GT(fb_.writtenSet().size(), 1000U);
}

// Random discs: each is the uncut disc of its radius moved to its centre and
// cut at the panel edges; so it is symmetric about its centre where not cut.
TEST_F(ShapeTest, RandomDiscsAreTheUncutDiscCutAtTheEdges) {
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int i = 0; i < 60; ++i) {
    const auto r = static_cast<std::uint16_t>(pick(0, 90));
    const auto x0 = static_cast<std::uint16_t>(pick(0, 400));
    const auto y0 = static_cast<std::uint16_t>(pick(0, 320));
    // Must come before the draw below, because uncut resets the panel and empties the record.
    const auto disc = uncut(r, false);
    ILI9341_fillCircle(x0, y0, r, kColor);
    const auto got = fb_.writtenSet();
    ASSERT_EQ(got, onPanel(moved(disc, x0, y0))) << "r " << r << " at " << x0 << "," << y0;
    for (const auto& [x, y] : got) {
      // Reflections left to right, top to bottom, and through the centre. With x0 = 5 a pixel at x
      // = 12 mirrors to -2, which is off the panel, so it proves nothing and is passed over.
      const Point mirrors[] = {{2 * x0 - x, y}, {x, 2 * y0 - y}, {2 * x0 - x, 2 * y0 - y}};
      for (const auto& [mx, my] : mirrors) {
        if (mx >= 0 && mx < 320 && my >= 0 && my < 240) {
          ASSERT_TRUE(got.count({mx, my})) << mx << "," << my;
        }
      }
    }
    clearAll();
  }
}

}  // namespace
