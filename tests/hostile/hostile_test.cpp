// The hostile-program suite: each program misbehaves on purpose and runs
// through the real boardsim executable, in a child process under a memory
// cap. A run must end with its documented exit status and exactly one line
// on stderr that names the cause, leave no temporary file, and write no more
// than its bound. A generous timeout only guards against a hang; how long a
// run takes is the perf report's business, not a test's.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMemoryCapMb = 1024;
constexpr auto kHangGuard = std::chrono::seconds(120);
constexpr std::uint64_t kMb = 1u << 20;

struct Child {
  int exit_code = -1;  // -1: ended by a signal or the hang guard
  int signal = 0;
  bool hung = false;
  std::uint64_t peak_rss_kb = 0;
  std::string out, err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs boardsim with args; file_size_limit (bytes, 0: none) makes every file
// larger than that fail to grow, the way a full disk fails a write.
Child runBoardsim(const std::vector<std::string>& args, const fs::path& scratch, std::uint64_t file_size_limit = 0) {
  const fs::path out_file = scratch / "stdout.txt";
  const fs::path err_file = scratch / "stderr.txt";
  std::vector<std::string> argv_s = {DB_BOARDSIM};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    if (DB_SANITIZED) {
      // The sanitizer reserves terabytes of address space for its shadow, so
      // an address-space cap would stop it at start; its own RSS cap holds.
      std::string opts = "hard_rss_limit_mb=" + std::to_string(kMemoryCapMb);
      if (const char* old = std::getenv("ASAN_OPTIONS")) opts = std::string(old) + ":" + opts;
      setenv("ASAN_OPTIONS", opts.c_str(), 1);
    } else {
      const rlimit as{kMemoryCapMb * kMb, kMemoryCapMb * kMb};
      setrlimit(RLIMIT_AS, &as);
    }
    if (file_size_limit != 0) {
      signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
      const rlimit fsize{file_size_limit, file_size_limit};
      setrlimit(RLIMIT_FSIZE, &fsize);
    }
    if (!freopen(out_file.c_str(), "w", stdout) || !freopen(err_file.c_str(), "w", stderr)) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Child c;
  if (pid < 0) return c;
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t r = wait4(pid, &status, WNOHANG, &usage);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      c.hung = true;
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) c.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) c.signal = WTERMSIG(status);
  c.peak_rss_kb = static_cast<std::uint64_t>(usage.ru_maxrss);
  c.out = slurp(out_file);
  c.err = slurp(err_file);
  return c;
}

std::uint64_t folderBytes(const fs::path& dir) {
  std::uint64_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

struct Case {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  int exit_code;
  const char* message;           // the one line on stderr contains it
  std::uint64_t max_output;      // bytes in the output folder
  const char* summary = nullptr; // stdout contains it too
};

std::string hostilePath(const char* program) { return std::string(DB_HOSTILE_DIR) + "/" + program + ".elf"; }

class HostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = "hostile_" + std::to_string(::getpid()) + "_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& ch : name)
      if (ch == '/') ch = '_';
    scratch_ = fs::temp_directory_path() / name;
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
  }
  void TearDown() override { fs::remove_all(scratch_); }

  fs::path out() const { return scratch_ / "out"; }

  // The line, its prefix, nothing but printable text, and no leftovers.
  static void expectOneCleanLine(const Child& c) {
    ASSERT_FALSE(c.hung) << "still running after the hang guard";
    EXPECT_EQ(c.signal, 0) << "killed by signal " << c.signal << "; stderr: " << c.err;
    std::size_t lines = 0;
    for (char ch : c.err) lines += ch == '\n';
    EXPECT_EQ(lines, 1u) << c.err;
    EXPECT_EQ(c.err.rfind("boardsim: ", 0), 0u) << c.err;
    for (char ch : c.err) {
      EXPECT_TRUE(ch == '\n' || (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F))
          << "control byte " << static_cast<int>(ch) << " in the message";
    }
    EXPECT_LT(c.peak_rss_kb, kMemoryCapMb * 1024);
    ::testing::Test::RecordProperty("peak_rss_kb", std::to_string(c.peak_rss_kb));
  }
  void expectNoTemporaries() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(out(), ec))
      EXPECT_NE(e.path().extension(), ".tmp") << e.path() << " left behind";
  }

  fs::path scratch_;
};

class HostileProgramTest : public HostileTest, public ::testing::WithParamInterface<Case> {};

TEST_P(HostileProgramTest, EndsWithOneLineItsStatusAndABoundedOutput) {
  const Case& k = GetParam();
  std::vector<std::string> args = {"--image", hostilePath(k.program), "--out", out().string()};
  args.insert(args.end(), k.args.begin(), k.args.end());
  const Child c = runBoardsim(args, scratch_);
  expectOneCleanLine(c);
  EXPECT_EQ(c.exit_code, k.exit_code) << c.err;
  EXPECT_NE(c.err.find(k.message), std::string::npos) << c.err;
  if (k.summary != nullptr) {
    EXPECT_NE(c.out.find(k.summary), std::string::npos) << c.out;
  }
  EXPECT_LE(folderBytes(out()), k.max_output);
  EXPECT_TRUE(fs::exists(out() / "report.json"));
  expectNoTemporaries();
}

// Room for the last buffer of each stream, the report, the GIF and a few
// screenshots on top of a limit.
constexpr std::uint64_t kSlack = 1 * kMb;

const Case kCases[] = {
    // Runs that never end by themselves: each meets a limit. The output-limit
    // runs reach it within about 100 ms of emulated time (pin_storm's 4 MB
    // at 50 ms, flood's 8 MB at 153 ms); a time limit ten times that is the
    // backstop, so a guard that lets the output pass fails in seconds.
    {"PinStormMeetsTheOutputLimit", "pin_storm", {"--vcd", "--max-output-mb", "4", "--max-time-ms", "1000"}, 1,
     "run limit reached: the output limit of 4 MB was reached (raise it with --max-output-mb)", 4 * kMb + kSlack},
    {"PinStormMeetsTheTimeLimit", "pin_storm", {"--max-time-ms", "20"}, 1,
     "run limit reached: the emulated-time limit of 20 ms was reached (raise it with --max-time-ms)", kSlack},
    {"FloodMeetsTheOutputLimit", "flood", {"--vcd", "--max-output-mb", "8", "--max-time-ms", "1500"}, 1,
     "run limit reached: the output limit of 8 MB was reached (raise it with --max-output-mb)", 8 * kMb + kSlack},
    {"FloodOfNoiseFillsTheGifBudgetAndTheGifEndsThere", "flood",
     {"--max-time-ms", "400", "--max-gif-mb", "1"}, 1,
     "the emulated-time limit of 400 ms was reached", 16 * kMb, "its frame budget was used up at"},
    {"PauseStormMeetsTheScreenshotLimit", "pause_storm", {"--max-shots", "20"}, 1,
     "run limit reached: the screenshot limit of 20 was reached (raise it with --max-shots)", 2 * kMb},
    // Faults: the cause and the PC.
    {"SelfBranch", "self_branch", {}, 1,
     "fault: endless loop at 0x00000F0A with the link idle: the program can never leave it", kSlack},
    {"StackOverflow", "stack_overflow", {}, 1, "fault: stack overflow: SP 0x20000010 ran below RAM", kSlack},
    {"FramingFault", "framing", {}, 1, "fault: framing fault: D/C changed to high while 1 byte(s) were still queued",
     kSlack},
    {"FifoOverflow", "fifo_overflow", {}, 1, "fault: transmit FIFO overflow", kSlack},
    {"FlashWrite", "flash_write", {}, 1, "flash is read-only to the CPU (PC 0x00000F0C)", kSlack},
    {"UnalignedLoad", "unaligned", {}, 1, "unaligned access: 4-byte read of 0x20000101", kSlack},
    {"JumpIntoRam", "jump_ram", {}, 1, "(PC 0x20000100)", kSlack},
    {"JumpToNothing", "jump_unmapped", {}, 1, "instruction fetch from 0x10000000, which is not mapped", kSlack},
    {"JumpIntoRegisters", "jump_peripheral", {}, 1, "instruction fetch from 0x400F0000, which is not executable",
     kSlack},
    {"JumpPastFlash", "jump_past_flash", {}, 1, "instruction fetch from 0x00008000", kSlack},
    {"JumpToAnEvenAddress", "jump_even", {}, 1,
     "branch to 0x00000F40 with bit 0 clear from 0x00000F0A: an attempt to enter ARM state", kSlack},
};

INSTANTIATE_TEST_SUITE_P(Programs, HostileProgramTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A full disk: the waveform cannot grow past 1 MB. The run stops at the
// failed write, exits 3, removes the half-written file and keeps the whole
// ones, and the report says that the run ended on that write error.
TEST_F(HostileTest, FullDiskEndsTheRunAndTheReportSaysSo) {
  const Child c =
      runBoardsim({"--image", hostilePath("flood"), "--out", out().string(), "--vcd"}, scratch_, 1 * kMb);
  expectOneCleanLine(c);
  EXPECT_EQ(c.exit_code, 3) << c.err;
  EXPECT_NE(c.err.find("link.vcd.tmp: write error: File too large"), std::string::npos) << c.err;
  EXPECT_FALSE(fs::exists(out() / "link.vcd"));
  expectNoTemporaries();
  const std::string report = slurp(out() / "report.json");
  EXPECT_NE(report.find("\"stop\": \"ended on a write error: "), std::string::npos) << report;
  EXPECT_NE(report.find("link.vcd.tmp: write error: File too large"), std::string::npos) << report;
  EXPECT_TRUE(fs::exists(out() / "link.csv"));
  EXPECT_NE(c.out.find("ended on a write error"), std::string::npos) << c.out;
}

// A screenshot that cannot be written (a folder stands where the file goes):
// the run ends there and lists only the screenshots before it.
TEST_F(HostileTest, FailedScreenshotIsNotListedAndEndsTheRun) {
  const Child first = runBoardsim({"--image", hostilePath("pause_storm"), "--out", out().string(), "--max-shots", "3"},
                                  scratch_);
  ASSERT_EQ(first.exit_code, 1) << first.err;
  std::vector<std::string> shots;
  for (const auto& e : fs::directory_iterator(out()))
    if (e.path().extension() == ".png") shots.push_back(e.path().filename().string());
  std::sort(shots.begin(), shots.end());
  ASSERT_EQ(shots.size(), 3u);
  fs::remove_all(out());
  fs::create_directories(out() / shots[1]);

  const Child c = runBoardsim({"--image", hostilePath("pause_storm"), "--out", out().string(), "--max-shots", "3"},
                              scratch_);
  expectOneCleanLine(c);
  EXPECT_EQ(c.exit_code, 3) << c.err;
  EXPECT_NE(c.err.find(shots[1]), std::string::npos) << c.err;
  const std::string report = slurp(out() / "report.json");
  EXPECT_NE(report.find(shots[0]), std::string::npos) << report;
  EXPECT_EQ(report.find("\"file\": \"" + shots[1]), std::string::npos) << report;
  EXPECT_EQ(report.find(shots[2]), std::string::npos) << report;
  EXPECT_NE(report.find("ended on a write error"), std::string::npos) << report;
  EXPECT_NE(c.out.find("pictures 1 screenshots"), std::string::npos) << c.out;
  expectNoTemporaries();
}

// A limit is judged by what the run wrote, not only by its message: the
// trace holds every byte the board sent up to the stop, the screenshots
// every pause before it. pause_storm sends one byte every 20 ms and pauses
// after each; the screenshot over the limit is known when the byte after its
// pause arrives, and that byte was sent, so it is in the trace.
struct WrittenCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> rows;  // link.csv after its header
  std::size_t shots;
};

class LimitWritesTest : public HostileTest, public ::testing::WithParamInterface<WrittenCase> {};

TEST_P(LimitWritesTest, TheTraceAndTheScreenshotsReachTheStop) {
  const WrittenCase& k = GetParam();
  std::vector<std::string> args = {"--image", hostilePath("pause_storm"), "--out", out().string(), "--no-gif"};
  args.insert(args.end(), k.args.begin(), k.args.end());
  const Child c = runBoardsim(args, scratch_);
  expectOneCleanLine(c);
  EXPECT_EQ(c.exit_code, 1) << c.err;
  std::istringstream csv(slurp(out() / "link.csv"));
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "time_ns,frame,dc,byte");
  std::vector<std::string> rows;
  while (std::getline(csv, line)) rows.push_back(line);
  EXPECT_EQ(rows, k.rows);
  std::size_t shots = 0;
  for (const auto& e : fs::directory_iterator(out())) shots += e.path().extension() == ".png";
  EXPECT_EQ(shots, k.shots);
}

const WrittenCase kWrittenCases[] = {
    {"ScreenshotLimit", {"--max-shots", "3"},
     {"1666,0,1,00", "20002875,0,1,00", "40004083,0,1,00", "60005291,0,1,00", "80006500,0,1,00"}, 3},
    {"TimeLimit", {"--max-time-ms", "50"}, {"1666,0,1,00", "20002875,0,1,00", "40004083,0,1,00"}, 2},
};
INSTANTIATE_TEST_SUITE_P(PauseStorm, LimitWritesTest, ::testing::ValuesIn(kWrittenCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// The flood program under a scenario with a long time limit: the engine
// keeps of the link only what the steps look at, and what it keeps counts
// against --max-record-mb, so neither a long wait nor a flood exhausts the
// memory (it kept every byte and aborted with std::bad_alloc).
class ScenarioFloodTest : public HostileTest {
 protected:
  std::string scenario(const std::string& name, const std::string& steps) {
    const fs::path p = scratch_ / name;
    std::ofstream(p) << "time-limit-ms: 600000\nsteps:\n" << steps;
    return p.string();
  }
  Child runScenario(const std::string& file) {
    return runBoardsim({"--scenario", file, "--image", hostilePath("flood"), "--out", out().string(),
                        "--max-record-mb", "4"},
                       scratch_);
  }
};

TEST_F(ScenarioFloodTest, AStepThatNeedsEveryByteMeetsTheRecordLimit) {
  const Child c = runScenario(scenario("every_byte.yaml", "  - wait: {ms: 590000}\n  - expect-link: {bytes: \"C:01\"}\n"));
  expectOneCleanLine(c);
  EXPECT_EQ(c.exit_code, 1) << c.err;
  EXPECT_NE(c.err.find("run limit reached: what the steps keep of the link reached 4 MB (raise it with "
                       "--max-record-mb)"),
            std::string::npos)
      << c.err;
  EXPECT_NE(c.out.find("run limit reached"), std::string::npos) << c.out;
}

TEST_F(ScenarioFloodTest, StepsThatOnlyCountKeepNoByte) {
  // Some 1.3 million bytes in 1 s: 21 MB kept byte by byte, none here.
  const Child c = runScenario(scenario("count.yaml", "  - wait: {ms: 1000}\n  - expect-bytes: {since: start, count: 1}\n"));
  EXPECT_FALSE(c.hung);
  EXPECT_EQ(c.signal, 0) << c.err;
  EXPECT_EQ(c.exit_code, 1) << c.err;
  EXPECT_EQ(c.err.find("run limit"), std::string::npos) << c.err;
  EXPECT_NE(c.out.find("expect-bytes {count: 1}"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("1 of 2 steps FAILED"), std::string::npos) << c.out;
}

}  // namespace
