// Text demo program: the demo cycle as the panel link carries it, run
// through the real main against the host board.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TFT.h"
#include "board/host/host_board.h"
#include "sim/picture/picture.h"
#include "sim/panel/ili9341_panel.h"
#include "tests/support/link_text.h"
#include "tests/textdemo/tft_fixtures.h"

int textdemo_main();

namespace {

using tftcheck::LogEntry;

constexpr char kTitle[] = "TFT Testing...";
constexpr char kText[] = "The Quick Brown Fox!!";
constexpr std::uint32_t kHoldMs = 500;

// Copies the logical screen and the panel model's glass (seen the way the
// demo holds the board, memory access control 0xE8) at the start of every hold.
class PauseSnapshots final : public sim::LinkSink {
 public:
  PauseSnapshots(const tftcheck::LogicalScreen& screen, const sim::Ili9341Panel& panel)
      : screen_(screen), panel_(panel) {}
  void onEvent(const sim::LinkEvent& e) override {
    if (e.kind == sim::LinkEvent::Kind::Delay && e.delay_ms == kHoldMs) {
      shots.push_back(screen_);
      glass.push_back(panel_.glass(0xE8));
    }
  }
  std::vector<tftcheck::LogicalScreen> shots;
  std::vector<sim::Picture> glass;

 private:
  const tftcheck::LogicalScreen& screen_;
  const sim::Ili9341Panel& panel_;
};

// Runs main until `delays` pauses have completed; every sink sees the run.
struct DemoRun {
  tftcheck::CommandLog log;
  tftcheck::LogicalScreen screen;
  sim::Ili9341Panel panel;
  PauseSnapshots snapshots{screen, panel};
  sim::LinkFanout fanout;

  DemoRun(std::uint64_t delays, hostboard::ChipSelect cs) {
    fanout.add(&log);
    fanout.add(&screen);
    fanout.add(&panel);
    fanout.add(&snapshots);
    hostboard::reset(hostboard::Config{.chip_select = cs, .stop_after_delays = delays}, &fanout);
    try {
      textdemo_main();
    } catch (const hostboard::Stop&) {
    }
    hostboard::reset(hostboard::Config{}, nullptr);
  }
};

// Index of every software reset in the log: the top of each cycle.
std::vector<std::size_t> cycleStarts(const std::vector<LogEntry>& log) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].kind == LogEntry::Kind::Command && log[i].code == 0x01) out.push_back(i);
  }
  return out;
}

std::size_t findDelay(const std::vector<LogEntry>& log, std::size_t from, std::uint32_t ms) {
  for (std::size_t i = from; i < log.size(); ++i) {
    if (log[i].kind == LogEntry::Kind::Delay && log[i].delay_ms == ms) return i;
  }
  return log.size();
}

// The log of the given TFT_DrawChar calls at the positions the layout rule
// gives (x steps of `pitch` from x0, one line), drawn on a fresh board.
std::vector<LogEntry> placedCharacters(const char* text, std::uint16_t x0, std::uint16_t y,
                                       std::uint16_t size, std::uint16_t pitch,
                                       std::uint16_t color) {
  tftcheck::CommandLog ref;
  hostboard::reset(hostboard::Config{}, &ref);
  TFT_SetOrientation(3);
  ref.entries.clear();
  for (std::size_t k = 0; text[k] != '\0'; ++k) {
    TFT_DrawChar(static_cast<std::uint8_t>(text[k]), static_cast<std::uint16_t>(x0 + pitch * k), y,
                 size, color);
  }
  hostboard::reset(hostboard::Config{}, nullptr);
  return ref.entries;
}

struct Window {
  int x0, x1, y0, y1;
};

// The windows opened by a slice of the log (0x2A, 0x2B before each 0x2C).
std::vector<Window> windows(const std::vector<LogEntry>& log, std::size_t begin, std::size_t end) {
  std::vector<Window> out;
  Window w{};
  for (std::size_t i = begin; i < end; ++i) {
    const LogEntry& e = log[i];
    auto range = [&](int& a, int& b) {
      a = e.params[0] << 8 | e.params[1];
      b = e.params[2] << 8 | e.params[3];
    };
    if (e.code == 0x2A && e.params.size() == 4) range(w.x0, w.x1);
    if (e.code == 0x2B && e.params.size() == 4) range(w.y0, w.y1);
    if (e.code == 0x2C) out.push_back(w);
  }
  return out;
}

// Start-up, cycle 1 (four pauses) and cycle 2 up to its first hold, so the
// start of the next cycle can be seen whole.
class TextDemoCycle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = new DemoRun(7, hostboard::ChipSelect::SpiMaster); }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  static const std::vector<LogEntry>& log() { return run_->log.entries; }

  // Cycle 1 cut into its steps.
  struct Steps {
    std::size_t init, fills, title, hold1, band, text, hold2;
  };
  static Steps steps() {
    Steps s{};
    s.init = 0;
    s.fills = 22;  // 20 commands and 2 pauses of start-up
    s.title = s.fills + 9;
    s.hold1 = findDelay(log(), s.title, kHoldMs);
    s.band = s.hold1 + 1;
    s.text = s.band + 3;
    s.hold2 = findDelay(log(), s.text, kHoldMs);
    return s;
  }

  static DemoRun* run_;
};

DemoRun* TextDemoCycle::run_ = nullptr;

TEST_F(TextDemoCycle, StartsTheMasterLightsTheBacklightAndReleasesResetWithoutWaiting) {
  const auto& ev = run_->log.first_events;
  ASSERT_GE(ev.size(), 6U);
  EXPECT_EQ(ev[0].kind, sim::LinkEvent::Kind::SpiStart);
  EXPECT_EQ(ev[1].kind, sim::LinkEvent::Kind::Line);
  EXPECT_EQ(ev[1].line, sim::Line::LED);
  EXPECT_TRUE(ev[1].level);
  EXPECT_EQ(ev[2].kind, sim::LinkEvent::Kind::Line);
  EXPECT_EQ(ev[2].line, sim::Line::RES);
  EXPECT_TRUE(ev[2].level);
  // Then straight to the software reset: D/C low, the master's select, C:01.
  EXPECT_EQ(ev[3].line, sim::Line::DC);
  EXPECT_FALSE(ev[3].level);
  EXPECT_EQ(ev[4].line, sim::Line::CS);
  EXPECT_EQ(ev[5].kind, sim::LinkEvent::Kind::Byte);
  EXPECT_EQ(ev[5].byte, 0x01);
  EXPECT_FALSE(ev[5].dc);
}

TEST_F(TextDemoCycle, EveryCycleStartsWithTheWholeStartUpInLandscape) {
  const auto starts = cycleStarts(log());
  ASSERT_EQ(starts.size(), 2U);
  EXPECT_EQ(starts[0], 0U);
  for (std::size_t s : starts) {
    EXPECT_EQ(tftcheck::render(log(), s, s + 22), tftcheck::initStream(0xE8)) << "cycle at " << s;
  }
  // The second cycle begins right after the first one's last hold.
  EXPECT_EQ(starts[1], steps().hold2 + 1);
}

TEST_F(TextDemoCycle, ThreeFullScreenFills) {
  const std::size_t f = steps().fills;
  const std::string window = "C:2A D:00 D:00 D:01 D:3F C:2B D:00 D:00 D:00 D:EF C:2C";
  EXPECT_EQ(tftcheck::render(log(), f, f + 9),
            window + " [76800 x 00 1F] " + window + " [76800 x 00 00] " + window +
                " [76800 x FF FF]");
}

TEST_F(TextDemoCycle, TitleIsFourteenDoubleSizeCharactersTwentyColumnsApart) {
  const Steps s = steps();
  const std::vector<LogEntry> title(log().begin() + static_cast<std::ptrdiff_t>(s.title),
                                    log().begin() + static_cast<std::ptrdiff_t>(s.hold1));
  ASSERT_FALSE(title.empty());
  EXPECT_EQ(tftcheck::render(title), tftcheck::render(placedCharacters(kTitle, 15, 50, 2, 20, 0x07E0)));
  for (const Window& w : windows(log(), s.title, s.hold1)) {
    EXPECT_TRUE(w.x0 >= 15 && w.x1 <= 291 && w.y0 >= 50 && w.y1 <= 82)
        << w.x0 << ".." << w.x1 << " x " << w.y0 << ".." << w.y1;
  }
  for (std::size_t i = s.title; i < s.hold1; ++i) {
    if (log()[i].code == 0x2C) {
      EXPECT_EQ(log()[i].pixels, 9U);
      EXPECT_EQ(log()[i].first, 0xF81F);
      EXPECT_TRUE(log()[i].uniform);
    }
  }
}

TEST_F(TextDemoCycle, BandAndTextAfterTheFirstHold) {
  const Steps s = steps();
  EXPECT_EQ(tftcheck::render(log(), s.hold1, s.text),
            "|500 C:2A D:00 D:00 D:01 D:3F C:2B D:00 D:00 D:00 D:14 C:2C [6720 x FF FF]");
  const std::vector<LogEntry> text(log().begin() + static_cast<std::ptrdiff_t>(s.text),
                                   log().begin() + static_cast<std::ptrdiff_t>(s.hold2));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(tftcheck::render(text), tftcheck::render(placedCharacters(kText, 5, 1, 1, 10, 0xFFFF)));
  for (const Window& w : windows(log(), s.text, s.hold2)) {
    EXPECT_TRUE(w.x0 >= 5 && w.x1 <= 213 && w.y0 >= 1 && w.y1 <= 17)
        << w.x0 << ".." << w.x1 << " x " << w.y0 << ".." << w.y1;
  }
  EXPECT_EQ(tftcheck::render(log(), s.hold2, s.hold2 + 1), "|500");
}

TEST_F(TextDemoCycle, PicturesAtTheTwoHolds) {
  ASSERT_GE(run_->snapshots.shots.size(), 2U);
  const auto& first = run_->snapshots.shots[0];
  const auto& second = run_->snapshots.shots[1];
  int title_pixels = 0;
  int text_pixels = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool inTitle = x >= 15 && x <= 291 && y >= 50 && y <= 82;
      const bool inText = x >= 5 && x <= 213 && y >= 1 && y <= 17;
      const std::uint16_t a = first.memory(x, y);
      const std::uint16_t b = second.memory(x, y);
      // First hold: white memory (requested black) with the title in magenta.
      ASSERT_TRUE(a == 0xFFFF || (inTitle && a == 0xF81F)) << x << "," << y;
      title_pixels += a == 0xF81F;
      // Second hold: the band is white again and carries the text in black;
      // below it nothing changed.
      if (y <= 20) {
        ASSERT_TRUE(b == 0xFFFF || (inText && b == 0x0000)) << x << "," << y;
        text_pixels += b == 0x0000;
      } else {
        ASSERT_EQ(b, a) << x << "," << y;
      }
    }
  }
  EXPECT_GT(title_pixels, 0);
  EXPECT_GT(text_pixels, 0);
}

TEST_F(TextDemoCycle, PanelModelShowsTheSamePicturesUpright) {
  const auto& shots = run_->snapshots.shots;
  const auto& glass = run_->snapshots.glass;
  ASSERT_EQ(glass.size(), shots.size());
  ASSERT_GE(glass.size(), 2U);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(glass[i].width, 320);
    ASSERT_EQ(glass[i].height, 240);
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 320; ++x) {
        ASSERT_EQ(glass[i].at(x, y), sim::rgb565ToRgb(shots[i].memory(x, y)))
            << "hold " << i << " at " << x << "," << y;
      }
    }
  }
  const auto& counters = run_->panel.counters();
  EXPECT_EQ(counters.pixels_dropped, 0U);
  EXPECT_EQ(counters.surplus_parameters, 0U);
  EXPECT_EQ(counters.bytes_deselected, 0U);
  EXPECT_EQ(counters.bytes_in_reset, 0U);
  // The demo's own timing is tight in two places the controller notes: the
  // software reset follows the release of RES at once, and sleep out comes
  // 100 ms after a reset where the data sheet asks 120 ms. Nothing else may
  // show up, but the link's 12 Mbit/s (83 ns a bit) against the data
  // sheet's 100 ns serial write cycle, noted once.
  for (const auto& note : run_->panel.notes()) {
    const bool known = note.find("command 0x01") != std::string::npos ||
                       note.find("sleep out") != std::string::npos ||
                       note.find("(83 ns a bit): faster than the data sheet's serial write cycle") != std::string::npos;
    EXPECT_TRUE(known) << note;
  }
}

TEST_F(TextDemoCycle, EveryByteUnderItsOwnDcWriteAndInsideTheMastersSelect) {
  EXPECT_GT(run_->log.bytes, 3U * 76800U * 2U);
  EXPECT_EQ(run_->log.bytes_without_dc_write, 0U);
  EXPECT_EQ(run_->log.bytes_deselected, 0U);
}

TEST(TextDemoWiring, NeverWritesTheChipSelectPin) {
  // With the pin wired to CS_Write instead of the master, any firmware write
  // to it would show as a CS line event.
  DemoRun run(4, hostboard::ChipSelect::Firmware);
  EXPECT_GT(run.log.bytes, 0U);
  EXPECT_EQ(run.log.cs_events, 0U);
}

}  // namespace
