// The test images of tests/firmware on the emulated board, run through the
// boardsim command as a person would run them. Skipped until the firmware
// build has run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/boardsim/boardsim.h"

namespace {

namespace fs = std::filesystem;

class TestImage : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("test_images_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Path of a test image; skips the test when it is not built.
  std::string image(const std::string& name) {
    const fs::path p = fs::path(DB_SOURCE_DIR) / "build/firmware/tests/firmware" / (name + ".elf");
    if (!fs::exists(p)) return {};
    return p.string();
  }

  int run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    args.insert(args.end(), {"--out", dir_.string(), "--no-vcd"});
    return sim::emu::boardsimMain(args, out_, err_);
  }

  nlohmann::json report() const {
    std::ifstream f(dir_ / "report.json");
    return nlohmann::json::parse(f);
  }

  static nlohmann::json sizeReport(const std::string& elf) {
    fs::path p = elf;
    p.replace_extension(".size.json");
    std::ifstream f(p);
    return nlohmann::json::parse(f);
  }

  fs::path dir_;
  std::ostringstream out_, err_;
};

// name is a string literal, joined to the next one: it takes no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define NEED_IMAGE(var, name)                                                     \
  const std::string var = image(name);                                            \
  if (var.empty()) GTEST_SKIP() << name ".elf is not built (scripts/build-firmware.sh)"
// NOLINTEND(bugprone-macro-parentheses)

// gfxdemo with two more shapes and a longer text: over the demo budgets, so
// the size report says OVER, but the build went on and the image runs its
// cycle like the shipped one.
TEST_F(TestImage, OverBudgetImageBuildsAndRuns) {
  NEED_IMAGE(elf, "gfxdemo_more");
  const auto size = sizeReport(elf);
  EXPECT_FALSE(size["within_budget"].get<bool>());
  EXPECT_TRUE(size["within_limits"].get<bool>());
  EXPECT_GT(size["flash"]["total"].get<int>(), size["flash"]["budget"].get<int>());

  ASSERT_EQ(run({"--image", elf, "--cycles", "1"}), sim::emu::kExitOk) << err_.str();
  const auto r = report();
  EXPECT_TRUE(r["faults"].empty());
  ASSERT_EQ(r["screenshots"].size(), 4u);
  EXPECT_NEAR(r["screenshots"][2]["pause_ms"].get<double>(), 2000.0, 1.0);
  EXPECT_NEAR(r["screenshots"][3]["pause_ms"].get<double>(), 1000.0, 1.0);
}

// Three 500 ms pauses per cycle: the program's cycle mark, not a count of
// pauses, says where the cycle ends. One cycle by default, two on request;
// --time-ms still stops the run by time.
TEST_F(TestImage, CycleEndsWhereTheProgramMarksIt) {
  NEED_IMAGE(elf, "three_pauses");
  struct Case {
    std::vector<std::string> args;
    std::size_t cycle_pauses;  // 500 ms pauses seen
    std::uint64_t cycles;
  };
  for (const Case& c : {Case{{}, 3, 1}, Case{{"--cycles", "2"}, 6, 2}, Case{{"--time-ms", "1250"}, 2, 0}}) {
    std::vector<std::string> args = {"--image", elf};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(run(args), sim::emu::kExitOk) << err_.str();
    const auto r = report();
    std::size_t long_pauses = 0;
    for (const auto& shot : r["screenshots"]) long_pauses += shot["pause_ms"].get<double>() >= 499.0 ? 1 : 0;
    EXPECT_EQ(long_pauses, c.cycle_pauses) << out_.str();
    EXPECT_EQ(r["demo_cycles"].get<std::uint64_t>(), c.cycles) << out_.str();
    if (c.cycles != 0) {
      EXPECT_NE(r["stop"].get<std::string>().find("by the program's cycle mark"), std::string::npos) << r["stop"];
      // The run ends as the last pause ends: the blue screen was shown for all of it.
      const auto& last = r["screenshots"].back();
      EXPECT_NEAR(last["pause_ms"].get<double>(), 500.0, 0.1);
      EXPECT_NEAR(last["pause_start_ms"].get<double>() + 500.0, r["emulated_ms"].get<double>(), 0.1);
    }
  }
}

}  // namespace
