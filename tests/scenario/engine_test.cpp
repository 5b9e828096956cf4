// The scenario engine on hand-made link streams: when each wait is met, and
// each step kind passing and failing with the figures that decided it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scenario_support.h"
#include "sim/picture/png.h"
#include "sim/scenario/engine.h"

namespace {

using scentest::Stream;
using sim::Cycles;
using sim::kCyclesPerMs;
using sim::scenario::RunFault;
using sim::scenario::Status;

// Start-up (6 bytes), pause 1 of 15 ms, a red 2 x 2 block at (10, 20)
// (11 window bytes + 8 pixel bytes), pause 2 of 50 ms, one NOP.
struct Standard {
  // Each call on the stream adds its bytes or its silence and moves s.t on, so a copy of s.t marks
  // the moment that part ended.
  Stream s;
  // In cycles. In milliseconds the start-up ends just after 6, the fill just after 21, the NOP
  // comes at about 71 and the run ends at about 76; these are the 6.00, 21.0 and 76.0 in the
  // figures below.
  Cycles startup_end = 0, window_2c = 0, fill_end = 0, end = 0;
  Standard() {
    s.startUp();
    startup_end = s.t;
    s.idleMs(15);
    // The corners are inclusive, so columns 10 to 11 and rows 20 to 21 make 4 pixels. The 11 bytes
    // are two commands with 4 data bytes each and the 0x2C that opens the pixel data.
    s.window(10, 20, 11, 21);
    window_2c = s.t;
    // One pixel a turn, high byte first: 0xF800 has all 5 red bits set and nothing else.
    for (int i = 0; i < 4; ++i) s.data({0xF8, 0x00});
    fill_end = s.t;
    s.idleMs(50);
    s.cmd(0x00);
    // Shorter than the 10 ms that makes a pause, so the stream holds exactly two pauses.
    s.idleMs(5);
    end = s.t;
  }
};

TEST(EngineTest, WaitsAreMetInEventOrderAndTheRunsEndDecidesTheRest) {
  const Standard st;
  // After each wait a byte count checks the stretch since the wait before it: nothing by 3 ms, the
  // 6 start-up bytes, the 11 window bytes, then the 8 pixel bytes. A wait met too early or too
  // late would shift bytes from one count to the next.
  const auto sc = scentest::scenarioOf(R"(
steps:
  - wait: {ms: 3}
  - expect-bytes: {count: 0}
  - wait: {pause: 1}
  - expect-bytes: {count: 6}
  - wait: {command: 0x2C}
  - expect-bytes: {count: 11}
  - wait: {pause: 2}
  - expect-bytes: {count: 8}
  - wait: {ms: 1000}
  - expect-no-fault
)");
  const auto run = scentest::runEngine(sc, st.s.events, st.end);
  ASSERT_EQ(run.results.size(), 10u);
  // Steps are decided strictly in the order they are written, each of them once, including those
  // that never got to run.
  EXPECT_EQ(run.order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(run.results[i].status, Status::Pass) << i << ": " << run.results[i].figure;
  EXPECT_EQ(run.results[0].time, 3 * kCyclesPerMs);  // decided by the first byte at 6 ms, dated 3 ms
  EXPECT_EQ(run.results[2].time, st.startup_end);    // a pause begins with the last bit before it
  EXPECT_EQ(run.results[4].time, st.window_2c);      // right after the command byte
  EXPECT_EQ(run.results[6].time, st.fill_end);
  // No fault occurred, so a wait that outlives the run is an error, not a failure.
  EXPECT_EQ(run.results[8].status, Status::Error);
  EXPECT_NE(run.results[8].figure.find("never met: the run ended at 76.0"), std::string::npos) << run.results[8].figure;
  // All the bytes of the stream: 6 + 11 + 8 + the NOP = 26.
  EXPECT_NE(run.results[8].figure.find("26 bytes and 2 pauses"), std::string::npos) << run.results[8].figure;
  // Once a wait is not met, the steps after it are left undecided instead of being judged at the
  // wrong moment.
  EXPECT_EQ(run.results[9].status, Status::NotRun);
}

struct StepCase {
  const char* name;
  const char* step;  // one step, decided at the start of pause 2 (its wait waited from pause 1)
  Status status;
  // Parts, not the whole text, so that the last digits of a time can be left out.
  std::vector<const char*> figure;  // parts of the figure
};

class StepKindTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepKindTest, DecidesWithItsFigures) {
  const Standard st;
  const auto& c = GetParam();
  // The two waits set the stretch a step looks at by default: from the start of pause 1, at 6.00
  // ms, to the start of pause 2, at 21.0 ms. It holds pause 1 and the 11 + 8 = 19 bytes of the red
  // block.
  const auto sc = scentest::scenarioOf(std::string("steps:\n  - wait: {pause: 1}\n  - wait: {pause: 2}\n  - ") + c.step + "\n");
  const auto run = scentest::runEngine(sc, st.s.events, st.end);
  ASSERT_EQ(run.results.size(), 3u);
  const auto& r = run.results[2];
  EXPECT_EQ(r.status, c.status) << r.figure;
  // A step that is not a wait takes no time: it is dated at the moment the wait before it was met.
  EXPECT_EQ(r.time, st.fill_end);
  for (const char* part : c.figure) EXPECT_NE(r.figure.find(part), std::string::npos) << "'" << part << "' in: " << r.figure;
}

// Counts since the start add the 6 start-up bytes, 19 + 6 = 25. A stretch that starts at a pause
// not yet begun fails even when 0 bytes are expected. Bytes are numbered from 1 in the figures,
// and a command and a data byte of the same value are different. A pause counts for timing only if
// it both began and ended in the stretch, so pause 2, which is just beginning, does not.
const StepCase kStepCases[] = {
    {"BytesPass", "expect-bytes: {count: 19}", Status::Pass, {"19 bytes since 6.00"}},
    {"BytesFail", "expect-bytes: {count: 18}", Status::Fail, {"19 bytes since 6.00", ", expected 18"}},
    {"BytesSinceStart", "expect-bytes: {since: start, count: 25}", Status::Pass, {"25 bytes since the start"}},
    {"BytesSincePauseNotBegun", "expect-bytes: {since: {pause: 3}, count: 0}", Status::Fail,
     {"pause 3 has not begun by 21.0"}},
    {"LinkPrefixPass", "expect-link: {bytes: \"C:2A D:00 0A 00 0B C:2B\"}", Status::Pass,
     {"the first 6 of 19 bytes since 6.00"}},
    {"LinkPrefixFail", "expect-link: {bytes: \"C:2A D:00 0A 00 0C\"}", Status::Fail,
     {"byte 5 since 6.00", "is D:0B at 21.0", "expected D:0C", "(the link there: D:00 D:0A D:00 D:0B C:2B D:00 D:14)"}},
    {"LinkKindFail", "expect-link: {bytes: \"C:2A C:00\"}", Status::Fail, {"byte 2 ", "is D:00", "expected C:00"}},
    {"LinkExactPass",
     "expect-link: {exact: true, bytes: \"C:2A D:00 0A 00 0B C:2B D:00 14 00 15 C:2C D:F8 00 F8 00 F8 00 F8 00\"}",
     Status::Pass, {"all 19 bytes since 6.00"}},
    {"LinkExactFail", "expect-link: {exact: true, bytes: \"C:2A D:00 0A 00 0B\"}", Status::Fail,
     {"19 bytes since 6.00", "expected exactly 5; the first extra is byte 6 C:2B"}},
    // One byte more than an exact list holds fails it.
    {"LinkExactOneExtraFail",
     "expect-link: {exact: true, bytes: \"C:2A D:00 0A 00 0B C:2B D:00 14 00 15 C:2C D:F8 00 F8 00 F8 00 F8\"}",
     Status::Fail, {"19 bytes since 6.00", "expected exactly 18; the first extra is byte 19 D:00"}},
    {"LinkTooShort", "expect-link: {since: {pause: 2}, bytes: \"C:00\"}", Status::Fail,
     {"the link carried 0 bytes since pause 2 at 21.0", "expected at least 1; the first missing is byte 1 C:00"}},
    {"PausesPass", "expect-timing: {since: start, pause-ms: [15, 15.001]}", Status::Pass, {"pauses 15.000 ms in [15, 15.001]"}},
    {"PausesFail", "expect-timing: {since: start, pause-ms: [16, 20]}", Status::Fail,
     {"pauses 15.000 (outside) ms, expected all in [16, 20]"}},
    // Both ends of the window hold: the 15 ms pause is inside [15, 15] and
    // outside a window that ends a microsecond short of it.
    {"PausesAtBothBoundsPass", "expect-timing: {since: start, pause-ms: [15, 15]}", Status::Pass,
     {"pauses 15.000 ms in [15, 15]"}},
    {"PausesAboveTheMaxFail", "expect-timing: {since: start, pause-ms: [10, 14.999]}", Status::Fail,
     {"pauses 15.000 (outside) ms, expected all in [10, 14.999]"}},
    {"NoPauseInTheStretch", "expect-timing: {since: {pause: 2}, pause-ms: [1, 100]}", Status::Fail,
     {"no pause of 10 ms or more began and ended (since pause 2 at 21.0"}},
    {"ActivePass", "expect-timing: {active-ratio-max: 1.0}", Status::Pass, {"active 1.0000 x wire (0.013 / 0.013 ms) <= 1"}},
    {"NoFill", "expect-timing: {fill-ratio-max: 1.01, active-ratio-max: 2}", Status::Fail,
     {"no full-screen fill; active 1.0000 x wire", "(since 6.00"}},
    {"NoFaultPass", "expect-no-fault", Status::Pass, {"no fault by 21.0"}},
};
INSTANTIATE_TEST_SUITE_P(Steps, StepKindTest, ::testing::ValuesIn(kStepCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(EngineTest, FaultStepsWaitForTheEndOfTheRun) {
  const Standard st;
  // The kind is what a scenario names in expect-fault; the message is the full text, which the
  // report repeats.
  const RunFault framing{"framing", "framing fault: D_C changed to low while 1 byte(s) were still queued (PC 0x00000F18)"};
  // An empty fault means that the run simply ended. The figure is a part of the text of the last
  // step.
  struct Case {
    const char* steps;
    std::optional<RunFault> fault;
    Status status;
    const char* figure;
  };
  // The fault belongs to the end of the run, at 76.0 ms. The wait for 70 ms is settled by the
  // event at 71 ms, so the check after it looks at a run still without a fault and passes. The
  // wait for 1000 ms fails here, where the same wait in a run without a fault is an error.
  const Case cases[] = {
      {"  - expect-fault: {kind: framing}", framing, Status::Pass, "fault 'framing' at 76.0"},
      {"  - expect-fault", framing, Status::Pass, "D_C changed to low"},
      {"  - expect-fault: {kind: stack}", framing, Status::Fail, "fault 'framing', expected 'stack', at 76.0"},
      {"  - expect-fault: {kind: framing}", std::nullopt, Status::Fail, "with no fault"},
      // The last event is at 71 ms: a wait for 74 ms is met only by the run's end.
      {"  - wait: {ms: 74}\n  - expect-no-fault", framing, Status::Fail, "fault 'framing' at 76.0"},
      {"  - wait: {ms: 70}\n  - expect-no-fault", framing, Status::Pass, "no fault by 70.000 ms"},
      {"  - wait: {ms: 1000}", framing, Status::Fail, "not met: the run ended in a fault at 76.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    const auto sc = scentest::scenarioOf(std::string("steps:\n") + c.steps + "\n");
    const auto run = scentest::runEngine(sc, st.s.events, st.end, c.fault);
    // The step under test is the last in each case; a wait in front of it only chooses the moment.
    const auto& r = run.results.back();
    EXPECT_EQ(r.status, c.status) << r.figure;
    EXPECT_NE(r.figure.find(c.figure), std::string::npos) << r.figure;
  }
}

TEST(EngineTest, FullScreenFillRatiosAgainstTheWire) {
  Stream s;
  s.startUp();
  s.idleMs(15);
  s.fill(0, 0, 319, 239, 0x07FF);  // at the wire's rate
  s.idleMs(15);
  // Doubles the time each later byte takes, so the second fill is the same size but needs twice
  // the wire's time.
  s.per_byte = 2 * sim::kCyclesPerByte;  // half the wire's rate
  s.fill(0, 0, 319, 239, 0xF81F);
  s.idleMs(15);
  s.cmd(0x00);
  // Pause 2 begins right after the first fill and pause 3 right after the second, so each of the
  // first two checks sees one fill. The last one starts at the beginning and sees both.
  const auto sc = scentest::scenarioOf(R"(
steps:
  - wait: {pause: 2}
  - expect-timing: {fill-ratio-max: 1.01}
  - wait: {pause: 3}
  - expect-timing: {fill-ratio-max: 1.01}
  - expect-timing: {since: start, fill-ratio-max: 2.5, active-ratio-max: 1.4}
)");
  const auto run = scentest::runEngine(sc, s.events, s.t);
  ASSERT_EQ(run.results.size(), 5u);
  EXPECT_EQ(run.results[1].status, Status::Pass) << run.results[1].figure;
  EXPECT_NE(run.results[1].figure.find("fill 1.0000 x wire (worst of 1) <= 1.01"), std::string::npos) << run.results[1].figure;
  EXPECT_EQ(run.results[3].status, Status::Fail) << run.results[3].figure;
  // Had the stretch still included the first fill, this would say worst of 2.
  EXPECT_NE(run.results[3].figure.find("fill 2.0000 x wire (worst of 1) > 1.01"), std::string::npos) << run.results[3].figure;
  // Both fills; the run's active time is 1.5 x the wire (one fill at 1, one at 2).
  EXPECT_EQ(run.results[4].status, Status::Fail) << run.results[4].figure;
  // The fills are the same size, so the average is (1 + 2) / 2 = 1.5; the few start-up and window
  // bytes vanish in the rounding and the pauses are not active time. 1.5 is over the 1.4 allowed,
  // and that alone fails the step.
  EXPECT_NE(run.results[4].figure.find("active 1.5000 x wire"), std::string::npos) << run.results[4].figure;
  // The fill check takes the worst fill, not the average, and 2.0 is within its limit of 2.5.
  EXPECT_NE(run.results[4].figure.find("fill 2.0000 x wire (worst of 2) <= 2.5"), std::string::npos) << run.results[4].figure;
}

// Compares the glass left by the standard stream with reference pictures. The expected glass is
// built by hand, apart from the engine's own drawing, and tests alter a copy of it to get
// references that differ in known pixels.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scentest::tempDir("screen");
    // What the standard stream leaves on the glass: the memory's power-on
    // content, the red block.
    expected_ = scentest::startUpGlass();
    for (int y = 20; y < 22; ++y)
      for (int x = 10; x < 12; ++x) expected_.set(x, y, sim::Rgb{255, 0, 0});
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Saves the picture as ref.png beside the scenario's path, where the relative name is looked up,
  // and runs to the start of pause 2. Extra keys go inside the braces, so they have to begin with
  // a comma. The comparison is result 1, after the wait.
  scentest::EngineRun run(const sim::Picture& reference, const std::string& keys) {
    std::string err;
    EXPECT_TRUE(sim::writePng((dir_ / "ref.png").string(), reference, &err)) << err;
    const auto sc = scentest::scenarioOf("steps:\n  - wait: {pause: 2}\n  - expect-screen: {png: ref.png" + keys + "}\n",
                                         (dir_ / "t.yaml").string());
    return scentest::runEngine(sc, standard_.s.events, standard_.end, std::nullopt,
                               sim::scenario::EngineOptions{(dir_ / "out").string(), false});
  }

  Standard standard_;
  std::filesystem::path dir_;
  sim::Picture expected_;
};

TEST_F(ScreenTest, TheGlassMatchesItsReference) {
  // The engine is handed this folder for its pictures, and here it is made before the run.
  std::filesystem::create_directories(dir_ / "out");
  const auto r = run(expected_, "").results[1];
  EXPECT_EQ(r.status, Status::Pass) << r.figure;
  EXPECT_EQ(r.figure, "0 of 76800 pixels differ");
  // A match leaves no pictures behind, even with an output folder to write them to.
  EXPECT_TRUE(r.files.empty());
}

TEST_F(ScreenTest, OneDifferentPixelIsNamedAndPictured) {
  std::filesystem::create_directories(dir_ / "out");
  sim::Picture ref = expected_;
  // The glass stays as it was: these two changes make the reference differ from it inside the red
  // block and far away from it.
  ref.set(11, 21, sim::Rgb{0, 0, 255});
  ref.set(300, 200, sim::Rgb{255, 255, 255});
  const auto r = run(ref, "").results[1];
  EXPECT_EQ(r.status, Status::Fail);
  // First means the topmost row, so (11, 21) is named and (300, 200) is only counted. The expected
  // colour comes from the reference, the actual one from the glass.
  EXPECT_NE(r.figure.find("2 of 76800 pixels differ; first at (11, 21): expected #0000FF (0x001F), actual #FF0000 (0xF800)"),
            std::string::npos)
      << r.figure;
  // The order is fixed: the glass as it was, then the difference picture.
  ASSERT_EQ(r.files.size(), 2u);
  sim::Picture actual, diff;
  std::string err;
  ASSERT_TRUE(sim::readPng(r.files[0], &actual, &err)) << err;
  ASSERT_TRUE(sim::readPng(r.files[1], &diff, &err)) << err;
  EXPECT_EQ(actual, expected_);
  EXPECT_EQ(diff.at(11, 21), (sim::Rgb{255, 0, 0}));
  EXPECT_EQ(diff.at(300, 200), (sim::Rgb{255, 0, 0}));
  EXPECT_NE(diff.at(10, 20), (sim::Rgb{255, 0, 0}));  // red on the glass, but as expected
  EXPECT_NE(r.files[1].find("step-02-diff.png"), std::string::npos);

  // Within the tolerance, or outside the region compared, it passes.
  EXPECT_EQ(run(ref, ", tolerance: 2").results[1].status, Status::Pass);
  // The tolerance is a number of pixels, and the limit itself is allowed: 2 differing pixels pass
  // with 2 and fail with 1.
  EXPECT_EQ(run(ref, ", tolerance: 1").results[1].status, Status::Fail);
  // The region is x, y, width and height: a width of 11 covers columns 0 to 10 and just leaves out
  // the altered pixel in column 11. It compares 11 x 240 = 2640 pixels.
  const auto left = run(ref, ", region: [0, 0, 11, 240]").results[1];
  EXPECT_EQ(left.status, Status::Pass) << left.figure;
  EXPECT_EQ(left.figure, "0 of 2640 pixels differ");
}

TEST_F(ScreenTest, MissingAndWrongSizeReferencesStopBeforeTheRun) {
  const auto sc = scentest::scenarioOf("steps:\n  - expect-screen: {png: none.png}\n", (dir_ / "t.yaml").string());
  // Only prepare is called in this test: a reference that cannot be used has to be found before
  // any event is fed in.
  sim::scenario::Engine missing(sc, {});
  sim::scenario::ScenarioError e;
  EXPECT_FALSE(missing.prepare(&e));
  EXPECT_NE(e.message.find("t.yaml:2: step 1 (expect-screen): reference "), std::string::npos) << e.message;
  EXPECT_NE(e.message.find("none.png is missing (run with --update to write it from this run)"), std::string::npos) << e.message;

  std::string err;
  // Fills in the missing file, but with width and height swapped, so the same scenario now meets
  // the other error.
  ASSERT_TRUE(sim::writePng((dir_ / "none.png").string(), sim::Picture::filled(240, 320, sim::Rgb{}), &err)) << err;
  sim::scenario::Engine wrong(sc, {});
  EXPECT_FALSE(wrong.prepare(&e));
  EXPECT_NE(e.message.find("none.png is 240x320, the glass is 320x240"), std::string::npos) << e.message;

  // With update the reference is written from the glass.
  sim::scenario::Engine update(sc, sim::scenario::EngineOptions{"", true});
  // The wrong-sized picture is still on disk, and with update it is no reason to stop.
  EXPECT_TRUE(update.prepare(&e)) << e.message;
}

TEST_F(ScreenTest, AScreenshotIsWrittenIntoTheOutputFolder) {
  std::filesystem::create_directories(dir_ / "out");
  // No path is given, as this scenario names no reference to look up. The screenshot's name has no
  // extension; the engine adds .png.
  const auto sc = scentest::scenarioOf("steps:\n  - wait: {pause: 2}\n  - screenshot: {name: block}\n");
  const auto r = scentest::runEngine(sc, standard_.s.events, standard_.end, std::nullopt,
                                     sim::scenario::EngineOptions{(dir_ / "out").string(), false})
                     .results[1];
  EXPECT_EQ(r.status, Status::Pass) << r.figure;
  sim::Picture shot;
  std::string err;
  ASSERT_TRUE(sim::readPng((dir_ / "out" / "block.png").string(), &shot, &err)) << err;
  // The screenshot has to equal the whole glass, not just the block that was drawn.
  EXPECT_EQ(shot, expected_);
}

}  // namespace
