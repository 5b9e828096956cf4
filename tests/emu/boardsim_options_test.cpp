// boardsim's options table: every row follows the same rules (a value where
// the row names one, none for a flag, once only), each number is taken at
// both ends of its range and refused just past them, and --help lists every
// row in its column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/boardsim/boardsim_options.h"

namespace {

using sim::emu::OptionRow;
using sim::emu::Options;
using sim::emu::optionTable;
using sim::emu::parseOptions;

// The least command line that parses, since --image and --out are both required. No test here
// creates x.elf, so they count on parseOptions taking the path as text without opening it.
const std::vector<std::string> kBase = {"--image", "x.elf", "--out", "o"};

// Puts the base first and the test's own options after it. A test that adds --image or --out is
// therefore adding a repeat.
std::vector<std::string> withBase(std::vector<std::string> more) {
  std::vector<std::string> args = kBase;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A value each row takes, so a test can give it once correctly.
std::string goodValue(const OptionRow& r) {
  if (r.name == "--engine") return "interp";
  if (r.name == "--gdb-host") return "127.0.0.1";
  return "1";
}

// The options a row needs beside it to pass the rules between options.
std::vector<std::string> companions(const OptionRow& r) {
  if (r.name == "--speed") return {"--serve", "8080"};
  if (r.name == "--gdb-host") return {"--gdb", "0"};
  return {};
}

TEST(BoardsimOptions, EveryValueRowRefusesAMissingValueAndARepeat) {
  for (const OptionRow& r : optionTable()) {
    SCOPED_TRACE(std::string(r.name));
    const std::string name(r.name);
    // An empty arg marks a flag, which takes no value; the next test covers those rows.
    if (r.arg.empty()) continue;
    Options o;
    // The name stands alone, without kBase, so the missing value has to be reported ahead of the
    // missing --image or --out.
    auto e = parseOptions({name}, &o);
    // The result is empty when the options are accepted. It has to be asserted, not just expected,
    // because the next line reads through it.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message, name + " needs a value");

    // For --speed the whole line becomes --image x.elf --out o --serve 8080 --speed 1 --speed 1,
    // so the repeat is the only rule it breaks.
    std::vector<std::string> twice = withBase(companions(r));
    // --image and --out are in the base already: one more is the repeat.
    for (int k = 0; k < 2; ++k) twice.insert(twice.end(), {name, goodValue(r)});
    Options o2;
    e = parseOptions(twice, &o2);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message, name + " is given twice");
  }
}

TEST(BoardsimOptions, EveryFlagRefusesAValueAndARepeatExceptHelp) {
  for (const OptionRow& r : optionTable()) {
    SCOPED_TRACE(std::string(r.name));
    const std::string name(r.name);
    if (!r.arg.empty()) continue;
    Options o;
    // A flag with a joined value is not split at the equals sign in the message: --vcd=1 is
    // reported as a whole as the unknown option.
    auto e = parseOptions(withBase({name + "=1"}), &o);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message, "unknown option '" + name + "=1'");

    Options o2;
    e = parseOptions(withBase({name, name}), &o2);
    // --help is the one flag that may be repeated, and it must still be set afterwards.
    if (r.name == "--help") {
      EXPECT_FALSE(e) << e->message;
      EXPECT_TRUE(o2.help);
    } else {
      ASSERT_TRUE(e);
      EXPECT_EQ(e->message, name + " is given twice");
    }
  }
}

TEST(BoardsimOptions, EveryRowTakesAGoodValueInBothForms) {
  for (const OptionRow& r : optionTable()) {
    SCOPED_TRACE(std::string(r.name));
    const std::string name(r.name);
    // kBase already holds --image and --out, so giving them here would be refused as a repeat.
    if (r.arg.empty() || r.name == "--image" || r.name == "--out") continue;
    Options apart, joined;
    // The lambda runs at once, only to build the argument list in place. For --speed it yields
    // --serve 8080 --speed 1, and the joined form below yields --serve 8080 --speed=1. Acceptance
    // is what counts here; stored values are compared in BoardsimBoundTest.
    const auto e1 = parseOptions(withBase([&] {
                                   auto a = companions(r);
                                   a.insert(a.end(), {name, goodValue(r)});
                                   return a;
                                 }()),
                                 &apart);
    EXPECT_FALSE(e1) << e1->message;
    const auto e2 = parseOptions(withBase([&] {
                                   auto a = companions(r);
                                   a.push_back(name + "=" + goodValue(r));
                                   return a;
                                 }()),
                                 &joined);
    EXPECT_FALSE(e2) << e2->message;
  }
}

// Each number at both ends of its range and one step past each.
struct BoundCase {
  const char* name;
  std::vector<std::string> args;
  bool taken;
  // Reads the stored option back as a double, so that integers, optionals and the engine choice
  // can share one table and one comparison.
  double (*field)(const Options&);
  double expected;
};

// An unset option reads as -1, which no row expects, so a value that was parsed but never stored
// fails the comparison. The highest count tested, 1000000, is exact in a double.
double cycles(const Options& o) { return o.cycles ? static_cast<double>(*o.cycles) : -1; }
double timeMs(const Options& o) { return o.time_ms.value_or(-1); }
double maxTimeMs(const Options& o) { return o.max_time_ms; }
double idleLimit(const Options& o) { return static_cast<double>(o.idle_limit_ms); }
double view(const Options& o) { return o.view; }
double serve(const Options& o) { return o.serve.value_or(-1); }
double speed(const Options& o) { return o.speed; }
double gdbPort(const Options& o) { return o.gdb_port ? *o.gdb_port : -1; }
double outputMb(const Options& o) { return static_cast<double>(o.max_output_mb); }
double shots(const Options& o) { return static_cast<double>(o.max_shots); }
double gifMb(const Options& o) { return static_cast<double>(o.max_gif_mb); }
// Maps the engine to 1 for interp and 0 for anything else, so EngineUnicorn expects 0.
double engineInterp(const Options& o) { return o.engine == sim::emu::EngineKind::Interp ? 1 : 0; }

class BoardsimBoundTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(BoardsimBoundTest, TakenOrRefused) {
  const BoundCase& c = GetParam();
  Options o;
  const auto e = parseOptions(withBase(c.args), &o);
  if (!c.taken) {
    ASSERT_TRUE(e) << "taken, but it is out of range";
    // SpeedBelow puts --speed ahead of its companion --serve for this line, which then looks for
    // "--speed needs". The companion matters too: without it the refusal could come from the rule
    // between the two options instead of from the range.
    EXPECT_NE(e->message.find(c.args.front() + " needs"), std::string::npos) << e->message;
    return;
  }
  ASSERT_FALSE(e) << e->message;
  EXPECT_DOUBLE_EQ(c.field(o), c.expected);
}

// One CPU cycle at 48 MHz is 0.0000208333 ms.
const BoundCase kBounds[] = {
    {"CyclesLowest", {"--cycles", "1"}, true, cycles, 1},
    {"CyclesBelow", {"--cycles", "0"}, false, cycles, 0},
    {"CyclesHighest", {"--cycles", "1000000"}, true, cycles, 1e6},
    {"CyclesAbove", {"--cycles", "1000001"}, false, cycles, 0},
    {"CyclesInHex", {"--cycles", "0x10"}, true, cycles, 16},
    {"TimeOneCycle", {"--time-ms", "0.0000209"}, true, timeMs, 0.0000209},
    {"TimeBelowOneCycle", {"--time-ms", "0.0000208"}, false, timeMs, 0},
    {"TimeAtTheLimit", {"--time-ms", "20000"}, true, timeMs, 20000},
    {"TimeUpToARaisedLimit", {"--time-ms", "1e9", "--max-time-ms", "1e9"}, true, timeMs, 1e9},
    {"MaxTimeHighest", {"--max-time-ms", "1e9"}, true, maxTimeMs, 1e9},
    {"MaxTimeAbove", {"--max-time-ms", "1.000001e9"}, false, maxTimeMs, 0},
    {"MaxTimeDefault", {}, true, maxTimeMs, 20000},
    {"IdleLimitNever", {"--idle-limit-ms", "0"}, true, idleLimit, 0},
    {"IdleLimitHighest", {"--idle-limit-ms", "1000000000"}, true, idleLimit, 1e9},
    {"IdleLimitAbove", {"--idle-limit-ms", "1000000001"}, false, idleLimit, 0},
    {"ViewLowest", {"--view-madctl", "0"}, true, view, 0},
    {"ViewHighest", {"--view-madctl", "0xFF"}, true, view, 255},
    {"ViewAbove", {"--view-madctl", "256"}, false, view, 0},
    {"ServeLowest", {"--serve", "1"}, true, serve, 1},
    {"ServeZero", {"--serve", "0"}, false, serve, 0},
    {"ServeHighest", {"--serve", "65535"}, true, serve, 65535},
    {"ServeAbove", {"--serve", "65536"}, false, serve, 0},
    {"SpeedLowest", {"--speed", "0.001", "--serve", "1"}, true, speed, 0.001},
    {"SpeedBelow", {"--speed", "0.0009", "--serve", "1"}, false, speed, 0},
    {"SpeedHighest", {"--speed", "1000", "--serve", "1"}, true, speed, 1000},
    {"SpeedAbove", {"--speed", "1000.5", "--serve", "1"}, false, speed, 0},
    {"GdbAnyPort", {"--gdb", "0"}, true, gdbPort, 0},
    {"GdbHighest", {"--gdb", "65535"}, true, gdbPort, 65535},
    {"GdbAbove", {"--gdb", "65536"}, false, gdbPort, 0},
    {"OutputLowest", {"--max-output-mb", "1"}, true, outputMb, 1},
    {"OutputZero", {"--max-output-mb", "0"}, false, outputMb, 0},
    {"OutputHighest", {"--max-output-mb", "1000000"}, true, outputMb, 1e6},
    {"OutputAbove", {"--max-output-mb", "1000001"}, false, outputMb, 0},
    {"ShotsLowest", {"--max-shots", "1"}, true, shots, 1},
    {"ShotsHighest", {"--max-shots", "1000000"}, true, shots, 1e6},
    {"ShotsAbove", {"--max-shots", "1000001"}, false, shots, 0},
    {"GifLowest", {"--max-gif-mb", "1"}, true, gifMb, 1},
    {"GifHighest", {"--max-gif-mb", "65536"}, true, gifMb, 65536},
    {"GifAbove", {"--max-gif-mb", "65537"}, false, gifMb, 0},
    {"EngineInterp", {"--engine", "interp"}, true, engineInterp, 1},
    {"EngineUnicorn", {"--engine", "unicorn"}, true, engineInterp, 0},
    {"EngineUpperCase", {"--engine", "Interp"}, false, engineInterp, 0},
};

// The row's name becomes part of the test name, so it must be unique and made of letters, digits
// or underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(Ranges, BoardsimBoundTest, ::testing::ValuesIn(kBounds),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(BoardsimOptions, TimeOverItsLimitIsRefusedButEqualIsTaken) {
  Options equal;
  EXPECT_FALSE(parseOptions(withBase({"--max-time-ms", "500", "--time-ms", "500"}), &equal));
  Options over;
  // The limit is given before the time here, while TimeUpToARaisedLimit gives it after, so the
  // comparison must not depend on the order of the two options.
  const auto e = parseOptions(withBase({"--max-time-ms", "500", "--time-ms", "500.5"}), &over);
  ASSERT_TRUE(e);
  // The whole text is compared, which also fixes how numbers are printed: 500.5 keeps its fraction
  // and 500 has no trailing zeros.
  EXPECT_EQ(e->message, "--time-ms 500.5 is beyond the emulated-time limit of 500 ms (raise it with --max-time-ms)");
}

TEST(BoardsimOptions, HelpAndVersionSkipTheRequiredOptionsButNotABadOne) {
  Options help;
  EXPECT_FALSE(parseOptions({"--help"}, &help));
  EXPECT_TRUE(help.help);
  Options version;
  EXPECT_FALSE(parseOptions({"--version"}, &version));
  EXPECT_TRUE(version.version);
  Options bad;
  // --help lifts the need for --image and --out, but a value out of range is still an error, even
  // when it comes after --help.
  const auto e = parseOptions({"--help", "--cycles", "0"}, &bad);
  ASSERT_TRUE(e);
  EXPECT_NE(e->message.find("--cycles needs a whole number"), std::string::npos);
}

TEST(BoardsimOptions, HelpListsEveryRowInItsColumn) {
  const std::string help = sim::emu::boardsimHelp();
  for (const OptionRow& r : optionTable()) {
    // The line break and two blanks in front tie the match to the start of a row, and the blank at
    // the end closes the name. Thus --gdb is not found inside --gdb-host, nor --time-ms inside
    // --max-time-ms.
    std::string head = "\n  " + std::string(r.name) + (r.arg.empty() ? "" : " " + std::string(r.arg)) + " ";
    EXPECT_NE(help.find(head), std::string::npos) << r.name;
  }
  // The name and its value in a column of 19, the text at column 21, its
  // further lines under it.
  EXPECT_NE(help.find("\n  --idle-limit-ms T  fault if the link stays idle longer than T ms (default 10000; 0: never)\n"),
            std::string::npos);
  EXPECT_NE(help.find("\n  --out DIR          output folder, created if needed; nothing is written outside it "
                      "(required);\n                     one run at a time"),
            std::string::npos);
  // --no-gif has 8 characters, so 11 blanks fill the column of 19; with the indent of 2 the text
  // starts at 21. --idle-limit-ms T has 17 and gets 2 blanks.
  EXPECT_NE(help.find("\n  --no-gif           do not write run.gif\n"), std::string::npos);
  // The limits under their own heading, after the other options.
  const auto limits = help.find("\nrun limits:");
  // Without the heading, limits would be npos, the largest offset there is, and the order check on
  // --engine would pass for no reason.
  ASSERT_NE(limits, std::string::npos);
  EXPECT_GT(help.find("\n  --max-time-ms T    emulated time"), limits);
  EXPECT_LT(help.find("\n  --engine E "), limits);
}

}  // namespace
