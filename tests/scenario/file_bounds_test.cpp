// Each bound of the scenario format on both sides, one step inside and one
// outside, with the number written the ways the format allows (decimal, 0x
// hex in either case); and the diff picture's region to its last pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "sim/picture/picture.h"
#include "sim/scenario/picture_compare.h"
#include "sim/scenario/scenario.h"

namespace {

struct Bound {
  const char* name;
  const char* step;  // one step of a scenario
  bool taken;
  const char* says;  // part of the refusal
};

class ScenarioBoundTest : public ::testing::TestWithParam<Bound> {};

TEST_P(ScenarioBoundTest, TakenInsideRefusedOutside) {
  const Bound& b = GetParam();
  sim::scenario::ScenarioError e;
  const auto sc = sim::scenario::parseScenario(std::string("steps:\n  - ") + b.step + "\n", "t.yaml", &e);
  EXPECT_EQ(sc.has_value(), b.taken) << e.message;
  if (!b.taken) {
    EXPECT_NE(e.message.find(b.says), std::string::npos) << e.message;
  }
}

const Bound kBounds[] = {
    // A colour is 16 bits: 0xFFFF is the last one.
    {"ColourLastHex", "expect-text: {text: a, font: Font16x16, at: [0, 0], colour: 0xFFFF}", true, ""},
    {"ColourLastHexLower", "expect-text: {text: a, font: Font16x16, at: [0, 0], colour: 0xffff}", true, ""},
    {"ColourLastDecimal", "expect-text: {text: a, font: Font16x16, at: [0, 0], colour: 65535}", true, ""},
    {"ColourOneOverHex", "expect-text: {text: a, font: Font16x16, at: [0, 0], colour: 0x10000}", false, "at most 65535"},
    {"ColourOneOverDecimal", "expect-text: {text: a, font: Font16x16, at: [0, 0], colour: 65536}", false, "at most 65535"},
    {"ColourHexF", "expect-text: {text: a, font: Font16x16, at: [0, 0], colour: 0xF0F0}", true, ""},
    // A command code is a byte.
    {"CommandLast", "wait: {command: 255}", true, ""},
    {"CommandLastHex", "wait: {command: 0xFF}", true, ""},
    {"CommandOneOver", "wait: {command: 256}", false, "at most 255"},
    {"CommandOneOverHex", "wait: {command: 0x100}", false, "at most 255"},
    // Times are numbers of 0 or more.
    {"WaitZeroMs", "wait: {ms: 0}", true, ""},
    {"WaitNegativeMs", "wait: {ms: -0.5}", false, "0 or more"},
    {"PauseWindowEqual", "expect-timing: {pause-ms: [1000, 1000]}", true, ""},
    {"PauseWindowBackwards", "expect-timing: {pause-ms: [1000.001, 1000]}", false, "min <= max"},
    {"PauseWindowNegative", "expect-timing: {pause-ms: [-1, 1000]}", false, "0 or more"},
    {"ConsoleWindowEqual", "expect-console: {text: a, at-ms: [5, 5]}", true, ""},
    // Pins P0.0 to P4.7.
    {"PinLast", "expect-pin: {pin: P4.7, level: 0}", true, ""},
    {"PinFirst", "expect-pin: {pin: p0.0, level: 1}", true, ""},
    {"PinEight", "expect-pin: {pin: P1.8, level: 1}", false, "pin 0 to 7"},
    // Link bytes: two hex digits each.
    {"LinkTwoDigits", "expect-link: {bytes: \"C:2A D:05 fF\"}", true, ""},
    {"LinkOneDigit", "expect-link: {bytes: \"C:2A D:5\"}", false, "is not a byte"},
    {"LinkThreeDigits", "expect-link: {bytes: \"C:2A D:005\"}", false, "is not a byte"},
    // A press is held for more than 0 ms.
    {"PressHeldAMoment", "press: {button: A, ms: 0.001}", true, ""},
};
INSTANTIATE_TEST_SUITE_P(Bounds, ScenarioBoundTest, ::testing::ValuesIn(kBounds),
                         [](const auto& p) { return std::string(p.param.name); });

// idle-limit-ms: a whole number of ms from 0 (never) to 1e9; left out, unset.
struct HeadBound {
  const char* name;
  const char* head;  // the line before steps:
  bool taken;
  std::optional<std::uint64_t> value;
  const char* says;
};

class ScenarioHeadBoundTest : public ::testing::TestWithParam<HeadBound> {};

TEST_P(ScenarioHeadBoundTest, TakenInsideRefusedOutside) {
  const HeadBound& b = GetParam();
  sim::scenario::ScenarioError e;
  const auto sc = sim::scenario::parseScenario(std::string(b.head) + "\nsteps:\n  - expect-no-fault\n", "t.yaml", &e);
  ASSERT_EQ(sc.has_value(), b.taken) << e.message;
  if (b.taken) {
    EXPECT_EQ(sc->idle_limit_ms, b.value);
  } else {
    EXPECT_NE(e.message.find(b.says), std::string::npos) << e.message;
  }
}

const HeadBound kHeadBounds[] = {
    {"IdleLimitLeftOut", "name: t", true, std::nullopt, ""},
    {"IdleLimitNever", "idle-limit-ms: 0", true, 0, ""},
    {"IdleLimitLast", "idle-limit-ms: 1000000000", true, 1'000'000'000, ""},
    {"IdleLimitOneOver", "idle-limit-ms: 1000000001", false, std::nullopt, "at most 1000000000"},
    {"IdleLimitNegative", "idle-limit-ms: -1", false, std::nullopt, "idle-limit-ms needs a whole number"},
    {"IdleLimitFraction", "idle-limit-ms: 2.5", false, std::nullopt, "idle-limit-ms needs a whole number"},
};
INSTANTIATE_TEST_SUITE_P(Head, ScenarioHeadBoundTest, ::testing::ValuesIn(kHeadBounds),
                         [](const auto& p) { return std::string(p.param.name); });

// The diff picture marks differences inside the compared region only, up to
// its last column and row; a difference one pixel outside is not red.
TEST(DiffPicture, MarksTheRegionToItsLastPixelAndNothingPast) {
  const sim::Rgb white{255, 255, 255}, black{0, 0, 0}, red{255, 0, 0};
  const sim::Picture expected = sim::Picture::filled(20, 10, white);
  const sim::Picture actual = sim::Picture::filled(20, 10, black);  // differs everywhere
  const sim::scenario::PixelRect r{4, 2, 8, 5};                      // x 4..11, y 2..6
  const sim::Picture d = sim::scenario::diffPicture(expected, actual, r);
  EXPECT_EQ(d.at(4, 2), red);
  EXPECT_EQ(d.at(11, 6), red) << "the region's last pixel";
  EXPECT_NE(d.at(12, 4), red) << "one column past the region";
  EXPECT_NE(d.at(3, 4), red) << "one column before it";
  EXPECT_NE(d.at(8, 7), red) << "one row below it";
  EXPECT_NE(d.at(8, 1), red) << "one row above it";
  const sim::scenario::Comparison c = sim::scenario::compareImages(expected, actual, r);
  EXPECT_EQ(c.compared, 40u);
  EXPECT_EQ(c.differing, 40u);
  EXPECT_EQ(c.first_x, 4);
  EXPECT_EQ(c.first_y, 2);
}

}  // namespace
