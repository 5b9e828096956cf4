// The boardsim command line: help, bad options and files give one line and
// exit 2; a faulting image exits 1 with its message and a report; outputs
// appear whole, inside the folder given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/boardsim/boardsim.h"
#include "sim/web/live_view.h"
#include "snippet.h"

namespace {

namespace fs = std::filesystem;

// Runs the command line in this process, with string streams in place of the terminal and a folder
// of its own for each test.
class BoardsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time apart. A parameterized
    // test's name contains a slash, as in OneLineAndExitTwo/UnknownOption, so dir_ is then two
    // levels deep and needs create_directories, not create_directory.
    dir_ = fs::temp_directory_path() / ("boardsim_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that broke off may have left under the same process id and name. A folder
    // that does not exist is no error here.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  int run(std::vector<std::string> args) {
    // Both streams are emptied first, so after a second run in one test they hold that run's text
    // alone.
    out_.str("");
    err_.str("");
    return sim::emu::boardsimMain(args, out_, err_);
  }
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = dir_ / name;
    // Binary mode keeps the bytes exactly as given, which an ELF image needs. The stream closes as
    // the function returns, so the file is complete before the caller passes its path on.
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  // Counts line breaks, not pieces of text: "a\n" gives 1 and "a" gives 0. A message expected to
  // be one line must therefore end with its line break.
  static std::size_t lines(const std::string& s) {
    std::size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
  }

  fs::path dir_;
  std::ostringstream out_, err_;
};

TEST_F(BoardsimTest, HelpSaysHowCyclesAreCountedTheLimitsAndTheExitStatus) {
  EXPECT_EQ(run({"--help"}), sim::emu::kExitOk);
  EXPECT_NE(out_.str().find("usage: boardsim"), std::string::npos);
  EXPECT_NE(out_.str().find("250 ms"), std::string::npos);
  for (const char* option : {"--max-time-ms", "--max-output-mb", "--max-shots", "--max-gif-mb"})
    EXPECT_NE(out_.str().find(option), std::string::npos) << option;
  // The help must contain the shared exit status text word for word, so a change to that constant
  // needs no change here.
  EXPECT_NE(out_.str().find(sim::kExitCodesHelp), std::string::npos);
}

// args may hold the words OUT, TEXT, SPIN and BADSCRIPT, which stand for paths known only once the
// fixture has made its folder. text is a part of the expected message, not the whole of it.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* text;
};

class BoardsimUsageTest : public BoardsimTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(BoardsimUsageTest, OneLineAndExitTwo) {
  const auto& c = GetParam();
  // The parameter is const, so the paths are filled into a copy.
  std::vector<std::string> args = c.args;
  for (auto& a : args) {
    // Only an argument that is exactly the word is replaced. --out=OUT in the OutTwice row stays
    // as written, which is enough because the repeat is refused.
    if (a == "OUT") a = (dir_ / "out").string();
    if (a == "TEXT") a = write("text.elf", {'h', 'e', 'l', 'l', 'o'});
    // 0xE7FD branches back 6 bytes from a PC that reads 4 ahead of it, so it lands 2 bytes before
    // itself, on the adds. The loop has no end of its own. The image is valid, so the rows that
    // use it fail because of their other input file.
    if (a == "SPIN") a = write("spin.elf", emutest::snippetElf({{0x3001, 0xE7FD}, {}}));  // adds; b loop
    if (a == "BADSCRIPT") {
      const std::string text = "# buttons\n500 jump A\n";
      a = write("in.txt", std::vector<std::uint8_t>(text.begin(), text.end()));
    }
  }
  EXPECT_EQ(run(args), sim::emu::kExitUsage);
  EXPECT_EQ(lines(err_.str()), 1u) << err_.str();
  EXPECT_NE(err_.str().find(c.text), std::string::npos) << err_.str();
  // Checked in every row, including those that name a bad input file: the refusal has to come
  // before the folder is made.
  EXPECT_FALSE(fs::exists(dir_ / "out")) << "an output folder for a run that never started";
}

const UsageCase kUsageCases[] = {
    {"UnknownOption", {"--frobnicate"}, "unknown option '--frobnicate'"},
    {"NoImage", {"--out", "OUT"}, "--image is required"},
    {"NoOut", {"--image", "x.elf"}, "--out is required"},
    {"MissingValue", {"--image"}, "--image needs a value"},
    {"BadCycles", {"--image", "x.elf", "--out", "OUT", "--cycles", "two"}, "--cycles needs a whole number"},
    {"BadTime", {"--image", "x.elf", "--out", "OUT", "--time-ms", "-5"}, "--time-ms needs a positive number"},
    // Below one CPU cycle a stop time would round to 0, which meant "no limit".
    {"TimeBelowOneCycle", {"--image", "x.elf", "--out", "OUT", "--time-ms", "0.00001"}, "at least one CPU cycle"},
    {"TimeFarBelowOneCycle", {"--image", "x.elf", "--out", "OUT", "--time-ms", "1e-300"}, "at least one CPU cycle"},
    {"TimeZero", {"--image", "x.elf", "--out", "OUT", "--time-ms", "0"}, "--time-ms needs a positive number"},
    {"TimeNaN", {"--image", "x.elf", "--out", "OUT", "--time-ms", "nan"}, "--time-ms needs a positive number"},
    {"TimeInfinite", {"--image", "x.elf", "--out", "OUT", "--time-ms", "inf"}, "--time-ms needs a positive number"},
    {"TimeOverflow", {"--image", "x.elf", "--out", "OUT", "--time-ms", "1e999"}, "--time-ms needs a positive number"},
    {"TimeBeyondItsLimit", {"--image", "x.elf", "--out", "OUT", "--time-ms", "30000"},
     "beyond the emulated-time limit of 20000 ms (raise it with --max-time-ms)"},
    {"CyclesZero", {"--image", "x.elf", "--out", "OUT", "--cycles", "0"}, "--cycles needs a whole number"},
    {"CyclesNegative", {"--image", "x.elf", "--out", "OUT", "--cycles", "-1"}, "--cycles needs a whole number"},
    {"CyclesOverflow", {"--image", "x.elf", "--out", "OUT", "--cycles", "18446744073709551617"},
     "--cycles needs a whole number"},
    {"CyclesWithBlank", {"--image", "x.elf", "--out", "OUT", "--cycles", " 1"}, "--cycles needs a whole number"},
    {"IdleLimitNegative", {"--image", "x.elf", "--out", "OUT", "--idle-limit-ms", "-1"}, "--idle-limit-ms needs"},
    {"OutputLimitZero", {"--image", "x.elf", "--out", "OUT", "--max-output-mb", "0"}, "--max-output-mb needs"},
    {"ShotLimitZero", {"--image", "x.elf", "--out", "OUT", "--max-shots", "0"}, "--max-shots needs"},
    {"GifBudgetZero", {"--image", "x.elf", "--out", "OUT", "--max-gif-mb", "0"}, "--max-gif-mb needs"},
    {"TimeLimitNaN", {"--image", "x.elf", "--out", "OUT", "--max-time-ms", "nan"}, "--max-time-ms needs"},
    {"BadView", {"--image", "x.elf", "--out", "OUT", "--view-madctl", "0x1E8"}, "--view-madctl needs a byte"},
    {"MissingFile", {"--image", "/nonexistent/x.elf", "--out", "OUT"}, "cannot open the file"},
    {"NotAnElf", {"--image", "TEXT", "--out", "OUT"}, "not an ELF file"},
    // Only a regular file: a folder threw a stream exception, /dev/zero was
    // read until the memory ran out.
    {"ImageIsAFolder", {"--image", "/", "--out", "OUT"}, "/: is a directory, not a regular file"},
    {"ImageIsADevice", {"--image", "/dev/zero", "--out", "OUT"}, "/dev/zero: is a character device"},
    {"BadPort", {"--image", "x.elf", "--out", "OUT", "--serve", "70000"}, "--serve needs a TCP port from 1 to 65535"},
    {"SpeedWithoutServe", {"--image", "x.elf", "--out", "OUT", "--speed", "1"}, "--speed paces the live view: it needs --serve"},
    {"BadSpeed", {"--image", "x.elf", "--out", "OUT", "--serve", "8080", "--speed", "0"}, "--speed needs a factor"},
    {"BadGdbPort", {"--image", "x.elf", "--out", "OUT", "--gdb", "70000"}, "--gdb needs a TCP port"},
    {"GdbHostWithoutServer", {"--image", "x.elf", "--out", "OUT", "--gdb-host", "0.0.0.0"}, "--gdb-host needs --gdb PORT"},
    // Given twice, the first would be silently unused: refused, the value's form not the point.
    {"ImageTwice", {"--image", "x.elf", "--out", "OUT", "--image", "y.elf"}, "--image is given twice"},
    {"OutTwice", {"--image", "x.elf", "--out", "OUT", "--out=OUT"}, "--out is given twice"},
    {"CyclesTwice", {"--image", "x.elf", "--out", "OUT", "--cycles", "1", "--cycles", "2"}, "--cycles is given twice"},
    {"FlagTwice", {"--image", "x.elf", "--out", "OUT", "--vcd", "--vcd"}, "--vcd is given twice"},
    {"GdbTwice", {"--image", "x.elf", "--out", "OUT", "--gdb", "0", "--gdb", "3333"}, "--gdb is given twice"},
    // The inputs are read before the folder is made: a bad one left an
    // output folder with a half-open link.csv.tmp in it.
    {"InputFileMissing", {"--image", "SPIN", "--out", "OUT", "--input", "/nonexistent/in.txt"},
     "/nonexistent/in.txt: cannot open the file"},
    {"InputScriptBad", {"--image", "SPIN", "--out", "OUT", "--input", "BADSCRIPT"}, "in.txt:2"},
    {"UartInAFolder", {"--image", "SPIN", "--out", "OUT", "--uart-in", "/"}, "/: is a directory, not a regular file"},
};

// The names also end up in the fixture's folder path, a second reason to keep them to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Options, BoardsimUsageTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(BoardsimTest, FaultingImageExitsOneWithItsMessageAndAWholeReport) {
  // udf #0 after a nop: the Cortex-M0 takes a HardFault.
  const std::string elf = write("fault.elf", emutest::snippetElf({{0x46C0, 0xDE00, 0x46C0, 0x46C0}, {}}));
  const fs::path out = dir_ / "out";
  // No time or cycle count is given, as the fault is expected to end the run. --vcd is there so
  // that link.vcd can be looked for below.
  EXPECT_EQ(run({"--image", elf, "--out", out.string(), "--no-gif", "--vcd"}), sim::emu::kExitFault);
  EXPECT_NE(err_.str().find("undefined instruction 0xDE00"), std::string::npos) << err_.str();
  // The udf is the second halfword, so 0x0F0A is its own address and the nop before it sits at
  // 0x0F08. If the snippet is placed elsewhere or gets another instruction in front, this number
  // and the one in the page check below change together.
  EXPECT_NE(err_.str().find("PC 0x00000F0A"), std::string::npos) << err_.str();
  std::ifstream report(out / "report.json");
  std::stringstream json;
  // If the report cannot be opened, nothing is copied, json stays empty and the search below
  // fails, so a missing file needs no check of its own.
  json << report.rdbuf();
  EXPECT_NE(json.str().find("\"kind\": \"undefined\""), std::string::npos) << json.str();
  for (const auto& e : fs::directory_iterator(out)) {
    // extension() gives only the last part of a name, so link.csv.tmp counts as .tmp.
    EXPECT_NE(e.path().extension(), ".tmp") << e.path() << " left half-written";
  }
  EXPECT_TRUE(fs::exists(out / "link.csv"));
  EXPECT_TRUE(fs::exists(out / "link.vcd"));
  // The page carries the fault with its instruction address (the browser
  // test checks that it shows them).
  std::ifstream page(out / "report.html");
  std::stringstream html;
  html << page.rdbuf();
  // The blanks and the order of the two keys are part of the match, so a change in how the page's
  // data is laid out shows up here.
  EXPECT_NE(html.str().find("\"kind\": \"undefined\", \"pc\": \"0x00000F0A\""), std::string::npos);
  EXPECT_NE(html.str().find("undefined instruction 0xDE00"), std::string::npos);
}

TEST_F(BoardsimTest, ServeOnAPortInUseExitsThreeAndLeavesNoHalfWrittenFile) {
  // Keeps the port taken for the rest of the test, so it has to outlive the call to run.
  sim::web::LiveView holder(0xE8, 0, "x");
  std::string error;
  // Port 0 lets the system pick a free one, and holder.port() then gives the real number. That
  // avoids a fixed port that something else on the machine might be using.
  ASSERT_TRUE(holder.start(0, &error)) << error;
  const std::string elf = write("spin.elf", emutest::snippetElf({{0x3001, 0xE7FD}, {}}));
  const fs::path out = dir_ / "out";
  // The image loops forever, so the 2 ms of emulated time, 96000 cycles at 48 MHz, bounds the run
  // should the port turn out to be free after all.
  EXPECT_EQ(run({"--image", elf, "--out", out.string(), "--time-ms", "2", "--serve", std::to_string(holder.port())}),
            sim::emu::kExitOutput);
  EXPECT_NE(err_.str().find("--serve: cannot listen on 127.0.0.1:" + std::to_string(holder.port())), std::string::npos)
      << err_.str();
  EXPECT_EQ(lines(err_.str()), 1u) << err_.str();
  // The iterator throws if the folder is missing, so this also relies on out being created before
  // the server tries to listen. The folder may stay, but it must be empty.
  for (const auto& e : fs::directory_iterator(out)) ADD_FAILURE() << e.path() << " left behind";
}

TEST_F(BoardsimTest, OutputFolderIsCreatedAndNothingLandsBesideIt) {
  const std::string elf = write("spin.elf", emutest::snippetElf({{0x3001, 0xE7FD}, {}}));  // adds; b loop
  // Neither a nor b exists yet, so the program has to create the parent folder as well.
  const fs::path out = dir_ / "a" / "b";
  EXPECT_EQ(run({"--image", elf, "--out", out.string(), "--time-ms", "2", "--no-gif"}), sim::emu::kExitOk)
      << err_.str();
  EXPECT_TRUE(fs::is_directory(out));
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(dir_)) beside.push_back(e.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(beside.begin(), beside.end());
  // Comparing the whole list, not searching for two names, makes any additional file beside the
  // output folder a failure. The image is in it because write() put it in the same folder.
  EXPECT_EQ(beside, (std::vector<std::string>{"a", "spin.elf"}));
}

}  // namespace
