// Reading scenario files: every key lands where it belongs, link byte
// notation, Cyrillic text in the text driver's code page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "scenario_support.h"
#include "sim/common/fault_kind.h"
#include "sim/scenario/scenario.h"

namespace {

using sim::scenario::LinkByte;
using sim::scenario::StepKind;

TEST(ScenarioFileTest, ReadsEveryStepKindAndItsKeys) {
  const auto sc = scentest::scenarioOf(R"(
name: demo
image: images/x.elf
view-madctl: 0x28
time-limit-ms: 1234.5
steps:
  - wait: {command: 0x2C, count: 3}
  - expect-screen: {png: refs/a.png, region: [1, 2, 30, 40], tolerance: 5}
  - expect-text: {text: "Тест ok", font: Font16x16, at: [5, 6], scale: 0, colour: 0xF81F, background: 0x001F}
  - expect-link: {since: start, bytes: "C:2A D:00 01 c:2b", exact: yes}
  - expect-bytes: {since: {pause: 2}, count: 153611}
  - expect-no-fault
  - expect-fault: {kind: framing}
  - expect-timing: {fill-ratio-max: 1.01, active-ratio-max: 1.1, pause-ms: [999.5, 1001]}
  - screenshot: {name: after-fill}
)",
                                       "dir/demo.yaml");
  EXPECT_EQ(sc.name, "demo");
  EXPECT_EQ(sc.image, "dir/images/x.elf");
  EXPECT_EQ(sc.view_madctl, 0x28);
  EXPECT_DOUBLE_EQ(sc.time_limit_ms, 1234.5);
  ASSERT_EQ(sc.steps.size(), 9u);
  EXPECT_EQ(sc.steps[0].line, 7);
  EXPECT_EQ(sc.steps[0].command, 0x2C);
  EXPECT_EQ(sc.steps[0].count, 3u);
  EXPECT_EQ(sc.steps[0].label, "wait {command: 0x2C, count: 3}");
  EXPECT_EQ(sc.steps[1].png_path, "dir/refs/a.png");
  EXPECT_EQ(sc.steps[1].region.w, 30);
  EXPECT_EQ(sc.steps[1].tolerance, 5u);
  EXPECT_EQ(sc.steps[2].text, "\xD2\xE5\xF1\xF2 ok");  // Windows-1251
  EXPECT_EQ(sc.steps[2].scale, 0);
  EXPECT_EQ(sc.steps[2].background, 0x001F);
  EXPECT_EQ(sc.steps[3].since.from, sim::scenario::Since::From::Start);
  EXPECT_TRUE(sc.steps[3].exact);
  EXPECT_EQ(sc.steps[3].bytes, (std::vector<LinkByte>{{false, 0x2A}, {true, 0x00}, {true, 0x01}, {false, 0x2B}}));
  EXPECT_EQ(sc.steps[4].since.pause, 2u);
  EXPECT_EQ(sc.steps[4].byte_count, 153611u);
  EXPECT_EQ(sc.steps[5].kind, StepKind::ExpectNoFault);
  EXPECT_EQ(sc.steps[6].fault_kind, "framing");
  EXPECT_DOUBLE_EQ(*sc.steps[7].pause_min_ms, 999.5);
  EXPECT_EQ(sc.steps[8].shot_name, "after-fill");
}

// time-limit-ms is read up to 1e9 inclusive, fractions of a millisecond
// too; above it and 0 are refused, and the message says the range
// the reader takes.
TEST(ScenarioFileTest, TimeLimitUpToOneBillionMilliseconds) {
  EXPECT_DOUBLE_EQ(scentest::scenarioOf("time-limit-ms: 1e9\nsteps:\n  - expect-no-fault\n").time_limit_ms, 1e9);
  EXPECT_DOUBLE_EQ(scentest::scenarioOf("time-limit-ms: 1\nsteps:\n  - expect-no-fault\n").time_limit_ms, 1.0);
  EXPECT_DOUBLE_EQ(scentest::scenarioOf("time-limit-ms: 0.5\nsteps:\n  - expect-no-fault\n").time_limit_ms, 0.5);
  for (const char* v : {"0", "1000000001"}) {
    sim::scenario::ScenarioError e;
    EXPECT_FALSE(sim::scenario::parseScenario(std::string("time-limit-ms: ") + v + "\nsteps:\n  - expect-no-fault\n",
                                              "t.yaml", &e))
        << v;
    EXPECT_NE(e.message.find("time-limit-ms needs a number of milliseconds above 0, at most 1e9"), std::string::npos) << e.message;
  }
}

TEST(ScenarioFileTest, LinkByteNotation) {
  std::string err;
  const auto b = sim::scenario::parseLinkBytes("C:2A D:00 00 01 3F\n C:2C, D:ff", &err);
  ASSERT_TRUE(b) << err;
  EXPECT_EQ(b->size(), 7u);
  EXPECT_EQ(sim::scenario::formatLinkByte((*b)[4]), "D:3F");
  EXPECT_EQ(sim::scenario::formatLinkByte((*b)[6]), "D:FF");
  EXPECT_FALSE(sim::scenario::parseLinkBytes("2A", &err));
  EXPECT_EQ(err, "the first byte needs C: or D: (got '2A')");
  EXPECT_FALSE(sim::scenario::parseLinkBytes("C:2A X:00", &err));
  EXPECT_FALSE(sim::scenario::parseLinkBytes("C:2A 100", &err));
  EXPECT_FALSE(sim::scenario::parseLinkBytes("  ", &err));
  EXPECT_EQ(err, "no bytes given");
}

// expect-fault names the kinds the emulator reports: every kind its sources
// raise (fail("kind", ...) in the CPU, setFault("kind", ...) in the board
// model) must be one a scenario can name.
TEST(ScenarioFileTest, EveryFaultKindTheEmulatorRaisesCanBeExpected) {
  // The emulator's faults are one closed set; a scenario can name each, by
  // the name report.json gives it, and the name leads back to the kind.
  const auto& known = sim::scenario::knownFaultKinds();
  EXPECT_EQ(known.size(), std::size(sim::emu::kAllFaultKinds));
  for (sim::emu::FaultKind k : sim::emu::kAllFaultKinds) {
    const std::string name = sim::emu::faultKindName(k);
    EXPECT_NE(std::find(known.begin(), known.end(), name), known.end()) << name << " cannot be named in expect-fault";
    EXPECT_EQ(sim::emu::faultKindFromName(name), k) << name;
  }
  EXPECT_FALSE(sim::emu::faultKindFromName("framming"));
}

}  // namespace
