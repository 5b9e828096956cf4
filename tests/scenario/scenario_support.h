// Small fixtures for the scenario tests: hand-made link streams and a way to
// run the engine over them.
#ifndef TESTS_SCENARIO_SCENARIO_SUPPORT_H
#define TESTS_SCENARIO_SCENARIO_SUPPORT_H

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/panel/ili9341_panel.h"

#include "sim/link/link.h"
#include "sim/scenario/engine.h"
#include "sim/scenario/scenario.h"

namespace scentest {

using sim::Cycles;
using sim::LinkEvent;

// A link as the panel sees it: bytes back to back at the wire's rate unless
// slowed, idle stretches in milliseconds.
struct Stream {
  std::vector<LinkEvent> events;
  Cycles t = 0;
  Cycles per_byte = sim::kCyclesPerByte;

  void line(sim::Line l, bool level) { events.push_back(LinkEvent::makeLine(t, l, level)); }
  void byte(bool dc, std::uint8_t b) {
    t += per_byte;
    events.push_back(LinkEvent::makeByte(t, b, dc, false, 0));
  }
  void cmd(std::uint8_t b) { byte(false, b); }
  void data(std::initializer_list<std::uint8_t> bs) {
    for (std::uint8_t b : bs) byte(true, b);
  }
  void idleMs(double ms) { t += static_cast<Cycles>(ms * static_cast<double>(sim::kCyclesPerMs)); }
  // Panel out of reset, awake, showing its memory in 16-bit colour, landscape.
  void startUp() {
    line(sim::Line::LED, true);
    line(sim::Line::RES, true);
    idleMs(6);
    cmd(0x11);
    cmd(0x29);
    cmd(0x3A);
    data({0x55});
    cmd(0x36);
    data({0xE8});
  }
  void window(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    cmd(0x2A);
    data({static_cast<std::uint8_t>(x0 >> 8), static_cast<std::uint8_t>(x0), static_cast<std::uint8_t>(x1 >> 8),
          static_cast<std::uint8_t>(x1)});
    cmd(0x2B);
    data({static_cast<std::uint8_t>(y0 >> 8), static_cast<std::uint8_t>(y0), static_cast<std::uint8_t>(y1 >> 8),
          static_cast<std::uint8_t>(y1)});
    cmd(0x2C);
  }
  void fill(unsigned x0, unsigned y0, unsigned x1, unsigned y1, std::uint16_t colour) {
    window(x0, y0, x1, y1);
    for (unsigned i = 0; i < (x1 - x0 + 1) * (y1 - y0 + 1); ++i)
      data({static_cast<std::uint8_t>(colour >> 8), static_cast<std::uint8_t>(colour)});
  }
};

// What the glass shows after Stream::startUp and nothing drawn: the
// controller's memory at power-on (the panel model's fixed pattern).
inline sim::Picture startUpGlass() {
  Stream s;
  s.startUp();
  sim::Ili9341Panel panel;
  for (const LinkEvent& e : s.events) panel.onEvent(e);
  return panel.glass(0xE8);
}

inline sim::scenario::Scenario scenarioOf(const std::string& yaml, const std::string& file = "t.yaml") {
  sim::scenario::ScenarioError e;
  auto s = sim::scenario::parseScenario(yaml, file, &e);
  if (!s) ADD_FAILURE() << e.message;
  return s ? *s : sim::scenario::Scenario{};
}

struct EngineRun {
  std::vector<sim::scenario::StepResult> results;
  std::vector<std::size_t> order;  // steps in the order they were decided
};

// Feeds `events` to an engine for `scenario`, then ends the run at end_time.
inline EngineRun runEngine(const sim::scenario::Scenario& scenario, const std::vector<LinkEvent>& events,
                           Cycles end_time, std::optional<sim::scenario::RunFault> fault = std::nullopt,
                           sim::scenario::EngineOptions options = {}) {
  EngineRun run;
  sim::scenario::Engine engine(scenario, options);
  sim::scenario::ScenarioError e;
  if (!engine.prepare(&e)) ADD_FAILURE() << e.message;
  engine.on_decided = [&](std::size_t i) { run.order.push_back(i); };
  for (const LinkEvent& ev : events) engine.onEvent(ev);
  engine.finish(end_time, fault, "the end of the test stream");
  run.results = engine.results();
  return run;
}

inline std::filesystem::path tempDir(const std::string& tag) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const auto dir = std::filesystem::temp_directory_path() / ("scenario_" + tag + "_" + std::to_string(::getpid()) + "_" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace scentest

#endif  // TESTS_SCENARIO_SCENARIO_SUPPORT_H
