// Every glyph of every font against the committed font sheets (docs/fonts):
// the sheets are reviewed pictures, kept apart from the font sources, so a
// changed pixel anywhere in a glyph table fails here with the glyph's code
// and the pixel, whatever the table's own tests say.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "sim/fonts/project_fonts.h"
#include "sim/fonts/sheet.h"
#include "sim/picture/png.h"
#include "tests/support/golden.h"

namespace {

namespace fs = std::filesystem;
using sim::fonts::FontView;
using sim::fonts::SheetGlyph;

std::string glyphName(const FontView& font, int code) {
  char buf[64];
  if (code >= 0x21 && code < 0x7F) {
    std::snprintf(buf, sizeof buf, "%s glyph 0x%02X '%c'", font.name.c_str(), code & 0xFF, code);
  } else {
    std::snprintf(buf, sizeof buf, "%s glyph 0x%02X", font.name.c_str(), code & 0xFF);
  }
  return buf;
}

class FontSheetGolden : public testing::TestWithParam<const char*> {};

TEST_P(FontSheetGolden, EveryGlyphPixelIsTheCommittedSheets) {
  const std::string name = GetParam();
  FontView font;
  for (FontView& f : sim::fonts::projectFonts()) {
    if (f.name == name) font = f;
  }
  ASSERT_EQ(font.name, name) << "no project font of that name";
  const sim::fonts::SheetStyle style;  // the sheets in docs/fonts use the tool's defaults
  std::vector<SheetGlyph> layout;
  const sim::Picture sheet = sim::fonts::renderSheet(font, sim::fonts::system5x7(), style, &layout);
  const fs::path golden_file = fs::path(DOCS_FONTS_DIR) / ("font-" + name + ".png");

  // The whole picture (labels, baseline ticks, samples): on a mismatch the
  // actual sheet is saved and the accept command printed; accepting rewrites
  // the committed sheet before the glyphs are read back from it.
  const testing::AssertionResult whole = golden::matchesPng(sheet, golden_file, fs::path(ACTUAL_DIR));

  // Glyph by glyph, so a failure names what a person would fix.
  sim::Picture want;
  std::string err;
  ASSERT_TRUE(sim::readPng(golden_file.string(), &want, &err)) << err;
  if (want.width == sheet.width && want.height == sheet.height) {
    int wrong = 0;
    for (const SheetGlyph& g : layout) {
      for (int by = 0; by < g.height; ++by) {
        for (int bx = 0; bx < g.width; ++bx) {
          // The centre of the enlarged pixel: ink or paper on the committed sheet.
          const int px = g.x + bx * style.scale + style.scale / 2;
          const int py = g.y + by * style.scale + style.scale / 2;
          const bool sheet_ink = want.at(px, py) == sim::fonts::kSheetInk;
          const bool font_ink = sheet.at(px, py) == sim::fonts::kSheetInk;
          if (sheet_ink != font_ink && ++wrong <= 8) {
            ADD_FAILURE() << glyphName(font, g.code) << ", pixel (" << bx << ", " << by << ") from its top left: "
                          << (font_ink ? "ink" : "paper") << " in the font, " << (sheet_ink ? "ink" : "paper")
                          << " on " << golden_file.string();
          }
        }
      }
    }
  } else {
    ADD_FAILURE() << name << ": the sheet is " << sheet.width << "x" << sheet.height << ", the committed one "
                  << want.width << "x" << want.height << " (a glyph's width or the glyph count changed)";
  }
  EXPECT_TRUE(whole);
}

INSTANTIATE_TEST_SUITE_P(ProjectFonts, FontSheetGolden, testing::Values("System5x7", "Arial_14", "Font16x16"),
                         [](const auto& p) { return std::string(p.param); });

}  // namespace
