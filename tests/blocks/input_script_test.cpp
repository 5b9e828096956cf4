// boardsim --input's timed events: each form, and each broken line refused
// with its number.
#include <gtest/gtest.h>

#include <string>

#include "sim/board/input_script.h"

namespace {

using sim::emu::InputEvent;
using sim::emu::parseInputScript;

// Runs sim::emu::parseInputScript on script text held in string literals. One test parses a script
// of four events and compares their kinds, times and operands; the parameterised suite gives the
// parser one bad text at a time and looks for a phrase in the error string it fills. A result that
// tests false means refusal. kMs turns the script's milliseconds into the cycles the events carry.
constexpr sim::Cycles kMs = sim::kCyclesPerMs;

TEST(InputScript, EveryForm) {
  std::string err;
  const auto e = parseInputScript("# a comment\n\n1500 press A 50\r\n3000 press B  # held\n3100.5 release B\n"
                                  "4000 uart \"t\\r\\n\\x41\\\\\\\"\"\n",
                                  &err);
  ASSERT_TRUE(e) << err;
  ASSERT_EQ(e->size(), 4u);
  EXPECT_EQ((*e)[0].kind, InputEvent::Kind::Press);
  EXPECT_EQ((*e)[0].at, 1500 * kMs);
  EXPECT_EQ((*e)[0].button, "A");
  EXPECT_EQ((*e)[0].hold, 50 * kMs);
  EXPECT_FALSE((*e)[1].hold.has_value());
  EXPECT_EQ((*e)[2].kind, InputEvent::Kind::Release);
  EXPECT_EQ((*e)[2].at, 3100 * kMs + kMs / 2);
  EXPECT_EQ((*e)[3].kind, InputEvent::Kind::Uart);
  EXPECT_EQ((*e)[3].bytes, "t\r\nA\\\"");
}

struct BadCase {
  const char* name;
  const char* text;
  const char* says;
};

class InputScriptBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(InputScriptBad, RefusedWithItsLine) {
  std::string err;
  EXPECT_FALSE(parseInputScript(GetParam().text, &err));
  EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, InputScriptBad,
    ::testing::Values(BadCase{"NoEvent", "10\n", "1: a time needs an event"},
                      BadCase{"BadTime", "ok\n1x press A\n", "1: 'ok' is not a time"},
                      BadCase{"TwoPoints", "1.2.3 press A\n", "is not a time"},
                      BadCase{"UnknownButton", "\n5 press Z\n", "2: the board has no button 'Z'"},
                      BadCase{"NoButton", "5 press\n", "needs a button"},
                      BadCase{"ZeroHold", "5 press A 0\n", "hold time"},
                      BadCase{"ReleaseHold", "5 release A 10\n", "release takes only the button"},
                      BadCase{"Trailing", "5 press A 10 x\n", "unexpected 'x'"},
                      BadCase{"UnknownEvent", "5 jump A\n", "unknown event 'jump'"},
                      BadCase{"Unquoted", "5 uart hello\n", "double quotes"},
                      BadCase{"BadEscape", "5 uart \"\\q\"\n", "unknown escape"},
                      BadCase{"ShortHex", "5 uart \"\\x4\"\n", "two hex digits"},
                      BadCase{"Empty", "5 uart \"\"\n", "at least one byte"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
