// The start-up owns only the board's own pins: after it has run on the
// emulated board, every pin the image does not use is still in its reset
// state (DR 0, drive mode OFF, HSIOM GPIO) and the debug pins P3[2]/P3[3]
// still select the debug port, read from the board's registers the way a
// debugger reads them. Addresses and values are the part's (HSIOM_PORT_SELn
// at 0x4001_0000 + 4n, GPIO_PRTn at 0x4004_0000 + 0x100n, DR +0, PC +8), not
// the firmware's constants. The image tests skip until the firmware build
// has run.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/board_model.h"
#include "sim/cpu/emulator.h"
#include "tests/emu/snippet.h"

namespace {

using sim::Cycles;

constexpr std::uint32_t kHsiomSel(std::uint32_t port) { return 0x4001'0000 + 4 * port; }
constexpr std::uint32_t kDr(std::uint32_t port) { return 0x4004'0000 + 0x100 * port; }
constexpr std::uint32_t kPc(std::uint32_t port) { return 0x4004'0000 + 0x100 * port + 8; }
constexpr std::uint32_t kSwdSelect = 14;  // DPSLP_0, the debug port's select value
constexpr std::uint32_t kDsiGpio = 3;     // DSI_GPIO: output from the programmable logic

using Pin = std::pair<std::uint32_t, std::uint32_t>;  // port, pin

struct PinCase {
  const char* name;
  const char* elf;
  std::set<Pin> used;
  std::set<Pin> from_logic;  // HSIOM DSI_GPIO: the SPI master drives them
};

// The board's signals: CS P0[6], VCC P1[7], MISO P2[3], LED P2[6], D/C
// P3[0], RES P3[1], MOSI P3[4], SCK P3[6].
const PinCase kCases[] = {
    {"gfxdemo", "build/firmware/gfxdemo/gfxdemo.elf", {{0, 6}, {2, 3}, {2, 6}, {3, 0}, {3, 1}, {3, 4}, {3, 6}},
     {{3, 4}, {3, 6}}},
    {"textdemo", "build/firmware/textdemo/textdemo.elf",
     {{0, 6}, {1, 7}, {2, 3}, {2, 6}, {3, 0}, {3, 1}, {3, 4}, {3, 6}}, {{0, 6}, {3, 4}, {3, 6}}},
    {"gfxdemo_gpio", "build/firmware/gfxdemo/gfxdemo-gpio.elf",
     {{0, 6}, {1, 7}, {2, 3}, {2, 6}, {3, 0}, {3, 1}, {3, 4}, {3, 6}}, {}},
    {"textdemo_gpio", "build/firmware/textdemo/textdemo-gpio.elf",
     {{0, 6}, {1, 7}, {2, 3}, {2, 6}, {3, 0}, {3, 1}, {3, 4}, {3, 6}}, {}},
};

class StartupPinsTest : public ::testing::TestWithParam<PinCase> {};

TEST_P(StartupPinsTest, EveryPinTheImageDoesNotUseKeepsItsResetState) {
  const std::string path = std::string(DB_SOURCE_DIR) + "/" + GetParam().elf;
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not built";
  const auto img = sim::emu::loadElfFile(path);
  ASSERT_TRUE(img.image) << img.error;
  // The start-up and main's first steps (it is in the 100 ms pause after
  // the panel's software reset by then).
  sim::emu::EmulatorOptions o;
  o.stop_at = 2 * sim::kCyclesPerMs;
  std::string error;
  const auto emu = sim::emu::Emulator::create(*img.image, nullptr, o, &error);
  ASSERT_TRUE(emu) << error;
  const auto result = emu->run();
  ASSERT_FALSE(result.fault) << result.fault->message;
  sim::emu::BoardModel& board = emu->debugBoard();
  auto reg = [&](std::uint32_t a) {
    const std::optional<std::uint32_t> v = board.peek(a, result.end_time);
    EXPECT_TRUE(v.has_value()) << std::hex << a;
    return v.value_or(0xDEAD'BEEF);
  };

  unsigned unused = 0;
  for (std::uint32_t port = 0; port < 5; ++port) {
    const std::uint32_t dr = reg(kDr(port)), pc = reg(kPc(port)), sel = reg(kHsiomSel(port));
    for (std::uint32_t pin = 0; pin < 8; ++pin) {
      SCOPED_TRACE("P" + std::to_string(port) + "[" + std::to_string(pin) + "]");
      const std::uint32_t pin_sel = (sel >> (4 * pin)) & 0xF;
      if (GetParam().used.count({port, pin}) != 0) {
        EXPECT_EQ(pin_sel, GetParam().from_logic.count({port, pin}) != 0 ? kDsiGpio : 0u);
        continue;
      }
      ++unused;
      EXPECT_EQ((dr >> pin) & 1u, 0u) << "DR";
      EXPECT_EQ((pc >> (3 * pin)) & 7u, 0u) << "drive mode";
      const bool debug_pin = port == 3 && (pin == 2 || pin == 3);
      EXPECT_EQ(pin_sel, debug_pin ? kSwdSelect : 0u) << "HSIOM select";
    }
    // The bits above the eight pins' fields stay at reset too.
    EXPECT_EQ(dr & ~0xFFu, 0u);
    EXPECT_EQ(pc & ~0xFF'FFFFu, 0u);
  }
  EXPECT_EQ(unused, 40u - GetParam().used.size());
  EXPECT_TRUE(board.warnings().empty()) << board.warnings().front();
}

INSTANTIATE_TEST_SUITE_P(Images, StartupPinsTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A firmware that takes the debug pins gets a warning per pin, with the time
// its HSIOM write took it; one that keeps their fields (14, DPSLP_0) does not.
struct DebugPinCase {
  const char* name;
  std::uint32_t port_sel3;  // written to HSIOM_PORT_SEL3 at t = 100 cycles
  std::vector<std::string> warnings;
};

const DebugPinCase kDebugPinCases[] = {
    {"KeptByAReadModifyWrite", 0x0000'EE33, {}},
    {"BothTaken", 0x0000'0033,
     {"P3[2] taken from the debug port at 0.002 ms: a debugger can no longer attach",
      "P3[3] taken from the debug port at 0.002 ms: a debugger can no longer attach"}},
    {"SwdclkTaken", 0x0000'0E00, {"P3[3] taken from the debug port at 0.002 ms: a debugger can no longer attach"}},
};

class DebugPinWarningTest : public ::testing::TestWithParam<DebugPinCase> {};

TEST_P(DebugPinWarningTest, EachPinTakenFromTheDebugPortIsWarnedOnce) {
  sim::emu::BoardModel b(nullptr);
  b.write(kHsiomSel(3), 4, GetParam().port_sel3, 100);
  // Given back and taken again: nothing more is said.
  b.write(kHsiomSel(3), 4, 0x0000'EE00, 200);
  b.write(kHsiomSel(3), 4, GetParam().port_sel3, 300);
  EXPECT_FALSE(b.fault());
  EXPECT_EQ(b.warnings(), GetParam().warnings);
}

INSTANTIATE_TEST_SUITE_P(Writes, DebugPinWarningTest, ::testing::ValuesIn(kDebugPinCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The same on a program: a whole-register store of HSIOM_PORT_SEL3, as the
// start-up did before it owned only its pins.
TEST(DebugPinWarning, AProgramThatStoresAWholePortSelectTakesThem) {
  const emutest::Snippet take{{
                                  0x4801,  // 00 ldr r0, =HSIOM_PORT_SEL3
                                  0x2100,  // 02 movs r1, #0
                                  0x6001,  // 04 str r1, [r0]
                                  0x46C0,  // 06 nop
                              },
                              {0x4001'000C}};
  const auto run = emutest::runSnippet(take, 0x06);
  ASSERT_FALSE(run.result.fault) << run.result.fault->message;
  const auto& w = run.emu->board().warnings();  // the store at cycle 4
  ASSERT_EQ(w.size(), 2u);
  EXPECT_NE(w[0].find("P3[2] taken from the debug port at 0.000 ms: a debugger can no longer attach"), std::string::npos)
      << w[0];
  EXPECT_NE(w[1].find("P3[3] taken from the debug port"), std::string::npos) << w[1];
}

}  // namespace
