// expect-text on the demos' real screens (their programs on the host board):
// the strings at their positions pass; one pixel off or one character
// different fails, with the first differing pixel where the difference is
// and where on the glass the text's shape lies nearest.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "scenario_support.h"
#include "sim/hostrun/hostrun.h"

namespace {

using sim::scenario::Status;

struct TextCase {
  const char* name;
  bool gfxdemo;      // else textdemo
  const char* step;  // the expect-text keys
  bool passes;
  int first_x_min, first_x_max;  // a failure's first differing pixel lies in these columns
  const char* nearest = nullptr;  // a failure names where the text's shape is nearest (nullptr: not checked)
};

class ExpectTextTest : public ::testing::TestWithParam<TextCase> {
 protected:
  // One cycle of the demo on the host board, kept for all its cases.
  static const sim::LinkRecorder& events(bool gfxdemo) {
    if (gfxdemo) {
      static const sim::LinkRecorder gfx = record(sim::hostrun::kGfxdemo);
      return gfx;
    }
    static const sim::LinkRecorder text = record(sim::hostrun::kTextdemo);
    return text;
  }
  static sim::LinkRecorder record(const sim::hostrun::ImageInfo& image) {
    sim::LinkRecorder r;
    sim::hostrun::run(image, 1, &r);
    return r;
  }
};

TEST_P(ExpectTextTest, ReadsWhatTheGlassShows) {
  const TextCase& c = GetParam();
  // gfxdemo's scene is complete at its third pause, textdemo's line of text at its fourth.
  const auto sc = scentest::scenarioOf(std::string("steps:\n  - wait: {pause: ") + (c.gfxdemo ? "3" : "4") +
                                       "}\n  - expect-text: {" + c.step + "}\n");
  sim::scenario::Engine engine(sc, {});
  sim::scenario::ScenarioError e;
  ASSERT_TRUE(engine.prepare(&e)) << e.message;
  const auto& rec = events(c.gfxdemo);
  for (const sim::LinkEvent& ev : rec.events) engine.onEvent(ev);
  // The run stops as the cycle's last pause begins: 20 ms into it.
  engine.finish(rec.events.back().time + 20 * sim::kCyclesPerMs, std::nullopt, "host run");
  const auto& r = engine.results()[1];
  ASSERT_EQ(r.status, c.passes ? Status::Pass : Status::Fail) << r.figure;
  if (c.passes) {
    EXPECT_NE(r.figure.find("0 of "), std::string::npos) << r.figure;
    return;
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.figure, m, std::regex(R"(first at \((\d+), (\d+)\))"))) << r.figure;
  const int x = std::stoi(m[1]);
  EXPECT_GE(x, c.first_x_min) << r.figure;
  EXPECT_LE(x, c.first_x_max) << r.figure;
  if (c.nearest != nullptr) {
    EXPECT_NE(r.figure.find(c.nearest), std::string::npos) << r.figure;
  }
}

const TextCase kTextCases[] = {
    {"SystemFontLine", true, "text: \"ILI9341 Testing...\", font: System5x7, at: [0, 32], colour: 0xFFFF", true, 0, 0},
    {"SystemFontOnePixelRight", true, "text: \"ILI9341 Testing...\", font: System5x7, at: [1, 32], colour: 0xFFFF",
     false, 0, 106, "; nearest match of the text at (0, 32) (-1, +0 from at): 0 of "},
    {"SystemFontOnePixelDown", true, "text: \"ILI9341 Testing...\", font: System5x7, at: [0, 33], colour: 0xFFFF",
     false, 0, 106, "; nearest match of the text at (0, 32) (+0, -1 from at): 0 of "},
    // 'h' for 'g': the 15th glyph, columns 84 to 88.
    {"SystemFontOneCharacter", true, "text: \"ILI9341 Testinh...\", font: System5x7, at: [0, 32], colour: 0xFFFF",
     false, 84, 88, "; no place on the glass matches the text's shape better"},
    {"SystemFontOtherColour", true, "text: \"ILI9341 Testing...\", font: System5x7, at: [0, 32], colour: 0xFFE0",
     false, 0, 106},
    {"ArialLine", true,
     "text: \"The GLCD Font Arial...  auf 320x240 pixel 2.2' ILI9341\", font: Arial_14, at: [5, 50], colour: 0xF81F",
     true, 0, 0},
    {"ArialOnePixelLeft", true,
     "text: \"The GLCD Font Arial...  auf 320x240 pixel 2.2' ILI9341\", font: Arial_14, at: [4, 50], colour: 0xF81F",
     false, 4, 306, "; nearest match of the text at (5, 50) (+1, +0 from at): 0 of "},
    // '2' for the last '1': that glyph starts at column 304.
    {"ArialOneCharacter", true,
     "text: \"The GLCD Font Arial...  auf 320x240 pixel 2.2' ILI9342\", font: Arial_14, at: [5, 50], colour: 0xF81F",
     false, 304, 310},
    {"TitleAtScale2", false, "text: \"TFT Testing...\", font: Font16x16, at: [15, 50], scale: 2, colour: 0xF81F", true, 0, 0},
    {"TitleOnePixelDown", false, "text: \"TFT Testing...\", font: Font16x16, at: [15, 51], scale: 2, colour: 0xF81F",
     false, 15, 291, "; nearest match of the text at (15, 50) (+0, -1 from at): 0 of "},
    // 'G' for 'g': the 11th character, columns 215 to 231.
    {"TitleOneCharacter", false, "text: \"TFT TestinG...\", font: Font16x16, at: [15, 50], scale: 2, colour: 0xF81F",
     false, 215, 231},
    {"TitleAtScale1", false, "text: \"TFT Testing...\", font: Font16x16, at: [15, 50], scale: 1, colour: 0xF81F", false,
     15, 291},
    {"LineOfText", false, "text: \"The Quick Brown Fox!!\", font: Font16x16, at: [5, 1], colour: 0x0000", true, 0, 0},
    {"LineOfTextOnePixelLeft", false, "text: \"The Quick Brown Fox!!\", font: Font16x16, at: [4, 1], colour: 0x0000",
     false, 4, 213, "; nearest match of the text at (5, 1) (+1, +0 from at): 0 of "},
    // '?' for the last '!': the 21st character, columns 205 to 213.
    {"LineOfTextOneCharacter", false, "text: \"The Quick Brown Fox!?\", font: Font16x16, at: [5, 1], colour: 0x0000",
     false, 205, 213},
};
INSTANTIATE_TEST_SUITE_P(Demos, ExpectTextTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
