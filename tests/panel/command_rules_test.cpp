// More of the ILI9341 data sheet's command rules, each case compared with
// the form the data sheet says it is equal to: F6h's MY/MX/MV_EOR write as
// MADCTL with that bit would (p.192) and BGR_EOR shows as MADCTL's BGR
// would, while MADCTL itself reads back unchanged; a parameter past a
// command's count (p.107-149: 36h takes 1, 2Ah 4) changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "sim/panel/ili9341_panel.h"
#include "tests/panel/panel_feed.h"

namespace {

using sim::Ili9341Panel;

constexpr std::uint16_t kRed = 0xF800, kBlue = 0x001F;

std::string hex2(unsigned v) {
  char b[4];
  std::snprintf(b, sizeof b, "%02X", v & 0xFFu);
  return b;
}

// Three pixels from logical (3, 5) on: where they land in memory (the cells
// no longer holding the power-on pattern).
struct Landing {
  int col[3], row[3];
};

Landing land(const std::string& setup) {
  Ili9341Panel p;
  PanelFeed f{&p};
  f.send(kPowerUp);
  f.send(setup + " " + windowScript(3, 5, 5, 5));
  f.pixels16({0x1111, 0x2222, 0x3333});
  Landing l{};
  int found = 0;
  for (int row = 0; row < p.rows(); ++row)
    for (int col = 0; col < p.columns(); ++col) {
      const std::uint16_t v = p.gram(col, row);
      if (v == Ili9341Panel::powerOnValue(col, row)) continue;  // never written
      for (int k = 0; k < 3; ++k)
        if (v == 0x1111 * (k + 1)) {
          l.col[k] = col;
          l.row[k] = row;
          ++found;
        }
    }
  EXPECT_EQ(found, 3) << setup;
  return l;
}

// Each EOR bit of F6h's first parameter (MY_EOR 80h, MX_EOR 40h, MV_EOR
// 20h; WEMODE 01h kept) against MADCTL 00h: the same cells as MADCTL with
// MY, MX or MV set and no EOR.
TEST(InterfaceControlEor, EachEorBitWritesAsItsMadctlBit) {
  for (const unsigned bit : {0x80u, 0x40u, 0x20u, 0xE0u}) {
    SCOPED_TRACE(hex2(bit));
    const Landing eor = land("C:36 D:00 C:F6 D:" + hex2(bit | 0x01) + " D:00 D:00");
    const Landing plain = land("C:36 D:" + hex2(bit) + " C:F6 D:01 D:00 D:00");
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(eor.col[k], plain.col[k]) << k;
      EXPECT_EQ(eor.row[k], plain.row[k]) << k;
    }
  }
  // And an EOR bit over a MADCTL bit that is set cancels it.
  const Landing both = land("C:36 D:20 C:F6 D:21 D:00 D:00");
  const Landing none = land("C:36 D:00");
  for (int k = 0; k < 3; ++k) EXPECT_EQ(both.col[k] * 1000 + both.row[k], none.col[k] * 1000 + none.row[k]) << k;
}

TEST(InterfaceControlEor, MadctlReadsBackWithoutTheEor) {
  Ili9341Panel p;
  PanelFeed f{&p};
  f.send(kPowerUp);
  f.send("C:36 D:48 C:F6 D:E9 D:00 D:00");
  EXPECT_EQ(p.madctl(), 0x48);
}

// BGR_EOR (08h) flips the colour order on the glass as MADCTL's BGR does,
// without touching the memory.
TEST(InterfaceControlEor, BgrEorShowsAsMadctlBgr) {
  auto glassAfter = [](const std::string& setup) {
    Ili9341Panel p;
    PanelFeed f{&p};
    f.send(kPowerUp);
    f.send(setup + " " + windowScript(0, 1, 0, 0));
    f.pixels16({kRed, kBlue});
    EXPECT_EQ(p.gram(0, 0), kRed) << "memory is written as sent: " << setup;
    return p.glass(0x00);
  };
  const sim::Picture eor = glassAfter("C:36 D:00 C:F6 D:09 D:00 D:00");
  const sim::Picture bgr = glassAfter("C:36 D:08 C:F6 D:01 D:00 D:00");
  const sim::Picture rgb = glassAfter("C:36 D:00 C:F6 D:01 D:00 D:00");
  const sim::Picture cancel = glassAfter("C:36 D:08 C:F6 D:09 D:00 D:00");
  EXPECT_TRUE(eor == bgr);
  EXPECT_FALSE(eor == rgb);
  EXPECT_TRUE(cancel == rgb);
}

// A parameter past the count is ignored: MADCTL keeps its one, CASET its four.
TEST(ParameterCounts, SurplusParametersChangeNothing) {
  Ili9341Panel p;
  PanelFeed f{&p};
  f.send(kPowerUp);
  f.send("C:36 D:48 D:00 D:FF");
  EXPECT_EQ(p.madctl(), 0x48);
  EXPECT_EQ(p.counters().surplus_parameters, 2u);
  f.send("C:36 D:00 C:2A D:00 D:02 D:00 D:03 D:00 D:00 C:2B D:00 D:04 D:00 D:04 C:2C");
  f.pixels16({1, 2, 3});
  EXPECT_EQ(p.gram(2, 4), 3) << "columns 2..3: the third pixel wraps to column 2";
  EXPECT_EQ(p.gram(3, 4), 2);
  EXPECT_EQ(p.counters().surplus_parameters, 4u);
}

// One parameter short: the command takes effect only with its last one.
TEST(ParameterCounts, AnAddressSetOneByteShortChangesNothing) {
  Ili9341Panel p;
  PanelFeed f{&p};
  f.send(kPowerUp);
  f.send("C:36 D:00 " + windowScript(10, 10, 10, 10));
  f.pixels16({kRed});
  f.send("C:2A D:00 D:14 D:00 C:2C");  // three of CASET's four
  f.pixels16({kBlue});
  EXPECT_EQ(p.gram(10, 10), kBlue) << "the window is still column 10";
  EXPECT_EQ(p.gram(20, 10), Ili9341Panel::powerOnValue(20, 10));
}

}  // namespace
