// A second module of the same controller: the ILI9341 on a 240 x 240 glass
// is one value, PanelGeometry{240, 240}, and every reader of the link that
// is handed it follows: the model's memory and its window after a reset,
// a window fill, a screenshot of the glass, the full-screen-fill rule of
// the link report and the perf figures, the decoder's window, the report
// page's script data and the scenario engine's glass.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "panel_feed.h"
#include "sim/link/csv_trace.h"
#include "sim/linkdecode/link_decode.h"
#include "sim/panel/ili9341_panel.h"
#include "sim/perf/perf_figures.h"
#include "sim/picture/png.h"
#include "sim/run/glass_recorder.h"
#include "sim/run/link_report.h"
#include "sim/scenario/engine.h"
#include "sim/web/report_page.h"

namespace {

using sim::Ili9341Panel;
using sim::PanelGeometry;

constexpr PanelGeometry kSquare{240, 240};

// Start-up and one fill of the whole square window in RGB565, then a pause
// of 20 ms (a screenshot) and one more byte to end it.
std::string bringUp() { return "RES:1 LED:1 WAIT:120 C:11 WAIT:120 C:3A D:55 C:29 C:36 D:48 " + windowScript(0, 239, 0, 239); }

TEST(SecondPanelTest, TheModelsMemoryAndWindowAreTheModules) {
  const Ili9341Panel p(kSquare);
  EXPECT_EQ(p.columns(), 240);
  EXPECT_EQ(p.rows(), 240);
  EXPECT_EQ(p.gramData().size(), 240u * 240u);
  // After power-on the window is the whole memory: 0..239 both ways.
  EXPECT_EQ(p.window(), (Ili9341Panel::Window{0, 239, 0, 239}));
  // Outside the memory reads 0; the board's module has row 239 and 240.
  EXPECT_EQ(p.gram(0, 240), 0);
  EXPECT_NE(Ili9341Panel().gram(0, 240), 0);
  // A logical page past 239 lands nowhere on this module.
  EXPECT_FALSE(p.mapLogical(0x00, 0, 240).has_value());
  EXPECT_TRUE(Ili9341Panel().mapLogical(0x00, 0, 240).has_value());
}

TEST(SecondPanelTest, AWindowFillCoversTheSquareAndTheGlassIsSquare) {
  Ili9341Panel p(kSquare);
  PanelFeed f(&p);
  f.send(bringUp());
  f.pixels16(0xF800, 240 * 240);
  for (const auto& [col, row] : {std::pair{0, 0}, {239, 0}, {0, 239}, {239, 239}, {120, 77}}) {
    EXPECT_EQ(p.gram(col, row), 0xF800) << col << "," << row;
  }
  EXPECT_EQ(p.counters().pixels_written, 240u * 240u);
  EXPECT_EQ(p.counters().pixels_dropped, 0u);
  for (const std::uint8_t view : {std::uint8_t{0x48}, std::uint8_t{0x28}}) {
    const sim::Picture g = p.glass(view);
    EXPECT_EQ(g.width, 240) << int{view};
    EXPECT_EQ(g.height, 240) << int{view};
    // BGR set: red as written, on every cell.
    EXPECT_EQ(g.at(0, 0), (sim::Rgb{255, 0, 0}));
    EXPECT_EQ(g.at(239, 239), (sim::Rgb{255, 0, 0}));
  }
}

TEST(SecondPanelTest, TheScreenshotIsOfTheModulesSize) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "second_panel_shots";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Ili9341Panel p(kSquare);
  sim::emu::GlassRecorder glass(p, 0x48, dir.string(), false);
  sim::LinkFanout both;
  both.add(&glass);  // before the panel, as the recorder needs
  both.add(&p);
  PanelFeed f(&both);
  f.send(bringUp());
  f.pixels16(0x001F, 240 * 240);
  f.send("WAIT:20 C:00");
  glass.finish(f.now());
  ASSERT_FALSE(glass.screenshots().empty()) << glass.error();
  sim::Picture shot;
  std::string error;
  ASSERT_TRUE(sim::readPng((dir / glass.screenshots().back().file).string(), &shot, &error)) << error;
  EXPECT_EQ(shot.width, 240);
  EXPECT_EQ(shot.height, 240);
  EXPECT_EQ(shot.at(239, 239), (sim::Rgb{0, 0, 255}));
  std::filesystem::remove_all(dir);
}

// The bytes of a whole-screen fill of each module, as a recorder keeps them.
std::vector<sim::LinkEvent> fillEvents(unsigned ec, unsigned ep) {
  sim::LinkRecorder rec;
  PanelFeed f(&rec);
  f.setCyclesPerByte(sim::kCyclesPerByte);
  f.send(windowScript(0, ec, 0, ep));
  f.pixels16(0x07E0, static_cast<int>((ec + 1) * (ep + 1)));
  f.send("WAIT:20 C:00");
  return rec.events;
}

// Whole-screen at 240 x 240 is the square window and nothing else: the board
// module's 240 x 320 window is not a fill of the square panel, nor the square
// one of the board's.
TEST(SecondPanelTest, TheFullScreenFillRuleIsTheModules) {
  struct Case {
    const char* name;
    unsigned ec, ep;
    PanelGeometry panel;
    std::uint64_t fills;
  };
  const Case cases[] = {
      {"SquareFillOnTheSquare", 239, 239, kSquare, 1},
      {"SquareFillOnTheBoardsModule", 239, 239, sim::kIli9341Geometry, 0},
      {"PortraitFillOnTheSquare", 239, 319, kSquare, 0},
      {"PortraitFillOnTheBoardsModule", 239, 319, sim::kIli9341Geometry, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<sim::LinkEvent> events = fillEvents(c.ec, c.ep);
    sim::emu::LinkReport report(c.panel);
    sim::perf::ByteLog log;
    for (const sim::LinkEvent& e : events) {
      report.onEvent(e);
      log.onEvent(e);
    }
    report.finish(events.back().time);
    EXPECT_EQ(report.fullScreenFills().count, c.fills);
    EXPECT_EQ(report.otherWindows().count + report.fullScreenFills().count, 1u);
    const sim::perf::LinkFigures f = sim::perf::measure(log.bytes(), events.back().time, c.panel);
    EXPECT_EQ(f.full_screen_fill.count, c.fills);
    if (c.fills != 0) {
      // Back to back at the wire's own rate: the fill takes its wire time.
      EXPECT_DOUBLE_EQ(f.full_screen_fill.ratio(), 1.0);
      EXPECT_EQ(f.full_screen_fill.bytes, 11u + 2u * (c.ec + 1) * (c.ep + 1));
    }
  }
}

// The decoder's window after a reset is the module's, and a window past the
// square's last row is a problem there but not on the board's module.
TEST(SecondPanelTest, TheDecoderTakesTheModulesSize) {
  std::vector<sim::TraceRow> rows;
  for (const sim::LinkEvent& e : fillEvents(239, 300))
    if (e.kind == sim::LinkEvent::Kind::Byte) rows.push_back(sim::traceRow(e));
  auto problemsOf = [&](const PanelGeometry& g) {
    std::string all;
    for (const auto& it : sim::linkdecode::decode(rows, g).items)
      for (const std::string& p : it.problems) all += p + "\n";
    return all;
  };
  EXPECT_NE(problemsOf(kSquare).find("window reaches past the panel (x 0..239, y 0..239 in this orientation)"), std::string::npos)
      << problemsOf(kSquare);
  EXPECT_EQ(problemsOf(sim::kIli9341Geometry).find("reaches past the panel"), std::string::npos);
}

// The page's script draws with the columns, rows and mappings it is given.
TEST(SecondPanelTest, TheReportPageCarriesTheModuleAsData) {
  sim::web::ReportInput in;
  in.panel = kSquare;
  const std::string html = sim::web::reportHtml(in, nullptr);
  const std::string key = "\"panel\":";
  const auto at = html.find(key);
  ASSERT_NE(at, std::string::npos);
  // The panel object ends at its mappings' closing "]]}".
  const auto end = html.find("]]}", at);
  ASSERT_NE(end, std::string::npos);
  const nlohmann::json panel = nlohmann::json::parse(html.substr(at + key.size(), end + 3 - at - key.size()));
  EXPECT_EQ(panel["columns"], 240);
  EXPECT_EQ(panel["rows"], 240);
  // MV (index 1): logical 240 columns x 240 pages; MX (index 2): col0 239.
  EXPECT_EQ(panel["map"][1][0], 240);
  EXPECT_EQ(panel["map"][1][1], 240);
  EXPECT_EQ(panel["map"][2][2], 239);
  const std::string live = sim::web::livePageHtml("x.elf", 1.0, {}, kSquare);
  EXPECT_NE(live.find("\"panel\":{\"columns\":240,\"rows\":240"), std::string::npos);
}

TEST(SecondPanelTest, TheScenarioEnginesGlassIsTheModules) {
  sim::scenario::Scenario s;
  s.view_madctl = 0x28;
  sim::scenario::EngineOptions o;
  o.panel = kSquare;
  const sim::scenario::Engine e(s, o);
  EXPECT_EQ(e.glassWidth(), 240);
  EXPECT_EQ(e.glassHeight(), 240);
  EXPECT_EQ(e.panel().columns(), 240);
  const sim::scenario::Engine board(s, sim::scenario::EngineOptions{});
  EXPECT_EQ(board.glassWidth(), 320);
  EXPECT_EQ(board.glassHeight(), 240);
}

}  // namespace
