// Whole demo cycles of both images on the host board, through the panel
// model: the screens a person sees are the contract, so they are compared
// with golden PNGs exactly (tests/support/golden.h: on a mismatch the actual
// picture is saved and the accept command printed).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "sim/common/exit_codes.h"

#include <filesystem>
#include <sstream>
#include <string>

#include "sim/hostrun/hostrun.h"
#include "sim/link/csv_trace.h"
#include "tests/support/golden.h"
#include "tests/support/link_text.h"

namespace {

namespace fs = std::filesystem;
using sim::hostrun::RunResult;

struct GoldenCase {
  const char* name;  // golden file stem
  const sim::hostrun::ImageInfo* image;
  unsigned shot;  // index into the shots of one cycle
  std::uint32_t delay_ms;
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

std::string caseName(const testing::TestParamInfo<GoldenCase>& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (ch == '-') ch = '_';
  }
  return name;
}

class GoldenScreens : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenScreens, MatchesGoldenPicture) {
  const GoldenCase& c = GetParam();
  const RunResult run = sim::hostrun::run(*c.image, 1, nullptr);
  ASSERT_FALSE(run.main_returned);
  ASSERT_GT(run.shots.size(), c.shot);
  const sim::hostrun::Shot& shot = run.shots[c.shot];
  EXPECT_EQ(shot.delay_ms, c.delay_ms);

  EXPECT_TRUE(golden::matchesPng(shot.image, fs::path(GOLDEN_DIR) / (std::string(c.name) + ".png"), ACTUAL_DIR));
}

INSTANTIATE_TEST_SUITE_P(
    DemoCycle, GoldenScreens,
    testing::Values(GoldenCase{"gfxdemo-scene", &sim::hostrun::kGfxdemo, 2, 2000},
                    GoldenCase{"gfxdemo-magenta", &sim::hostrun::kGfxdemo, 3, 1000},
                    GoldenCase{"textdemo-title", &sim::hostrun::kTextdemo, 2, 500},
                    GoldenCase{"textdemo-text", &sim::hostrun::kTextdemo, 3, 500}),
    caseName);

// Before display-on the panel is not driven: the glass is plain white (the
// backlight is already on), never a picture of whatever memory holds.
TEST(HostRun, StartUpPausesShowAnUndrivenPanel) {
  for (const auto* image : {&sim::hostrun::kGfxdemo, &sim::hostrun::kTextdemo}) {
    const RunResult run = sim::hostrun::run(*image, 1, nullptr);
    ASSERT_GE(run.shots.size(), 2u) << image->name;
    for (unsigned i = 0; i < 2; ++i) {
      const sim::Picture& img = run.shots[i].image;
      EXPECT_EQ(img, sim::Picture::filled(320, 240, sim::Rgb{255, 255, 255})) << image->name << " shot " << i;
    }
    EXPECT_EQ(run.shots[0].delay_ms, 100u) << image->name;
    EXPECT_EQ(run.shots[1].delay_ms, 120u) << image->name;
  }
}

// Cycles repeat: the second cycle of each image shows the same screens as
// the first (gfxdemo starts the panel once, textdemo in every cycle).
TEST(HostRun, SecondCycleRepeatsTheFirst) {
  for (const auto* image : {&sim::hostrun::kGfxdemo, &sim::hostrun::kTextdemo}) {
    const RunResult one = sim::hostrun::run(*image, 1, nullptr);
    const RunResult two = sim::hostrun::run(*image, 2, nullptr);
    const std::size_t per_cycle = image->delays_per_cycle;
    ASSERT_EQ(two.shots.size(), one.shots.size() + per_cycle) << image->name;
    for (std::size_t i = 0; i < per_cycle; ++i) {
      const auto& first = one.shots[one.shots.size() - per_cycle + i];
      const auto& second = two.shots[two.shots.size() - per_cycle + i];
      EXPECT_EQ(first.image, second.image) << image->name << " shot " << i;
      EXPECT_EQ(first.delay_ms, second.delay_ms) << image->name << " shot " << i;
    }
  }
}

// The trace file a run writes reads back to exactly the bytes, D/C levels
// and frames that reached the panel.
TEST(HostRun, TraceFileReadsBackToTheLinkBytes) {
  std::stringstream csv;
  sim::CsvTraceWriter writer(csv);
  sim::LinkRecorder recorder;
  sim::LinkFanout both;
  both.add(&writer);
  both.add(&recorder);
  const RunResult run = sim::hostrun::run(sim::hostrun::kGfxdemo, 1, &both);
  const auto bytes = linktext::byteEvents(recorder.events);
  ASSERT_EQ(bytes.size(), run.bytes);

  const sim::TraceReadResult read = sim::readCsvTrace(csv);
  ASSERT_TRUE(read.ok()) << read.error;
  ASSERT_EQ(read.rows.size(), bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const sim::TraceRow want{sim::toNanoseconds(bytes[i].time), bytes[i].frame,
                             static_cast<std::uint8_t>(bytes[i].dc ? 1 : 0), bytes[i].byte};
    ASSERT_EQ(read.rows[i], want) << "row " << i;
  }
  // Every gfxdemo byte is taken with the chip select low.
  for (const auto& e : bytes) ASSERT_FALSE(e.cs);
}

}  // namespace

namespace {

// The command line's exit status is the tools' shared one: an output folder
// that cannot be made is an output failure (3), not a bad option.
TEST(HostRunCommand, OutputFailureIsExitThreeAndHelpNamesTheStatus) {
  const std::string file = ::testing::TempDir() + "hostrun_not_a_folder_" + std::to_string(::getpid());
  std::ofstream(file) << "x";
  std::string out_arg = "--out", dir_arg = file + "/sub", prog = "gfxdemo_hostrun";
  char* argv[] = {prog.data(), out_arg.data(), dir_arg.data(), nullptr};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(sim::hostrun::runMain(sim::hostrun::kGfxdemo, 3, argv), sim::kExitOutput);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("gfxdemo_hostrun: cannot create"), std::string::npos) << err;
  std::remove(file.c_str());

  std::string help = "--help";
  char* help_argv[] = {prog.data(), help.data(), nullptr};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(sim::hostrun::runMain(sim::hostrun::kGfxdemo, 2, help_argv), sim::kExitOk);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find(sim::kExitCodesHelp), std::string::npos);
}

}  // namespace
