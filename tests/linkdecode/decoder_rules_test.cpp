// The decoder's messages at their edges, from the ILI9341 data sheet: the
// window against the panel's 240 x 320 in either orientation (one step
// inside and outside), a write of exactly the window's pixels and one more,
// GAMSET's four curves (01h, 02h, 04h, 08h) and a value that is none, a read
// command with and without data after it, the colour runs shown (four, then
// a count), and counts grouped in thousands as a person reads them.
#include "sim/linkdecode/link_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/linkdecode/trace_builder.h"

namespace {

using sim::linkdecode::Decoded;
using sim::linkdecode::Item;

// (16-bit pixels need COLMOD 55h first: the controller powers on at 66h, 18 bits.)
using Bytes = linkdecodetest::Trace;

// (The decoded trace must outlive the pointer: keep it in a variable.)
const Item* lastCommand(const Decoded& d, std::uint8_t code) {
  const Item* found = nullptr;
  for (const Item& it : d.items)
    if (it.kind == Item::Kind::Command && it.code == code) found = &it;
  return found;
}

std::string problemsOf(const Item* it) {
  std::string s;
  if (it)
    for (const std::string& p : it->problems) s += p + "\n";
  return s;
}

TEST(DecoderRules, CountsAreGroupedInThousands) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"}, {7, "7"}, {999, "999"}, {1000, "1,000"}, {76800, "76,800"}, {100000, "100,000"},
      {1234567, "1,234,567"}, {1000000000, "1,000,000,000"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(sim::linkdecode::grouped(v), text) << v;
}

// The window's far edge at the last column and page there is, and one past.
TEST(DecoderRules, AWindowPastThePanelIsFlaggedOneStepOutsideOnly) {
  const struct {
    const char* name;
    std::uint8_t madctl;
    unsigned x1, y1;
    bool flagged;
  } cases[] = {
      {"portrait-last-column", 0x00, 239, 0, false},   {"portrait-one-column-past", 0x00, 240, 0, true},
      {"portrait-last-page", 0x00, 0, 319, false},     {"portrait-one-page-past", 0x00, 0, 320, true},
      {"landscape-last-column", 0x20, 319, 0, false},  {"landscape-one-column-past", 0x20, 320, 0, true},
      {"landscape-last-page", 0x20, 0, 239, false},    {"landscape-one-page-past", 0x20, 0, 240, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b;
    Decoded decoded;
    b.c(0x3A).d({0x55}).c(0x36).d({c.madctl}).window(c.x1, c.x1, c.y1, c.y1).c(0x2C).pixels(0xF800, 1).c(0x00);
    const std::string p = problemsOf(lastCommand(decoded = b.decode(), 0x2C));
    EXPECT_EQ(p.find("window reaches past the panel") != std::string::npos, c.flagged) << p;
  }
}

// RAMWR of the window's own pixel count fills it once; one pixel more
// wraps to its first corner.
TEST(DecoderRules, AWriteWrapsOnlyPastTheWindowsArea) {
  for (const unsigned extra : {0u, 1u}) {
    SCOPED_TRACE(extra);
    Bytes b;
    Decoded decoded;
    b.c(0x3A).d({0x55}).window(10, 12, 20, 21).c(0x2C).pixels(0x07E0, 6 + extra).c(0x00);
    const Item* w = lastCommand(decoded = b.decode(), 0x2C);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pixels, 6 + extra);
    const std::string p = problemsOf(w);
    if (extra == 0) {
      EXPECT_EQ(p, "");
    } else {
      EXPECT_NE(p.find("1 px beyond the window's 6"), std::string::npos) << p;
    }
  }
}

// GAMSET (26h): GC 01h, 02h, 04h, 08h select curves 1 to 4; anything else
// selects no single curve.
TEST(DecoderRules, GammaSetNamesItsCurve) {
  const std::pair<std::uint8_t, const char*> cases[] = {{0x01, "0x01: gamma curve 1"}, {0x02, "0x02: gamma curve 2"},
                                                        {0x04, "0x04: gamma curve 3"}, {0x08, "0x08: gamma curve 4"},
                                                        {0x03, "0x03: no single curve selected"},
                                                        {0x00, "0x00: no single curve selected"}};
  for (const auto& [gc, text] : cases) {
    Bytes b;
    Decoded decoded;
    b.c(0x26).d({gc}).c(0x00);
    const Item* it = lastCommand(decoded = b.decode(), 0x26);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->text, text);
  }
}

// A read command's answer comes on the read line, which the write-only
// link does not have: any data byte after it is the host's, and ignored.
TEST(DecoderRules, DataAfterAReadCommandIsFlaggedFromTheFirstByte) {
  for (const unsigned n : {0u, 1u, 2u}) {
    SCOPED_TRACE(n);
    Bytes b;
    Decoded decoded;
    b.c(0x04);  // RDDIDIF
    for (unsigned i = 0; i < n; ++i) b.d({0x00});
    b.c(0x00);
    const std::string p = problemsOf(lastCommand(decoded = b.decode(), 0x04));
    EXPECT_NE(p.find("read command on a write-only link"), std::string::npos);
    EXPECT_EQ(p.find("sent after a read command") != std::string::npos, n > 0) << p;
    if (n > 0) {
      EXPECT_NE(p.find(std::to_string(n) + " data byte(s) sent after a read command"), std::string::npos) << p;
    }
  }
}

// A memory write's line shows four colour runs, then how many there were.
TEST(DecoderRules, FourColourRunsAreShownThenTheirCount) {
  for (const unsigned runs : {1u, 4u, 5u}) {
    SCOPED_TRACE(runs);
    Bytes b;
    Decoded decoded;
    b.c(0x3A).d({0x55}).window(0, 9, 0, 0).c(0x2C);
    for (unsigned r = 0; r < runs; ++r) b.pixels(static_cast<std::uint16_t>(0x1000 + r), 2);
    b.c(0x00);
    const Item* w = lastCommand(decoded = b.decode(), 0x2C);
    ASSERT_NE(w, nullptr);
    const std::string t = w->text;
    if (runs == 1) {
      EXPECT_NE(t.find("all 0x1000"), std::string::npos) << t;
    } else {
      EXPECT_NE(t.find("0x1003 x2"), std::string::npos) << t;
      EXPECT_EQ(t.find("0x1004"), std::string::npos) << "the fifth run is counted, not shown: " << t;
      EXPECT_EQ(t.find("(5 runs)") != std::string::npos, runs == 5) << t;
    }
  }
}

}  // namespace
