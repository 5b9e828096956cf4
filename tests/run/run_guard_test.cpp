// The run's output budget at its edge: every byte up to the limit is taken,
// the first byte past it stops the run and names the option that raises it;
// the first write error is the one reported; a guarded file's bytes are
// counted as they reach the file.
#include "sim/run/run_guard.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using sim::emu::GuardedFile;
using sim::emu::RunGuard;

constexpr std::uint64_t kMb = 1u << 20;

TEST(RunGuard, TheBudgetIsFullAtItsLastByteAndOverAtTheNext) {
  RunGuard g(3 * kMb);
  g.wrote(3 * kMb - 1);
  EXPECT_FALSE(g.stopped());
  g.wrote(1);
  EXPECT_FALSE(g.stopped()) << "exactly the budget";
  EXPECT_EQ(g.outputBytes(), 3 * kMb);
  g.wrote(1);
  EXPECT_TRUE(g.stopped());
  EXPECT_EQ(g.limit(), "the output limit of 3 MB was reached (raise it with --max-output-mb)");
  EXPECT_EQ(g.writeError(), "");
}

TEST(RunGuard, OneWriteAcrossTheLimitStopsTheRun) {
  RunGuard g(kMb);
  g.wrote(10);
  g.wrote(kMb);
  EXPECT_TRUE(g.stopped());
  EXPECT_NE(g.limit().find("--max-output-mb"), std::string::npos);
}

TEST(RunGuard, TheFirstErrorAndTheFirstLimitAreKept) {
  RunGuard g(kMb);
  g.limitReached("first limit");
  g.limitReached("second limit");
  g.writeFailed("out.csv: No space left on device");
  g.writeFailed("run.gif: No space left on device");
  EXPECT_TRUE(g.stopped());
  EXPECT_TRUE(g.writeFailedAlready());
  EXPECT_EQ(g.limit(), "first limit");
  EXPECT_EQ(g.writeError(), "out.csv: No space left on device");
}

TEST(RunGuard, AGuardedFilesBytesAreCounted) {
  RunGuard g(kMb);
  const std::string path = ::testing::TempDir() + "run_guard_file_" + std::to_string(::getpid()) + ".txt";
  {
    GuardedFile f(path, g);
    ASSERT_TRUE(f.isOpen()) << f.openError();
    const std::string line(1000, 'x');
    for (int i = 0; i < 100; ++i) f.stream() << line << '\n';
    EXPECT_TRUE(f.close());
  }
  EXPECT_EQ(g.outputBytes(), 100u * 1001u);
  EXPECT_FALSE(g.stopped());
  std::remove(path.c_str());
}

TEST(RunGuard, TheShotLimitNamesItsOption) {
  EXPECT_EQ(sim::emu::shotLimitText(3), "the screenshot limit of 3 was reached (raise it with --max-shots)");
}

}  // namespace
