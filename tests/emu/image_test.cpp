// The real images on the emulated board against the host run of the same
// sources: same bytes, same D/C levels, same chip-select frames (gfxdemo),
// same pictures; the pauses the program asks for, with the link idle; the
// start-up proven on poisoned RAM. Skipped until the firmware build has run.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "board/host/host_board.h"
#include "hw/psoc4/memory_map.h"
#include "sim/boardsim/boardsim.h"
#include "sim/cpu/emulator.h"
#include "sim/panel/ili9341_panel.h"
#include "tests/support/link_text.h"

int gfxdemo_main();
int textdemo_main();

namespace {

using sim::Cycles;
using sim::LinkEvent;

struct ImageCase {
  const char* name;
  const char* elf;  // under the source tree
  hostboard::ChipSelect chip_select;
  bool compare_frames;
  std::vector<std::uint32_t> pauses_ms;  // every pause of the cycle, in order
  // Emulated CPU cycles from reset to the last bit of the cycle's last byte:
  // the whole cycle model on real code in one figure. It moves whenever the
  // compiled code or the model's timing does; say why in the commit that
  // changes it.
  Cycles last_byte_at;
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

struct LinkRun {
  sim::LinkRecorder events;
  sim::Ili9341Panel panel;
  Cycles end = 0;
};

class ImageTest : public ::testing::TestWithParam<ImageCase> {
 protected:
  void SetUp() override {
    path_ = std::string(DB_SOURCE_DIR) + "/" + GetParam().elf;
    if (!std::filesystem::exists(path_)) {
      GTEST_SKIP() << path_ << " is not built (cmake --preset firmware && cmake --build build/firmware)";
    }
  }

  void runEmulated(LinkRun& run, std::uint64_t cycles = 1) {
    const auto img = sim::emu::loadElfFile(path_);
    ASSERT_TRUE(img.image) << img.error;
    sim::LinkFanout fan;
    fan.add(&run.events);
    fan.add(&run.panel);
    sim::emu::EmulatorOptions o;
    o.link_stop.after_idle_periods = static_cast<std::uint32_t>(cycles * sim::emu::kDemoPausesPerCycle);
    o.link_stop.min_idle = Cycles{sim::emu::kDemoPauseMinMs} * sim::kCyclesPerMs;
    std::string error;
    emu_ = sim::emu::Emulator::create(*img.image, &fan, o, &error);
    ASSERT_TRUE(emu_) << error;
    const auto r = emu_->run();
    ASSERT_FALSE(r.fault) << r.fault->message;
    ASSERT_EQ(r.reason, sim::emu::StopReason::LinkIdlePeriods);
    run.end = r.end_time;
  }

  void runHost(LinkRun& run) {
    sim::LinkFanout fan;
    fan.add(&run.events);
    fan.add(&run.panel);
    const auto& c = GetParam();
    hostboard::reset(hostboard::Config{.chip_select = c.chip_select,
                                       .stop_after_delays = c.pauses_ms.size()},
                     &fan);
    try {
      if (std::string(c.name) == "gfxdemo") {
        gfxdemo_main();
      } else {
        textdemo_main();
      }
    } catch (const hostboard::Stop& s) {
      run.end = s.time;
    }
    hostboard::reset(hostboard::Config{}, nullptr);
  }

  std::string path_;
  std::unique_ptr<sim::emu::Emulator> emu_;
};

std::vector<LinkEvent> bytesOf(const LinkRun& r) { return linktext::byteEvents(r.events.events); }

TEST_P(ImageTest, OneDemoCycleSendsTheHostRunsBytes) {
  LinkRun emu, host;
  runEmulated(emu);
  runHost(host);
  const std::string eb = linktext::bytes(emu.events.events);
  const std::string hb = linktext::bytes(host.events.events);
  ASSERT_EQ(bytesOf(emu).size(), bytesOf(host).size());
  EXPECT_TRUE(eb == hb) << "the byte streams differ";
  if (GetParam().compare_frames) {
    EXPECT_TRUE(linktext::frames(emu.events.events) == linktext::frames(host.events.events))
        << "the chip-select frames differ";
  }
  // Every byte reached the panel selected.
  for (const LinkEvent& e : bytesOf(emu)) ASSERT_FALSE(e.cs) << "byte at " << e.time << " with CS high";
  EXPECT_TRUE(emu.panel.glass(0xE8) == host.panel.glass(0xE8)) << "the pictures differ";
}

TEST_P(ImageTest, PausesLastWhatTheProgramAsksWithTheLinkIdle) {
  LinkRun emu;
  runEmulated(emu);
  const auto bytes = bytesOf(emu);
  std::vector<Cycles> gaps;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    const Cycles start = bytes[i].time - sim::kCyclesPerByte;
    if (start - bytes[i - 1].time >= 10 * sim::kCyclesPerMs) gaps.push_back(start - bytes[i - 1].time);
  }
  gaps.push_back(emu.end - bytes.back().time);  // the cycle ends with its last pause
  const auto& want = GetParam().pauses_ms;
  ASSERT_EQ(gaps.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(gaps[i], Cycles{want[i]} * sim::kCyclesPerMs);
    EXPECT_LT(gaps[i], Cycles{want[i]} * sim::kCyclesPerMs + sim::kCyclesPerMs / 10);  // the busy wait is exact
  }
  // The first two pauses follow the software reset and sleep out.
  std::vector<std::string> before;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    const Cycles start = bytes[i].time - sim::kCyclesPerByte;
    if (start - bytes[i - 1].time >= 10 * sim::kCyclesPerMs) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%c:%02X", bytes[i - 1].dc ? 'D' : 'C', bytes[i - 1].byte);
      before.emplace_back(buf);
    }
  }
  ASSERT_GE(before.size(), 2u);
  EXPECT_EQ(before[0], "C:01");
  EXPECT_EQ(before[1], "C:11");
}

TEST_P(ImageTest, OneDemoCycleTakesItsPinnedCycleCount) {
  LinkRun emu;
  runEmulated(emu);
  const auto bytes = bytesOf(emu);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.back().time, GetParam().last_byte_at) << bytes.size() << " bytes";
}

TEST_P(ImageTest, StartUpWorksOnPoisonedRamAndHoldsTheResetUntilMain) {
  LinkRun emu;
  runEmulated(emu);
  const sim::emu::StackInfo s = emu_->stack();
  EXPECT_EQ(s.vector_entries_poisoned, 0u) << "the RAM vector table was not built";
  EXPECT_TRUE(emu_->board().vectorsInRam());
  EXPECT_LT(s.lowest_sp, psoc4::kSramBase + psoc4::kSramSize);
  EXPECT_GT(s.lowest_sp, psoc4::kSramBase + psoc4::kSramSize - 512) << "deeper than the stack reserve";
  // RES: low from reset, one rising edge after the backlight, before any byte.
  std::vector<LinkEvent> res;
  Cycles led_on = ~Cycles{0};
  for (const LinkEvent& e : emu.events.events) {
    if (e.kind == LinkEvent::Kind::Line && e.line == sim::Line::RES) res.push_back(e);
    if (e.kind == LinkEvent::Kind::Line && e.line == sim::Line::LED && e.level && led_on == ~Cycles{0}) led_on = e.time;
  }
  ASSERT_EQ(res.size(), 1u);
  EXPECT_TRUE(res[0].level);
  EXPECT_GE(res[0].time, led_on);
  EXPECT_LT(res[0].time, bytesOf(emu).front().time - sim::kCyclesPerByte);
}

const ImageCase kImages[] = {
    {"gfxdemo", "build/firmware/gfxdemo/gfxdemo.elf", hostboard::ChipSelect::Firmware, true, {100, 120, 2000, 1000},
     118'145'482},
    {"textdemo", "build/firmware/textdemo/textdemo.elf", hostboard::ChipSelect::SpiMaster, false, {100, 120, 500, 500},
     50'216'254},
};

INSTANTIATE_TEST_SUITE_P(Images, ImageTest, ::testing::ValuesIn(kImages),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
