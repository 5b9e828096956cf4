// The board built from its description: the bus map is the description's
// blocks at their bases, a second description is one value that a program
// runs on (the SPI master elsewhere in the UDB array, the panel and the
// buttons on other pins, a block the description makes itself), and a
// description that cannot be a board fails when it is built, naming both
// parties.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hw/psoc4/gpio_input.h"
#include "hw/psoc4/interrupts.h"
#include "hw/psoc4/registers.h"
#include "hw/psoc4/tcpwm.h"
#include "sim/board/board_description.h"
#include "sim/board/board_model.h"
#include "sim/board/register_block.h"
#include "sim/panel/panel_geometry.h"
#include "second_board.h"
#include "snippet.h"
#include "thumb_asm.h"

namespace {

using namespace psoc4;
using sim::Cycles;
using sim::LinkEvent;
using sim::emu::BlockHost;
using sim::emu::BlockKind;
using sim::emu::BoardDescription;
using sim::emu::BoardError;
using sim::emu::BoardModel;
using sim::emu::Sink;

BoardDescription with(const std::function<void(BoardDescription&)>& edit) {
  BoardDescription d = sim::emu::displayBoard();
  edit(d);
  return d;
}

sim::emu::BlockPlacement& line(BoardDescription& d, BlockKind kind, unsigned instance = 0) {
  for (sim::emu::BlockPlacement& p : d.blocks) {
    if (p.kind == kind && p.instance == instance) return p;
  }
  throw std::runtime_error("no such line");
}

// The display board's bus, read back: one attached block a description line,
// in its order, at its base, each on the page of its base.
TEST(BoardDescriptionTest, TheBusIsTheDescriptionsBlocksAtTheirBases) {
  const BoardDescription& d = sim::emu::displayBoard();
  BoardModel b(nullptr);
  const std::vector<sim::emu::Bus::Attached> blocks = b.blocks();
  ASSERT_EQ(blocks.size(), d.blocks.size());
  for (std::size_t i = 0; i < d.blocks.size(); ++i) {
    SCOPED_TRACE(sim::emu::blockName(d.blocks[i]));
    EXPECT_EQ(blocks[i].block->title(), sim::emu::blockName(d.blocks[i]));
    EXPECT_EQ(blocks[i].block->base(), d.blocks[i].base);
    const std::uint32_t first = d.blocks[i].window == 0 ? d.blocks[i].base & ~0xFFFu : d.blocks[i].base;
    EXPECT_EQ(blocks[i].windows.front().start, first);
  }
}

// The display board's facts as the register map and the board's wiring give
// them, read back from the description.
TEST(BoardDescriptionTest, TheDisplayBoardIsThePartsMapAndTheBoardsWiring) {
  const BoardDescription& d = sim::emu::displayBoard();
  EXPECT_EQ(d.find(BlockKind::SpiMaster)->base, 0x400F'0000u);
  EXPECT_EQ(d.find(BlockKind::SpiMaster)->sink, Sink::PanelLink);
  EXPECT_EQ(d.find(BlockKind::Gpio)->base, 0x4004'0000u);
  EXPECT_EQ(d.find(BlockKind::Scb, 1)->base, 0x4007'0000u);
  EXPECT_EQ(d.find(BlockKind::Scb, 1)->sink, Sink::Console);
  EXPECT_EQ(d.find(BlockKind::SysTick)->window, 0x10u);
  EXPECT_EQ(d.serial_port, 1u);
  EXPECT_EQ(sim::emu::pinName(d.panel.dc.pin), "P3[0]");
  EXPECT_EQ(sim::emu::pinName(d.panel.cs.pin), "P0[6]");
  EXPECT_EQ(sim::emu::pinName(d.panel.sck), "P3[6]");
  EXPECT_EQ(d.panel.columns * d.panel.rows, 240 * 320);
  // The panel model's frame memory is the one the board says it carries.
  EXPECT_EQ(d.panel.columns, sim::kIli9341Geometry.columns);
  EXPECT_EQ(d.panel.rows, sim::kIli9341Geometry.rows);
  ASSERT_EQ(d.buttons.size(), 2u);
  EXPECT_EQ(sim::emu::pinName(d.buttons[0].pin), "P1[0]");
  EXPECT_EQ(sim::emu::pinName(d.buttons[1].pin), "P1[1]");
  EXPECT_FALSE(sim::emu::descriptionProblem(d));
}

// ---- A block the description makes ------------------------------------------------------

// A chime for the test: each byte written to CHIME_DATA goes to the
// console at the moment of the write and raises the chime's request;
// CHIME_COUNT counts them.
class Chime final : public sim::emu::RegisterBlock<Chime> {
 public:
  Chime(BlockHost& host, std::uint32_t base) : RegisterBlock(base, "chime", table(), host.faults()), host_(host) {}

 private:
  static sim::emu::RegisterTable<Chime> table() {
    static constexpr sim::emu::Register<Chime> k[] = {
        {.offset = 0x0, .name = "CHIME_DATA", .access = sim::emu::Access::WriteOnly, .reserved = ~0xFFu, .write = &Chime::say},
        {.offset = 0x4, .name = "CHIME_COUNT", .access = sim::emu::Access::ReadOnly},
    };
    static_assert(sim::emu::validRegisterTable<Chime>(k));
    return k;
  }
  void say(sim::emu::RegisterWrite& w) {
    w.stored = w.merged;
    ++stored(0x4);
    const char c = static_cast<char>(w.merged);
    if (sim::emu::ConsoleSink* console = host_.console()) console->write(w.t, std::string_view(&c, 1));
    host_.interrupt(true);
  }
  BlockHost& host_;
};

struct BadCase {
  const char* name;
  std::function<void(BoardDescription&)> edit;
  const char* message;  // the whole line
};

TEST(BoardDescriptionTest, ADescriptionThatCannotBeABoardFailsNamingBothParties) {
  const std::string b = "board 'PSoC 4 display board': ";
  const BadCase cases[] = {
      {"TwoBlocksOnOnePage", [](BoardDescription& d) { line(d, BlockKind::Tcpwm).base = kGpioBase; },
       "GPIO at 0x40040000 and TCPWM at 0x40040000 both answer 0x40040000..0x40040FFF"},
      {"TwoSerialPortsOnOnePage", [](BoardDescription& d) { line(d, BlockKind::Scb, 1).base = kScb0Base; },
       "SCB0 at 0x40060000 and SCB1 at 0x40060000 both answer 0x40060000..0x40060FFF"},
      // SRSS answers its trim page too (its registers' second page).
      {"ABlockOnAnothersSecondPage", [](BoardDescription& d) { line(d, BlockKind::PeripheralClocks).base = 0x400B'F000; },
       "SRSS at 0x400B0000 and peripheral clocks at 0x400BF000 both answer 0x400BF000..0x400BFFFF"},
      {"APageBlockOnTheSystemPage", [](BoardDescription& d) { line(d, BlockKind::Tcpwm).base = 0xE000'E000; },
       "TCPWM at 0xE000E000 and the core's system control space (NVIC, SCB) both answer 0xE000E000..0xE000EFFF"},
      {"AWindowOverTheNvic",
       [](BoardDescription& d) {
         d.blocks.push_back({.base = 0xE000'E100, .window = 0x10, .make = &sim::emu::makeBlock<Chime>, .name = "chime"});
       },
       "chime at 0xE000E100 and the core's system control space (NVIC, SCB) both answer 0xE000E100..0xE000E10F"},
      {"SysTickOffTheSystemPage", [](BoardDescription& d) { line(d, BlockKind::SysTick).base = 0x4008'0000; },
       "SysTick at 0x40080000 lies outside the core's system control space 0xE000E000..0xE000EFFF (the core's SysTick is at "
       "0xE000E010)"},
      {"SysTickOnItsWholePage",
       [](BoardDescription& d) {
         line(d, BlockKind::SysTick).base = 0xE000'E000;
         line(d, BlockKind::SysTick).window = 0;
       },
       "SysTick at 0xE000E000 takes the whole page: give it the window of its registers (the NVIC and the SCB share its "
       "page)"},
      {"TwoBlocksOnSysTicksWindow",
       [](BoardDescription& d) {
         d.blocks.push_back({.kind = BlockKind::SysTick, .base = 0xE000'E010, .window = 0x10});
       },
       "two SysTick lines (0xE000E010 and 0xE000E010)"},
      {"BaseOffItsPage", [](BoardDescription& d) { line(d, BlockKind::SpiMaster).base = kSpimBase + 0x10; },
       "SPI master at 0x400F0010 is not on a 4 KB page boundary (its page would start at 0x400F0000)"},
      {"BaseOneWordBeforeAPage", [](BoardDescription& d) { line(d, BlockKind::Gpio).base = kGpioBase - 4; },
       "GPIO at 0x4003FFFC is not on a 4 KB page boundary (its page would start at 0x4003F000)"},
      {"WindowBaseOffItsSize", [](BoardDescription& d) { line(d, BlockKind::SysTick).base = kSysTickBase + 8; },
       "SysTick at 0xE000E018 is not aligned to its window of 16 bytes"},
      {"WindowTooSmallForItsRegisters", [](BoardDescription& d) { line(d, BlockKind::SysTick).window = 8; },
       "SysTick at 0xE000E010: its register SYST_CVR at 0xE000E018 lies outside its window of 8 bytes"},
      {"OnePinForTwoLines", [](BoardDescription& d) { d.panel.led.pin = kPinDc; },
       "the panel's D/C and the panel's LED both on P3[0]"},
      {"ClockAndDataOnOnePin", [](BoardDescription& d) { d.panel.mosi = d.panel.sck; },
       "the panel's SCK and the panel's MOSI both on P3[6]"},
      {"ButtonOnTheClockPin", [](BoardDescription& d) { d.buttons[0].pin = kPinSck; },
       "button A on P3[6] is the panel's SCK"},
      {"ButtonOnTheChipSelect", [](BoardDescription& d) { d.buttons[1].pin = kPinCs; },
       "button B on P0[6] is the panel's CS"},
      {"ButtonOnTheSupply", [](BoardDescription& d) { d.buttons[1].pin = kPinVcc; },
       "button B on P1[7] is the panel's supply"},
      {"TwoButtonsOnOnePin", [](BoardDescription& d) { d.buttons[1].pin = d.buttons[0].pin; },
       "button A and button B both on P1[0]"},
      {"TwoButtonsOfOneName", [](BoardDescription& d) { d.buttons[1].name = "A"; },
       "two buttons named A (P1[0] and P1[1])"},
      {"ButtonOnTheDebugPort", [](BoardDescription& d) { d.buttons[0].pin = kPinSwdio; },
       "button A on P3[2] is the debug port's SWDIO"},
      {"PanelLineOnTheDebugPort", [](BoardDescription& d) { d.panel.res.pin = kPinSwdck; },
       "the panel's RES on P3[3] is the debug port's SWDCK"},
      {"PortBehindTheLast", [](BoardDescription& d) { d.buttons[0].pin = PinId{5, 0}; },
       "button A on P5[0]: the part has ports 0 to 4 of 8 pins"},
      {"PinBehindTheLast", [](BoardDescription& d) { d.buttons[0].pin = PinId{1, 8}; },
       "button A on P1[8]: the part has ports 0 to 4 of 8 pins"},
      {"NoGpio", [](BoardDescription& d) { std::erase_if(d.blocks, [](const auto& p) { return p.kind == BlockKind::Gpio; }); },
       "no GPIO line: the board needs one"},
      {"TwoMasters",
       [](BoardDescription& d) { d.blocks.push_back({.kind = BlockKind::SpiMaster, .base = kSpimBase + 0x2000}); },
       "two SPI master lines (0x400F0000 and 0x400F2000)"},
      {"ATimerOnTheLink", [](BoardDescription& d) { line(d, BlockKind::Tcpwm).sink = Sink::PanelLink; },
       "TCPWM cannot drive the panel link: only the SPI master does"},
      {"MasterOnAFixedLine", [](BoardDescription& d) { line(d, BlockKind::SpiMaster).irq = int(kIrqScb0); },
       "SPI master's interrupt on NVIC line 10: a UDB block's request reaches the NVIC only on the DSI lines 20 to 31"},
      {"MasterOnTheLastLineBelowTheDsi", [](BoardDescription& d) { line(d, BlockKind::SpiMaster).irq = 19; },
       "SPI master's interrupt on NVIC line 19: a UDB block's request reaches the NVIC only on the DSI lines 20 to 31"},
      {"MasterBehindTheLastLine", [](BoardDescription& d) { line(d, BlockKind::SpiMaster).irq = 32; },
       "SPI master's interrupt on NVIC line 32: the Cortex-M0 has lines 0 to 31"},
      {"AFixedBlockGivenALine", [](BoardDescription& d) { line(d, BlockKind::Scb, 1).irq = 21; },
       "SCB1 raises the part's own interrupt line: its line takes no irq"},
      {"AMadeBlockOnTheMastersLine",
       [](BoardDescription& d) {
         d.blocks.push_back({.base = 0x4008'0000, .irq = int(kIrqSpimTx), .make = &sim::emu::makeBlock<Chime>, .name = "chime"});
       },
       "chime's interrupt on NVIC line 20 is SPI master's"},
      {"AMadeBlockOnATimersLine",
       [](BoardDescription& d) {
         d.blocks.push_back({.base = 0x4008'0000, .irq = int(irqTcpwm(3)), .make = &sim::emu::makeBlock<Chime>, .name = "chime"});
       },
       "chime's interrupt on NVIC line 19 is TCPWM's"},
      {"SerialConnectorOnAMissingPort",
       [](BoardDescription& d) { std::erase_if(d.blocks, [](const auto& p) { return p.kind == BlockKind::Scb && p.instance == 1; }); },
       "the serial connector's SCB1 is not on the board"},
      {"SerialConnectorOnAPortThePartLacks", [](BoardDescription& d) { d.serial_port = 2; },
       "the serial connector's SCB2 is not on the board"},
      {"AMadeLineWithoutItsMaker", [](BoardDescription& d) { d.blocks.push_back({.base = 0x4008'0000, .name = "chime"}); },
       "chime at 0x40080000 has no make"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BoardDescription d = with(c.edit);
    try {
      BoardModel board(nullptr, nullptr, false, d);
      ADD_FAILURE() << "the board was built";
    } catch (const BoardError& e) {
      EXPECT_EQ(e.what(), b + c.message);
    }
  }
}

// The bounds the cases above cross, from the side that builds: the last
// port's last pin, a base one page on, a window exactly its registers.
TEST(BoardDescriptionTest, TheBoundsFromTheSideThatBuilds) {
  const std::function<void(BoardDescription&)> good[] = {
      [](BoardDescription& d) { d.buttons[0].pin = PinId{4, 7}; },
      [](BoardDescription& d) { line(d, BlockKind::SpiMaster).base = kSpimBase + 0x1000; },
      [](BoardDescription& d) { line(d, BlockKind::Tcpwm).base = kGpioBase + 0x1000; },
      [](BoardDescription& d) { line(d, BlockKind::SysTick).window = 0x10; },
      [](BoardDescription& d) { std::erase_if(d.blocks, [](const auto& p) { return p.kind == BlockKind::Tcpwm; }); },
  };
  for (std::size_t i = 0; i < std::size(good); ++i) {
    SCOPED_TRACE(i);
    const BoardDescription d = with(good[i]);
    EXPECT_NO_THROW(BoardModel(nullptr, nullptr, false, d));
  }
}

// The emulator takes the description from its options and says why it
// cannot build the board, in the same one line.
TEST(BoardDescriptionTest, TheEmulatorReportsABoardItCannotBuild) {
  const BoardDescription d = with([](BoardDescription& b) { b.buttons[0].pin = kPinMosi; });
  sim::emu::EmulatorOptions options;
  options.board = &d;
  std::string error;
  const auto emu = sim::emu::Emulator::create(emutest::snippetImage({{0xE7FE}, {}}), nullptr, options, &error);
  EXPECT_EQ(emu, nullptr);
  EXPECT_EQ(error, "board 'PSoC 4 display board': button A on P3[4] is the panel's MOSI");
}

// ---- A second board -------------------------------------------------------------------

// One command byte and one data byte framed by the firmware's chip select,
// then the buttons' pins read with their pull-ups: the program of the
// display board's link, written for the second board's map and pins.
emutest::Snippet secondBoardProgram(std::uint32_t* until) {
  emutest::ThumbAsm a;
  constexpr std::uint32_t kDc = 1u << 0, kCs = 1u << 1, kRes = 1u << 2, kLed = 1u << 3;
  a.ldrLit(0, emutest::kOtherSpim);
  a.ldrLit(4, gpioPort(2));
  a.ldrLit(1, kCs | kRes | kLed);  // deselected, reset released, backlight on
  a.str(1, 4, kGpioDr);
  a.ldrLit(1, kDriveStrong * 01111);  // pins 0..3 strong, 3 bits a pin
  a.str(1, 4, kGpioPc);
  a.movs(1, 1);
  a.str(1, 0, kSpimControl - kSpimBase);   // enable
  a.str(1, 0, kSpimClockDiv - kSpimBase);  // clock / 2
  auto sendUnder = [&](std::uint32_t dr, unsigned byte) {
    a.movs(1, dr);
    a.str(1, 4, kGpioDr);
    a.movs(1, byte);
    a.str(1, 0, kSpimTxData - kSpimBase);
    const auto wait = a.label();
    a.bind(wait);
    a.ldr(2, 0, kSpimTxStatus - kSpimBase);
    a.movs(3, kSpimStatusIdle);
    a.raw(0x421A);  // tst r2, r3
    a.beq(wait);
  };
  sendUnder(kRes | kLed, 0x2A);        // C:2A under D/C low, CS low
  sendUnder(kDc | kRes | kLed, 0x05);  // D:05
  a.movs(1, kCs | kDc | kRes | kLed);
  a.str(1, 4, kGpioDr);
  // P0[2], P0[3] resistive high (DR 1 under the pull-up mode), as the
  // firmware's board_buttons_start sets its buttons' pins.
  a.ldrLit(4, gpioPort(0));
  a.movs(1, 0x0C);
  a.str(1, 4, kGpioDr);
  a.ldrLit(1, kDrivePullUp << 6 | kDrivePullUp << 9);
  a.str(1, 4, kGpioPc);
  a.ldr(5, 4, kGpioPs);
  const auto end = a.label();
  a.bind(end);
  a.bSelf();
  emutest::Snippet s = a.finish();
  *until = a.offset(end);
  return s;
}

TEST(SecondBoardTest, AProgramForItsMapAndPinsDrivesThePanel) {
  const BoardDescription d = emutest::otherBoard();
  std::uint32_t until = 0;
  const emutest::Snippet s = secondBoardProgram(&until);
  sim::emu::EmulatorOptions options;
  options.board = &d;
  // Button A is held from power-on; B is left alone.
  sim::LinkRecorder rec;
  std::string error;
  options.until_pc = emutest::kCodeAddr + until;
  auto emu = sim::emu::Emulator::create(emutest::snippetImage(s), &rec, options, &error);
  ASSERT_NE(emu, nullptr) << error;
  ASSERT_TRUE(emu->debugBoard().scheduleButton("A", true, 0));
  const sim::emu::RunResult r = emu->run();
  ASSERT_FALSE(r.fault) << r.fault->message;
  EXPECT_EQ(r.reason, sim::emu::StopReason::UntilPc);

  std::string bytes;
  std::vector<std::string> lines;
  for (const LinkEvent& e : rec.events) {
    if (e.kind == LinkEvent::Kind::Byte) {
      bytes += (e.dc ? "D:" : "C:") + std::to_string(e.byte) + (e.cs ? "/deselected " : " ");
    }
    if (e.kind == LinkEvent::Kind::Line) lines.push_back(std::to_string(static_cast<int>(e.line)) + (e.level ? "+" : "-"));
  }
  EXPECT_EQ(bytes, "C:42 D:5 ");  // 0x2A, 0x05, both with CS low
  // Lines by number (D/C 0, CS 1, RES 2, LED 3): once driven, D/C falls from
  // its pull and RES and LED rise from theirs (CS was already high); then CS
  // falls for the command, D/C rises for the data, CS rises at the end.
  const std::vector<std::string> expected = {"0-", "2+", "3+", "1-", "0+", "1+"};
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(emu->board().line(sim::Line::LED));
  EXPECT_TRUE(emu->board().line(sim::Line::RES));
  // PS of port 0: A (P0[2]) held down reads low, B (P0[3]) high on its pull-up.
  EXPECT_EQ(emu->reg(5) & 0x0Cu, 0x08u) << std::hex << emu->reg(5);
}

// The same program on the display board: the master is not at its address
// and the panel is not on its pins, so the first access to the master's
// new base faults, and nothing reaches the link.
TEST(SecondBoardTest, TheSameProgramOnTheDisplayBoardFindsNoMaster) {
  std::uint32_t until = 0;
  const emutest::Snippet s = secondBoardProgram(&until);
  sim::LinkRecorder rec;
  const auto run = emutest::runSnippet(s, until, &rec);
  ASSERT_TRUE(run.result.fault);
  EXPECT_EQ(run.result.fault->address, emutest::kOtherSpim + (kSpimControl - kSpimBase)) << run.result.fault->message;
  for (const LinkEvent& e : rec.events) EXPECT_NE(e.kind, LinkEvent::Kind::Byte);
}

// On the second board the bus map and the debugger's rows follow the
// description: the master answers at its new page only, and its register
// names sit at the new addresses.
TEST(SecondBoardTest, TheBusAndTheRegisterRowsFollowTheDescription) {
  BoardModel b(nullptr, nullptr, false, emutest::otherBoard());
  EXPECT_EQ(b.peek(emutest::kOtherSpim + (kSpimTxStatus - kSpimBase), 0),
            kSpimStatusFifoEmpty | kSpimStatusFifoNotFull | kSpimStatusIdle);
  EXPECT_FALSE(b.peek(kSpimTxStatus, 0));
  EXPECT_TRUE(b.inWindow(emutest::kOtherSpim));
  EXPECT_FALSE(b.inWindow(kSpimBase));
  bool listed = false;
  for (const sim::emu::Bus::Attached& a : b.blocks()) {
    for (const sim::emu::RegisterInfo& r : a.block->registers()) {
      if (r.name == "SPIM_TX_STATUS") listed = r.address == emutest::kOtherSpim + 4;
    }
  }
  EXPECT_TRUE(listed);
  ASSERT_EQ(b.buttons().size(), 2u);
  EXPECT_TRUE(b.scheduleButton("B", true, 5));
  EXPECT_FALSE(b.scheduleButton("C", true, 5));
}

struct Heard final : sim::emu::ConsoleSink {
  bool write(Cycles, std::string_view text) override {
    text_ += text;
    return true;
  }
  std::string text_;
};

TEST(MadeBlockTest, OneDescriptionLinePlacesABlockOnTheBus) {
  constexpr std::uint32_t kChime = 0x4008'0000;  // a page the part's CSD would hold; not on this board
  const BoardDescription d = with([](BoardDescription& b) {
    b.blocks.push_back({.base = kChime, .sink = Sink::Console, .make = &sim::emu::makeBlock<Chime>, .name = "chime"});
  });
  emutest::ThumbAsm a;
  a.ldrLit(0, kChime);
  a.movs(1, 'h');
  a.str(1, 0, 0);
  a.movs(1, 'i');
  a.str(1, 0, 0);
  a.ldr(5, 0, 4);
  const auto end = a.label();
  a.bind(end);
  a.bSelf();
  const emutest::Snippet s = a.finish();
  Heard heard;
  sim::emu::EmulatorOptions options;
  options.board = &d;
  options.console = &heard;
  const auto run = emutest::runSnippet(s, a.offset(end), nullptr, options);
  ASSERT_FALSE(run.result.fault) << run.result.fault->message;
  EXPECT_EQ(heard.text_, "hi");
  EXPECT_EQ(run.emu->reg(5), 2u);
  // Listed with the board's own blocks, its registers at its base.
  const std::vector<sim::emu::Bus::Attached> blocks = run.emu->board().blocks();
  const auto chime = std::find_if(blocks.begin(), blocks.end(), [](const auto& x) { return std::string(x.block->title()) == "chime"; });
  ASSERT_NE(chime, blocks.end());
  EXPECT_EQ(chime->block->registers().at(1).address, kChime + 4);
}

// The interrupt lines are the description's: the master's request on the
// DSI line its line names, a made block's on its own; the master's usual
// line 20 hears nothing.
struct Lines final : sim::emu::InterruptLines {
  std::vector<std::pair<std::uint32_t, bool>> changes;
  void setLine(std::uint32_t irq, bool high) override { changes.emplace_back(irq, high); }
  void pendSysTick() override {}
};

TEST(MadeBlockTest, InterruptsGoToTheLinesTheDescriptionGives) {
  constexpr std::uint32_t kChime = 0x4008'0000;
  const BoardDescription d = with([](BoardDescription& b) {
    line(b, BlockKind::SpiMaster).irq = 31;
    b.blocks.push_back({.base = kChime, .irq = 21, .make = &sim::emu::makeBlock<Chime>, .name = "chime"});
  });
  BoardModel b(nullptr, nullptr, false, d);
  Lines lines;
  b.connectInterrupts(&lines);
  b.write(kChime, 4, 'x', 1);
  b.write(kSpimTxIntMask, 4, kSpimStatusFifoEmpty, 2);  // idle: FIFO empty is set, the line rises
  const std::vector<std::pair<std::uint32_t, bool>> expected = {{21, true}, {31, true}};
  EXPECT_EQ(lines.changes, expected);
  EXPECT_FALSE(b.fault());
}

// A made block without a line of its own raises nothing; one whose sink is
// not the console writes nowhere.
TEST(MadeBlockTest, WithoutIrqOrSinkItsOutputsGoNowhere) {
  constexpr std::uint32_t kChime = 0x4008'0000;
  const BoardDescription d = with([](BoardDescription& b) {
    b.blocks.push_back({.base = kChime, .make = &sim::emu::makeBlock<Chime>, .name = "chime"});
  });
  BoardModel b(nullptr, nullptr, false, d);
  Lines lines;
  Heard heard;
  b.connectInterrupts(&lines);
  b.connectConsole(&heard);
  b.write(kChime, 4, 'x', 1);
  EXPECT_TRUE(lines.changes.empty());
  EXPECT_EQ(heard.text_, "");
  EXPECT_EQ(b.peek(kChime + 4, 2), 1u);
}

}  // namespace
