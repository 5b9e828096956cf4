// expect-text lays out the text as the drivers would draw it; the demos'
// strings never reach the right margin, so here the real drivers draw
// strings that do (the graphics driver's right-edge rule, the text driver's
// wrap before a character whose cell would pass the last column) and the
// layout must describe exactly what they drew, at every start column
// around the rule's boundary.
#include <gtest/gtest.h>

#include <string>

#include "ILI9341.h"
#include "TFT.h"
#include "board/board.h"
#include "board/host/host_board.h"
#include "fonts/Arial14.h"
#include "fonts/SystemFont5x7.h"
#include "scenario_support.h"

namespace {

using sim::scenario::Status;

// The step's verdict on what the recorded stream shows at its end.
sim::scenario::StepResult expectTextAtTheEnd(const sim::LinkRecorder& rec, const std::string& step) {
  const sim::Cycles end = rec.events.back().time + sim::kCyclesPerMs;
  const std::string wait = std::to_string(static_cast<double>(end) / sim::kCyclesPerMs - 0.5);
  const auto sc = scentest::scenarioOf("steps:\n  - wait: {ms: " + wait + "}\n  - expect-text: {" + step + "}\n");
  const auto run = scentest::runEngine(sc, rec.events, end);
  EXPECT_EQ(run.results.size(), 2u);
  return run.results.size() == 2 ? run.results[1] : sim::scenario::StepResult{};
}

struct MarginCase {
  const char* name;
  int x;
  int scale;  // text driver only
};

std::string caseName(const ::testing::TestParamInfo<MarginCase>& p) { return p.param.name; }

// ---- The text driver: TFT_DrawString wraps when x + 10 > MAX_X ----

class TextDriverMarginTest : public ::testing::TestWithParam<MarginCase> {};

TEST_P(TextDriverMarginTest, TheLayoutWrapsWhereTheDriverDoes) {
  const MarginCase& c = GetParam();
  sim::LinkRecorder rec;
  // textdemo's board: the SPI master's own select frames the bytes.
  hostboard::reset(hostboard::Config{.chip_select = hostboard::ChipSelect::SpiMaster}, &rec);
  SPIM_Start();
  LED_Write(1);
  RES_Write(1);
  TFT_Init(3);  // landscape: MAX_X 319
  // The driver sends every colour complemented: white paper, black ink on
  // the wire are black paper, white ink on the glass.
  TFT_FillScreen(0, MAX_X, 0, MAX_Y, 0xFFFF);
  TFT_DrawString("ABCDEFGH", static_cast<uint16_t>(c.x), 40, static_cast<uint8_t>(c.scale), 0x0000);
  const auto r = expectTextAtTheEnd(rec, "text: \"ABCDEFGH\", font: Font16x16, at: [" + std::to_string(c.x) +
                                             ", 40], scale: " + std::to_string(c.scale) + ", colour: 0xFFFF");
  EXPECT_EQ(r.status, Status::Pass) << r.figure;
}

// Character k starts at x + 10 k (20 k at scale 2) and wraps when that
// start is 310 or more: start columns one either side of each boundary.
const MarginCase kTextMargins[] = {
    {"LastAt309NoWrap", 239, 1},        {"LastAt310Wraps", 240, 1},  {"FourthAt309", 279, 1},
    {"FourthAt310", 280, 1},            {"FirstAt309", 309, 1},      {"FirstAt310", 310, 1},
    {"ScaleTwoLastAt309", 169, 2},      {"ScaleTwoLastAt310", 170, 2}, {"ScaleTwoFirstAt310", 310, 2},
};
INSTANTIATE_TEST_SUITE_P(Columns, TextDriverMarginTest, ::testing::ValuesIn(kTextMargins), caseName);

// ---- The graphics driver: a glyph that would pass the edge is drawn against it ----

class GraphicsDriverMarginTest : public ::testing::TestWithParam<MarginCase> {};

TEST_P(GraphicsDriverMarginTest, TheLayoutMeetsTheRightEdgeWhereTheDriverDoes) {
  const MarginCase& c = GetParam();
  for (const bool arial : {false, true}) {
    SCOPED_TRACE(arial ? "Arial_14" : "System5x7");
    sim::LinkRecorder rec;
    hostboard::reset(hostboard::Config{}, &rec);
    SPIM_Start();
    LED_Write(1);
    RES_Write(1);
    ILI9341_initR(320, 240, 3);
    ILI9341_setBackgroundColor(0x0000);
    ILI9341_fillScreen(0x0000);
    ILI9341_selectFont(arial ? Arial_14 : System5x7);
    ILI9341_putS(static_cast<uint16_t>(c.x), 40, "WXYZ", 0xFFE0);
    const auto r = expectTextAtTheEnd(rec, std::string("text: \"WXYZ\", font: ") + (arial ? "Arial_14" : "System5x7") +
                                               ", at: [" + std::to_string(c.x) + ", 40], colour: 0xFFE0");
    EXPECT_EQ(r.status, Status::Pass) << r.figure;
  }
}

// System5x7's "WXYZ": glyphs 5 wide with a gap column, the last one at
// x + 18, pushed back to the edge from x = 297 on.
const MarginCase kGraphicsMargins[] = {
    {"FarFromTheEdge", 200, 1}, {"NearTheEdge", 290, 1}, {"LastEndsAt319", 296, 1},
    {"LastPushedBack", 297, 1}, {"PastTheEdge", 300, 1}, {"LastColumn", 319, 1},
};
INSTANTIATE_TEST_SUITE_P(Columns, GraphicsDriverMarginTest, ::testing::ValuesIn(kGraphicsMargins), caseName);

}  // namespace
