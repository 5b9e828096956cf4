// The semihosting console: each call on a snippet of Thumb code (a table of
// cases: what the console got, r0 after the call, how the run ended), the
// faults of bad calls, and boardsim on the console test image (its lines on
// stdout with their times, console.txt and the exit status).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/boardsim/boardsim.h"
#include "snippet.h"

namespace {

namespace fs = std::filesystem;
using emutest::kCodeAddr;
using emutest::Snippet;
using sim::emu::StopReason;

constexpr std::uint16_t kBkpt = 0xBEAB;  // bkpt 0xAB
constexpr std::uint16_t kNop = 0x46C0;

struct Recorded : sim::emu::ConsoleSink {
  std::string text;
  std::vector<sim::Cycles> times;
  bool write(sim::Cycles at, std::string_view t) override {
    text.append(t);
    times.push_back(at);
    return true;
  }
};

struct CallCase {
  const char* name;
  Snippet snippet;                 // the call, then a nop at offset 6 where the run stops
  std::string console;             // what the console got
  std::uint32_t r0;                // r0 after the call
  std::optional<std::uint32_t> exit_code;  // set: the run ended by SYS_EXIT with it
};

class SemihostingCallTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(SemihostingCallTest, ServesTheCallAndGoesOnAfterTheBkpt) {
  const CallCase& c = GetParam();
  Recorded console;
  sim::emu::EmulatorOptions o;
  o.console = &console;
  const auto run = emutest::runSnippet(c.snippet, 6, nullptr, o);
  ASSERT_FALSE(run.result.fault) << run.result.fault->message;
  EXPECT_EQ(console.text, c.console);
  if (c.exit_code) {
    EXPECT_EQ(run.result.reason, StopReason::ProgramExit);
    ASSERT_TRUE(run.result.exit);
    EXPECT_EQ(run.result.exit->reason, sim::emu::kAdpStoppedApplicationExit);
    EXPECT_EQ(run.result.exit->code, *c.exit_code);
    return;
  }
  EXPECT_EQ(run.result.reason, StopReason::UntilPc);
  EXPECT_EQ(run.emu->reg(0), c.r0);
  // The BKPT costs its cycle, as the NOP in its place would, and nothing more.
  Snippet plain = c.snippet;
  plain.code[2] = kNop;
  const auto reference = emutest::runSnippet(plain, 6);
  EXPECT_EQ(run.result.end_time, reference.result.end_time);
  for (sim::Cycles t : console.times) EXPECT_LE(t, run.result.end_time);
}

// Code: movs r0,#op; adr r1,literals (0xA101: the word at offset 8) or
// ldr r1,[pc,#4] (0x4901: its value); bkpt 0xAB; nop. The literals start at offset 8.
const CallCase kCallCases[] = {
    {"WriteC", {{0x2003, 0xA101, kBkpt, kNop}, {0x00000041}}, "A", 3, std::nullopt},
    {"Write0", {{0x2004, 0xA101, kBkpt, kNop}, {0x6C6C6568, 0x000A216F}}, "hello!\n", 4, std::nullopt},
    {"WriteToStdout", {{0x2005, 0xA101, kBkpt, kNop}, {1, kCodeAddr + 20, 3, 0x00636261}}, "abc", 0, std::nullopt},
    {"WriteToStderr", {{0x2005, 0xA101, kBkpt, kNop}, {2, kCodeAddr + 20, 2, 0x00636261}}, "ab", 0, std::nullopt},
    // Any other handle is not open: nothing written, r0 = the length.
    {"WriteToAnotherHandle", {{0x2005, 0xA101, kBkpt, kNop}, {7, kCodeAddr + 20, 3, 0x00636261}}, "", 3, std::nullopt},
    {"ExitWithTheReasonItself", {{0x2018, 0x4901, kBkpt, kNop}, {0x20026}}, "", 0, 0u},
    {"ExitWithABlock", {{0x2018, 0xA101, kBkpt, kNop}, {0x20026, 5}}, "", 0, 5u},
    {"ExitExtended", {{0x2020, 0xA101, kBkpt, kNop}, {0x20026, 7}}, "", 0, 7u},
};

INSTANTIATE_TEST_SUITE_P(Calls, SemihostingCallTest, ::testing::ValuesIn(kCallCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct BadCase {
  const char* name;
  Snippet snippet;
  const char* kind;
  const char* text;
};

class SemihostingFaultTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(SemihostingFaultTest, FaultsAtTheBkptWithAClearMessage) {
  const BadCase& c = GetParam();
  Recorded console;
  sim::emu::EmulatorOptions o;
  o.console = &console;
  const auto run = emutest::runSnippet(c.snippet, 0, nullptr, o);
  ASSERT_TRUE(run.result.fault) << "no fault";
  EXPECT_STREQ(sim::emu::faultKindName(run.result.fault->kind), c.kind) << run.result.fault->message;
  EXPECT_EQ(run.result.fault->pc, kCodeAddr + 4) << run.result.fault->message;
  EXPECT_NE(run.result.fault->message.find(c.text), std::string::npos) << run.result.fault->message;
  EXPECT_EQ(console.text, "");
}

const BadCase kBadCases[] = {
    // A pointer into the peripheral blocks would read registers.
    {"Write0ToAPeripheral", {{0x2004, 0x4901, kBkpt, kNop}, {0x40000000}}, "semihosting", "SYS_WRITE0: the string at 0x40000000"},
    {"WriteCUnmapped", {{0x2003, 0x4901, kBkpt, kNop}, {0x10000000}}, "semihosting", "SYS_WRITEC: r1 0x10000000"},
    // RAM holds the poison pattern, no NUL: the read stops at its bound.
    {"Write0WithoutNul", {{0x2004, 0x4901, kBkpt, kNop}, {0x20000000}}, "semihosting", "no NUL within 4096 bytes"},
    {"WriteBufferOutsideMemory", {{0x2005, 0xA101, kBkpt, kNop}, {1, 0x20000FF0, 0x100}}, "semihosting", "256 bytes at 0x20000FF0"},
    {"ExitWithABadPointer", {{0x2018, 0x4901, kBkpt, kNop}, {0x30000000}}, "semihosting", "neither a reason code nor a block"},
    {"UnservedOperation", {{0x2001, 0xA101, kBkpt, kNop}, {0}}, "bkpt", "semihosting operation 0x00000001"},
    {"AnotherBkptImmediate", {{0x2004, 0xA101, 0xBE01, kNop}, {0}}, "bkpt", "BKPT instruction with no debugger attached"},
};

INSTANTIATE_TEST_SUITE_P(Calls, SemihostingFaultTest, ::testing::ValuesIn(kBadCases),
                         [](const auto& p) { return std::string(p.param.name); });

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The console test image: a formatted line through board_log (longer than
// the board's buffer, so it leaves in pieces that make one line), one through SYS_WRITE
// 1 ms later, then SYS_EXIT with code 3.
TEST(SemihostingImage, PrintsTwoTimedLinesKeepsThemAndExitsWithTheProgramsCode) {
  const fs::path elf = fs::path(DB_SOURCE_DIR) / "build/firmware/tests/firmware/console.elf";
  if (!fs::exists(elf)) GTEST_SKIP() << "console.elf is not built";
  const fs::path out = fs::temp_directory_path() / ("semihosting_test_" + std::to_string(::getpid()));
  fs::remove_all(out);
  std::ostringstream so, se;
  const int status = sim::emu::boardsimMain({"--image", elf.string(), "--out", out.string(), "--no-gif", "--no-html"}, so, se);
  EXPECT_EQ(status, sim::emu::kExitFault) << se.str();
  EXPECT_NE(se.str().find("boardsim: the program exited with code 3"), std::string::npos) << se.str();
  EXPECT_EQ(slurp(out / "console.txt"), "hello from the board: -1 of 2, 0x002C, [left  ] and longer than one piece of the board's buffer\nsecond line, after 1 ms\n");
  // Each line with the emulated time it began at, the second at least 1 ms later.
  std::vector<std::pair<double, std::string>> lines;
  std::istringstream in(so.str());
  for (std::string line; std::getline(in, line);) {
    double t = 0;
    char text[128] = {};
    if (std::sscanf(line.c_str(), "[ %lf ms] %127[^\n]", &t, text) == 2) lines.emplace_back(t, text);
  }
  ASSERT_EQ(lines.size(), 2u) << so.str();
  EXPECT_EQ(lines[0].second, "hello from the board: -1 of 2, 0x002C, [left  ] and longer than one piece of the board's buffer");
  EXPECT_EQ(lines[1].second, "second line, after 1 ms");
  EXPECT_GT(lines[0].first, 0.0);
  EXPECT_GE(lines[1].first - lines[0].first, 1.0);
  EXPECT_LT(lines[1].first - lines[0].first, 1.5);
  const std::string json = slurp(out / "report.json");
  EXPECT_NE(json.find("the program exited with code 3"), std::string::npos) << json;
  for (const auto& e : fs::directory_iterator(out)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  fs::remove_all(out);
}

}  // namespace

// The serial port on the same console: clockdemo's lines, each byte timed
// on the line (the first line's first byte ends one 4,160-cycle frame after
// it was queued), CR LF a line end, the times those of the line's first byte.
namespace {

TEST(SerialConsole, ClockdemoLinesWithTheirTimesAndNoCarriageReturn) {
  const fs::path elf = fs::path(DB_SOURCE_DIR) / "build/firmware/clockdemo/clockdemo.elf";
  if (!fs::exists(elf)) GTEST_SKIP() << "clockdemo.elf is not built";
  const fs::path out = fs::temp_directory_path() / ("serial_console_test_" + std::to_string(::getpid()));
  fs::remove_all(out);
  std::ostringstream so, se;
  const int status = sim::emu::boardsimMain({"--image", elf.string(), "--out", out.string(), "--no-gif", "--engine",
                                             "interp", "--time-ms", "2600"},
                                            so, se);
  EXPECT_EQ(status, sim::emu::kExitOk) << se.str();
  EXPECT_EQ(slurp(out / "console.txt"),
            "clockdemo: tick 100 Hz, buttons A and B\ntime 00:01 colour 0\ntime 00:02 colour 0\n");
  EXPECT_NE(so.str().find("[  340.321438 ms] clockdemo: tick 100 Hz, buttons A and B\n"), std::string::npos) << so.str();
  EXPECT_NE(so.str().find("[ 2479.173521 ms] time 00:02 colour 0\n"), std::string::npos) << so.str();
  // The report page carries the same lines with their times.
  EXPECT_NE(slurp(out / "report.html").find("\"console\":\"[  340.321438 ms] clockdemo: tick 100 Hz, buttons A and B\\u000a"),
            std::string::npos);
  fs::remove_all(out);
}

}  // namespace
