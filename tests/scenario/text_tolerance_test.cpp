// expect-text's tolerance on both sides of the count: a text whose check
// finds N differing pixels passes with a tolerance of N and fails with N - 1
// (gfxdemo's System5x7 line with one character changed).
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "scenario_support.h"
#include "sim/hostrun/hostrun.h"

namespace {

using sim::scenario::Status;

constexpr const char* kText = "{text: \"ILI9341 Testinh...\", font: System5x7, at: [0, 32], colour: 0xFFFF";

// The expect-text step after gfxdemo's third pause (its scene complete).
sim::scenario::StepResult checkText(const sim::LinkRecorder& rec, const std::string& tolerance) {
  const auto sc =
      scentest::scenarioOf(std::string("steps:\n  - wait: {pause: 3}\n  - expect-text: ") + kText + tolerance + "}\n");
  sim::scenario::Engine engine(sc, {});
  sim::scenario::ScenarioError e;
  EXPECT_TRUE(engine.prepare(&e)) << e.message;
  for (const sim::LinkEvent& ev : rec.events) engine.onEvent(ev);
  engine.finish(rec.events.back().time + 20 * sim::kCyclesPerMs, std::nullopt, "host run");
  return engine.results().at(1);
}

TEST(EngineBounds, TextToleranceIsTheLargestCountThatPasses) {
  sim::LinkRecorder rec;
  sim::hostrun::run(sim::hostrun::kGfxdemo, 1, &rec);
  const auto strict = checkText(rec, "");
  ASSERT_EQ(strict.status, Status::Fail) << strict.figure;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(strict.figure, m, std::regex(R"((\d+) of \d+ pixels differ)"))) << strict.figure;
  const int differ = std::stoi(m[1]);
  ASSERT_GT(differ, 1);
  EXPECT_EQ(checkText(rec, ", tolerance: " + std::to_string(differ)).status, Status::Pass);
  EXPECT_EQ(checkText(rec, ", tolerance: " + std::to_string(differ - 1)).status, Status::Fail);
}

}  // namespace
