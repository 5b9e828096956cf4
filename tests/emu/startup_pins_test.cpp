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

#include "sim/cpu/emulator.h"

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
}

INSTANTIATE_TEST_SUITE_P(Images, StartupPinsTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
