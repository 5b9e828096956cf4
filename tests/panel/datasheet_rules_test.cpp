// The panel model against the rules of the ILI9341 data sheet (V1.11) that
// the demos' streams never exercise but a person's own firmware may: the
// frame memory at power-on, the reset pulse, sleep in's hold-off, RAMWRC's
// limits, inversion, F6h's write mode, and the link's bit time against the
// serial write cycle. Each case is worked from the data sheet's text, with
// the page beside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "sim/panel/ili9341_panel.h"
#include "tests/panel/panel_feed.h"

namespace {

using sim::Cycles;
using sim::Ili9341Panel;

constexpr std::uint16_t kRed = 0xF800;

std::string notesOf(const Ili9341Panel& p) {
  std::string s;
  for (const auto& n : p.notes()) s += n + "\n";
  return s;
}

// ---- Frame memory at power-on (p.114, 228: random, kept by both resets) ------

TEST(PowerOnMemory, IsAFixedPatternThatIsNotUniform) {
  Ili9341Panel a, b;
  EXPECT_EQ(a.gramData(), b.gramData()) << "every run starts from the same memory";
  std::set<std::uint16_t> values(a.gramData().begin(), a.gramData().end());
  EXPECT_GT(values.size(), 30'000u) << "noise, not a fill";
  for (int row : {0, 1, 160, 319})
    for (int col : {0, 1, 120, 239}) EXPECT_EQ(a.gram(col, row), Ili9341Panel::powerOnValue(col, row));
}

TEST(PowerOnMemory, NeitherResetClearsIt) {
  Ili9341Panel p;
  PanelFeed f{&p};
  f.send(kPowerUp);
  f.send("C:36 D:00 " + windowScript(5, 5, 7, 7));
  f.pixels16({kRed});
  f.send("C:01 WAIT:5 RES:0 WAIT:1 RES:1 WAIT:5");
  EXPECT_EQ(p.counters().software_resets, 1u);
  EXPECT_EQ(p.counters().hardware_resets, 2u);
  EXPECT_EQ(p.gram(5, 7), kRed);
  EXPECT_EQ(p.gram(6, 7), Ili9341Panel::powerOnValue(6, 7));
  EXPECT_EQ(p.gram(239, 319), Ili9341Panel::powerOnValue(239, 319));
}

TEST(PowerOnMemory, TheGlassShowsItOnceTheDisplayIsOn) {
  Ili9341Panel p;
  PanelFeed f{&p};
  f.send(kPowerUp);
  f.send("C:36 D:48");
  const sim::Picture g = p.glass(0x48);
  // Portrait 0x48: glass (x, y) is memory (239 - x, y); BGR set, colours as stored.
  for (int y : {0, 100, 319})
    for (int x : {0, 17, 239})
      EXPECT_EQ(g.at(x, y), sim::rgb565ToRgb(Ili9341Panel::powerOnValue(239 - x, y))) << x << "," << y;
}

// ---- The reset pulse (p.230: 10 us resets, under 5 us is rejected) -------------

struct PulseCase {
  const char* name;
  Cycles low;        // RES low time, 48 MHz cycles (5 us = 240, 10 us = 480)
  bool resets;
  const char* note;  // "" for none
};

const PulseCase kPulses[] = {
    {"Under5usIsRejected", 239, false, "shorter than 5 us, the controller rejects it"},
    {"Exactly5usResetsWithANote", 240, true, "the controller needs 10 us to reset"},
    {"Under10usResetsWithANote", 479, true, "the controller needs 10 us to reset"},
    {"Exactly10usIsClean", 480, true, ""},
    {"AMillisecondIsClean", 48'000, true, ""},
};

class ResetPulseTest : public ::testing::TestWithParam<PulseCase> {};

TEST_P(ResetPulseTest, ResetsOnlyForALongEnoughPulse) {
  const PulseCase& c = GetParam();
  Ili9341Panel p;
  PanelFeed f{&p};
  f.send(kPowerUp);
  f.send("C:36 D:E8");
  f.line(sim::Line::RES, false);
  f.waitCycles(c.low);
  f.line(sim::Line::RES, true);
  EXPECT_FALSE(p.inReset());
  EXPECT_EQ(p.counters().hardware_resets, c.resets ? 2u : 1u);
  EXPECT_EQ(p.madctl(), c.resets ? 0x00 : 0xE8);
  EXPECT_EQ(p.sleeping(), c.resets);
  if (*c.note) {
    ASSERT_EQ(p.noteCount(), 1u) << notesOf(p);
    EXPECT_NE(p.notes()[0].find(c.note), std::string::npos) << notesOf(p);
  } else {
    EXPECT_EQ(p.noteCount(), 0u) << notesOf(p);
  }
}

INSTANTIATE_TEST_SUITE_P(Pulses, ResetPulseTest, ::testing::ValuesIn(kPulses),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ResetPulse, ThePowerOnLowTimeIsNotAPulse) {
  // RES low from power-on and raised at once: the controller's own power-on
  // reset has run, nothing to note.
  Ili9341Panel p;
  PanelFeed f{&p};
  f.line(sim::Line::RES, true);
  EXPECT_FALSE(p.inReset());
  EXPECT_EQ(p.counters().hardware_resets, 1u);
  EXPECT_EQ(p.noteCount(), 0u) << notesOf(p);
}

// ---- Sleep in, RAMWRC (p.100, 135, 136) ------------------------------------------

struct RuleCase {
  const char* name;
  const char* script;  // after kPowerUp and MADCTL 00h
  const char* note;    // "" for none
};

const RuleCase kRules[] = {
    {"CommandWithin5msOfSleepIn", "WAIT:150 C:10 WAIT:4 C:00", "command 0x00 4.001 ms after sleep in; needs 5 ms"},
    {"CommandAfter5msOfSleepIn", "WAIT:150 C:10 WAIT:5 C:00", ""},
    {"RamwrcInSleepIn", "WAIT:150 C:10 WAIT:5 C:3C D:F8 D:00", "RAMWRC (3C) in sleep in: not available"},
    {"RamwrcAfterCaset", "C:2A D:00 D:00 D:00 D:01 C:2B D:00 D:00 D:00 D:00 C:2C D:F8 D:00 C:2A D:00 D:05 D:00 D:06 "
                         "C:3C D:F8 D:00",
     "RAMWRC (3C) after CASET, PASET or MADCTL without a RAMWR: the controller writes to undefined addresses"},
    {"RamwrcAfterMadctl", "C:2A D:00 D:00 D:00 D:01 C:2B D:00 D:00 D:00 D:00 C:2C D:F8 D:00 C:36 D:40 C:3C D:F8 D:00",
     "writes to undefined addresses"},
    {"RamwrcAfterANewRamwr",
     "C:2A D:00 D:00 D:00 D:01 C:2B D:00 D:00 D:00 D:00 C:2A D:00 D:00 D:00 D:03 C:2C D:F8 D:00 C:00 C:3C D:F8 D:00",
     ""},
};

class RuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleTest, NotesExactlyTheBrokenRule) {
  Ili9341Panel p;
  PanelFeed f{&p};
  f.send(kPowerUp);
  f.send("WAIT:5 C:36 D:00");
  f.send(GetParam().script);
  if (*GetParam().note) {
    ASSERT_EQ(p.noteCount(), 1u) << notesOf(p);
    EXPECT_NE(p.notes()[0].find(GetParam().note), std::string::npos) << notesOf(p);
  } else {
    EXPECT_EQ(p.noteCount(), 0u) << notesOf(p);
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, RuleTest, ::testing::ValuesIn(kRules),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Ramwrc, InSleepInWritesNothing) {
  Ili9341Panel p;
  PanelFeed f{&p};
  f.send(kPowerUp);
  f.send("WAIT:5 C:36 D:00 " + windowScript(0, 3, 0, 0));
  f.pixels16({kRed});
  f.send("C:00 WAIT:150 C:10 WAIT:5 C:3C");
  EXPECT_FALSE(p.inMemoryWrite());
  f.pixels16({kRed});
  EXPECT_EQ(p.gram(1, 0), Ili9341Panel::powerOnValue(1, 0));
  EXPECT_EQ(p.counters().pixels_written, 1u);
  EXPECT_EQ(p.counters().pixel_bytes_ignored, 2u);
  // RAMWR stays available in sleep in.
  f.send("C:2C");
  f.pixels16({kRed, kRed});
  EXPECT_EQ(p.gram(1, 0), kRed);
}

// ---- Inversion (p.106) -------------------------------------------------------------

TEST(Inversion, InvertsEveryBitToTheGlassAndNotTheMemory) {
  Ili9341Panel p;
  PanelFeed f{&p};
  f.send(kPowerUp);
  f.send("C:36 D:48 " + windowScript(0, 0, 0, 0));  // memory (239, 0), glass (0, 0) in portrait
  f.pixels16({0x1234});
  EXPECT_EQ(p.glass(0x48).at(0, 0), sim::rgb565ToRgb(0x1234));
  const std::uint64_t before = p.generation();
  f.send("C:21");
  EXPECT_TRUE(p.inverted());
  EXPECT_GT(p.generation(), before);
  EXPECT_EQ(p.glass(0x48).at(0, 0), sim::rgb565ToRgb(0xEDCB));
  EXPECT_EQ(p.gram(239, 0), 0x1234);
  f.send("C:20");
  EXPECT_FALSE(p.inverted());
  EXPECT_EQ(p.glass(0x48).at(0, 0), sim::rgb565ToRgb(0x1234));
}

// ---- F6h interface control: WEMODE and the EOR bits (p.192) --------------------------

TEST(InterfaceControl, WeModeZeroIgnoresPixelsPastTheWindow) {
  Ili9341Panel p;
  PanelFeed f{&p};
  f.send(kPowerUp);
  f.send("C:36 D:00 C:F6 D:00 D:00 D:00 " + windowScript(10, 11, 20, 20));
  f.pixels16({1, 2, 3, 4});  // 3 and 4 would wrap onto 1 and 2
  EXPECT_EQ(p.gram(10, 20), 1);
  EXPECT_EQ(p.gram(11, 20), 2);
  EXPECT_EQ(p.counters().pixels_written, 2u);
  EXPECT_EQ(p.counters().pixels_dropped, 2u);
  f.send("C:2C");  // a new RAMWR starts over
  f.pixels16({5});
  EXPECT_EQ(p.gram(10, 20), 5);
}

TEST(InterfaceControl, WeModeOneWrapsAsAfterReset) {
  Ili9341Panel p;
  PanelFeed f{&p};
  f.send(kPowerUp);
  EXPECT_EQ(p.interfaceControl(), 0x01);
  f.send("C:36 D:00 " + windowScript(10, 11, 20, 20));
  f.pixels16({1, 2, 3});
  EXPECT_EQ(p.gram(10, 20), 3);
}

TEST(InterfaceControl, MxEorMirrorsTheWriteNotTheRegister) {
  Ili9341Panel p;
  PanelFeed f{&p};
  f.send(kPowerUp);
  f.send("C:36 D:00 C:F6 D:41 D:00 D:00 " + windowScript(0, 0, 0, 0));
  f.pixels16({kRed});
  EXPECT_EQ(p.madctl(), 0x00);
  EXPECT_EQ(p.gram(239, 0), kRed) << "MADCTL MX XOR MX_EOR: the column is mirrored";
  EXPECT_EQ(p.gram(0, 0), Ili9341Panel::powerOnValue(0, 0));
}

// ---- The link's bit time against the serial write cycle (p.243: 100 ns) -------------

struct SpacingCase {
  const char* name;
  Cycles cycles_per_byte;
  const char* note;  // "" for none
};

const SpacingCase kSpacings[] = {
    {"TwelveMbitPerSecond", 32, "bytes 666 ns apart (83 ns a bit): faster than the data sheet's serial write cycle of "
                                "100 ns a bit"},
    {"JustUnder100nsABit", 38, "bytes 791 ns apart (98 ns a bit)"},
    {"AtTheWriteCycle", 39, ""},
};

class SpacingTest : public ::testing::TestWithParam<SpacingCase> {};

TEST_P(SpacingTest, BytesFasterThanTheWriteCycleAreNotedOnce) {
  Ili9341Panel p;
  PanelFeed f{&p};
  f.send("LED:1 RES:1 WAIT:120 C:11 WAIT:5 C:29");
  f.setCyclesPerByte(GetParam().cycles_per_byte);
  f.send("C:3A D:05 C:36 D:00 " + windowScript(0, 9, 0, 0));
  f.pixels16(kRed, 10);
  if (*GetParam().note) {
    ASSERT_EQ(p.noteCount(), 1u) << notesOf(p);
    EXPECT_NE(p.notes()[0].find(GetParam().note), std::string::npos) << notesOf(p);
  } else {
    EXPECT_EQ(p.noteCount(), 0u) << notesOf(p);
  }
  EXPECT_EQ(p.counters().pixels_written, 10u);
}

INSTANTIATE_TEST_SUITE_P(Spacings, SpacingTest, ::testing::ValuesIn(kSpacings),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
