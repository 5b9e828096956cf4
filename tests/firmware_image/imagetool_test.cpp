// db_imagetool's command line on the built gfxdemo image and its mutants:
// finalize refuses every image the board's loader refuses (one check for
// both), writes nothing unless every output can be written, and leaves no
// temporary file; numbers must fit their fields; names from the file are
// escaped. Skipped until the firmware build has run.
#include "sim/firmware_image/imagetool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "sim/common/exit_codes.h"
#include "sim/firmware_image/elf.h"
#include "sim/firmware_image/loadable_image.h"

namespace {

namespace fs = std::filesystem;
using namespace sim::firmware_image;

// A file that cannot be opened gives an empty vector instead of an error, because the stream state
// is not checked here.
std::vector<std::uint8_t> readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// Opening for output truncates, so an older file at the same path is replaced whole and keeps no
// tail of longer contents.
void writeAll(const fs::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
// Reads four bytes, lowest first, as a little-endian ELF stores them. There is no range check: at
// + 3 must lie inside the vector.
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The top byte is made unsigned before the shift; as a plain int, a byte of 0x80 or more shifted
  // by 24 would reach the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
// The inverse of get32. It overwrites four bytes in place, so the image keeps its size and no
// other field moves.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Gives each test a directory of its own and a fresh copy of the built image. The tests change and
// finalize copies only, so the firmware build's own .elf is left alone.
class ImagetoolTest : public ::testing::Test {
 protected:
  // When the firmware is missing, the skip returns before dir_ is set; the test body does not run,
  // but TearDown still does.
  void SetUp() override {
    const fs::path elf = fs::path(DB_FIRMWARE_BUILD_DIR) / "gfxdemo" / "gfxdemo.elf";
    if (!fs::exists(elf)) GTEST_SKIP() << "firmware not built: " << elf;
    // The process ID and the test's name keep tests running in parallel from sharing files.
    dir_ = fs::temp_directory_path() / ("imagetool_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    // A parameterized test's name contains a slash, which makes the path one level deeper, so the
    // parent has to be created as well.
    fs::create_directories(dir_);
    good_ = readAll(elf);
  }
  void TearDown() override {
    // An empty dir_ means SetUp skipped before choosing a directory, so there is nothing to
    // remove.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs the tool in this process. Both streams are emptied first, so out_ and err_ hold only what
  // the latest call printed.
  int run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return imagetoolMain(args, out_, err_);
  }
  // Applies the change to a copy of good_ and writes it to image.elf. The name is fixed, so a
  // second call within a test replaces the first file; the loop over mutants relies on that.
  std::string elfWith(const std::function<void(std::vector<std::uint8_t>&)>& change) {
    auto bytes = good_;
    change(bytes);
    const fs::path p = dir_ / "image.elf";
    writeAll(p, bytes);
    return p.string();
  }
  // Searches subfolders too, since a temporary file lies beside its output and that can be inside
  // a folder a test made.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> tmp;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      if (e.path().extension() == ".tmp") tmp.push_back(e.path().string());
    return tmp;
  }
  // Requires exactly one line end and no other control byte, so text quoted from an input file
  // cannot split the message.
  void expectOneLine() const {
    const std::string e = err_.str();
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would fail
    // the comparison.
    for (char c : e) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << e;
  }
  // Byte 28 of a 32-bit ELF header holds the file offset of the program headers. It is read from
  // the unchanged image, and the mutants leave that field alone.
  std::size_t phoff() const { return get32(good_, 28); }

  fs::path dir_;
  std::vector<std::uint8_t> good_;
  std::ostringstream out_, err_;
};

TEST_F(ImagetoolTest, FinalizesTheBuiltImage) {
  const std::string elf = elfWith([](auto&) {});
  EXPECT_EQ(run({"finalize", "--elf", elf, "--hex", (dir_ / "a.hex").string(), "--cyacd", (dir_ / "a.cyacd").string()}),
            sim::kExitOk)
      << err_.str();
  EXPECT_TRUE(fs::exists(dir_ / "a.hex"));
  EXPECT_TRUE(fs::exists(dir_ / "a.cyacd"));
  EXPECT_TRUE(leftovers().empty());
}

// Mutants the board's loader refuses: finalize refuses them too, with the
// same check's words, exit 2, and writes nothing (the .elf stays as it was).
TEST_F(ImagetoolTest, RefusesEveryImageTheBoardRefusesAndWritesNothing) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> change;
    const char* message;
  };
  const std::size_t ph = phoff();
  // A program header is 32 bytes: load address at +12, file size at +16, memory size at +20. So ph
  // + 32 + 12 is the second segment's load address, which moves to 0x0F00, where the application
  // starts. Byte 16 of the file is the low byte of e_type, where 1 means a relocatable object.
  const std::vector<Case> cases = {
      {"overlapping segments: .data's bytes over the vector table",
       [&](auto& b) { put32(b, ph + 32 + 12, 0x0F00); }, "is programmed twice (overlapping segments)"},
      {"file size larger than memory size",
       [&](auto& b) { put32(b, ph + 20, get32(b, ph + 16) - 4); }, "exceeds memory size"},
      {"relocatable object", [](auto& b) { b[16] = 1; }, "not an executable: e_type 1"},
      {"segment below the application", [&](auto& b) { put32(b, ph + 12, 0x0100); }, "overlaps the bootloader"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string elf = elfWith(c.change);
    const auto before = readAll(elf);
    // The mutants still have to parse: the refusal under test comes from the loadable check, not
    // from the ELF reader.
    const ElfFile parsed = ElfFile::parse(before);
    // The board's check is asked directly first, and then finalize must print the same fragment.
    // If the two ever used different rules, one of the two searches would fail.
    const LoadableResult board = checkLoadable(parsed);
    ASSERT_FALSE(board.image.has_value());
    EXPECT_NE(board.error.find(c.message), std::string::npos) << board.error;
    EXPECT_EQ(run({"finalize", "--elf", elf, "--hex", (dir_ / "a.hex").string()}), sim::kExitUsage);
    expectOneLine();
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    EXPECT_EQ(readAll(elf), before) << "the input was changed";
    EXPECT_FALSE(fs::exists(dir_ / "a.hex"));
    EXPECT_TRUE(leftovers().empty());
  }
}

// The checksum goes into the .elf only together with the other outputs: an
// output that cannot be written leaves the input as the linker wrote it.
TEST_F(ImagetoolTest, FailedOutputLeavesTheInputUnpatched) {
  const std::string elf = elfWith([&](auto& b) {
    const ElfFile e = ElfFile::parse(b);
    // The checksum is the first byte of the metadata block. Flipping all its bits changes it
    // whatever it was, for example 0x00 to 0xFF, so a finalize that patched the .elf too early
    // would show up as a changed input.
    b[e.findSection(".cymeta")->offset] ^= 0xFF;  // a checksum finalize must mend
  });
  const auto before = readAll(elf);
  // The folder "missing" does not exist, so even the temporary file for the output cannot be
  // created. That has its own exit status, apart from the one for bad input.
  EXPECT_EQ(run({"finalize", "--elf", elf, "--hex", (dir_ / "missing" / "a.hex").string()}), sim::kExitOutput);
  expectOneLine();
  EXPECT_NE(err_.str().find("missing/a.hex.tmp: cannot create"), std::string::npos) << err_.str();
  EXPECT_EQ(readAll(elf), before);
  EXPECT_TRUE(leftovers().empty());
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. The arguments carry placeholder words because the test's directory is not known
// until SetUp has run.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;  // ELF, DIR and OUT are replaced
  const char* message;
};

// Call graphs as GCC writes them (-fcallgraph-info=su), and what is not one.
const std::string kGraphHead = "graph: { title: \"/tmp/x.ltrans0.o\"\n";
// The label has three parts, name, place and stack size, separated by a backslash and the letter
// n. These are two characters, not a line end, so a node stays on one line.
std::string kNode(const std::string& symbol, int bytes = 8) {
  return "node: { title: \"/tmp/x.ltrans0.o:" + symbol + "\" label: \"" + symbol + "\\nfile.cpp:1:1\\n" +
         std::to_string(bytes) + " bytes (static)\" }\n";
}
std::string kEdge(const std::string& from, const std::string& to) {
  return "edge: { sourcename: \"/tmp/x.ltrans0.o:" + from + "\" targetname: \"/tmp/x.ltrans0.o:" + to +
         "\" label: \"file.cpp:2:3\" }\n";
}
std::string noise() {
  std::string n(100'000, '\0');
  std::uint32_t x = 29;
  for (char& c : n) {
    x = x * 1664525u + 1013904223u;
    // Takes the top byte, because the low bits of such a generator repeat after short periods.
    c = static_cast<char>(x >> 24);
  }
  return n;
}

class ImagetoolUsageTest : public ImagetoolTest, public ::testing::WithParamInterface<UsageCase> {
 protected:
  // The file name matters: the expected messages quote it, as in "noise.ci: ...". The temporary
  // stream closes at the end of its statement, so the text is on disk before the tool reads it.
  std::string callGraphFile(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
};

TEST_P(ImagetoolUsageTest, ExitsTwoWithOneLineAndLeavesNothing) {
  const std::string elf = elfWith([](auto&) {});
  const auto before = readAll(elf);
  fs::create_directories(dir_ / "folder");
  std::vector<std::string> args = GetParam().args;
  // Replaces the placeholders. A replaced argument is a full path and matches none of the later
  // words, and a call graph file is written only when the case asks for it.
  for (auto& a : args) {
    if (a == "ELF") a = elf;
    if (a == "DIR") a = (dir_ / "folder").string();
    if (a == "OUT") a = (dir_ / "out.txt").string();
    if (a == "CI") a = (dir_ / "folder").string();
    if (a == "CI_NOISE") a = callGraphFile("noise.ci", noise());
    if (a == "CI_NO_MAIN") a = callGraphFile("no_main.ci", kGraphHead + kNode("other") + "}\n");
    if (a == "CI_EMPTY") a = callGraphFile("empty.ci", "");
    if (a == "CI_HEAD_ONLY") a = callGraphFile("head.ci", kGraphHead + "}\n");
    if (a == "CI_STRAY_LINE") a = callGraphFile("stray.ci", kGraphHead + kNode("main") + "rm -rf /\n}\n");
    // 4294967304 is 2^32 + 8. Cut to 32 bits it would read as a harmless 8-byte frame, so it has
    // to be refused.
    if (a == "CI_WIDE_FRAME") {
      a = callGraphFile("wide.ci", kGraphHead +
                                       "node: { title: \"/tmp/x.o:main\" label: \"main\\nf.cpp:1:1\\n4294967304 bytes "
                                       "(static)\" }\n}\n");
    }
  }
  EXPECT_EQ(run(args), sim::kExitUsage);
  expectOneLine();
  EXPECT_NE(err_.str().find(GetParam().message), std::string::npos) << err_.str();
  EXPECT_EQ(readAll(elf), before);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(fs::exists(dir_ / "out.txt"));
}

// Valid values for the size command, so that a case fails only for what it adds. This must stay
// above kUsageCases, whose initializer reads it through sizeArgs.
const std::vector<std::string> kSizeArgs = {"--entry", "main", "--flash-budget", "5120", "--static-ram-budget",
                                            "64", "--stack-budget", "256"};
// Extra arguments go last, so BudgetZero gives --flash-budget a second time, after the valid 5120,
// and the zero must still be refused.
std::vector<std::string> sizeArgs(std::vector<std::string> more) {
  std::vector<std::string> a = {"size", "--elf", "ELF"};
  a.insert(a.end(), kSizeArgs.begin(), kSizeArgs.end());
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// The number cases sit just outside their fields: 256 is one past eight bits and 0x100000000 one
// past 32. /dev/zero has no end, so it must be refused by its type before anything tries to read
// it whole. HexIsTheElf clashes because finalize also writes the .elf.
const UsageCase kUsageCases[] = {
    {"HexIsAFolder", {"finalize", "--elf", "ELF", "--hex", "DIR"}, "is a directory, not a file"},
    {"CyacdEmpty", {"finalize", "--elf", "ELF", "--cyacd", ""}, "needs a file name, not an empty one"},
    {"HexIsTheElf", {"finalize", "--elf", "ELF", "--hex", "ELF"}, "named as two outputs"},
    {"RevisionTooWide", {"finalize", "--elf", "ELF", "--silicon-rev", "0x1FF"}, "--silicon-rev needs a number from 0 to 255"},
    {"Revision256", {"finalize", "--elf", "ELF", "--silicon-rev", "256"}, "--silicon-rev needs a number from 0 to 255"},
    {"RevisionNegative", {"finalize", "--elf", "ELF", "--silicon-rev", "-1"}, "--silicon-rev needs a number"},
    {"IdZero", {"finalize", "--elf", "ELF", "--silicon-id", "0"}, "--silicon-id needs a number from 1"},
    {"IdOverflow", {"finalize", "--elf", "ELF", "--silicon-id", "0x100000000"}, "--silicon-id needs a number"},
    {"ElfIsAFolder", {"finalize", "--elf", "DIR"}, "is a directory, not a regular file"},
    {"ElfIsADevice", {"finalize", "--elf", "/dev/zero"}, "is a character device, not a regular file"},
    {"BudgetZero", sizeArgs({"--ci", "ELF", "--flash-budget", "0"}), "--flash-budget needs a number from 1"},
    {"JsonIsAFolder", sizeArgs({"--ci", "CI", "--json", "DIR"}), "is a directory"},
    {"CallGraphIsAFolder", sizeArgs({"--ci", "CI", "--txt", "OUT"}), "is a directory, not a regular file"},
    {"UnknownOption", {"finalize", "--elf", "ELF", "--frob", "1"}, "unknown option '--frob'"},
    // A call graph that is not one is a bad input, not a stack of 0 B.
    {"CallGraphOfRandomBytes", sizeArgs({"--ci", "CI_NOISE", "--txt", "OUT"}),
     "noise.ci: not a call graph: line 1 should open it with 'graph: {' (GCC's -fcallgraph-info output)"},
    {"CallGraphIsTheElf", sizeArgs({"--ci", "ELF", "--txt", "OUT"}), "not a call graph: line 1 should open it"},
    {"CallGraphEmpty", sizeArgs({"--ci", "CI_EMPTY", "--txt", "OUT"}), "empty.ci: not a call graph: the file is empty"},
    {"CallGraphWithoutAFunction", sizeArgs({"--ci", "CI_HEAD_ONLY", "--txt", "OUT"}),
     "head.ci: the call graph holds no function"},
    {"CallGraphWithoutTheEntry", sizeArgs({"--ci", "CI_NO_MAIN", "--txt", "OUT"}),
     "no_main.ci: the entry function main is not in the call graph"},
    {"CallGraphWithAStrayLine", sizeArgs({"--ci", "CI_STRAY_LINE", "--txt", "OUT"}),
     "stray.ci: line 3 is not a node: or edge: line of a call graph: rm -rf /"},
    {"CallGraphFrameWraps", sizeArgs({"--ci", "CI_WIDE_FRAME", "--txt", "OUT"}),
     "unreadable stack size in call graph label: 4294967304 bytes (static)"},
};

INSTANTIATE_TEST_SUITE_P(Options, ImagetoolUsageTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& p) { return std::string(p.param.name); });

// main calls f and f calls main: no stack is deep enough, so the image
// cannot be said to fit the chip.
TEST_F(ImagetoolTest, ARecursiveCallGraphBreaksTheChipLimit) {
  const std::string elf = elfWith([](auto&) {});
  const fs::path ci = dir_ / "recursive.ci";
  std::ofstream(ci, std::ios::binary) << kGraphHead + kNode("main") + kNode("f") + kEdge("main", "f") +
                                             kEdge("f", "main") + "}\n";
  std::vector<std::string> args = {"size", "--elf", elf, "--ci", ci.string()};
  args.insert(args.end(), kSizeArgs.begin(), kSizeArgs.end());
  // Asks for a stamp file so that the end of the test can check that a failed run leaves none.
  args.insert(args.end(), {"--stamp", (dir_ / "stamp").string()});
  // The inputs are readable, so this is the status for a failed image, not the one for bad usage.
  EXPECT_EQ(run(args), sim::kExitFailed);
  expectOneLine();
  EXPECT_NE(err_.str().find("cannot work on the chip: the worst-case stack cannot be bounded: recursion through main"),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(out_.str().find("Within the chip's limits"), std::string::npos) << out_.str();
  EXPECT_FALSE(fs::exists(dir_ / "stamp"));
}

// Uses no fixture, so it runs even when the firmware has not been built.
TEST(ImagetoolHelp, NamesTheExitStatus) {
  std::ostringstream out, err;
  EXPECT_EQ(imagetoolMain({"--help"}, out, err), sim::kExitOk);
  EXPECT_NE(out.str().find("usage: db_imagetool finalize"), std::string::npos);
  EXPECT_NE(out.str().find(sim::kExitCodesHelp), std::string::npos);
}

}  // namespace
