// Outputs written together or not at all (sim/common/output_files.h), the
// rule every tool's files follow: a target that cannot be written leaves the
// others untouched and no temporary file behind.
#include "sim/common/output_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Checks sim::OutputSet on real files in a scratch directory made for each test. add takes a path
// with its contents and can refuse it at once; commit then writes the whole set or reports why it
// could not. SetUp puts an old a.txt in place, so a replaced file can be told from an untouched
// one, and names() shows whether anything else was left behind.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class OutputSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("output_set_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The temporary stream closes at the end of the statement, so "old" is on disk before the test
    // starts.
    std::ofstream(dir_ / "a.txt") << "old";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir_)) n.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, and the tests compare whole lists.
    std::sort(n.begin(), n.end());
    return n;
  }
  fs::path dir_;
};

TEST_F(OutputSetTest, WritesEveryFileWhole) {
  sim::OutputSet set;
  std::string error;
  ASSERT_TRUE(set.add((dir_ / "a.txt").string(), "new a", &error)) << error;
  ASSERT_TRUE(set.add((dir_ / "b.txt").string(), "new b", &error)) << error;
  ASSERT_TRUE(set.commit(&error)) << error;
  EXPECT_EQ(readAll(dir_ / "a.txt"), "new a");
  EXPECT_EQ(readAll(dir_ / "b.txt"), "new b");
  EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(OutputSetTest, OneThatCannotBeWrittenLeavesEveryTargetAsItWas) {
  sim::OutputSet set;
  std::string error;
  ASSERT_TRUE(set.add((dir_ / "a.txt").string(), "new a", &error));
  // add accepts a path in a folder that does not exist; the failure comes only at commit, after
  // a.txt has joined the set.
  ASSERT_TRUE(set.add((dir_ / "missing" / "b.txt").string(), "new b", &error));
  EXPECT_FALSE(set.commit(&error));
  EXPECT_NE(error.find("missing/b.txt.tmp: cannot create"), std::string::npos) << error;
  EXPECT_EQ(readAll(dir_ / "a.txt"), "old");
  EXPECT_EQ(names(), (std::vector<std::string>{"a.txt"}));  // no a.txt.tmp
}

TEST_F(OutputSetTest, PathsThatCanNeverBeFilesAreRefusedBeforeAnyWrite) {
  sim::OutputSet set;
  std::string error;
  EXPECT_FALSE(set.add("", "x", &error));
  EXPECT_NE(error.find("empty"), std::string::npos);
  EXPECT_FALSE(set.add(dir_.string(), "x", &error));
  EXPECT_NE(error.find("is a directory"), std::string::npos);
  ASSERT_TRUE(set.add((dir_ / "a.txt").string(), "x", &error));
  // The same file spelled another way, so comparing the path strings alone would miss the clash.
  EXPECT_FALSE(set.add((dir_ / "." / "a.txt").string(), "y", &error));
  EXPECT_NE(error.find("named as two outputs"), std::string::npos);
}

}  // namespace
