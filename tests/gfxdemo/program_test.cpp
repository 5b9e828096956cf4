// The gfxdemo program on the host board: start-up, the demo cycle, the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ILI9341.h"
#include "board/host/host_board.h"
#include "sim/panel/ili9341_panel.h"
#include "tests/gfxdemo/driver_fixture.h"
#include "tests/gfxdemo/logical_framebuffer.h"
#include "tests/support/link_text.h"

int gfxdemo_main();  // gfxdemo's main, renamed for host runs

using gfxtest::Point;
using gfxtest::runFrame;
using gfxtest::windowFrames;

namespace {

constexpr std::uint16_t kCyan = 0x07FF;
constexpr std::uint16_t kMagenta = 0xF81F;

using Kind = sim::LinkEvent::Kind;

class ProgramTest : public RecordingBoardTest {
 protected:
  // Runs main from power-up (driver state zero) until `delays` pauses are over.
  void runUntilDelays(std::uint64_t delays) {
    madctl = 0;
    _backgroundColor = 0;
    _width = 0;
    _height = 0;
    Font = nullptr;
    resetBoard(hostboard::Config{.stop_after_delays = delays});
    bool stopped = false;
    try {
      gfxdemo_main();
    } catch (const hostboard::Stop&) {
      stopped = true;
    }
    ASSERT_TRUE(stopped);
  }

  std::vector<std::size_t> delayIndices() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < events().size(); ++i) {
      if (events()[i].kind == Kind::Delay) out.push_back(i);
    }
    return out;
  }

  std::vector<sim::LinkEvent> slice(std::size_t from, std::size_t to) const {
    return {events().begin() + static_cast<std::ptrdiff_t>(from),
            events().begin() + static_cast<std::ptrdiff_t>(to)};
  }
};

std::vector<std::string> initFrames() {
  std::vector<std::string> out;
  const std::string tr = gfxtest::initTranscript(0xE8, true);
  std::size_t at = 0;
  while (at < tr.size()) {
    std::size_t end = tr.find(' ', at);
    if (end == std::string::npos) end = tr.size();
    if (tr[at] != 'P') out.push_back(tr.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

TEST_F(ProgramTest, FromResetToTheFirstCyanScreen) {
  runUntilDelays(3);
  const auto f = frames();
  auto expected = initFrames();
  ASSERT_EQ(expected.size(), 82U);
  const auto window = windowFrames(0, 0, 319, 239);
  expected.insert(expected.end(), window.begin(), window.end());
  expected.push_back(runFrame(kCyan, 76800));
  ASSERT_GE(f.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + 94), expected);
  // The pauses of the start-up come where the list puts them.
  EXPECT_EQ(gfxtest::transcript(events()).substr(0, 16), "C:01 P:100 C:CB ");
}

TEST_F(ProgramTest, ResetReleasedAfterSpiAndBacklightBeforeTheFirstByte) {
  runUntilDelays(2);
  std::vector<std::size_t> spi, led, res;
  std::size_t first_byte = events().size();
  for (std::size_t i = 0; i < events().size(); ++i) {
    const auto& e = events()[i];
    if (e.kind == Kind::SpiStart) spi.push_back(i);
    if (e.kind == Kind::Line && e.line == sim::Line::LED) led.push_back(i);
    if (e.kind == Kind::Line && e.line == sim::Line::RES) res.push_back(i);
    if (e.kind == Kind::Byte && first_byte == events().size()) first_byte = i;
  }
  ASSERT_EQ(spi.size(), 1U);
  ASSERT_EQ(led.size(), 1U);
  ASSERT_EQ(res.size(), 1U);
  EXPECT_TRUE(events()[led[0]].level);
  EXPECT_TRUE(events()[res[0]].level);
  EXPECT_LT(spi[0], led[0]);
  EXPECT_LT(led[0], res[0]);
  EXPECT_LT(res[0], first_byte);
  // No pause between releasing reset and the software reset command.
  EXPECT_EQ(events()[first_byte].byte, 0x01);
  for (std::size_t i = res[0]; i < first_byte; ++i) EXPECT_NE(events()[i].kind, Kind::Delay);
}

TEST_F(ProgramTest, MagentaScreenFollowsTheScenePause) {
  runUntilDelays(4);
  EXPECT_EQ(linktext::delays(events()), (std::vector<std::uint32_t>{100, 120, 2000, 1000}));
  const auto d = delayIndices();
  const auto magenta = slice(d[2] + 1, d[3]);
  auto expected = windowFrames(0, 0, 319, 239);
  expected.push_back(runFrame(kMagenta, 76800));
  EXPECT_EQ(linktext::frames(magenta), expected);
  // The link is idle during the pause: the first magenta byte comes 2000 ms
  // after the pause started, and the scene's last byte just before it.
  const auto bytes = linktext::byteEvents(magenta);
  EXPECT_GE(bytes.front().time, events()[d[2]].time + 2000 * sim::kCyclesPerMs);
  std::size_t last = d[2];
  while (events()[last].kind != Kind::Byte) --last;
  EXPECT_LE(events()[last].time, events()[d[2]].time);
  EXPECT_EQ(events()[d[3]].time - bytes.back().time, 0U);
}

TEST_F(ProgramTest, EveryCycleIsTheSameWithoutAnotherStartUp) {
  runUntilDelays(6);
  EXPECT_EQ(linktext::delays(events()),
            (std::vector<std::uint32_t>{100, 120, 2000, 1000, 2000, 1000}));
  const auto d = delayIndices();
  // After the sleep-out pause the start-up ends with display on and the
  // orientation; the first cycle follows.
  std::string first = linktext::bytes(slice(d[1] + 1, d[3]));
  const std::string tail_of_start_up = "C:29 C:36 D:E8 ";
  ASSERT_EQ(first.substr(0, tail_of_start_up.size()), tail_of_start_up);
  first.erase(0, tail_of_start_up.size());
  const std::string second = linktext::bytes(slice(d[3] + 1, d[5]));
  const auto diverge = std::mismatch(first.begin(), first.end(), second.begin(), second.end());
  EXPECT_TRUE(first == second) << "cycles differ from byte text offset "
                               << (diverge.first - first.begin()) << " of " << first.size()
                               << " / " << second.size();
  EXPECT_EQ(second.substr(0, 4), "C:2A");
}

class SceneTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    runUntilDelays(3);
    fb_.feed(events());
    // The scene's own pixels: everything after the 76,800 of the cyan screen.
    const auto& w = fb_.writes();
    ASSERT_GT(w.size(), 76800U);
    for (std::size_t i = 76800; i < w.size(); ++i) scene_[{w[i].x, w[i].y}] = w[i].color;
  }
  std::vector<gfxtest::Window> windowsOnRows(int y0, int y1) const {
    std::vector<gfxtest::Window> out;
    for (const auto& w : fb_.windows()) {
      if (w.y0 == y0 && w.y1 == y1) out.push_back(w);
    }
    return out;
  }

  gfxtest::LogicalFramebuffer fb_;
  std::map<Point, std::uint16_t> scene_;
};

// Where each shape lies and what paints over what. The whole picture is the
// golden screen of the host-run tests (tests/hostrun/golden); these are the
// facts of the scene's geometry, not a census of its pixels.
TEST_F(SceneTest, ShapesAsDrawn) {
  EXPECT_EQ(fb_.offPanel(), 0U);
  // The line reaches both corners; its far end point is dropped.
  EXPECT_EQ(fb_.at(0, 0), 0xFFE0);
  EXPECT_EQ(fb_.at(319, 239), 0xFFE0);
  // Magenta block over the line.
  for (int x = 10; x <= 24; ++x)
    for (int y = 10; y <= 29; ++y) ASSERT_EQ(fb_.at(x, y), kMagenta) << x << "," << y;
  EXPECT_EQ(fb_.at(25, 25), kCyan);
  // Red rounded outline: its four sides, a hollow inside, clipped corners.
  for (const auto& [x, y] : {Point{107, 10}, Point{107, 30}, Point{100, 20}, Point{115, 20}})
    EXPECT_EQ(fb_.at(x, y), 0xF800) << x << "," << y;
  EXPECT_EQ(fb_.at(107, 20), kCyan);
  EXPECT_EQ(fb_.at(100, 10), kCyan);
  // The discs, each at its centre and with its edge radius pixels away.
  struct Disc {
    int x, y, r;
    std::uint16_t color;
  };
  for (const Disc d : {Disc{15, 80, 10, 0x001F}, Disc{35, 90, 10, 0x1820}, Disc{55, 100, 10, 0x00E3},
                       Disc{135, 190, 30, 0xF800}, Disc{235, 130, 45, 0x07E0}}) {
    EXPECT_EQ(fb_.at(d.x, d.y), d.color) << d.x << "," << d.y;
    EXPECT_EQ(fb_.at(d.x, d.y + d.r), d.color) << d.x << "," << d.y;
    EXPECT_NE(fb_.at(d.x, d.y + d.r + 1), d.color) << d.x << "," << d.y;
  }
  // The black disc loses its top four rows to the second text line.
  EXPECT_EQ(fb_.at(75, 70), 0x0000);
  EXPECT_EQ(fb_.at(75, 64), 0x0000);
  for (int x = 65; x <= 85; ++x)
    for (int y = 60; y <= 63; ++y) EXPECT_NE(fb_.at(x, y), 0x0000) << x << "," << y;
}

TEST_F(SceneTest, TitleGlyphsAndGapsOfTheFixedFont) {
  std::vector<int> glyphs, gaps;
  for (const auto& w : windowsOnRows(32, 38)) glyphs.push_back(w.x0);
  for (const auto& w : windowsOnRows(32, 39)) {
    EXPECT_EQ(w.x0, w.x1);
    gaps.push_back(w.x0);
  }
  std::vector<int> expected_glyphs, expected_gaps;
  for (int i = 0; i < 18; ++i) expected_glyphs.push_back(6 * i);
  for (int i = 0; i < 17; ++i) expected_gaps.push_back(6 * i + 5);
  EXPECT_EQ(glyphs, expected_glyphs);
  EXPECT_EQ(gaps, expected_gaps);
  for (const auto& w : windowsOnRows(32, 38)) EXPECT_EQ(w.x1 - w.x0 + 1, 5);
}

TEST_F(SceneTest, SecondLineGlyphsOfTheProportionalFont) {
  const auto glyphs = windowsOnRows(50, 63);
  const auto gaps = windowsOnRows(50, 64);
  ASSERT_EQ(glyphs.size(), 54U);
  EXPECT_EQ(gaps.size(), 53U);
  EXPECT_EQ(glyphs.front().x0, 5);
  EXPECT_EQ(glyphs.front().x1, 11);  // 'T', 7 wide
  EXPECT_EQ(glyphs.back().x0, 304);
  EXPECT_EQ(glyphs.back().x1, 306);  // '1', 3 wide: putS returns 307
  for (std::size_t i = 0; i + 1 < glyphs.size(); ++i) {
    EXPECT_EQ(gaps[i].x0, glyphs[i].x1 + 1);
    EXPECT_EQ(glyphs[i + 1].x0, glyphs[i].x1 + 2);
    EXPECT_EQ(glyphs[i].pixels, static_cast<std::size_t>(14 * (glyphs[i].x1 - glyphs[i].x0 + 1)));
  }
}

TEST_F(SceneTest, TextBandsArePaintedWhole) {
  struct Band {
    int x0, x1, y0, y1;
    std::uint16_t ink;
  };
  for (const Band& b : {Band{0, 106, 32, 38, 0xFFFF}, Band{5, 306, 50, 63, kMagenta}}) {
    std::size_t ink = 0;
    for (int x = b.x0; x <= b.x1; ++x) {
      for (int y = b.y0; y <= b.y1; ++y) {
        ASSERT_TRUE(scene_.count({x, y})) << x << "," << y;
        const auto c = scene_.at({x, y});
        ASSERT_TRUE(c == b.ink || c == kCyan) << x << "," << y;
        ink += c == b.ink ? 1 : 0;
      }
    }
    EXPECT_GT(ink, 0U);
    // Nothing of the band's text lies outside it.
    EXPECT_FALSE(scene_.count({b.x1 + 1, b.y0}));
  }
}

TEST_F(SceneTest, PanelModelShowsTheLogicalPicture) {
  sim::Ili9341Panel panel;
  for (const auto& e : events()) panel.onEvent(e);
  EXPECT_EQ(panel.madctl(), 0xE8);
  EXPECT_TRUE(panel.displayOn());
  // MADCTL 0xE8 is MY | MX | MV | BGR. From the controller's address-control
  // table: MV exchanges the counters, so the logical column x walks the
  // memory's 320 rows and the logical row y its 240 columns; MX then reverses
  // the memory column and MY the memory row.
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      ASSERT_EQ(panel.gram(239 - y, 319 - x), *fb_.at(x, y)) << x << "," << y;
    }
  }
  const sim::Picture glass = panel.glass(0xE8);
  EXPECT_EQ(glass.width, 320);
  EXPECT_EQ(glass.height, 240);
}

}  // namespace
