// The steps that act on the board (press, release, send-uart), read its pins
// (expect-pin) and look at the console (expect-console): the loader's keys
// and refusals, and the engine acting at each step's moment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario_support.h"
#include "sim/scenario/engine.h"

namespace {

using scentest::Stream;
using sim::Cycles;
using sim::kCyclesPerMs;
using sim::scenario::RunControl;
using sim::scenario::Status;

// A board with two buttons that carries nothing out: it logs each action in the order the engine
// calls it, with the moment the engine gives. The tests then compare the whole list, so an extra,
// lost or reordered call shows as well as a wrong time.
struct Recorder final : RunControl {
  struct Act {
    std::string what;
    Cycles at;
    // EXPECT_EQ on the vectors of acts needs this equality; text and cycle must both match
    // exactly.
    bool operator==(const Act&) const = default;
  };
  std::vector<Act> acts;
  // What P1.0 reads; a test sets it low between two runs to turn the same expect-pin step from
  // pass to fail.
  bool level = true;
  bool hasButton(const std::string& name) const override { return name == "A" || name == "B"; }
  std::string buttonNames() const override { return "A, B"; }
  void button(const std::string& name, bool down, Cycles at) override {
    acts.push_back({name + (down ? " down" : " up"), at});
  }
  void sendUart(const std::string& bytes, Cycles at) override { acts.push_back({"uart " + bytes, at}); }
  // Only P1.0 after time 0 can read high. An engine asking for another pin, or passing no real
  // moment, gets low and fails a step that expects level 1.
  bool pinLevel(unsigned port, unsigned pin, Cycles at) const override {
    return port == 1 && pin == 0 && at > 0 ? level : false;
  }
};

TEST(BoardStepsFile, ReadsEachStepAndItsKeys) {
  const auto sc = scentest::scenarioOf(R"(
steps:
  - press: {button: A, ms: 50}
  - press: {button: B}
  - release: {button: B}
  - send-uart: {text: "go\r"}
  - expect-console: {text: "time 00:01", at-ms: [1000, 1100]}
  - expect-console: {text: "x", since: start}
  - expect-pin: {pin: P1.0, level: 1}
)");
  ASSERT_EQ(sc.steps.size(), 7u);
  EXPECT_EQ(sc.steps[0].label, "press {button: A, ms: 50}");
  EXPECT_EQ(*sc.steps[0].hold_ms, 50.0);
  // Without ms the hold stays empty instead of taking a default: such a press lasts until a
  // release step.
  EXPECT_FALSE(sc.steps[1].hold_ms.has_value());
  EXPECT_EQ(sc.steps[2].label, "release {button: B}");
  // In the raw string \r is a backslash and a letter; YAML's double quotes turn it into the one
  // carriage return compared here.
  EXPECT_EQ(sc.steps[3].uart_text, "go\r");
  EXPECT_EQ(*sc.steps[4].at_min_ms, 1000.0);
  EXPECT_EQ(*sc.steps[4].at_max_ms, 1100.0);
  EXPECT_EQ(sc.steps[5].since.from, sim::scenario::Since::From::Start);
  EXPECT_EQ(sc.steps[6].pin_port, 1u);
  EXPECT_EQ(sc.steps[6].pin_number, 0u);
  EXPECT_TRUE(sc.steps[6].level);
  EXPECT_EQ(sc.steps[6].label, "expect-pin P1.0 high");
}

// One step the loader must refuse, with a part of the message that tells the user which key or
// limit was broken.
struct Bad {
  const char* name;
  const char* step;
  const char* says;
};

class BoardStepsBad : public ::testing::TestWithParam<Bad> {};

TEST_P(BoardStepsBad, RefusedNamingTheKey) {
  sim::scenario::ScenarioError e;
  // The step goes in as the single entry of a steps list, so each one is written as a one-line
  // flow mapping.
  const std::string yaml = std::string("steps:\n  - ") + GetParam().step + "\n";
  EXPECT_FALSE(sim::scenario::parseScenario(yaml, "t.yaml", &e));
  EXPECT_NE(e.message.find(GetParam().says), std::string::npos) << e.message;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, BoardStepsBad,
    ::testing::Values(Bad{"PressNoButton", "press: {ms: 5}", "button"},
                      Bad{"PressZeroMs", "press: {button: A, ms: 0}", "above 0"},
                      Bad{"ReleaseMs", "release: {button: A, ms: 5}", "unknown key 'ms'"},
                      Bad{"EmptyUart", "send-uart: {text: \"\"}", "must not be empty"},
                      Bad{"ConsoleRange", "expect-console: {text: a, at-ms: [5, 1]}", "min <= max"},
                      Bad{"PinName", "expect-pin: {pin: P5.0, level: 1}", "port 0 to 4"},
                      Bad{"PinLevel", "expect-pin: {pin: P1.0, level: 2}", "level"}),
    [](const auto& p) { return std::string(p.param.name); });

// The 20 ms of idle put the final command after the 10 ms wait is due. The steps behind the wait
// take no time of their own, so all of them act at the moment it was met.
TEST(BoardStepsEngine, ActsAtTheMomentOfTheWaitBeforeThem) {
  Stream s;
  s.startUp();
  s.idleMs(20);
  s.cmd(0x00);
  const Cycles end = s.t;
  const auto sc = scentest::scenarioOf(R"(
steps:
  - wait: {ms: 10}
  - press: {button: A, ms: 50}
  - send-uart: {text: "hi"}
  - expect-pin: {pin: P1.0, level: 1}
  - release: {button: B}
)");
  Recorder control;
  sim::scenario::EngineOptions o;
  o.control = &control;
  const auto run = scentest::runEngine(sc, s.events, end, std::nullopt, o);
  for (const auto& r : run.results) EXPECT_EQ(r.status, Status::Pass) << r.figure;
  const Cycles t = run.results[0].time;
  // The list is in call order, not time order: the press hands over its down and its up together,
  // so "A up" at t + 50 ms stands before the uart text sent at t.
  EXPECT_EQ(control.acts, (std::vector<Recorder::Act>{
                              {"A down", t}, {"A up", t + 50 * kCyclesPerMs}, {"uart hi", t}, {"B up", t}}));
  control.level = false;
  control.acts.clear();
  // The same events and board again with the pin low; results count from 0, so index 3 is the
  // expect-pin step.
  const auto again = scentest::runEngine(sc, s.events, end, std::nullopt, o);
  EXPECT_EQ(again.results[3].status, Status::Fail) << again.results[3].figure;
  EXPECT_NE(again.results[3].figure.find("P1.0 low"), std::string::npos);
}

// A refused press fails its own step without ending the run, so the steps after it are still
// carried out and checked.
TEST(BoardStepsEngine, APressWhileTheButtonIsStillDownFailsAndMakesNoEdge) {
  Stream s;
  s.startUp();
  for (int i = 0; i < 60; ++i) {  // a byte every 10 ms: the ms waits are met within 10 ms of their time
    s.idleMs(10);
    s.cmd(0x00);
  }
  const Cycles end = s.t;
  // B goes down at t1 for 50 ms, so step 3, at t1 too, is refused. Step 4 waits until 100 ms after
  // step 1, when B is up again. Step 5 holds B with no end, which refuses step 7; step 8 releases
  // it at t2, but step 9 falls on that same moment and is refused as well. Step 10 moves time on,
  // and step 11 succeeds.
  const auto sc = scentest::scenarioOf(R"(
steps:
  - wait: {ms: 10}
  - press: {button: B, ms: 50}
  - press: {button: B, ms: 50}
  - wait: {ms: 100, since: {step: 1}}
  - press: {button: B}
  - press: {button: A}
  - press: {button: B}
  - release: {button: B}
  - press: {button: B, ms: 5}
  - wait: {ms: 200, since: {step: 4}}
  - press: {button: B, ms: 5}
)");
  Recorder control;
  sim::scenario::EngineOptions o;
  o.control = &control;
  const auto run = scentest::runEngine(sc, s.events, end, std::nullopt, o);
  const Status want[] = {Status::Pass, Status::Pass, Status::Fail, Status::Pass, Status::Pass, Status::Pass,
                         Status::Fail, Status::Pass, Status::Fail, Status::Pass, Status::Pass};
  ASSERT_EQ(run.results.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(run.results[i].status, want[i]) << "step " << i + 1 << ": " << run.results[i].figure;
  }
  // The scenario's step numbers count from 1 and the results from 0: these are the three waits,
  // steps 1, 4 and 10.
  const Cycles t1 = run.results[0].time;
  const Cycles t2 = run.results[3].time;
  const Cycles t3 = run.results[9].time;
  EXPECT_NE(run.results[2].figure.find("B is still down at"), std::string::npos) << run.results[2].figure;
  EXPECT_NE(run.results[2].figure.find("released at"), std::string::npos) << run.results[2].figure;
  EXPECT_NE(run.results[6].figure.find("held until a release step"), std::string::npos) << run.results[6].figure;
  EXPECT_NE(run.results[8].figure.find("a press needs it up before it"), std::string::npos) << run.results[8].figure;
  // The refused presses reach the board not at all.
  EXPECT_EQ(control.acts, (std::vector<Recorder::Act>{{"B down", t1},
                                                      {"B up", t1 + 50 * kCyclesPerMs},
                                                      {"B down", t2},
                                                      {"A down", t2},
                                                      {"B up", t2},
                                                      {"B down", t3},
                                                      {"B up", t3 + 5 * kCyclesPerMs}}));
}

// A console wait that is never met; each console string arrives as a piece of its own, 1 ms after
// the one before.
struct NeverCame {
  const char* name;
  std::vector<std::string> console;
  const char* says;     // in the wait's figure
  const char* not_says;  // nor this
};

class ConsoleWaitNeverMet : public ::testing::TestWithParam<NeverCame> {};

// A wait still open when the run finishes ends as Error, not Fail, and its figure has to help the
// reader see what came instead.
TEST_P(ConsoleWaitNeverMet, NamesWhatTheConsoleHoldsInstead) {
  const NeverCame& c = GetParam();
  Stream s;
  s.startUp();
  const auto sc = scentest::scenarioOf("steps:\n  - wait: {console: \"tick 100 Hz\\r\\n\"}\n");
  sim::scenario::Engine engine(sc, {});
  sim::scenario::ScenarioError e;
  ASSERT_TRUE(engine.prepare(&e)) << e.message;
  for (const auto& ev : s.events) engine.onEvent(ev);
  Cycles at = kCyclesPerMs;
  // The time is advanced before each call, so the first text comes at 2 ms and the next at 3 ms.
  for (const auto& text : c.console) engine.onConsole(at += kCyclesPerMs, text);
  engine.finish(s.t + 10 * kCyclesPerMs, std::nullopt, "end");
  const auto& r = engine.results()[0];
  EXPECT_EQ(r.status, Status::Error) << r.figure;
  EXPECT_NE(r.figure.find(c.says), std::string::npos) << r.figure;
  // An empty not_says has to skip the check, since find("") matches at position 0 in any string.
  if (*c.not_says != 0) {
    EXPECT_EQ(r.figure.find(c.not_says), std::string::npos) << r.figure;
  }
}

// The awaited text has 13 characters with its CR and LF. "tick 50 Hz" shares "tick ", 5 of them,
// and beats "time 1", which shares 2; of equal matches the later line wins. When no line shares a
// first character the last line is named, passing over the blank one.
INSTANTIATE_TEST_SUITE_P(
    Console, ConsoleWaitNeverMet,
    ::testing::Values(
        NeverCame{"NearestLineByItsFirstCharacters",
                  {"boot\r\n", "tick 50 Hz\r\n", "time 1\r\n"},
                  "the line nearest the text \"tick 50 Hz\r\n\" (its first 5 of 13 characters match)",
                  "its last line"},
        NeverCame{"LatestOfEqualLines",
                  {"tick 5\r\n", "tick 7\r\n", "x\r\n"},
                  "nearest the text \"tick 7\r\n\"",
                  "tick 5"},
        NeverCame{"LastLineWhenNoneShares", {"boot\r\n", "go 1\r\n", "\r\n"}, ", its last line \"go 1\r\n\"", "nearest"},
        NeverCame{"ALineCutAt80", {std::string(100, 'x')}, "(cut)", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        NeverCame{"EmptyConsoleSaysOnlyTheCount", {}, "the console holds 0 characters", "line"}),
    [](const auto& p) { return std::string(p.param.name); });

// Both refusals come from prepare(), before any event is fed: first with no board at all, then
// with one that has only A and B.
TEST(BoardStepsEngine, AScenarioThatActsNeedsABoardAndItsButtons) {
  const auto sc = scentest::scenarioOf("steps:\n  - press: {button: C}\n");
  sim::scenario::Engine without(sc, {});
  sim::scenario::ScenarioError e;
  EXPECT_FALSE(without.prepare(&e));
  EXPECT_NE(e.message.find("no board"), std::string::npos) << e.message;
  Recorder control;
  sim::scenario::EngineOptions o;
  o.control = &control;
  sim::scenario::Engine with(sc, o);
  EXPECT_FALSE(with.prepare(&e));
  EXPECT_NE(e.message.find("no button 'C' (its buttons: A, B)"), std::string::npos) << e.message;
}

// "tick 1" comes at 2 ms, inside [1, 3] but outside [3, 4]. Without a since key the search begins
// where the latest wait began: at 0 for steps 4 and 5, but after "tick 1" for step 7, which
// therefore fails.
TEST(BoardStepsEngine, ExpectConsoleFindsTheTextAndTheTimeItCameAt) {
  Stream s;
  s.startUp();
  const auto sc = scentest::scenarioOf(R"(
steps:
  - wait: {console: "tick 2"}
  - expect-console: {text: "tick 1", since: start, at-ms: [1, 3]}
  - expect-console: {text: "tick 1", since: start, at-ms: [3, 4]}
  - expect-console: {text: "tick 1"}
  - expect-console: {text: "tick 2", at-ms: [4, 6]}
  - wait: {ms: 6}
  - expect-console: {text: "tick 1"}
)");
  sim::scenario::Engine engine(sc, {});
  sim::scenario::ScenarioError e;
  ASSERT_TRUE(engine.prepare(&e)) << e.message;
  for (const auto& ev : s.events) engine.onEvent(ev);
  engine.onConsole(2 * kCyclesPerMs, "tick 1\n");
  // "tick 2" is split over two pieces 1000 cycles apart, so the wait is met only if the engine
  // joins them.
  engine.onConsole(5 * kCyclesPerMs, "tick ");
  engine.onConsole(5 * kCyclesPerMs + 1000, "2\n");
  s.idleMs(10);
  s.cmd(0x00);
  // The start-up events were fed above, so the loop begins at the newest one, which lies past the
  // 6 ms wait.
  for (std::size_t i = s.events.size() - 1; i < s.events.size(); ++i) engine.onEvent(s.events[i]);
  engine.finish(s.t, std::nullopt, "end");
  const auto& r = engine.results();
  EXPECT_EQ(r[0].status, Status::Pass) << r[0].figure;
  EXPECT_EQ(r[1].status, Status::Pass) << r[1].figure;
  EXPECT_EQ(r[2].status, Status::Fail) << r[2].figure;
  EXPECT_NE(r[2].figure.find("outside"), std::string::npos);
  EXPECT_EQ(r[3].status, Status::Pass) << "since the wait before began, at 0: " << r[3].figure;
  EXPECT_EQ(r[4].status, Status::Pass) << r[4].figure;
  EXPECT_EQ(r[6].status, Status::Fail) << "nothing came after the second wait began: " << r[6].figure;
}

}  // namespace
