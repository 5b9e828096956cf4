// One run per output folder, and a folder that holds one run's outputs
// only: a second run into a folder in use is refused and touches nothing of
// the first; a run leaves no output of a kind it did not write beside its
// own (a report.html of an earlier run beside this one's report.json).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/gdb/process.h"

namespace {

namespace fs = std::filesystem;
using gdbtest::Child;

constexpr int kGuardMs = 60'000;  // only against a hang
const std::string kGfxElf = std::string(DB_SOURCE_DIR) + "/build/firmware/gfxdemo/gfxdemo.elf";

class OutputFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kGfxElf)) GTEST_SKIP() << kGfxElf << " is not built (./scripts/build-firmware.sh)";
    dir_ = fs::temp_directory_path() / ("folder_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::vector<std::string> temporaries() const {
    std::vector<std::string> t;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ / "out", ec)) {
      if (e.path().extension() == ".tmp") t.push_back(e.path().filename().string());
    }
    std::sort(t.begin(), t.end());
    return t;
  }
  int run(std::vector<std::string> args, std::string* err = nullptr) {
    std::vector<std::string> argv{DB_BOARDSIM, "--image", kGfxElf, "--out", (dir_ / "out").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c(argv, true);
    const int status = c.wait(kGuardMs);
    if (err != nullptr) *err = c.err();
    return status;
  }
  fs::path dir_;
};

TEST_F(OutputFolderTest, ASecondRunIntoAFolderInUseIsRefusedAndTouchesNothing) {
  Child first({DB_BOARDSIM, "--image", kGfxElf, "--out", (dir_ / "out").string(), "--cycles", "100", "--vcd"}, true);
  // The first run's streams, open for as long as it runs (its screenshots
  // come and go as temporaries of their own).
  const fs::path csv = dir_ / "out" / "link.csv.tmp", vcd = dir_ / "out" / "link.vcd.tmp";
  for (int i = 0; i < kGuardMs / 10 && !(fs::exists(csv) && fs::exists(vcd)); ++i) usleep(10'000);
  ASSERT_TRUE(fs::exists(csv) && fs::exists(vcd)) << first.err();
  std::string err;
  EXPECT_EQ(run({"--time-ms", "5", "--no-gif"}, &err), 3);
  EXPECT_EQ(err, "boardsim: " + (dir_ / "out").string() +
                     ": another run is writing into this folder; wait for it to end or give another --out\n");
  EXPECT_TRUE(fs::exists(csv) && fs::exists(vcd)) << "the second run removed the first's files";
  EXPECT_FALSE(fs::exists(dir_ / "out" / "report.json"));
  ASSERT_EQ(::kill(first.pid(), SIGINT), 0);
  EXPECT_EQ(first.wait(kGuardMs), 130) << first.err();
  EXPECT_TRUE(fs::exists(dir_ / "out" / "report.json"));
  EXPECT_TRUE(temporaries().empty());
  // Free again once the first has ended.
  EXPECT_EQ(run({"--time-ms", "5", "--no-gif"}), 0);
}

struct LeftOver {
  const char* name;
  std::vector<std::string> first;  // options of the earlier run
  std::vector<std::string> then;   // of the later one
  std::vector<const char*> gone;   // outputs of the earlier run the later does not write
};

class StaleOutputTest : public OutputFolderTest, public ::testing::WithParamInterface<LeftOver> {};

TEST_P(StaleOutputTest, ALaterRunLeavesNoOutputOfAKindItDidNotWrite) {
  const LeftOver& k = GetParam();
  std::vector<std::string> a = {"--time-ms", "50"};
  a.insert(a.end(), k.first.begin(), k.first.end());
  ASSERT_EQ(run(a), 0);
  for (const char* f : k.gone) ASSERT_TRUE(fs::exists(dir_ / "out" / f)) << f << " was not written by the first run";
  std::vector<std::string> b = {"--time-ms", "50"};
  b.insert(b.end(), k.then.begin(), k.then.end());
  ASSERT_EQ(run(b), 0);
  for (const char* f : k.gone) EXPECT_FALSE(fs::exists(dir_ / "out" / f)) << f << " of the earlier run is still there";
  EXPECT_TRUE(fs::exists(dir_ / "out" / "report.json"));
  EXPECT_TRUE(fs::exists(dir_ / "out" / "link.csv"));
}

const LeftOver kLeftOvers[] = {
    {"NoHtmlNoGifAfterAFullRun", {}, {"--no-html", "--no-gif"}, {"report.html", "run.gif"}},
    {"NoWaveformAfterOne", {"--vcd", "--no-gif"}, {"--no-gif"}, {"link.vcd"}},
    {"NoProfileAfterOne", {"--profile", "--no-gif"}, {"--no-gif"}, {"profile.txt", "profile.folded"}},
};
INSTANTIATE_TEST_SUITE_P(Runs, StaleOutputTest, ::testing::ValuesIn(kLeftOvers),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
