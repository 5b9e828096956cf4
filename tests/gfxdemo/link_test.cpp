// Panel link, start-up list, orientation, window and full-screen fill.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ILI9341.h"
#include "tests/gfxdemo/driver_fixture.h"

using gfxtest::runFrame;
using gfxtest::transcript;
using gfxtest::windowFrames;

namespace {

// Every token of a transcript that is a byte, as one single-transfer frame each.
std::vector<std::string> singleFrames(const std::string& tr) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < tr.size()) {
    std::size_t end = tr.find(' ', at);
    if (end == std::string::npos) end = tr.size();
    const std::string tok = tr.substr(at, end - at);
    if (tok[0] != 'P') out.push_back(tok);
    at = end + 1;
  }
  return out;
}

struct InitCase {
  const char* name;
  std::uint16_t width, height;
  std::uint8_t orient;
  bool sends_param;
  std::uint8_t madctl_byte;
};

class InitTest : public DriverTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitTest, PlaysStartUpListThenOrientationEachByteInItsOwnFrame) {
  const InitCase& c = GetParam();
  ILI9341_initR(c.width, c.height, c.orient);
  const std::string expected = gfxtest::initTranscript(c.madctl_byte, c.sends_param);
  EXPECT_EQ(transcript(events()), expected);
  const auto f = frames();
  EXPECT_EQ(f, singleFrames(expected));
  EXPECT_EQ(f.size(), c.sends_param ? 82U : 81U);
  EXPECT_EQ(linktext::delays(events()), (std::vector<std::uint32_t>{100, 120}));
  EXPECT_EQ(_width, c.width);
  EXPECT_EQ(_height, c.height);
  EXPECT_EQ(madctl, c.orient);
  EXPECT_EQ(ILI9341_width(), c.width);
  EXPECT_EQ(ILI9341_height(), c.height);
  EXPECT_EQ(ILI9341_getRotation(), c.orient);
}

INSTANTIATE_TEST_SUITE_P(
    Orientations, InitTest,
    ::testing::Values(InitCase{"Landscape3", 320, 240, 3, true, 0xE8},
                      InitCase{"Portrait0", 240, 320, 0, true, 0x48},
                      InitCase{"Landscape1", 320, 240, 1, true, 0x28},
                      InitCase{"Portrait2", 240, 320, 2, true, 0x88},
                      // The size is stored as given, not checked against the orientation.
                      InitCase{"MismatchedSizeKept", 240, 320, 3, true, 0xE8},
                      InitCase{"UnknownOrientation", 320, 240, 7, false, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DriverTest, StartUpPausesFollowTheirCommands) {
  ILI9341_initR(320, 240, 3);
  const auto& ev = events();
  // The 100 ms pause lies between C:01 and C:CB, the 120 ms between C:11 and C:29,
  // and the clock advances by the pause.
  std::vector<std::size_t> pauses;
  for (std::size_t i = 0; i < ev.size(); ++i) {
    if (ev[i].kind == sim::LinkEvent::Kind::Delay) pauses.push_back(i);
  }
  ASSERT_EQ(pauses.size(), 2U);
  const auto bytesAround = [&](std::size_t i) {
    std::size_t b = i, a = i;
    while (ev[b].kind != sim::LinkEvent::Kind::Byte) --b;
    while (ev[a].kind != sim::LinkEvent::Kind::Byte) ++a;
    return std::pair{ev[b], ev[a]};
  };
  auto [before1, after1] = bytesAround(pauses[0]);
  EXPECT_EQ(before1.byte, 0x01);
  EXPECT_EQ(after1.byte, 0xCB);
  EXPECT_GE(after1.time - before1.time, 100 * sim::kCyclesPerMs);
  auto [before2, after2] = bytesAround(pauses[1]);
  EXPECT_EQ(before2.byte, 0x11);
  EXPECT_EQ(after2.byte, 0x29);
  EXPECT_GE(after2.time - before2.time, 120 * sim::kCyclesPerMs);
}

TEST_F(DriverTest, UnknownOrientationSendsCommandAloneAndIsStored) {
  _width = 320;
  ILI9341_setRotation(7);
  ILI9341_setAddrWindow(1, 2, 3, 4);
  EXPECT_EQ(bytes(), "C:36 C:2A D:00 D:01 D:00 D:03 C:2B D:00 D:02 D:00 D:04 C:2C");
  EXPECT_EQ(madctl, 7);
  EXPECT_EQ(_width, 320);  // rotation leaves the size alone
}

TEST_F(DriverTest, AddressWindowBytes) {
  ILI9341_setAddrWindow(0, 0, 319, 239);
  EXPECT_EQ(frames(), (std::vector<std::string>{"C:2A", "D:00", "D:00", "D:01", "D:3F", "C:2B",
                                                "D:00", "D:00", "D:00", "D:EF", "C:2C"}));
  clear();
  // Corners go out unchanged, unordered and unclipped.
  ILI9341_setAddrWindow(0x1234, 0xFFFF, 0x0100, 0x8001);
  EXPECT_EQ(bytes(), "C:2A D:12 D:34 D:01 D:00 C:2B D:FF D:FF D:80 D:01 C:2C");
}

// A full-screen fill is the window of the panel's size and one pixel run of
// width x height pixels; before start-up (size 0 x 0) the window's end wraps
// to 0xFFFF and the run is empty.
struct FillCase {
  const char* name;
  std::uint16_t width, height, color;
  std::size_t pixels;
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class FillScreenTest : public DriverTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillScreenTest, WindowOfThePanelThenOneRun) {
  const FillCase& c = GetParam();
  setPanel(c.width, c.height);
  ILI9341_fillScreen(c.color);
  auto expected = windowFrames(0, 0, static_cast<std::uint16_t>(c.width - 1), static_cast<std::uint16_t>(c.height - 1));
  expected.push_back(runFrame(c.color, c.pixels));
  EXPECT_EQ(frames(), expected);
  // The fixture's logical picture is the demo's landscape screen.
  if (c.width == 320 && c.height == 240) {
    EXPECT_EQ(fb_.pixelsOfColor(c.color).size(), c.pixels);
  }
}

INSTANTIATE_TEST_SUITE_P(Panels, FillScreenTest,
                         ::testing::Values(FillCase{"landscape", 320, 240, 0x07FF, 76800},
                                           FillCase{"portrait", 240, 320, 0xF81F, 76800},
                                           FillCase{"before_start_up", 0, 0, 0x07FF, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

struct ListCase {
  const char* name;
  std::vector<std::uint8_t> list;
  const char* expected;  // transcript
};

class CommandListTest : public DriverTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(CommandListTest, PlaysEntriesExactly) {
  const ListCase& c = GetParam();
  ILI9341_commandList(c.list.data());
  EXPECT_EQ(transcript(events()), c.expected);
  // Every byte a single transfer of its own.
  for (const auto& f : frames()) EXPECT_EQ(f.size(), 4U) << f;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CommandListTest,
    ::testing::Values(
        ListCase{"Empty", {0x00, 0x01, 0x80, 0x05}, ""},
        // A zero pause byte is a pause of 0 ms, not a marker.
        ListCase{"ZeroPause", {0x01, 0x01, 0x80, 0x00}, "C:01 P:0"},
        ListCase{"MaximumPause", {0x02, 0xB1, 0x82, 0x00, 0x1B, 0xFF, 0x29, 0x00},
                 "C:B1 D:00 D:1B P:255 C:29"},
        // The count ends the list: a following entry is not played.
        ListCase{"CountEndsList", {0x01, 0x29, 0x00, 0x28, 0x00}, "C:29"},
        ListCase{"ParametersWithoutPause", {0x01, 0x3A, 0x01, 0x55}, "C:3A D:55"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DriverTest, EmptyCommandListProducesNoEventAtAll) {
  const std::uint8_t list[] = {0};
  ILI9341_commandList(list);
  EXPECT_TRUE(events().empty());
}

TEST_F(DriverTest, InitCmdHoldsTheStartUpListItself) {
  // The array read directly: the 103 bytes of the power-up sequence.
  EXPECT_EQ(sizeof InitCmd, 103U);
  const std::vector<std::uint8_t> head(InitCmd, InitCmd + 11);
  const std::vector<std::uint8_t> tail(InitCmd + 98, InitCmd + 103);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0x14, 0x01, 0x80, 0x64, 0xCB, 0x05, 0x39, 0x2C,
                                             0x00, 0x34, 0x02}));
  EXPECT_EQ(tail, (std::vector<std::uint8_t>{0x11, 0x80, 0x78, 0x29, 0x00}));
}

TEST_F(DriverTest, BackgroundColourIsStateOnly) {
  ILI9341_setBackgroundColor(0x07FF);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(_backgroundColor, 0x07FF);
  EXPECT_EQ(ILI9341_backgroundColor(), 0x07FF);
}

TEST_F(DriverTest, MiscScreenFillsAndFramesTheLogicalScreen) {
  ILI9341_miscScreen(0x001F);
  for (int x = 0; x < 320; ++x) {
    for (int y = 0; y < 240; ++y) {
      const bool edge = x == 0 || y == 0 || x == 319 || y == 239;
      ASSERT_EQ(fb_.at(x, y), edge ? 0xFFE0 : 0x001F) << x << "," << y;
    }
  }
  EXPECT_EQ(fb_.offPanel(), 0U);
}

TEST_F(DriverTest, MiscScreenBeforeStartUpOnlyTheEmptyFill) {
  setPanel(0, 0);
  ILI9341_miscScreen(0x001F);
  EXPECT_EQ(frames().size(), 12U);
  EXPECT_TRUE(fb_.writes().empty());
}

}  // namespace
