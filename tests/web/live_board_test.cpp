// The live view's way into a running board, over HTTP against clockdemo on
// the emulated board: the console as the program writes it, button A from
// the page changing the digits' colour on the glass, serial bytes from the
// page reaching the program. And the emulator's side of that way in: the
// outside looks in at every millisecond of emulated time, in the WFI sleep
// too, and a press handed in at a look wakes the core at once.
//
// Every wait is on a condition (a console line, a pixel), bounded only by a
// guard against a run that never gets there; nothing is timed.
#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/cpu/elf_image.h"
#include "sim/cpu/emulator.h"
#include "sim/cpu/outside_port.h"
#include "sim/web/live_view.h"

namespace {

namespace fs = std::filesystem;
using sim::Cycles;
using sim::kCyclesPerMs;
using namespace sim::emu;

constexpr auto kGuard = std::chrono::seconds(60);

std::optional<FirmwareImage> clockdemo() {
  const fs::path elf = fs::path(DB_SOURCE_DIR) / "build/firmware/clockdemo/clockdemo.elf";
  if (!fs::exists(elf)) return std::nullopt;
  ImageResult r = loadElfFile(elf.string());
  if (!r.image) return std::nullopt;
  return *r.image;
}

// ---- The emulator's side: looks and what they hand in -------------------------------

// Records every look; presses button A at the first look at or after
// press_at, and takes the console's lines.
class Recorder final : public OutsidePort, public ConsoleSink {
 public:
  explicit Recorder(Cycles press_at) : press_at_(press_at) {}
  Cycles lookEvery() const override { return kCyclesPerMs; }
  void look(Cycles t, BoardModel& board) override {
    looks.push_back(t);
    if (!pressed && t >= press_at_) {
      EXPECT_TRUE(board.scheduleButton("A", true, t));
      pressed = t;
    }
  }
  bool write(Cycles at, std::string_view text) override {
    if (line_.empty()) line_at_ = at;
    line_ += text;
    if (!line_.empty() && line_.back() == '\n') {
      lines.emplace_back(line_at_, line_);
      line_.clear();
    }
    return true;
  }
  std::vector<Cycles> looks;
  std::optional<Cycles> pressed;
  std::vector<std::pair<Cycles, std::string>> lines;

 private:
  Cycles press_at_;
  Cycles line_at_ = 0;
  std::string line_;
};

// The times of the link's bytes.
struct ByteTimes final : sim::LinkSink {
  void onEvent(const sim::LinkEvent& e) override {
    if (e.kind == sim::LinkEvent::Kind::Byte) times.push_back(e.time);
  }
  std::vector<Cycles> times;
};

RunResult runWith(const FirmwareImage& image, Recorder* outside, ConsoleSink* console, Cycles until,
                  ByteTimes* bytes = nullptr) {
  EmulatorOptions eo;
  eo.engine = EngineKind::Interp;
  eo.stop_at = until;
  eo.outside = outside;
  eo.console = console;
  ByteTimes own;
  std::string error;
  auto emu = Emulator::create(image, bytes != nullptr ? bytes : &own, eo, &error);
  EXPECT_NE(emu, nullptr) << error;
  if (!emu) return {};
  return emu->run();
}

TEST(OutsideLooks, EveryMillisecondInSleepTooAndAPressWakesTheCore) {
  const auto image = clockdemo();
  if (!image) GTEST_SKIP() << "clockdemo.elf is not built";
  // 1.6 s: the program sleeps between its 100 Hz ticks there, its second
  // line out at 1.479 s.
  const Cycles press_at = 1600 * kCyclesPerMs;
  Recorder r(press_at);
  ByteTimes bytes;
  const RunResult result = runWith(*image, &r, &r, 1700 * kCyclesPerMs, &bytes);
  EXPECT_FALSE(result.fault) << result.fault->message;
  // No stretch of the run, a 10 ms sleep or the 120 ms start-up wait, goes
  // by without a look: look i comes at i ms, or at the first block after.
  ASSERT_EQ(r.looks.size(), 1700u);
  for (std::size_t i = 0; i < r.looks.size(); ++i) {
    ASSERT_GE(r.looks[i], i * kCyclesPerMs) << "look " << i;
    ASSERT_LE(r.looks[i], i * kCyclesPerMs + 200) << "look " << i;
  }
  // The press at 1.600 s wakes the core: the digits' redraw (the link's
  // first byte after 1.479 s) starts within a few hundred cycles of the
  // press, not at the next tick (up to 10 ms on).
  ASSERT_TRUE(r.pressed);
  EXPECT_LT(*r.pressed, press_at + kCyclesPerMs + 200);
  const auto first = std::upper_bound(bytes.times.begin(), bytes.times.end(), 1500 * kCyclesPerMs);
  ASSERT_NE(first, bytes.times.end()) << "nothing drawn after the press";
  EXPECT_GT(*first, *r.pressed);
  EXPECT_LT(*first - *r.pressed, kCyclesPerMs / 10) << "the press waited for the next tick";
  bool said = false;
  for (const auto& line : r.lines) said = said || line.second == "button A: colour 1\r\n";
  EXPECT_TRUE(said) << "the program did not report the press";
}

// Looking in changes nothing by itself: the program's lines come at the
// same cycles as without a port.
TEST(OutsideLooks, ARunWithLooksIsTheRunWithout) {
  const auto image = clockdemo();
  if (!image) GTEST_SKIP() << "clockdemo.elf is not built";
  Recorder with(~Cycles{0});
  Recorder without(~Cycles{0});
  runWith(*image, &with, &with, 2600 * kCyclesPerMs);
  runWith(*image, nullptr, &without, 2600 * kCyclesPerMs);
  ASSERT_EQ(with.lines.size(), 3u);
  EXPECT_EQ(with.lines, without.lines);
  EXPECT_EQ(sim::toNanoseconds(with.lines[1].first), 1'479'173'458u);
}

// ---- The page's side, over HTTP -----------------------------------------------------

// clockdemo on its own thread at real-time pace, with the live view on a
// free port, wired as boardsim --serve wires it.
class LiveBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = clockdemo();
    if (!image_) GTEST_SKIP() << "clockdemo.elf is not built";
    live_ = std::make_unique<sim::web::LiveView>(0xE8, 1.0, "clockdemo.elf");
    live_->setButtons({"A", "B"});
    std::string error;
    ASSERT_TRUE(live_->start(0, &error)) << error;
    EmulatorOptions eo;
    eo.engine = EngineKind::Interp;
    eo.stop_at = 120'000 * kCyclesPerMs;
    eo.outside = live_.get();
    eo.console = live_.get();
    eo.stop_signal = &stop_;
    emu_ = Emulator::create(*image_, live_.get(), eo, &error);
    ASSERT_NE(emu_, nullptr) << error;
    thread_ = std::thread([this] {
      const RunResult r = emu_->run();
      live_->finish(r.end_time, "stopped", "");
    });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", live_->port());
    client_->set_read_timeout(10, 0);
    token_ = {{"X-Live-Token", live_->token()}, {"Origin", "http://127.0.0.1:" + std::to_string(live_->port())}};
  }
  void TearDown() override {
    stop_ = 1;
    if (thread_.joinable()) thread_.join();
    if (live_) live_->stop();
  }

  // The console's lines so far, as the page gets them.
  std::string consoleText() {
    auto r = client_->Get("/api/console?from=0");
    return r && r->status == 200 ? r->body : "";
  }
  // The run's emulated time, as the page shows it.
  double emulatedMs() {
    auto r = client_->Get("/api/status");
    if (!r || r->status != 200) return 0;
    const auto at = r->body.find("\"time_ns\": ");
    return at == std::string::npos ? 0 : std::stod(r->body.substr(at + 11)) / 1e6;
  }
  // Until the condition holds, or (a failure) the run's emulated time has
  // passed by_ms without it; the host-time guard is only for a run that
  // stands still.
  bool waitFor(const std::function<bool()>& condition, double by_ms) {
    const auto until = std::chrono::steady_clock::now() + kGuard;
    while (std::chrono::steady_clock::now() < until) {
      const double t = emulatedMs();
      if (condition()) return true;
      if (t > by_ms) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool waitForConsole(const std::string& text, double by_ms) {
    return waitFor([&] { return consoleText().find(text) != std::string::npos; }, by_ms);
  }
  // A pixel of the newest glass, as the page gets it (RGBA).
  std::array<int, 3> pixel(int x, int y) {
    auto r = client_->Get("/api/frame?after=0");
    if (!r || r->status != 200) return {-1, -1, -1};
    const int w = std::stoi(r->get_header_value("X-Width"));
    const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 4;
    if (at + 2 >= r->body.size()) return {-1, -1, -1};
    return {static_cast<unsigned char>(r->body[at]), static_cast<unsigned char>(r->body[at + 1]),
            static_cast<unsigned char>(r->body[at + 2])};
  }
  httplib::Result post(const char* path, const std::string& body) {
    return client_->Post(path, token_, body, "application/json");
  }

  std::optional<FirmwareImage> image_;
  std::unique_ptr<sim::web::LiveView> live_;
  std::unique_ptr<Emulator> emu_;
  std::thread thread_;
  volatile std::sig_atomic_t stop_ = 0;
  std::unique_ptr<httplib::Client> client_;
  httplib::Headers token_;
};

// The top segment of the first digit (x 48..71, y 100..107 on the
// landscape glass), lit in the digits' colour: green 0x07E0 first, yellow
// 0xFFE0 after one press of A (RGB565 widened with its top bits repeated).
constexpr int kSegX = 60, kSegY = 103;

TEST_F(LiveBoard, TheConsoleComesAsTheProgramWritesItWithItsTimes) {
  ASSERT_TRUE(waitForConsole("time 00:01 colour 0", 1600)) << consoleText();
  const std::string c = consoleText();
  // The lines with the emulated time each began, CR LF ended and not shown.
  EXPECT_NE(c.find("[340321437, \"clockdemo: tick 100 Hz, buttons A and B\"]"), std::string::npos) << c;
  EXPECT_NE(c.find("[1479173458, \"time 00:01 colour 0\"]"), std::string::npos) << c;
  // A long poll for what is newer than the version seen returns with the
  // next line.
  auto first = client_->Get("/api/console?from=0");
  ASSERT_TRUE(first);
  const auto at = first->body.find("\"next\": ");
  ASSERT_NE(at, std::string::npos);
  const std::string next = first->body.substr(at + 8, first->body.find(',', at) - at - 8);
  ASSERT_TRUE(waitFor([&] {
    auto r = client_->Get(("/api/console?from=" + next).c_str());
    return r && r->body.find("\"time 00:02 colour 0\"") != std::string::npos &&
           r->body.find("00:01") == std::string::npos;
  }, 2600));
}

TEST_F(LiveBoard, ButtonAFromThePageChangesTheColourOnTheGlass) {
  ASSERT_TRUE(waitForConsole("clockdemo: tick 100 Hz", 500)) << consoleText();
  // The digits are drawn right after the line (the glass holds them at
  // the next snapshot).
  ASSERT_TRUE(waitFor([&] { return pixel(kSegX, kSegY) == std::array<int, 3>{0, 255, 0}; }, 1000))
      << pixel(kSegX, kSegY)[0] << "," << pixel(kSegX, kSegY)[1] << "," << pixel(kSegX, kSegY)[2];
  // The buttons' pins and their edge interrupt are set up after the first
  // drawing (a press before that is no edge the program sees, on the board
  // too): by 600 ms they are.
  ASSERT_TRUE(waitFor([&] { return emulatedMs() >= 600; }, 1e9));
  const double pressed_ms = emulatedMs();
  auto down = post("/api/button", R"({"button": "A", "down": true})");
  ASSERT_TRUE(down);
  EXPECT_EQ(down->status, 200) << down->body;
  EXPECT_EQ(down->body, "{\"button\": \"A\", \"down\": true}\n");
  ASSERT_TRUE(waitForConsole("button A: colour 1", pressed_ms + 100)) << consoleText();
  ASSERT_TRUE(waitFor([&] { return pixel(kSegX, kSegY) == std::array<int, 3>{255, 255, 0}; }, pressed_ms + 100))
      << pixel(kSegX, kSegY)[0] << "," << pixel(kSegX, kSegY)[1] << "," << pixel(kSegX, kSegY)[2];
  auto up = post("/api/button", R"({"button": "A", "down": false})");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->status, 200) << up->body;
  // Held once, one press: the next second is drawn in the same colour.
  ASSERT_TRUE(waitFor([&] {
    const std::string c = consoleText();
    const auto press = c.find("button A: colour 1");
    return press != std::string::npos && c.find(" colour 1\"]", press + 20) != std::string::npos;
  }, pressed_ms + 1100)) << consoleText();
  EXPECT_EQ(consoleText().find("colour 2"), std::string::npos) << consoleText();
}

// A line from the page's box onto the RX line: the program takes it as a
// command, as a terminal's line, and the glass shows what it did.
TEST_F(LiveBoard, ASerialLineFromThePageReachesTheProgram) {
  ASSERT_TRUE(waitFor([&] { return emulatedMs() >= 600; }, 1e9));
  const double sent_ms = emulatedMs();
  auto r = post("/api/serial", R"({"text": "colour\n"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  ASSERT_TRUE(waitForConsole("\"serial: colour 1\"]", sent_ms + 100)) << consoleText();
  ASSERT_TRUE(waitFor([&] { return pixel(kSegX, kSegY) == std::array<int, 3>{255, 255, 0}; }, sent_ms + 100));
  // A line of 46 bytes sent at once, back to back on the line, is six
  // FIFOs' worth: every byte reaches the program (the receive interrupt
  // moves each out as it comes), none is lost while it sleeps to its tick.
  const double long_ms = emulatedMs();
  r = post("/api/serial", R"({"text": "this line is longer than the 8-byte RX FIFO\r\n"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  ASSERT_TRUE(waitForConsole("\"serial: 'this line is longer than the 8-byte RX FIFO'? the commands are colour and reset\"]",
                             long_ms + 100))
      << consoleText();
}

}  // namespace
