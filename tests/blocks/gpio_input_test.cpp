// GPIO as inputs on the board: what PS reads (drive mode, pull-up, a button
// pulling to ground, a strong output, the input buffer off), the edge
// detectors of INTCFG into INTSTAT (write 1 to clear, PS mirrored), and
// the port's one interrupt line; the buttons' timing from the outside.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "hw/psoc4/gpio_input.h"
#include "hw/psoc4/interrupts.h"
#include "hw/psoc4/registers.h"
#include "sim/board/board_model.h"

namespace {

using namespace psoc4;
using sim::Cycles;
using sim::emu::BoardModel;

// Keeps the line changes in the order they come, so a test can check the last level as well as
// that nothing changed at all. SysTick requests are ignored.
struct Lines final : sim::emu::InterruptLines {
  std::vector<std::pair<std::uint32_t, bool>> changes;
  void setLine(std::uint32_t irq, bool high) override { changes.push_back({irq, high}); }
  void pendSysTick() override {}
};

constexpr std::uint32_t kPort = 1;  // the buttons' port
std::uint32_t reg(std::uint32_t off) { return gpioPort(kPort) + off; }

struct GpioInputTest : ::testing::Test {
  BoardModel board{nullptr};
  Lines lines;
  void SetUp() override { board.connectInterrupts(&lines); }
  std::uint32_t read(std::uint32_t a, Cycles t) { return board.read(a, 4, t, nullptr); }
  void write(std::uint32_t a, std::uint32_t v, Cycles t) { board.write(a, 4, v, t); }
  // Pins 0 and 1 as the board's buttons want them: pull-up, DR high.
  void pullUps(Cycles t = 0) {
    write(reg(kGpioDr), 0x3, t);
    // Each pin has three drive mode bits, so pin 1's begin at bit 3. The pull-up holds a pin high
    // only while its DR bit is 1, which is why DR is set too.
    write(reg(kGpioPc), (kDrivePullUp << 0) | (kDrivePullUp << 3), t);
  }
  // Keeps the eight pin bits and drops whatever the register holds above them.
  std::uint32_t ps(Cycles t) { return read(reg(kGpioPs), t) & 0xFF; }
};

// A is pin 0 and B is pin 1, and a pressed button reads 0. The level goes 0x3, then 0x2 with A
// down at 100, 0x0 with both down, and 0x1 once A is released at 300 while B stays down.
TEST_F(GpioInputTest, ThePsRegisterFollowsThePullUpAndTheButton) {
  EXPECT_EQ(ps(0), 0u) << "analog after reset: the input buffer is off";
  pullUps();
  EXPECT_EQ(ps(10), 0x3u);
  ASSERT_TRUE(board.scheduleButton("A", true, 100));
  EXPECT_EQ(ps(99), 0x3u) << "not pressed yet";
  EXPECT_EQ(ps(100), 0x2u) << "A pulls P1.0 to ground";
  board.scheduleButton("B", true, 200);
  board.scheduleButton("A", false, 300);
  EXPECT_EQ(ps(250), 0x0u);
  EXPECT_EQ(ps(300), 0x1u);
  EXPECT_FALSE(board.scheduleButton("C", true, 400)) << "the board has A and B only";
}

// The button stays down while the drive mode changes, so each reading shows who wins at the pin:
// the strong output does, high impedance and the resistive high do not. After the release at 50
// the resistive high is seen again.
TEST_F(GpioInputTest, AStrongOutputIsNotPulledDownAndAnUndrivenPinReadsTheButton) {
  write(reg(kGpioDr), 0x1, 0);
  write(reg(kGpioPc), kDriveStrong, 0);
  board.scheduleButton("A", true, 10);
  EXPECT_EQ(ps(20) & 1u, 1u) << "drive mode 6 drives high against the switch";
  write(reg(kGpioPc), kDriveHighZ, 30);
  EXPECT_EQ(ps(30) & 1u, 0u);
  write(reg(kGpioPc), kDrivePullUpDown, 40);
  EXPECT_EQ(ps(40) & 1u, 0u) << "resistive high loses to the switch";
  board.scheduleButton("A", false, 50);
  EXPECT_EQ(ps(50) & 1u, 1u);
}

TEST_F(GpioInputTest, InputBufferDisabledReadsZero) {
  pullUps();
  // Bit 0 of PC2 switches off pin 0's input buffer only, so 0x3 becomes 0x2 although both pins are
  // still pulled high.
  write(reg(kGpioPc2), 0x1, 0);
  EXPECT_EQ(ps(0), 0x2u);
}

// Both button changes are queued first, then time is moved on by hand: nothing at 999, the falling
// edge at 1000, the release at 2000. The line must go high with the pending bit and low again when
// that bit is cleared.
TEST_F(GpioInputTest, FallingEdgeSetsIntstatAndTheLineWriteOneClears) {
  pullUps();
  write(reg(kGpioIntcfg), gpioIntcfg(0, kGpioIntFalling), 0);
  EXPECT_EQ(read(reg(kGpioIntstat), 0), 0x3u << kGpioIntstatPsShift) << "nothing pending; PS mirrored in [23:16]";
  board.scheduleButton("A", true, 1000);
  board.scheduleButton("A", false, 2000);
  board.interruptsAt(999);
  EXPECT_TRUE(lines.changes.empty());
  board.interruptsAt(1000);
  EXPECT_EQ(lines.changes, (std::vector<std::pair<std::uint32_t, bool>>{{irqGpioPort(1), true}}));
  EXPECT_EQ(read(reg(kGpioIntstat), 1000) & kGpioIntstatPendingMask, 0x1u);
  // Pin 1 has nothing pending, so this write must leave pin 0's bit standing; a register that
  // cleared on any write would fail here.
  write(reg(kGpioIntstat), 0x2, 1001);
  EXPECT_EQ(read(reg(kGpioIntstat), 1001) & kGpioIntstatPendingMask, 0x1u) << "a 1 clears only its own pin";
  write(reg(kGpioIntstat), 0x1, 1002);
  EXPECT_EQ(read(reg(kGpioIntstat), 1002) & kGpioIntstatPendingMask, 0u);
  EXPECT_EQ(lines.changes.back(), (std::pair<std::uint32_t, bool>{irqGpioPort(1), false}));
  board.interruptsAt(2000);
  EXPECT_EQ(read(reg(kGpioIntstat), 2000) & kGpioIntstatPendingMask, 0u) << "the release is a rising edge";
}

// The button pulls its pin to ground, so on_press stands for the falling edge and on_release for
// the rising one.
struct EdgeCase {
  const char* name;
  std::uint32_t type;
  bool on_press, on_release;
};

class EdgeTest : public GpioInputTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgeTest, EachTypeCatchesItsEdges) {
  const EdgeCase& c = GetParam();
  pullUps();
  write(reg(kGpioIntcfg), gpioIntcfg(1, c.type), 0);
  board.scheduleButton("B", true, 10);
  EXPECT_EQ((read(reg(kGpioIntstat), 10) >> 1) & 1u, c.on_press ? 1u : 0u);
  // Clears what the press may have left, so that the second reading shows the release alone.
  write(reg(kGpioIntstat), 0xFF, 11);
  board.scheduleButton("B", false, 20);
  EXPECT_EQ((read(reg(kGpioIntstat), 20) >> 1) & 1u, c.on_release ? 1u : 0u);
}

// The case names become part of the test names, where GoogleTest allows no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Types, EdgeTest,
                         ::testing::Values(EdgeCase{"Disabled", kGpioIntDisabled, false, false},
                                           EdgeCase{"Rising", kGpioIntRising, false, true},
                                           EdgeCase{"Falling", kGpioIntFalling, true, false},
                                           EdgeCase{"Both", kGpioIntBoth, true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// No button is involved: pin 4 is a strong output, its mode at bit 12, and DR going from 0 to 1 at
// time 50 is itself the rising edge.
TEST_F(GpioInputTest, AnOutputTheFirmwareTogglesIsAnEdgeToo) {
  write(reg(kGpioPc), kDriveStrong << (3 * 4), 0);
  write(reg(kGpioIntcfg), gpioIntcfg(4, kGpioIntRising), 0);
  write(reg(kGpioDr), 1u << 4, 50);
  EXPECT_EQ(read(reg(kGpioIntstat), 50) & kGpioIntstatPendingMask, 1u << 4);
}

// Writing all ones and reading back shows which bits are kept: the mask for INTCFG, and one bit
// for each of eight pins in PC2.
TEST_F(GpioInputTest, RegistersAndTheirWritableBits) {
  write(reg(kGpioIntcfg), 0xFFFF'FFFF, 0);
  EXPECT_EQ(read(reg(kGpioIntcfg), 0), kGpioIntcfgMask);
  write(reg(kGpioPc2), 0xFFFF'FFFF, 0);
  EXPECT_EQ(read(reg(kGpioPc2), 0), 0xFFu);
  // Port n's registers at 0x4004_0n0C, 0x4004_0n10, 0x4004_0n18.
  EXPECT_TRUE(board.peek(0x4004'040C, 0).has_value());
  EXPECT_TRUE(board.peek(0x4004'0410, 0).has_value());
  EXPECT_TRUE(board.peek(0x4004'0418, 0).has_value());
}

// INTCFG is not written here, so the queued press counts as an event even though no edge has been
// chosen. Once interruptsAt has passed its time it is used up and kNever comes back.
TEST_F(GpioInputTest, AScheduledInputIsTheNextInterruptEvent) {
  board.scheduleButton("A", true, 12'345);
  EXPECT_EQ(board.nextInterruptEvent(), 12'345u) << "a sleeping CPU must wake for it";
  board.interruptsAt(12'345);
  EXPECT_EQ(board.nextInterruptEvent(), sim::emu::kNever);
}

}  // namespace
