// The font-sheet tool: its command line and what a sheet shows.
#include <gtest/gtest.h>

#include "sim/common/exit_codes.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "sim/fonts/font_decode.h"
#include "sim/fonts/project_fonts.h"
#include "sim/fonts/sheet.h"
#include "sim/picture/png.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Calls the tool's entry function inside the test process with string streams, so the exit status
// and both outputs can be checked separately.
Outcome run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = sim::fonts::runFontSheet(args, out, err);
  return {status, out.str(), err.str()};
}

// A fresh, empty directory per test, removed afterwards.
class SheetFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The test name and process id keep tests that run at the same time in separate processes from
    // deleting each other's files.
    dir_ = fs::temp_directory_path() /
           ("fontsheet-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left. Nothing is created here: the
    // tool has to make the directory itself, and a test that needs it sooner creates it.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

struct BadUsage {
  const char* name;
  std::vector<std::string> args;
  const char* mentions;
};

// Test names carry the case name; keep the raw bytes out of them.
void PrintTo(const BadUsage& c, std::ostream* os) { *os << c.name; }

class BadUsages : public testing::TestWithParam<BadUsage> {};

// Standard output must stay empty and the message must be exactly one line. Searching backwards
// from position 0 can only match at the start, so it tests for the prefix.
TEST_P(BadUsages, GiveOneLineAndExitStatusTwo) {
  const Outcome r = run(GetParam().args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.rfind("fontsheet: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(GetParam().mentions), std::string::npos) << r.err;
}

// 0 and 17 lie just outside the scales accepted, and "6x" shows that a number followed by other
// text is refused rather than read as 6.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadUsages,
    testing::Values(BadUsage{"NoArguments", {}, "missing output directory"},
                    BadUsage{"UnknownOption", {"--frobnicate", "out"}, "unknown option '--frobnicate'"},
                    BadUsage{"UnknownShortOption", {"-x", "out"}, "unknown option '-x'"},
                    BadUsage{"ScaleWithoutValue", {"out", "--scale"}, "--scale needs a value"},
                    BadUsage{"ScaleZero", {"--scale", "0", "out"}, "not '0'"},
                    BadUsage{"ScaleTooLarge", {"--scale", "17", "out"}, "not '17'"},
                    BadUsage{"ScaleNotANumber", {"--scale", "6x", "out"}, "not '6x'"},
                    BadUsage{"UnknownFont", {"--font", "Helvetica", "out"}, "no font named 'Helvetica'"},
                    BadUsage{"TwoDirectories", {"a", "b"}, "one output directory only"}),
    [](const testing::TestParamInfo<BadUsage>& p) { return std::string(p.param.name); });

TEST(Cli, HelpGoesToStandardOutput) {
  const Outcome r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("usage: fontsheet", 0), 0u) << r.out;
  // The help must contain the shared exit-code text word for word, so a change to that constant
  // needs no change here.
  EXPECT_NE(r.out.find(sim::kExitCodesHelp), std::string::npos) << r.out;
}

TEST_F(SheetFiles, WritesOneReadablePngPerFont) {
  const Outcome r = run({"--scale", "2", dir_.string()});
  // Fatal, since after a failed run each missing sheet would only repeat the same failure.
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"font-System5x7.png", "font-Arial_14.png", "font-Font16x16.png"}) {
    sim::Picture img;
    std::string error;
    EXPECT_TRUE(sim::readPng((dir_ / name).string(), &img, &error)) << name << ": " << error;
    EXPECT_GT(img.width, 0) << name;
  }
}

TEST_F(SheetFiles, FontOptionWritesOnlyThatSheet) {
  const Outcome r = run({"--font", "Arial_14", "--scale", "1", dir_.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "font-Arial_14.png"));
  // This relies on SetUp having removed the path: a sheet left from an earlier run would look like
  // one written now.
  EXPECT_FALSE(fs::exists(dir_ / "font-System5x7.png"));
}

TEST_F(SheetFiles, AFileInPlaceOfTheDirectoryIsReported) {
  fs::create_directories(dir_);
  const fs::path file = dir_ / "not-a-dir";
  // The temporary stream is closed at the end of this statement, so the file is on disk before the
  // tool runs.
  std::ofstream(file) << "x";
  const Outcome r = run({file.string()});
  EXPECT_EQ(r.status, sim::kExitOutput);  // an output that cannot be written, as in every tool
  EXPECT_NE(r.err.find("cannot use"), std::string::npos) << r.err;
}

// The first glyph cell of a sheet shows the glyph enlarged exactly: every
// font pixel a scale x scale block of ink, nothing else inked around it.
TEST(Sheet, GlyphsAreEnlargedPixelForPixel) {
  const sim::fonts::FontView arial = sim::fonts::arial14();
  const sim::fonts::FontView labels = sim::fonts::system5x7();
  for (int scale : {3, 6}) {
    sim::fonts::FontView one = arial;
    // Reducing the copy to R makes it the first cell of the sheet. The glyph is taken from arial,
    // not from the list being replaced.
    one.glyphs = {*arial.find('R')};
    const sim::Picture sheet = sim::fonts::renderSheet(one, labels, {scale, 16});
    // The grid comes before the sample lines: the first inked pixel from the
    // top is the top-left corner of R's ink.
    int x0 = -1, y0 = -1;
    // The break leaves only the inner loop; the y0 test in the outer condition then ends the
    // search, so the result is the leftmost ink of the topmost inked row.
    for (int y = 0; y < sheet.height && y0 < 0; ++y)
      for (int x = 0; x < sheet.width; ++x)
        if (sheet.at(x, y) == sim::fonts::kSheetInk) {
          x0 = x;
          y0 = y;
          break;
        }
    ASSERT_GE(x0, 0);
    // This ties the sheet to the glyph: (x0, y0) stands for font pixel (0, 1). If R were redrawn
    // without ink there, every comparison below would be shifted.
    const sim::fonts::Bitmap& r = one.glyphs[0].bitmap;  // R: row 1 starts in column 0
    const int top = 1;
    for (int gy = top; gy < r.height; ++gy)
      for (int gx = 0; gx < r.width; ++gx)
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx) {
            // At scale 3, font pixel (2, 4) covers the 3 x 3 block starting at (x0 + 6, y0 + 9),
            // since row 4 is three rows below the top one. Paper is checked as well as ink,
            // including the empty rows under the baseline, and the first mismatch ends the test.
            const bool inked = sheet.at(x0 + gx * scale + dx, y0 + (gy - top) * scale + dy) == sim::fonts::kSheetInk;
            ASSERT_EQ(inked, r.at(gx, gy)) << "scale " << scale << ", glyph pixel " << gx << "," << gy;
          }
  }
}

}  // namespace
