// The pin-level link on the emulated board: the GPIO-link images against
// their SPI-master twins, the master's own bytes read back from its pins,
// and the clock set-up the GPIO-link images do themselves. The image tests
// skip until the firmware build has run.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hw/psoc4/memory_map.h"
#include "hw/psoc4/registers.h"
#include "sim/boardsim/boardsim.h"
#include "sim/cpu/emulator.h"
#include "sim/board/sflash_model.h"
#include "sim/panel/ili9341_panel.h"
#include "tests/support/link_text.h"

namespace {

using sim::Cycles;

struct CycleRun {
  sim::LinkRecorder events;
  sim::Ili9341Panel panel;
  std::unique_ptr<sim::emu::Emulator> emu;
  sim::emu::RunResult result;
};

std::string imagePath(const char* relative) { return std::string(DB_SOURCE_DIR) + "/" + relative; }

// One demo cycle of the image; false (with the test skipped) when it is not built.
bool runCycle(const std::string& path, CycleRun& run, bool master_drives_pins = false) {
  if (!std::filesystem::exists(path)) return false;
  const auto img = sim::emu::loadElfFile(path);
  EXPECT_TRUE(img.image) << img.error;
  if (!img.image) return false;
  sim::LinkFanout fan;
  fan.add(&run.events);
  fan.add(&run.panel);
  sim::emu::EmulatorOptions o;
  o.link_stop.after_idle_periods = sim::emu::kDemoPausesPerCycle;
  o.link_stop.min_idle = Cycles{sim::emu::kDemoPauseMinMs} * sim::kCyclesPerMs;
  o.master_drives_pins = master_drives_pins;
  std::string error;
  run.emu = sim::emu::Emulator::create(*img.image, &fan, o, &error);
  EXPECT_TRUE(run.emu) << error;
  if (!run.emu) return false;
  run.result = run.emu->run();
  EXPECT_FALSE(run.result.fault) << run.result.fault->message;
  EXPECT_EQ(run.result.reason, sim::emu::StopReason::LinkIdlePeriods);
  return true;
}

struct Twins {
  const char* name;
  const char* gpio;
  const char* master;
  bool compare_frames;  // textdemo's master frames follow its FIFO, the GPIO board's each byte
};

const Twins kTwins[] = {
    {"gfxdemo", "build/firmware/gfxdemo/gfxdemo-gpio.elf", "build/firmware/gfxdemo/gfxdemo.elf", true},
    {"textdemo", "build/firmware/textdemo/textdemo-gpio.elf", "build/firmware/textdemo/textdemo.elf", false},
};

class GpioTwinTest : public ::testing::TestWithParam<Twins> {};

TEST_P(GpioTwinTest, OneDemoCycleSendsTheSpiMasterTwinsLink) {
  CycleRun gpio, master;
  if (!runCycle(imagePath(GetParam().gpio), gpio) || !runCycle(imagePath(GetParam().master), master)) {
    GTEST_SKIP() << "the firmware images are not built (scripts/build-firmware.sh)";
  }
  ASSERT_FALSE(gpio.result.fault || master.result.fault);
  const auto gb = linktext::byteEvents(gpio.events.events);
  const auto mb = linktext::byteEvents(master.events.events);
  ASSERT_EQ(gb.size(), mb.size());
  EXPECT_TRUE(linktext::bytes(gpio.events.events) == linktext::bytes(master.events.events))
      << "the bytes or their D/C levels differ";
  if (GetParam().compare_frames) {
    EXPECT_TRUE(linktext::frames(gpio.events.events) == linktext::frames(master.events.events))
        << "the chip-select frames differ";
  } else {
    // The chip select framed each byte on its own.
    EXPECT_EQ(gb.back().frame + 1, gb.size());
  }
  EXPECT_TRUE(gpio.panel.glass(0xE8) == master.panel.glass(0xE8)) << "the pictures differ";
  // The same pauses (start-up and cycle), to within the slower link's
  // extra time around them.
  std::vector<Cycles> g_gaps, m_gaps;
  for (std::size_t i = 1; i < gb.size(); ++i) {
    if (gb[i].time - gb[i - 1].time >= 10 * sim::kCyclesPerMs) g_gaps.push_back(gb[i].time - gb[i - 1].time);
    if (mb[i].time - mb[i - 1].time >= 10 * sim::kCyclesPerMs) m_gaps.push_back(mb[i].time - mb[i - 1].time);
  }
  ASSERT_EQ(g_gaps.size(), m_gaps.size());
  for (std::size_t i = 0; i < g_gaps.size(); ++i) {
    EXPECT_LT(g_gaps[i] > m_gaps[i] ? g_gaps[i] - m_gaps[i] : m_gaps[i] - g_gaps[i], sim::kCyclesPerMs) << "pause " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Images, GpioTwinTest, ::testing::ValuesIn(kTwins),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(GpioClockTest, StartUpSetsTheImoTo48MHzFromTheFactoryTrims) {
  const std::string path = imagePath("build/firmware/textdemo/textdemo-gpio.elf");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not built";
  const auto img = sim::emu::loadElfFile(path);
  ASSERT_TRUE(img.image) << img.error;
  // The start-up and the first 50 ms of main are enough.
  sim::emu::EmulatorOptions o;
  o.stop_at = 50 * sim::kCyclesPerMs;
  std::string error;
  const auto emu = sim::emu::Emulator::create(*img.image, nullptr, o, &error);
  ASSERT_TRUE(emu) << error;
  const auto result = emu->run();
  ASSERT_FALSE(result.fault) << result.fault->message;
  const sim::emu::BoardModel& b = emu->board();
  EXPECT_NE(b.clkSelect() & psoc4::kClkSelectFlashWaitState, 0u) << "CLK_SELECT.HALF_EN, the flash wait state";
  EXPECT_EQ(b.imoTrim2(), psoc4::kImoFreqCode48MHz);
  // 48 MHz lies in the model table's fourth range (up to 48 MHz): its
  // reference trims, and the IMO's own trim for 48 MHz, each a different
  // byte of the table.
  EXPECT_EQ(b.bgTrim4(), sim::emu::modelImoAbs(3));
  EXPECT_EQ(b.bgTrim5(), sim::emu::modelImoTmpco(3));
  EXPECT_EQ(b.imoTrim1(), sim::emu::modelImoTrim(48));
  EXPECT_TRUE(b.waitState()) << "the emulator charges the flash wait state";
  // The same values at the part's addresses: PWR_BG_TRIM4 0x400B_FF1C,
  // PWR_BG_TRIM5 0x400B_FF20, CLK_IMO_TRIM1 0x400B_FF28, CLK_IMO_TRIM2
  // 0x400B_FF2C; PWR_BG_TRIM3 (0x400B_FF18) and CLK_IMO_TRIM3/4 are not
  // written.
  sim::emu::BoardModel& board = emu->debugBoard();
  EXPECT_EQ(board.peek(0x400B'FF1C, result.end_time), std::optional<std::uint32_t>{sim::emu::modelImoAbs(3)});
  EXPECT_EQ(board.peek(0x400B'FF20, result.end_time), std::optional<std::uint32_t>{sim::emu::modelImoTmpco(3)});
  EXPECT_EQ(board.peek(0x400B'FF28, result.end_time), std::optional<std::uint32_t>{sim::emu::modelImoTrim(48)});
  EXPECT_EQ(board.peek(0x400B'FF2C, result.end_time), std::optional<std::uint32_t>{0x35});
  EXPECT_NE(board.peek(0x400B'0100, result.end_time).value_or(0) & (1u << 18), 0u) << "CLK_SELECT.HALF_EN";
}

// The model's factory trim table at the part's addresses: MAXFn/ABSn/TMPCOn
// from 0x0FFF_F1C0 (3 bytes a range, n = 0..3), ABS4/TMPCO4 at 0x0FFF_F1CC/
// F1CD, IMO_TRIM00..45 (3..48 MHz) at 0x0FFF_F1D0..F1FD; nothing below.
TEST(SflashModelTest, TheTrimTableSitsWhereThePartKeepsIt) {
  const std::vector<std::uint8_t> s = sim::emu::sflashImage();
  auto at = [&](std::uint32_t a) { return s.at(a - 0x0FFF'F000); };
  ASSERT_GE(s.size(), 0x200u);
  for (unsigned n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(at(0x0FFF'F1C0 + 3 * n), sim::emu::kModelImoMaxF[n]);
    EXPECT_EQ(at(0x0FFF'F1C1 + 3 * n), sim::emu::modelImoAbs(n));
    EXPECT_EQ(at(0x0FFF'F1C2 + 3 * n), sim::emu::modelImoTmpco(n));
  }
  EXPECT_EQ(at(0x0FFF'F1CC), sim::emu::modelImoAbs(4));
  EXPECT_EQ(at(0x0FFF'F1CD), sim::emu::modelImoTmpco(4));
  EXPECT_EQ(at(0x0FFF'F1D0), sim::emu::modelImoTrim(3));
  EXPECT_EQ(at(0x0FFF'F1D0 + 21), sim::emu::modelImoTrim(24));
  EXPECT_EQ(at(0x0FFF'F1FD), sim::emu::modelImoTrim(48));
  for (std::uint32_t a = 0x0FFF'F1A0; a < 0x0FFF'F1C0; ++a) EXPECT_EQ(at(a), 0) << std::hex << a;
  EXPECT_EQ(at(0x0FFF'F1FE), 0);
}

struct ClockCase {
  const char* name;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;  // register, value
  const char* fault;                                            // part of the message; "" for none
};

// CLK_SELECT (0x400B_0100) bit 18 is HALF_EN, the flash wait state; the
// frequency code goes to CLK_IMO_TRIM2 (0x400B_FF2C).
const ClockCase kClockCases[] = {
    {"WaitStateThen48MHz", {{0x400B'0100, 1u << 18}, {0x400B'FF2C, psoc4::kImoFreqCode48MHz}}, ""},
    {"48MHzBeforeTheWaitState", {{0x400B'FF2C, psoc4::kImoFreqCode48MHz}}, "must be set first"},
    {"OtherClkSelectBitsAreNoWaitState",
     {{0x400B'0100, ~(1u << 18)}, {0x400B'FF2C, psoc4::kImoFreqCode48MHz}},
     "CLK_SELECT.HALF_EN"},
    {"AnotherFrequency", {{0x400B'0100, 1u << 18}, {0x400B'FF2C, 0x19}}, "runs at 48 MHz only"},
};

class ClockFaultTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockFaultTest, TheImoMayGoTo48MHzOnlyBehindTheWaitStates) {
  sim::emu::BoardModel b(nullptr);
  Cycles t = 0;
  for (const auto& [reg, value] : GetParam().writes) b.write(reg, 4, value, t += 2);
  if (std::string(GetParam().fault).empty()) {
    EXPECT_FALSE(b.fault()) << b.fault()->message;
    EXPECT_EQ(b.imoTrim2(), psoc4::kImoFreqCode48MHz);
  } else {
    ASSERT_TRUE(b.fault());
    EXPECT_EQ(b.fault()->kind, sim::emu::FaultKind::Clock);
    EXPECT_NE(b.fault()->message.find(GetParam().fault), std::string::npos) << b.fault()->message;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClockFaultTest, ::testing::ValuesIn(kClockCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The SPI-master images with the master's bytes turned into pin edges and
// read back by the pin receiver give the link of the direct path: the same
// bytes, D/C levels and frames, each event half a bit (2 cycles) earlier,
// at the eighth rising edge instead of the end of the last bit.
class MasterPinsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MasterPinsTest, ThePinPathGivesTheDirectPathsLink) {
  CycleRun direct, pins;
  const std::string path = imagePath(GetParam());
  if (!runCycle(path, direct) || !runCycle(path, pins, true)) GTEST_SKIP() << path << " is not built";
  ASSERT_FALSE(direct.result.fault || pins.result.fault);
  const auto d = linktext::byteEvents(direct.events.events);
  const auto p = linktext::byteEvents(pins.events.events);
  ASSERT_EQ(d.size(), p.size());
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    const bool same = d[i].byte == p[i].byte && d[i].dc == p[i].dc && d[i].frame == p[i].frame &&
                      d[i].time == p[i].time + sim::kCyclesPerBit / 2;
    if (!same && mismatches++ < 3) {
      ADD_FAILURE() << "byte " << i << ": direct " << int{d[i].byte} << " dc " << d[i].dc << " frame " << d[i].frame
                    << " t " << d[i].time << ", pins " << int{p[i].byte} << " dc " << p[i].dc << " frame "
                    << p[i].frame << " t " << p[i].time;
    }
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(direct.result.end_time, pins.result.end_time);
}

INSTANTIATE_TEST_SUITE_P(Images, MasterPinsTest,
                         ::testing::Values("build/firmware/gfxdemo/gfxdemo.elf", "build/firmware/textdemo/textdemo.elf"),
                         [](const auto& p) {
                           return std::string(p.param).find("gfxdemo") != std::string::npos ? "gfxdemo" : "textdemo";
                         });

}  // namespace
