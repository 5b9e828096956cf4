// The ILI9341 model against facts from the controller's data sheet: address
// mapping per MADCTL, window stepping and wrap, memory write termination and
// continuation, out-of-range addresses, chip select, resets, pixel formats,
// what the glass shows, and the protocol notes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/panel/ili9341_panel.h"
#include "tests/panel/panel_feed.h"
#include "tests/support/startup_list.h"

namespace {

using sim::Ili9341Panel;
using sim::Rgb;

// Parameterised cases print as their name, in test output and in ctest.
template <typename Case>
  requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

constexpr std::uint16_t kRed = 0xF800;
constexpr std::uint16_t kGreen = 0x07E0;
constexpr std::uint16_t kBlue = 0x001F;
constexpr Rgb kRedRgb{255, 0, 0};
constexpr Rgb kBlueRgb{0, 0, 255};
constexpr Rgb kBlackRgb{0, 0, 0};
constexpr Rgb kWhiteRgb{255, 255, 255};

class PanelTest : public ::testing::Test {
 protected:
  void powerUp() { feed_.send(kPowerUp); }
  void setMadctl(std::uint8_t m) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "C:36 D:%02X", m);
    feed_.send(buf);
  }
  void pixel(unsigned x, unsigned y, std::uint16_t c) {
    feed_.send(windowScript(x, x, y, y));
    feed_.pixels16({c});
  }
  // Cells that no longer hold their power-on value.
  std::size_t changedCells() const {
    std::size_t n = 0;
    for (int row = 0; row < panel_.rows(); ++row)
      for (int col = 0; col < panel_.columns(); ++col)
        n += panel_.gram(col, row) != Ili9341Panel::powerOnValue(col, row);
    return n;
  }
  static std::uint16_t untouched(int col, int row) { return Ili9341Panel::powerOnValue(col, row); }
  // The glass of a panel given the same set-up and nothing drawn.
  static sim::Picture blankGlass(std::uint8_t setup_madctl, std::uint8_t view) {
    Ili9341Panel blank;
    PanelFeed f{&blank};
    f.send(kPowerUp);
    char buf[32];
    std::snprintf(buf, sizeof buf, "C:36 D:%02X", setup_madctl);
    f.send(buf);
    return blank.glass(view);
  }
  std::string notesText() const {
    std::string s;
    for (const auto& n : panel_.notes()) s += n + "\n";
    return s;
  }

  Ili9341Panel panel_;
  PanelFeed feed_{&panel_};
};

// ---------------------------------------------------------------------------
// Orientation: one small asymmetric drawing (an L of three red pixels and a
// blue marker) in each of the four orientations the drivers use. The expected
// memory cells follow the data sheet's MADCTL rules worked by hand:
// MV exchanges column and page, MX mirrors the column (239 - col), MY the row
// (319 - row).

struct Mark {
  unsigned x, y;
  std::uint16_t colour;
};
constexpr Mark kDrawing[] = {{0, 0, kRed}, {0, 1, kRed}, {1, 1, kRed}, {5, 2, kBlue}};

struct OrientationCase {
  const char* name;
  std::uint8_t madctl;
  int view_width, view_height;
  Ili9341Panel::Cell cells[4];  // memory cell of each mark of kDrawing
};

class OrientationTest : public PanelTest, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(OrientationTest, DrawingLandsInMemoryAsTheControllerMapsIt) {
  const OrientationCase& c = GetParam();
  powerUp();
  setMadctl(c.madctl);
  for (const Mark& m : kDrawing) pixel(m.x, m.y, m.colour);
  for (std::size_t i = 0; i < std::size(kDrawing); ++i) {
    EXPECT_EQ(panel_.gram(c.cells[i].col, c.cells[i].row), kDrawing[i].colour)
        << "mark " << i << " expected at memory (" << c.cells[i].col << ", " << c.cells[i].row << ")";
  }
  EXPECT_EQ(changedCells(), std::size(kDrawing));
  EXPECT_EQ(panel_.counters().pixels_written, std::size(kDrawing));
  EXPECT_EQ(panel_.counters().pixels_dropped, 0u);
}

TEST_P(OrientationTest, GlassInTheSameOrientationShowsTheDrawingUpright) {
  const OrientationCase& c = GetParam();
  powerUp();
  setMadctl(c.madctl);
  for (const Mark& m : kDrawing) pixel(m.x, m.y, m.colour);
  const sim::Picture g = panel_.glass(c.madctl);
  ASSERT_EQ(g.width, c.view_width);
  ASSERT_EQ(g.height, c.view_height);
  EXPECT_EQ(g.at(0, 0), kRedRgb);
  EXPECT_EQ(g.at(0, 1), kRedRgb);
  EXPECT_EQ(g.at(1, 1), kRedRgb);
  EXPECT_EQ(g.at(5, 2), kBlueRgb);
  const sim::Picture blank = blankGlass(c.madctl, c.madctl);
  int lit = 0;
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) lit += !(g.at(x, y) == blank.at(x, y));
  EXPECT_EQ(lit, 4);
}

TEST_P(OrientationTest, PortraitGlassShowsEachCellWhereTheModuleIsMounted) {
  // Seen upright in portrait (0x48), memory column 239 is on the left and row
  // 0 at the top, whatever orientation drew the cell.
  const OrientationCase& c = GetParam();
  powerUp();
  setMadctl(c.madctl);
  for (const Mark& m : kDrawing) pixel(m.x, m.y, m.colour);
  const sim::Picture portrait = panel_.glass(0x48);
  for (std::size_t i = 0; i < std::size(kDrawing); ++i) {
    EXPECT_EQ(portrait.at(239 - c.cells[i].col, c.cells[i].row), sim::rgb565ToRgb(kDrawing[i].colour)) << "mark " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    FourOrientations, OrientationTest,
    ::testing::Values(
        OrientationCase{"portrait_0x48", 0x48, 240, 320, {{239, 0}, {239, 1}, {238, 1}, {234, 2}}},
        OrientationCase{"landscape_0x28", 0x28, 320, 240, {{0, 0}, {1, 0}, {1, 1}, {2, 5}}},
        OrientationCase{"portrait_flipped_0x88", 0x88, 240, 320, {{0, 319}, {0, 318}, {1, 318}, {5, 317}}},
        OrientationCase{"landscape_flipped_0xE8", 0xE8, 320, 240, {{239, 319}, {238, 319}, {238, 318}, {237, 314}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PanelTest, MirroredMadctlShowsMirroredOnTheGlass) {
  // 0x08 lacks the MX the mounting needs: the real glass shows a mirror image,
  // and the portrait view must not hide that.
  powerUp();
  setMadctl(0x08);
  pixel(0, 0, kRed);
  EXPECT_EQ(panel_.gram(0, 0), kRed);
  const sim::Picture g = panel_.glass(0x08);
  EXPECT_EQ(g.at(0, 0), blankGlass(0x08, 0x08).at(0, 0));
  EXPECT_EQ(g.at(239, 0), kRedRgb);
  EXPECT_EQ(g, panel_.glass(0x48));
}

TEST_F(PanelTest, MadctlWithoutMvLimitsColumnsTo239AndWithMvTo319) {
  powerUp();
  setMadctl(0x00);
  pixel(300, 5, kRed);  // column 300 does not exist in portrait addressing
  EXPECT_EQ(panel_.counters().pixels_dropped, 1u);
  setMadctl(0x20);
  pixel(300, 5, kGreen);  // with MV it addresses memory row 300, column 5
  EXPECT_EQ(panel_.gram(5, 300), kGreen);
  EXPECT_EQ(changedCells(), 1u);
}

// ---------------------------------------------------------------------------
// Window stepping.

TEST_F(PanelTest, MemoryWriteFillsTheWindowRowByRowAndWrapsToItsStart) {
  powerUp();
  setMadctl(0x00);  // logical = physical
  feed_.send(windowScript(10, 11, 20, 21));
  feed_.pixels16({1, 2, 3, 4, 5, 6});  // four cells; 5 and 6 wrap to the start
  EXPECT_EQ(panel_.gram(10, 20), 5);
  EXPECT_EQ(panel_.gram(11, 20), 6);
  EXPECT_EQ(panel_.gram(10, 21), 3);
  EXPECT_EQ(panel_.gram(11, 21), 4);
  EXPECT_EQ(changedCells(), 4u);
  EXPECT_EQ(panel_.counters().pixels_written, 6u);
}

TEST_F(PanelTest, AnyCommandEndsTheMemoryWrite) {
  powerUp();
  setMadctl(0x00);
  feed_.send(windowScript(0, 3, 0, 0));
  feed_.pixels16({kRed});
  feed_.send("D:07");  // half a pixel, then a command
  feed_.send("C:00");  // NOP ends the write like any other command
  EXPECT_FALSE(panel_.inMemoryWrite());
  feed_.pixels16({kBlue});  // now parameters of NOP, not pixels
  EXPECT_EQ(panel_.gram(0, 0), kRed);
  EXPECT_EQ(panel_.gram(1, 0), untouched(1, 0));
  EXPECT_EQ(panel_.counters().pixels_written, 1u);
  EXPECT_EQ(panel_.counters().surplus_parameters, 2u);
}

TEST_F(PanelTest, MemoryWriteContinueGoesOnWhereTheWriteStopped) {
  powerUp();
  setMadctl(0x00);
  feed_.send(windowScript(100, 101, 50, 51));
  feed_.pixels16({1, 2});
  feed_.send("C:00 C:3C");
  feed_.pixels16({3});
  feed_.send("C:2C");  // a new memory write starts over at (SC, SP)
  feed_.pixels16({9});
  EXPECT_EQ(panel_.gram(100, 50), 9);
  EXPECT_EQ(panel_.gram(101, 50), 2);
  EXPECT_EQ(panel_.gram(100, 51), 3);
  EXPECT_EQ(panel_.gram(101, 51), untouched(101, 51));
  EXPECT_EQ(panel_.counters().memory_writes, 3u);
}

TEST_F(PanelTest, AddressRangeTakesEffectOnlyWithItsFourthParameter) {
  powerUp();
  setMadctl(0x00);
  feed_.send("C:2A D:00 D:0A D:00 D:0B C:2B D:00 D:05 D:00 D:05");
  feed_.send("C:2A D:00 D:64 D:00");  // cut short: the column range stays 10..11
  feed_.send("C:2C");
  feed_.pixels16({kRed});
  EXPECT_EQ(panel_.gram(10, 5), kRed);
  const Ili9341Panel::Window expected{10, 11, 5, 5};
  EXPECT_EQ(panel_.window(), expected);
}

// ---------------------------------------------------------------------------
// Out-of-range windows: never a write outside the memory (the sanitizers
// watch), every lost pixel counted.

struct RangeCase {
  const char* name;
  std::uint8_t madctl;
  unsigned sc, ec, sp, ep;
  int pixels;
  std::uint64_t written;
};

class RangeTest : public PanelTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeTest, WritesOnlyInsideTheMemoryAndCountsTheRest) {
  const RangeCase& c = GetParam();
  powerUp();
  setMadctl(c.madctl);
  feed_.send(windowScript(c.sc, c.ec, c.sp, c.ep));
  feed_.pixels16(kRed, c.pixels);
  EXPECT_EQ(panel_.counters().pixels_written, c.written);
  EXPECT_EQ(panel_.counters().pixels_dropped, static_cast<std::uint64_t>(c.pixels) - c.written);
  EXPECT_EQ(changedCells(), c.written);  // no wrap happens in these windows
  EXPECT_EQ(panel_.gramData().size(), 240u * 320u);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, RangeTest,
    ::testing::Values(RangeCase{"column_start_after_end", 0x00, 10, 5, 0, 319, 20, 0},
                      RangeCase{"page_start_after_end", 0x00, 0, 239, 300, 299, 20, 0},
                      RangeCase{"columns_past_239", 0x00, 238, 241, 0, 0, 4, 2},
                      RangeCase{"pages_past_319", 0x00, 0, 0, 318, 321, 4, 2},
                      RangeCase{"mirrored_columns_past_239", 0x40, 238, 241, 0, 0, 4, 2},
                      RangeCase{"mirrored_rows_past_319", 0x80, 0, 0, 318, 321, 4, 2},
                      RangeCase{"exchanged_pages_past_239", 0x20, 0, 0, 238, 241, 4, 2},
                      RangeCase{"exchanged_columns_up_to_319", 0x20, 300, 319, 0, 0, 20, 20},
                      RangeCase{"column_65535", 0xE8, 65535, 65535, 0, 0, 3, 0},
                      RangeCase{"page_65535", 0x48, 0, 0, 65535, 65535, 3, 0},
                      RangeCase{"full_16_bit_window", 0x00, 0, 65535, 0, 65535, 300, 240}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------
// Chip select and resets.

TEST_F(PanelTest, BytesWithChipSelectHighAreNotSeen) {
  powerUp();
  setMadctl(0x00);
  feed_.send(windowScript(0, 1, 0, 0));
  feed_.send("CS:1 C:00 D:F8 D:00 CS:0");  // neither the NOP nor the pixel reaches the controller
  feed_.pixels16({kBlue});
  EXPECT_EQ(panel_.gram(0, 0), kBlue);
  EXPECT_EQ(panel_.gram(1, 0), untouched(1, 0));
  EXPECT_EQ(panel_.counters().bytes_deselected, 3u);
}

// A software reset keeps MADCTL and the pixel format ("No change"), and the
// window's end follows the kept MV bit: 013Fh columns and 00EFh pages with
// MV, 00EFh and 013Fh without (data sheet p.95, 110, 112, 128, 134).
struct SoftResetCase {
  const char* name;
  std::uint8_t madctl;
  Ili9341Panel::Window window;
};

class SoftResetTest : public PanelTest, public ::testing::WithParamInterface<SoftResetCase> {};

TEST_P(SoftResetTest, KeepsMadctlAndPixelFormatAndTheWindowFollowsMv) {
  const SoftResetCase& c = GetParam();
  powerUp();  // pixel format 05h
  setMadctl(c.madctl);
  feed_.send(windowScript(3, 4, 5, 6));
  feed_.send("C:21");  // inversion on
  feed_.send("C:01");
  EXPECT_EQ(panel_.madctl(), c.madctl);
  EXPECT_EQ(panel_.pixelFormat(), 0x05);
  EXPECT_EQ(panel_.window(), c.window);
  EXPECT_FALSE(panel_.inverted()) << "inversion is off after a reset";
  EXPECT_TRUE(panel_.sleeping());
}

INSTANTIATE_TEST_SUITE_P(
    Madctl, SoftResetTest,
    ::testing::Values(SoftResetCase{"landscape_0xE8", 0xE8, {0, 319, 0, 239}},
                      SoftResetCase{"landscape_0x28", 0x28, {0, 319, 0, 239}},
                      SoftResetCase{"portrait_0x48", 0x48, {0, 239, 0, 319}},
                      SoftResetCase{"portrait_0x88", 0x88, {0, 239, 0, 319}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PanelTest, SoftwareResetRestoresRegistersButKeepsMemory) {
  powerUp();
  setMadctl(0xE8);
  feed_.send(windowScript(0, 0, 0, 0));
  feed_.pixels16({kGreen});
  feed_.send("C:01");
  EXPECT_EQ(panel_.madctl(), 0xE8);
  EXPECT_EQ(panel_.pixelFormat(), 0x05);
  EXPECT_TRUE(panel_.sleeping());
  EXPECT_FALSE(panel_.displayOn());
  const Ili9341Panel::Window full{0, 319, 0, 239};
  EXPECT_EQ(panel_.window(), full);
  EXPECT_EQ(panel_.gram(239, 319), kGreen);  // logical (0, 0) under 0xE8
  EXPECT_EQ(panel_.counters().software_resets, 1u);
}

TEST_F(PanelTest, HardwareResetIgnoresBytesWhileLowAndResetsOnRelease) {
  powerUp();
  setMadctl(0x28);
  pixel(3, 4, kRed);
  feed_.send("RES:0");
  EXPECT_TRUE(panel_.inReset());
  feed_.send(windowScript(0, 0, 0, 0));
  feed_.pixels16({kBlue});
  EXPECT_EQ(panel_.madctl(), 0x28);  // registers load their defaults only on the rising edge
  feed_.send("WAIT:1 RES:1");
  EXPECT_FALSE(panel_.inReset());
  EXPECT_EQ(panel_.madctl(), 0x00);
  EXPECT_EQ(panel_.pixelFormat(), 0x66);
  const Ili9341Panel::Window full{0, 239, 0, 319};
  EXPECT_EQ(panel_.window(), full);
  EXPECT_TRUE(panel_.sleeping());
  EXPECT_EQ(panel_.gram(4, 3), kRed);
  EXPECT_EQ(changedCells(), 1u);
  EXPECT_EQ(panel_.counters().bytes_in_reset, 13u);
  EXPECT_EQ(panel_.counters().hardware_resets, 2u);
}

TEST_F(PanelTest, PowerUpIsInResetUntilTheFirstRisingEdge) {
  EXPECT_TRUE(panel_.inReset());
  EXPECT_FALSE(panel_.backlight());
  feed_.send("C:36 D:48 RES:0");  // RES written low again: still the same reset
  EXPECT_EQ(panel_.counters().bytes_in_reset, 2u);
  EXPECT_EQ(panel_.counters().hardware_resets, 0u);
  feed_.send("RES:1 RES:1");  // writing the same level twice is one edge
  EXPECT_EQ(panel_.counters().hardware_resets, 1u);
}

// ---------------------------------------------------------------------------
// Pixel formats.

struct FormatCase {
  const char* name;
  const char* set_format;  // "" keeps the power-on default
  const char* pixel_bytes;
  std::uint16_t stored;
};

class FormatTest : public PanelTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTest, PixelBytesBecomeOneRgb565Cell) {
  const FormatCase& c = GetParam();
  feed_.send("LED:1 RES:1 WAIT:120 C:11 WAIT:5 C:29 C:36 D:00");
  feed_.send(c.set_format);
  feed_.send(windowScript(7, 8, 9, 9));
  feed_.send(c.pixel_bytes);
  EXPECT_EQ(panel_.gram(7, 9), c.stored);
  EXPECT_EQ(panel_.gram(8, 9), untouched(8, 9));
  EXPECT_EQ(panel_.counters().pixels_written, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTest,
    ::testing::Values(FormatCase{"sixteen_bit_high_byte_first", "C:3A D:55", "D:12 D:34", 0x1234},
                      FormatCase{"eighteen_bit_red", "C:3A D:66", "D:FC D:00 D:00", 0xF800},
                      FormatCase{"eighteen_bit_green", "C:3A D:66", "D:00 D:FC D:00", 0x07E0},
                      FormatCase{"eighteen_bit_blue", "C:3A D:66", "D:00 D:00 D:FC", 0x001F},
                      // R 100000, G 010000, B 000010: the low bits 1..0 carry nothing
                      FormatCase{"eighteen_bit_mixed", "C:3A D:06", "D:83 D:43 D:0B", 0x8201},
                      FormatCase{"power_on_default_is_eighteen_bit", "", "D:FC D:FC D:FC", 0xFFFF}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PanelTest, PixelDataWithAnUnusablePixelFormatIsIgnoredAndNoted) {
  powerUp();
  feed_.send("C:3A D:03");  // 12 bit: not available on this interface in the model
  feed_.send(windowScript(0, 0, 0, 0));
  feed_.pixels16({kRed, kRed});
  EXPECT_EQ(changedCells(), 0u);
  EXPECT_EQ(panel_.counters().pixel_bytes_ignored, 4u);
  ASSERT_EQ(panel_.noteCount(), 1u);  // once per memory write
  EXPECT_NE(panel_.notes()[0].find("pixel format 0x03"), std::string::npos) << notesText();
}

// ---------------------------------------------------------------------------
// The glass.

struct GlassCase {
  const char* name;
  const char* script;  // after drawing red at logical (0, 0) under 0xE8 with everything on
  bool uniform;
  Rgb colour;  // the uniform colour, or what logical (0, 0) shows
};

class GlassTest : public PanelTest, public ::testing::WithParamInterface<GlassCase> {};

TEST_P(GlassTest, ShowsWhatTheLinesAndRegistersAllow) {
  const GlassCase& c = GetParam();
  powerUp();
  setMadctl(0xE8);
  pixel(0, 0, kRed);
  feed_.send(c.script);
  const sim::Picture g = panel_.glass(0xE8);
  ASSERT_EQ(g.width, 320);
  ASSERT_EQ(g.height, 240);
  EXPECT_EQ(g.at(0, 0), c.colour);
  if (c.uniform) {
    EXPECT_EQ(g, sim::Picture::filled(320, 240, c.colour));
  } else {
    // The rest is the memory's power-on content, as the set-up left it.
    const sim::Picture blank = blankGlass(0xE8, 0xE8);
    const bool bgr = (panel_.madctl() & 0x08) != 0;
    const auto cell = panel_.mapLogical(0xE8, 1, 0);
    ASSERT_TRUE(cell.has_value());
    const std::uint16_t raw = untouched(cell->col, cell->row);
    EXPECT_EQ(g.at(1, 0), bgr ? blank.at(1, 0) : sim::rgb565ToRgb(static_cast<std::uint16_t>(
                                                      ((raw & 0x1F) << 11) | (raw & 0x07E0) | (raw >> 11))));
  }
}

INSTANTIATE_TEST_SUITE_P(
    States, GlassTest,
    ::testing::Values(GlassCase{"driven", "", false, kRedRgb},
                      GlassCase{"bgr_clear_swaps_red_and_blue", "C:36 D:E0", false, kBlueRgb},
                      GlassCase{"backlight_off_is_black", "LED:0", true, kBlackRgb},
                      GlassCase{"display_off_is_white", "C:28", true, kWhiteRgb},
                      GlassCase{"sleeping_is_white", "WAIT:10 C:10", true, kWhiteRgb},
                      GlassCase{"in_reset_is_white", "RES:0", true, kWhiteRgb},
                      GlassCase{"in_reset_without_backlight_is_black", "RES:0 LED:0", true, kBlackRgb},
                      GlassCase{"display_on_again_shows_memory", "C:28 C:29", false, kRedRgb}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PanelTest, RawGramIsUnmirroredAndTheDumpIsLittleEndian) {
  powerUp();
  setMadctl(0x00);
  pixel(1, 0, 0x1234);
  pixel(0, 1, kRed);
  const sim::Picture raw = panel_.rawGram();
  ASSERT_EQ(raw.width, 240);
  ASSERT_EQ(raw.height, 320);
  EXPECT_EQ(raw.at(0, 1), kRedRgb);
  const std::string path = ::testing::TempDir() + "panel_raw_gram.bin";
  std::string err;
  ASSERT_TRUE(panel_.writeRawGram(path, &err)) << err;
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 153'600u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[2]), 0x34);  // cell (1, 0), low byte first
  EXPECT_EQ(static_cast<unsigned char>(bytes[3]), 0x12);
  EXPECT_EQ(static_cast<unsigned char>(bytes[480]), 0x00);  // cell (0, 1)
  EXPECT_EQ(static_cast<unsigned char>(bytes[481]), 0xF8);
  std::ifstream tmp(path + ".tmp");
  EXPECT_FALSE(tmp.good());
  std::remove(path.c_str());
}

TEST_F(PanelTest, RawGramDumpToAMissingFolderFailsWithAMessage) {
  std::string err;
  EXPECT_FALSE(panel_.writeRawGram("/nonexistent-folder/gram.bin", &err));
  EXPECT_NE(err.find("/nonexistent-folder/gram.bin"), std::string::npos) << err;
}

// ---------------------------------------------------------------------------
// Protocol notes: what a real controller would object to.

struct NoteCase {
  const char* name;
  const char* script;
  const char* expected;  // substring of the single note, or "" for none
};

class NoteTest : public PanelTest, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(NoteTest, ReportsExactlyTheViolation) {
  const NoteCase& c = GetParam();
  feed_.send(c.script);
  if (std::string(c.expected).empty()) {
    EXPECT_EQ(panel_.noteCount(), 0u) << notesText();
  } else {
    ASSERT_EQ(panel_.noteCount(), 1u) << notesText();
    EXPECT_NE(panel_.notes()[0].find(c.expected), std::string::npos) << notesText();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Notes, NoteTest,
    ::testing::Values(
        NoteCase{"clean_start_up", "LED:1 RES:1 WAIT:5 C:01 WAIT:120 C:11 WAIT:5 C:29 C:3A D:05 C:36 D:E8", ""},
        NoteCase{"data_with_no_command", "RES:1 WAIT:5 D:12", "data byte 0x12 with no command"},
        NoteCase{"command_in_hardware_reset", "C:01", "command 0x01 while RES is low"},
        NoteCase{"command_right_after_hardware_reset", "RES:1 C:01", "after reset; the controller needs 5 ms"},
        NoteCase{"command_right_after_software_reset", "RES:1 WAIT:5 C:01 WAIT:4 C:00",
                 "command 0x00 4.001 ms after reset"},
        NoteCase{"command_right_after_sleep_out", "RES:1 WAIT:120 C:11 WAIT:2 C:29", "command 0x29 2.001 ms after sleep out"},
        NoteCase{"sleep_out_too_soon_after_hardware_reset", "RES:1 WAIT:100 C:11",
                 "after hardware reset; needs 120 ms"},
        NoteCase{"sleep_out_too_soon_after_sleep_in", "RES:1 WAIT:120 C:11 WAIT:200 C:10 WAIT:50 C:11",
                 "after sleep in; needs 120 ms"},
        NoteCase{"sleep_out_too_soon_after_software_reset_while_awake",
                 "RES:1 WAIT:120 C:11 WAIT:200 C:01 WAIT:100 C:11", "after software reset given while out of sleep"},
        // In sleep already, a software reset sets no 120 ms rule of its own.
        NoteCase{"sleep_out_after_software_reset_while_asleep", "RES:1 WAIT:200 C:01 WAIT:100 C:11", ""},
        NoteCase{"sleep_in_too_soon_after_sleep_out", "RES:1 WAIT:120 C:11 WAIT:50 C:10",
                 "sleep in 50.001 ms after sleep out"},
        NoteCase{"surplus_parameter", "RES:1 WAIT:5 C:36 D:48 D:00 D:00", "takes 1 parameter(s)"},
        NoteCase{"unknown_command_takes_anything", "RES:1 WAIT:5 C:FE D:01 D:02 D:03", ""},
        NoteCase{"memory_write_into_inverted_window", "RES:1 WAIT:5 C:2A D:00 D:09 D:00 D:01 C:2C",
                 "start > end"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Every data-sheet timing rule the model notes, one cycle short of it and
// exactly at it: the rule's constant and its comparison are both pinned.
struct RuleBoundary {
  const char* name;
  const char* before;  // the script up to the event the rule measures from
  const char* after;   // the command the rule guards
  unsigned ms;
  const char* note;    // substring of the note one cycle short of the rule
};

class RuleBoundaryTest : public PanelTest, public ::testing::WithParamInterface<RuleBoundary> {};

TEST_P(RuleBoundaryTest, NotesOneCycleShortAndAcceptsTheExactTime) {
  const RuleBoundary& r = GetParam();
  const std::string at = " AT:" + std::to_string(r.ms);
  Ili9341Panel exact;
  PanelFeed exact_feed{&exact};
  feed_.send(std::string(r.before) + at + "- " + r.after);
  exact_feed.send(std::string(r.before) + at + " " + r.after);
  ASSERT_EQ(panel_.noteCount(), 1u) << "one cycle short of " << r.ms << " ms:\n" << notesText();
  EXPECT_NE(panel_.notes()[0].find(r.note), std::string::npos) << notesText();
  EXPECT_EQ(exact.noteCount(), 0u) << "exactly " << r.ms << " ms: " << (exact.notes().empty() ? "" : exact.notes()[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RuleBoundaryTest,
    ::testing::Values(
        RuleBoundary{"command_after_hardware_reset", "RES:1", "C:01", 5, "after reset; the controller needs 5 ms"},
        RuleBoundary{"command_after_software_reset", "RES:1 WAIT:5 C:01", "C:00", 5, "after reset"},
        RuleBoundary{"command_after_sleep_out", "RES:1 WAIT:120 C:11", "C:29", 5, "after sleep out; needs 5 ms"},
        RuleBoundary{"sleep_out_after_hardware_reset", "RES:1", "C:11", 120, "after hardware reset; needs 120 ms"},
        RuleBoundary{"sleep_out_after_software_reset_while_awake", "RES:1 WAIT:120 C:11 WAIT:200 C:01", "C:11", 120,
                     "after software reset given while out of sleep; needs 120 ms"},
        RuleBoundary{"sleep_out_after_sleep_in", "RES:1 WAIT:120 C:11 WAIT:200 C:10", "C:11", 120,
                     "after sleep in; needs 120 ms"},
        RuleBoundary{"sleep_in_after_sleep_out", "RES:1 WAIT:120 C:11", "C:10", 120, "after sleep out; needs 120 ms"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PanelTest, NoteListIsBoundedButCountsEverything) {
  feed_.send("RES:1 WAIT:5");
  for (int i = 0; i < 300; ++i) feed_.byte(0x00, true);  // data with no command, 300 times
  EXPECT_EQ(panel_.notes().size(), Ili9341Panel::kMaxNotes);
  EXPECT_EQ(panel_.noteCount(), 300u);
}

TEST_F(PanelTest, StartUpListOfTheDriversIsAcceptedWithoutSideEffects) {
  // The power, timing and gamma commands of the drivers' start-up: accepted,
  // parameters ignored, no pixel touched, state as the last commands leave it.
  // Released from reset 25 ms before the list starts, so its sleep out comes
  // more than 120 ms after the hardware reset.
  feed_.send("LED:1 RES:1 WAIT:25 " +
             startup::script("D:E8", [](unsigned ms) { return "WAIT:" + std::to_string(ms); }));
  EXPECT_EQ(panel_.madctl(), 0xE8);
  EXPECT_EQ(panel_.pixelFormat(), 0x05);
  EXPECT_FALSE(panel_.sleeping());
  EXPECT_TRUE(panel_.displayOn());
  EXPECT_EQ(panel_.counters().commands, 20u);
  EXPECT_EQ(panel_.counters().parameters, 60u);
  EXPECT_EQ(panel_.counters().surplus_parameters, 0u);
  EXPECT_EQ(changedCells(), 0u);
  EXPECT_EQ(panel_.noteCount(), 0u) << notesText();
}

TEST_F(PanelTest, GenerationMovesOnlyWhenThePictureCanChange) {
  powerUp();
  setMadctl(0x48);
  const std::uint64_t before = panel_.generation();
  feed_.send("C:00 C:CB D:39");  // nothing visible
  EXPECT_EQ(panel_.generation(), before);
  pixel(0, 0, kRed);
  EXPECT_GT(panel_.generation(), before);
  const std::uint64_t after = panel_.generation();
  pixel(0, 0, kRed);  // same value again
  EXPECT_EQ(panel_.generation(), after);
}

}  // namespace

// ---------------------------------------------------------------------------
// Vertical scrolling (0x33, 0x37, 0x13): the frame memory stays, the glass
// shows the scrolling area's rows turned. Worked by hand in portrait (0x48:
// memory row r is glass row r, memory column c is glass column 239 - c).

namespace {

class ScrollPanelTest : public PanelTest {
 protected:
  // Memory rows 0..319 of memory column 239 (glass column 0) each marked by
  // its row: red on the row `red`, blue elsewhere.
  void markRows(unsigned red) {
    powerUp();
    setMadctl(0x48);
    for (unsigned r = 0; r < 320; ++r) pixel(0, r, r == red ? kRed : kBlue);
  }
  int glassRowOfRed() const {
    const sim::Picture g = panel_.glass(0x48);
    int found = -1;
    for (int y = 0; y < g.height; ++y) {
      if (g.at(0, y) == kRedRgb) found = y;
    }
    return found;
  }
};

TEST_F(ScrollPanelTest, TheWholePanelScrollsByTheStartLine) {
  markRows(10);
  EXPECT_EQ(glassRowOfRed(), 10);
  feed_.send("C:37 D:00 D:04");  // the first line shows memory row 4
  EXPECT_TRUE(panel_.scrolling());
  EXPECT_EQ(glassRowOfRed(), 6);
  EXPECT_EQ(panel_.gram(239, 10), kRed) << "the frame memory is not moved";
  feed_.send("C:37 D:00 D:0B");  // row 11 first: row 10 wraps to the last line
  EXPECT_EQ(glassRowOfRed(), 319);
}

TEST_F(ScrollPanelTest, FixedAreasStayAndTheScrollingAreaWrapsInItself) {
  markRows(100);
  feed_.send("C:33 D:00 D:10 D:01 D:10 D:00 D:20");  // 16 fixed, 272 scrolling, 32 fixed
  feed_.send("C:37 D:00 D:5A");                       // line 16 shows row 90
  EXPECT_EQ(panel_.rowShownOnLine(0), 0);
  EXPECT_EQ(panel_.rowShownOnLine(15), 15);
  EXPECT_EQ(panel_.rowShownOnLine(16), 90);
  EXPECT_EQ(panel_.rowShownOnLine(16 + 197), 287) << "the area's last row";
  EXPECT_EQ(panel_.rowShownOnLine(16 + 198), 16) << "then its first again";
  EXPECT_EQ(panel_.rowShownOnLine(288), 288);
  EXPECT_EQ(panel_.rowShownOnLine(319), 319);
  EXPECT_EQ(glassRowOfRed(), 16 + (100 - 90));
}

TEST_F(ScrollPanelTest, NormalDisplayModeAndResetEndTheScroll) {
  markRows(10);
  feed_.send("C:37 D:00 D:04");
  feed_.send("C:13");
  EXPECT_FALSE(panel_.scrolling());
  EXPECT_EQ(glassRowOfRed(), 10);
  feed_.send("C:37 D:00 D:04 C:01");
  EXPECT_FALSE(panel_.scrolling());
}

TEST_F(ScrollPanelTest, ADefinitionThatDoesNotAddUpIsNotedAndIgnored) {
  markRows(10);
  feed_.send("C:33 D:00 D:10 D:01 D:10 D:00 D:21");  // 16 + 272 + 33 = 321
  EXPECT_NE(notesText().find("does not add up"), std::string::npos) << notesText();
  feed_.send("C:37 D:00 D:01");
  EXPECT_EQ(panel_.rowShownOnLine(0), 1) << "still the whole panel";
}

// One line short of the panel is as wrong as one over: 16 + 272 + 31 = 319.
TEST_F(ScrollPanelTest, ADefinitionOneLineShortIsNotedAndIgnored) {
  markRows(10);
  feed_.send("C:33 D:00 D:10 D:01 D:10 D:00 D:1F");
  EXPECT_NE(notesText().find("does not add up"), std::string::npos) << notesText();
  feed_.send("C:37 D:00 D:01");
  EXPECT_EQ(panel_.rowShownOnLine(0), 1) << "still the whole panel";
}

TEST_F(ScrollPanelTest, AStartOutsideTheAreaIsNoted) {
  markRows(10);
  feed_.send("C:33 D:00 D:10 D:01 D:10 D:00 D:20");
  feed_.send("C:37 D:00 D:05");
  EXPECT_NE(notesText().find("outside the scrolling area"), std::string::npos) << notesText();
}

}  // namespace
