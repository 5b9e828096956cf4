// Waits on what the screen shows, what a text reads, what the console
// says, and waits counted from a step or a pause rather than from the start:
// each on a hand-made link stream, met at the moment the format says and
// failing with what was last seen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scenario_support.h"
#include "sim/picture/png.h"
#include "sim/scenario/engine.h"
#include "sim/scenario/expected_text.h"

namespace {

using scentest::Stream;
using sim::Cycles;
using sim::kCyclesPerMs;
using sim::scenario::Status;

constexpr std::uint16_t kRed = 0xF800;

// Start-up, 15 ms quiet, a red 2 x 2 block at (10, 20), 50 ms quiet, the
// block painted over in blue, 30 ms quiet, one NOP.
struct TwoBlocks {
  Stream s;
  Cycles startup_end = 0, red_end = 0, blue_end = 0, end = 0;
  TwoBlocks() {
    s.startUp();
    startup_end = s.t;
    s.idleMs(15);
    s.fill(10, 20, 11, 21, kRed);
    red_end = s.t;
    s.idleMs(50);
    s.fill(10, 20, 11, 21, 0x001F);
    blue_end = s.t;
    s.idleMs(30);
    s.cmd(0x00);
    s.idleMs(5);
    end = s.t;
  }
};

class WaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scentest::tempDir("wait");
    red_ = scentest::startUpGlass();  // the memory's power-on content

    for (int y = 20; y < 22; ++y)
      for (int x = 10; x < 12; ++x) red_.set(x, y, sim::Rgb{255, 0, 0});
    std::string err;
    EXPECT_TRUE(sim::writePng((dir_ / "red.png").string(), red_, &err)) << err;
    EXPECT_TRUE(sim::writePng((dir_ / "white.png").string(), sim::Picture::filled(320, 240, sim::Rgb{255, 255, 255}), &err))
        << err;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  scentest::EngineRun run(const Stream& s, Cycles end, const std::string& steps) {
    const auto sc = scentest::scenarioOf("steps:\n" + steps, (dir_ / "t.yaml").string());
    return scentest::runEngine(sc, s.events, end);
  }

  std::filesystem::path dir_;
  sim::Picture red_;
};

TEST_F(WaitTest, AScreenWaitIsMetAtTheLastByteOfThePictureItWaitsFor) {
  const TwoBlocks b;
  const auto r = run(b.s, b.end,
                     "  - wait: {screen: red.png}\n"
                     "  - expect-bytes: {since: start, count: 25}\n"
                     "  - wait: {screen: red.png, region: [0, 0, 320, 20]}\n");
  ASSERT_EQ(r.results.size(), 3u);
  EXPECT_EQ(r.results[0].status, Status::Pass) << r.results[0].figure;
  EXPECT_EQ(r.results[0].time, b.red_end);
  EXPECT_NE(r.results[0].figure.find("0 of 76800 pixels differ from red.png"), std::string::npos) << r.results[0].figure;
  EXPECT_EQ(r.results[1].status, Status::Pass) << r.results[1].figure;
  // What the glass shows already meets a wait at once, at the moment it begins.
  EXPECT_EQ(r.results[2].status, Status::Pass) << r.results[2].figure;
  EXPECT_EQ(r.results[2].time, b.red_end);
}

TEST_F(WaitTest, AScreenNeverShownNamesWhatTheGlassLastShowed) {
  const TwoBlocks b;
  const auto r = run(b.s, b.end, "  - wait: {screen: white.png}\n  - expect-no-fault\n");
  ASSERT_EQ(r.results.size(), 2u);
  EXPECT_EQ(r.results[0].status, Status::Error);
  EXPECT_NE(r.results[0].figure.find("never met: the run ended at"), std::string::npos) << r.results[0].figure;
  // The glass's last look is what red.png shows; every pixel of it that is
  // not white differs (the power-on memory holds a few white cells).
  int not_white = 0;
  for (int y = 0; y < red_.height; ++y)
    for (int x = 0; x < red_.width; ++x) not_white += !(red_.at(x, y) == sim::Rgb{255, 255, 255});
  EXPECT_GT(not_white, 76000);
  EXPECT_NE(r.results[0].figure.find(std::to_string(not_white) +
                                     " of 76800 pixels differ from white.png, first at (0, 0): expected #FFFFFF"),
            std::string::npos)
      << r.results[0].figure;
  EXPECT_EQ(r.results[1].status, Status::NotRun);
  // Within its tolerance the picture is as good as shown.
  std::string err;
  sim::Picture almost = red_;
  almost.set(0, 0, sim::Rgb{255, 255, 255});
  ASSERT_TRUE(sim::writePng((dir_ / "almost.png").string(), almost, &err)) << err;
  EXPECT_EQ(run(b.s, b.end, "  - wait: {screen: almost.png}\n").results[0].status, Status::Error);
  const auto tolerant = run(b.s, b.end, "  - wait: {screen: almost.png, tolerance: 1}\n").results[0];
  EXPECT_EQ(tolerant.status, Status::Pass) << tolerant.figure;
  EXPECT_EQ(tolerant.time, b.red_end);
}

// A screen that is never held still is still looked at: every 10 ms of
// emulated time while bytes flow.
TEST_F(WaitTest, AScreenDrawnWithoutAPauseIsSeenWhileBytesFlow) {
  Stream s;
  s.startUp();
  s.fill(10, 20, 11, 21, kRed);
  const Cycles red_end = s.t;
  for (int i = 0; i < 100; ++i) {  // a NOP every 0.5 ms for 50 ms: never 1 ms quiet
    s.idleMs(0.5);
    s.cmd(0x00);
  }
  const Cycles busy_end = s.t;
  s.idleMs(5);
  const auto r = run(s, s.t, "  - wait: {screen: red.png}\n");
  ASSERT_EQ(r.results.size(), 1u);
  EXPECT_EQ(r.results[0].status, Status::Pass) << r.results[0].figure;
  EXPECT_GE(r.results[0].time, red_end);
  EXPECT_LE(r.results[0].time, red_end + 11 * kCyclesPerMs);
  EXPECT_LT(r.results[0].time, busy_end);
}

// "Hi" in System5x7 at (4, 8), white on black, drawn from the text's own
// layout after the start-up: one window over its box, ink and paper pixels,
// the first `left_out` ink pixels drawn as paper.
void drawHi(Stream& s, int left_out = 0) {
  std::string err;
  const auto text = sim::scenario::layoutText(sim::scenario::TextFont::System5x7, "Hi", 4, 8, 1, 320, 240, &err);
  ASSERT_TRUE(text) << err;
  s.startUp();
  s.idleMs(15);
  const auto& box = text->box;
  s.window(static_cast<unsigned>(box.x), static_cast<unsigned>(box.y), static_cast<unsigned>(box.x + box.w - 1),
           static_cast<unsigned>(box.y + box.h - 1));
  for (int y = box.y; y < box.y + box.h; ++y) {
    for (int x = box.x; x < box.x + box.w; ++x) {
      bool ink = text->at(x, y) == 2;
      if (ink && left_out > 0) {
        ink = false;
        --left_out;
      }
      const std::uint8_t v = ink ? 0xFF : 0x00;
      s.data({v, v});
    }
  }
  ASSERT_EQ(left_out, 0) << "the text has fewer ink pixels than asked to leave out";
}

TEST_F(WaitTest, ATextWaitIsMetWhenTheTextIsDrawn) {
  Stream s;
  ASSERT_NO_FATAL_FAILURE(drawHi(s));
  const Cycles drawn = s.t;
  s.idleMs(20);
  s.cmd(0x00);
  const auto r = run(s, s.t,
                     "  - wait: {text: \"Hi\", font: System5x7, at: [4, 8], colour: 0xFFFF}\n"
                     "  - wait: {text: \"Hi\", font: System5x7, at: [5, 8], colour: 0xFFFF}\n");
  ASSERT_EQ(r.results.size(), 2u);
  EXPECT_EQ(r.results[0].status, Status::Pass) << r.results[0].figure;
  EXPECT_EQ(r.results[0].time, drawn);
  EXPECT_EQ(r.results[1].status, Status::Error);
  EXPECT_NE(r.results[1].figure.find("the glass at its last look"), std::string::npos) << r.results[1].figure;
  EXPECT_NE(r.results[1].figure.find("pixels differ at (5, 8)"), std::string::npos) << r.results[1].figure;
}

// A text wait's tolerance: "Hi" drawn with three of its ink pixels left as
// paper is met with a tolerance of 3 and never with 2.
TEST_F(WaitTest, ATextWaitTakesItsToleranceToTheCount) {
  Stream s;
  ASSERT_NO_FATAL_FAILURE(drawHi(s, 3));
  s.idleMs(20);
  s.cmd(0x00);
  const auto three = run(s, s.t, "  - wait: {text: \"Hi\", font: System5x7, at: [4, 8], colour: 0xFFFF, tolerance: 3}\n");
  EXPECT_EQ(three.results.at(0).status, Status::Pass) << three.results[0].figure;
  const auto two = run(s, s.t, "  - wait: {text: \"Hi\", font: System5x7, at: [4, 8], colour: 0xFFFF, tolerance: 2}\n");
  EXPECT_NE(two.results.at(0).status, Status::Pass) << two.results[0].figure;
  EXPECT_NE(two.results[0].figure.find("3 of "), std::string::npos) << two.results[0].figure;
}

// Waits counted from a step, a pause or the wait's own beginning.
TEST_F(WaitTest, WaitsCountFromTheirSince) {
  const TwoBlocks b;
  struct Case {
    const char* steps;
    Status status;
    Cycles time;  // of the last step
  };
  const Cycles ms = kCyclesPerMs;
  const Case cases[] = {
      // The pause after the red block is the 2nd from the start, the 1st after step 1.
      {"  - wait: {pause: 1}\n  - wait: {pause: 1, since: previous-step}\n", Status::Pass, b.red_end},
      {"  - wait: {pause: 1}\n  - wait: {pause: 1, since: {step: 1}}\n", Status::Pass, b.red_end},
      {"  - wait: {pause: 1}\n  - wait: {pause: 1}\n", Status::Pass, b.startup_end},
      {"  - wait: {pause: 3, since: {pause: 1}}\n", Status::Error, 0},
      {"  - wait: {pause: 2, since: {pause: 1}}\n", Status::Pass, b.blue_end},
      // The 2nd memory write from the start, the 1st after the red block.
      {"  - wait: {screen: red.png}\n  - wait: {command: 0x2C, since: previous-step}\n", Status::Pass,
       b.blue_end - 8 * sim::kCyclesPerByte},
      {"  - wait: {command: 0x2C, count: 2}\n", Status::Pass, b.blue_end - 8 * sim::kCyclesPerByte},
      // 2 ms after the red block was shown.
      {"  - wait: {screen: red.png}\n  - wait: {ms: 2, since: previous-step}\n", Status::Pass, b.red_end + 2 * ms},
      {"  - wait: {screen: red.png}\n  - wait: {ms: 2}\n", Status::Pass, b.red_end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    const auto r = run(b.s, b.end, c.steps);
    ASSERT_FALSE(r.results.empty());
    EXPECT_EQ(r.results.back().status, c.status) << r.results.back().figure;
    if (c.status == Status::Pass) {
      EXPECT_EQ(r.results.back().time, c.time) << r.results.back().figure;
    }
  }
}

TEST_F(WaitTest, ExpectationsLookSinceAStep) {
  const TwoBlocks b;
  const auto r = run(b.s, b.end,
                     "  - wait: {screen: red.png}\n"
                     "  - wait: {pause: 3}\n"
                     "  - expect-bytes: {since: {step: 1}, count: 19}\n"
                     "  - expect-link: {since: {step: 1}, bytes: \"C:2A D:00 0A 00 0B\"}\n");
  ASSERT_EQ(r.results.size(), 4u);
  EXPECT_EQ(r.results[2].status, Status::Pass) << r.results[2].figure;
  EXPECT_NE(r.results[2].figure.find("19 bytes since step 1 at"), std::string::npos) << r.results[2].figure;
  EXPECT_EQ(r.results[3].status, Status::Pass) << r.results[3].figure;
}

// The console: a wait is met by the first event after the write that
// completes its text, counted from its since.
TEST_F(WaitTest, AConsoleWaitIsMetByTheWriteThatCompletesTheText) {
  const TwoBlocks b;
  const auto sc = scentest::scenarioOf(
      "steps:\n"
      "  - wait: {console: \"ready\"}\n"
      "  - expect-bytes: {since: start, count: 6}\n"
      "  - wait: {console: \"ready\", since: previous-step}\n"
      "  - wait: {console: \"never\"}\n",
      (dir_ / "t.yaml").string());
  sim::scenario::Engine engine(sc, {});
  sim::scenario::ScenarioError e;
  ASSERT_TRUE(engine.prepare(&e)) << e.message;
  const Cycles first = b.startup_end + 2 * kCyclesPerMs;   // "rea" then "dy\n" in the start-up pause
  const Cycles second = b.startup_end + 3 * kCyclesPerMs;
  const Cycles again = b.red_end + 5 * kCyclesPerMs;        // "ready" once more after the red block
  bool wrote_first = false, wrote_second = false, wrote_again = false;
  for (const sim::LinkEvent& ev : b.s.events) {
    if (!wrote_first && ev.time > first) {
      engine.onConsole(first, "rea");
      wrote_first = true;
    }
    if (!wrote_second && ev.time > second) {
      engine.onConsole(second, "dy\n");
      wrote_second = true;
    }
    if (!wrote_again && ev.time > again) {
      engine.onConsole(again, "ready\n");
      wrote_again = true;
    }
    engine.onEvent(ev);
  }
  engine.finish(b.end, std::nullopt, "the end of the test stream");
  const auto& r = engine.results();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].status, Status::Pass) << r[0].figure;
  EXPECT_EQ(r[0].time, second);
  EXPECT_NE(r[0].figure.find("the console has \"ready\" at"), std::string::npos) << r[0].figure;
  EXPECT_EQ(r[1].status, Status::Pass) << r[1].figure;
  EXPECT_EQ(r[2].status, Status::Pass) << r[2].figure;
  EXPECT_EQ(r[2].time, again);
  EXPECT_EQ(r[3].status, Status::Error);
  EXPECT_NE(r[3].figure.find("the console holds 12 characters"), std::string::npos) << r[3].figure;
}

// A screen wait's picture must exist; with --update (accepting a changed
// screen) the wait is met at the next pause instead, so the expect-screen
// after it writes the picture held there.
TEST_F(WaitTest, WithUpdateAScreenWaitIsMetAtTheNextPause) {
  const TwoBlocks b;
  const auto sc = scentest::scenarioOf(
      "steps:\n  - wait: {pause: 1}\n  - wait: {screen: none.png}\n  - expect-screen: {png: none.png}\n",
      (dir_ / "t.yaml").string());
  sim::scenario::Engine strict(sc, {});
  sim::scenario::ScenarioError e;
  EXPECT_FALSE(strict.prepare(&e));
  EXPECT_NE(e.message.find("t.yaml:3: step 2 (wait): reference "), std::string::npos) << e.message;
  EXPECT_NE(e.message.find("none.png is missing (write it with --update and an expect-screen"), std::string::npos)
      << e.message;

  const auto r = scentest::runEngine(sc, b.s.events, b.end, std::nullopt,
                                     sim::scenario::EngineOptions{(dir_ / "out").string(), true});
  ASSERT_EQ(r.results.size(), 3u);
  EXPECT_EQ(r.results[1].status, Status::Pass) << r.results[1].figure;
  EXPECT_EQ(r.results[1].time, b.red_end) << "the pause after the red block, not the one the wait began at";
  EXPECT_NE(r.results[1].figure.find("--update: taken at the next pause"), std::string::npos) << r.results[1].figure;
  EXPECT_EQ(r.results[2].status, Status::Pass) << r.results[2].figure;
  sim::Picture written;
  std::string err;
  ASSERT_TRUE(sim::readPng((dir_ / "none.png").string(), &written, &err)) << err;
  EXPECT_EQ(written, red_);
  // Now it exists, the wait looks for it as written.
  const auto again = scentest::runEngine(sc, b.s.events, b.end);
  EXPECT_EQ(again.results[1].status, Status::Pass) << again.results[1].figure;
  EXPECT_EQ(again.results[1].time, b.red_end);
}

}  // namespace
