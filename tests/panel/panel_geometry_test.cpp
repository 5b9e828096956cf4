// The frame memory's mapping as the ILI9341 data sheet describes MADCTL
// (MY mirrors the rows, MX the columns, MV exchanges the axes), for the
// 240 x 320 module and for a panel of another size, and the full-screen
// window rule both use.
#include <gtest/gtest.h>

#include <optional>

#include "sim/panel/panel_geometry.h"

namespace {

using sim::PanelGeometry;

struct MapCase {
  const char* name;
  std::uint8_t madctl;
  std::uint32_t c, p;
  std::optional<std::pair<int, int>> cell;  // memory (col, row)
};

TEST(PanelGeometryTest, MadctlMapsLogicalAddressesOntoTheMemory) {
  const MapCase cases[] = {
      {"NoBitsIsTheMemoryItself", 0x00, 5, 7, std::pair{5, 7}},
      {"MxMirrorsColumns", 0x40, 0, 0, std::pair{239, 0}},
      {"MyMirrorsRows", 0x80, 0, 0, std::pair{0, 319}},
      {"MvExchangesAxes", 0x20, 300, 10, std::pair{10, 300}},
      {"LandscapeUpsideDown", 0xE0, 0, 0, std::pair{239, 319}},
      {"BgrAndMlChangeNoAddress", 0x18, 3, 4, std::pair{3, 4}},
      {"LastColumnWithoutMv", 0x00, 239, 319, std::pair{239, 319}},
      {"OnePastTheColumnsWithoutMv", 0x00, 240, 0, std::nullopt},
      {"OnePastTheRowsWithoutMv", 0x00, 0, 320, std::nullopt},
      {"LastColumnWithMv", 0x20, 319, 239, std::pair{239, 319}},
      {"OnePastWithMv", 0x20, 320, 0, std::nullopt},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cell = sim::kIli9341Geometry.map(c.madctl, c.c, c.p);
    ASSERT_EQ(cell.has_value(), c.cell.has_value());
    if (cell) {
      EXPECT_EQ(cell->col, c.cell->first);
      EXPECT_EQ(cell->row, c.cell->second);
    }
  }
}

// The coefficients the page's script gets give the same cells as map().
TEST(PanelGeometryTest, EachMappingsCoefficientsAgreeWithTheMap) {
  const PanelGeometry g{128, 160};  // another module's memory
  const auto all = g.mappings();
  for (unsigned i = 0; i < 8; ++i) {
    const auto m = static_cast<std::uint8_t>(i << 5);
    const PanelGeometry::Mapping& t = all[i];
    EXPECT_EQ(t.logical_columns, (m & 0x20) ? 160 : 128);
    for (std::uint32_t c : {0u, 1u, static_cast<std::uint32_t>(t.logical_columns - 1)}) {
      for (std::uint32_t p : {0u, 2u, static_cast<std::uint32_t>(t.logical_pages - 1)}) {
        const auto cell = g.map(m, c, p);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->col, t.col0 + t.col_c * static_cast<int>(c) + t.col_p * static_cast<int>(p));
        EXPECT_EQ(cell->row, t.row0 + t.row_c * static_cast<int>(c) + t.row_p * static_cast<int>(p));
        EXPECT_GE(cell->col, 0);
        EXPECT_LT(cell->col, 128);
        EXPECT_GE(cell->row, 0);
        EXPECT_LT(cell->row, 160);
      }
    }
  }
}

TEST(PanelGeometryTest, TheWholeScreenInEitherOrientation) {
  EXPECT_TRUE(sim::kIli9341Geometry.wholeScreen(240, 320));
  EXPECT_TRUE(sim::kIli9341Geometry.wholeScreen(320, 240));
  EXPECT_FALSE(sim::kIli9341Geometry.wholeScreen(256, 300)) << "the same area in another shape";
  EXPECT_FALSE(sim::kIli9341Geometry.wholeScreen(240, 319));
  EXPECT_FALSE(sim::kIli9341Geometry.wholeScreen(241, 320));
  EXPECT_TRUE((PanelGeometry{240, 240}.wholeScreen(240, 240)));
}

}  // namespace
