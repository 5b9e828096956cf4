// Scenario files as they may arrive in somebody else's change: a reference
// that points out of the scenario's folder, a scenario that is not a file,
// one far too large or nested without end. Each is refused with one line
// naming the file and exit status 2, before anything is written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scenario_support.h"
#include "sim/boardsim/boardsim.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/scenario_cli.h"
#include "tests/emu/snippet.h"

namespace {

namespace fs = std::filesystem;

class HostileScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scentest::tempDir("hostile"); }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string spinElf() {
    const auto bytes = emutest::snippetElf({{0x3001, 0xE7FD}, {}});  // adds; b loop
    const fs::path p = dir_ / "spin.elf";
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  int run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return sim::emu::boardsimMain(args, out_, err_);
  }
  static std::string replaced(std::string s, const std::string& what, const std::string& with) {
    for (std::size_t at; (at = s.find(what)) != std::string::npos;) s.replace(at, what.size(), with);
    return s;
  }

  fs::path dir_;
  std::ostringstream out_, err_;
};

// --update with a reference that is not a .png under the scenario's folder.
// The scenario lives in DIR/scn; DIR/victim.txt is a person's file.
struct ReferenceCase {
  const char* name;
  const char* png;      // ABS stands for DIR (an absolute path)
  const char* message;  // after "boardsim: FILE:4: step 2 (expect-screen): "
};

class ReferencePathTest : public HostileScenarioTest, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(ReferencePathTest, UpdateRefusesItBeforeWritingAnything) {
  const ReferenceCase& c = GetParam();
  const std::string victim = write(dir_ / "victim.txt", "a person's notes\n");
  const std::string png = replaced(c.png, "ABS", dir_.string());
  const std::string file =
      write(dir_ / "scn" / "s.yaml", "name: s\nsteps:\n  - wait: {ms: 1}\n  - expect-screen: {png: \"" + png + "\"}\n");
  const fs::path out = dir_ / "out";
  EXPECT_EQ(run({"--scenario", file, "--image", spinElf(), "--out", out.string(), "--update"}), sim::kExitUsage);
  EXPECT_EQ(err_.str(), "boardsim: " + file + ":4: step 2 (expect-screen): png '" + png + "' " + c.message + "\n");
  EXPECT_EQ(slurp(victim), "a person's notes\n");
  EXPECT_FALSE(fs::exists(out)) << "the output folder was made";
  EXPECT_FALSE(fs::exists(dir_ / "x.png"));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
  EXPECT_EQ(out_.str().find("updated"), std::string::npos) << out_.str();
}

const ReferenceCase kReferenceCases[] = {
    {"ParentFolder", "../victim.txt", "must name a .png file"},
    {"ParentFolderPng", "../x.png", "must stay under the scenario's folder"},
    {"AbsolutePath", "ABS/elsewhere/x.png", "must be a path relative to the scenario's folder, not an absolute one"},
    {"UpAndOut", "sub/../../x.png", "must stay under the scenario's folder"},
    {"NotAPicture", "x.txt", "must name a .png file"},
    {"OnlyAnExtension", "sub/.png", "must name a .png file"},
};
INSTANTIATE_TEST_SUITE_P(Paths, ReferencePathTest, ::testing::ValuesIn(kReferenceCases),
                         [](const auto& i) { return std::string(i.param.name); });

// A folder under the scenario's that is a symbolic link to somewhere else.
TEST_F(HostileScenarioTest, UpdateDoesNotFollowALinkOutOfTheFolder) {
  fs::create_directories(dir_ / "elsewhere");
  const std::string file =
      write(dir_ / "scn" / "s.yaml", "steps:\n  - wait: {ms: 1}\n  - expect-screen: {png: refs/x.png}\n");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "scn" / "refs");
  EXPECT_EQ(run({"--scenario", file, "--image", spinElf(), "--out", (dir_ / "out").string(), "--update"}),
            sim::kExitUsage);
  EXPECT_EQ(err_.str(), "boardsim: " + file + ":3: step 2 (expect-screen): reference " + (dir_ / "scn/refs/x.png").string() +
                            " leads outside the scenario's folder (through a symbolic link); a reference is a .png "
                            "under it\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// A reference name that is a folder is not a picture to replace.
TEST_F(HostileScenarioTest, UpdateDoesNotReplaceAFolderNamedAsTheReference) {
  fs::create_directories(dir_ / "scn" / "x.png");
  const std::string file = write(dir_ / "scn" / "s.yaml", "steps:\n  - wait: {ms: 1}\n  - expect-screen: {png: x.png}\n");
  EXPECT_EQ(run({"--scenario", file, "--image", spinElf(), "--out", (dir_ / "out").string(), "--update"}),
            sim::kExitUsage);
  EXPECT_EQ(err_.str(), "boardsim: " + file + ":3: step 2 (expect-screen): reference " + (dir_ / "scn/x.png").string() +
                            " is not a regular file\n");
  EXPECT_TRUE(fs::is_directory(dir_ / "scn" / "x.png"));
}

// The scenario file itself, and the reference it compares with.
struct InputCase {
  const char* name;
  const char* path;     // SCN: the scenario the fixture wrote; DIR: the test's folder
  const char* message;  // after "boardsim: PATH: "
};

class ScenarioInputTest : public HostileScenarioTest, public ::testing::WithParamInterface<InputCase> {
 protected:
  void SetUp() override {
    HostileScenarioTest::SetUp();
    // Too large: a valid scenario padded past the cap with comment lines.
    std::string big = "steps:\n  - expect-no-fault\n";
    while (big.size() <= sim::scenario::kMaxScenarioFileBytes) big += "# padding padding padding padding padding\n";
    write(dir_ / "big.yaml", big);
    write(dir_ / "deep.yaml", "steps: " + std::string(100'000, '[') + std::string(100'000, ']') + "\n");
    std::string block = "steps:\n  ";
    for (int i = 0; i < 100'000; ++i) block += "- ";
    write(dir_ / "deep_block.yaml", block + "x\n");
    ::mkfifo((dir_ / "fifo.yaml").c_str(), 0600);
    fs::create_directories(dir_ / "empty");
  }
};

TEST_P(ScenarioInputTest, RefusedWithOneLineAndExit2) {
  const InputCase& c = GetParam();
  const std::string path = replaced(c.path, "DIR", dir_.string());
  EXPECT_EQ(run({"--scenario", path, "--image", spinElf(), "--out", (dir_ / "out").string()}), sim::kExitUsage);
  const std::string e = err_.str();
  EXPECT_EQ(e.rfind("boardsim: " + path + ":", 0), 0u) << e;
  EXPECT_NE(e.find(replaced(c.message, "DIR", dir_.string())), std::string::npos) << e;
  EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

const InputCase kInputCases[] = {
    {"DevZero", "/dev/zero", "/dev/zero: is a character device, not a regular file"},
    // A folder is a set of scenarios: one with none in it is refused.
    {"AFolderWithoutScenarios", "DIR/empty", "DIR/empty: the folder holds no scenario (.yaml or .yml file)"},
    {"AFifo", "DIR/fifo.yaml", "DIR/fifo.yaml: is a FIFO, not a regular file"},
    {"TooLarge", "DIR/big.yaml", "bytes, more than the 1048576 an input of this kind may have"},
    {"DeepFlowNesting", "DIR/deep.yaml",
     "DIR/deep.yaml:1: lists and maps nested more than 500 levels deep, more than the YAML reader takes"},
    {"DeepBlockNesting", "DIR/deep_block.yaml",
     "DIR/deep_block.yaml:2: lists and maps nested more than 500 levels deep, more than the YAML reader takes"},
};
INSTANTIATE_TEST_SUITE_P(Files, ScenarioInputTest, ::testing::ValuesIn(kInputCases),
                         [](const auto& i) { return std::string(i.param.name); });

// A reference that is a device or a FIFO would hold or flood the run.
TEST_F(HostileScenarioTest, AReferenceThatIsNotAFileIsRefused) {
  ::mkfifo((dir_ / "ref.png").c_str(), 0600);
  const std::string file = write(dir_ / "s.yaml", "steps:\n  - wait: {ms: 1}\n  - expect-screen: {png: ref.png}\n");
  EXPECT_EQ(run({"--scenario", file, "--image", spinElf(), "--out", (dir_ / "out").string()}), sim::kExitUsage);
  EXPECT_EQ(err_.str(), "boardsim: " + file + ":3: step 2 (expect-screen): reference " + (dir_ / "ref.png").string() +
                            ": is a FIFO, not a regular file\n");
}

}  // namespace

namespace {

// Several scenarios in one run write into DIR/NAME: a name that is a path
// would put them elsewhere.
TEST_F(HostileScenarioTest, AScenarioNameIsAPlainName) {
  for (const char* name : {"../evil", "/tmp/evil", "a/b", ".hidden"}) {
    const std::string file = write(dir_ / "s.yaml", std::string("name: \"") + name + "\"\nsteps:\n  - expect-no-fault\n");
    EXPECT_EQ(run({"--scenario", file, "--image", spinElf(), "--out", (dir_ / "out").string()}), sim::kExitUsage) << name;
    EXPECT_EQ(err_.str(), "boardsim: " + file + ":1: name '" + name +
                              "' must be a plain name (no /, no leading dot, no control character)\n");
  }
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

}  // namespace
