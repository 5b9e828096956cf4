// Code addresses as function and source line: from the symbol table always,
// from the debug information when addr2line is there, and a fault of a test
// image named that way by boardsim.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "sim/boardsim/boardsim.h"
#include "sim/run/symbolizer.h"

namespace {

namespace fs = std::filesystem;

std::string built(const std::string& rel) {
  const fs::path p = fs::path(DB_SOURCE_DIR) / rel;
  return fs::exists(p) ? p.string() : "";
}

class SymbolizerTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("DB_ADDR2LINE"); }
};

TEST_F(SymbolizerTest, FunctionAndLineOfAnAddress) {
  const std::string elf = built("build/firmware/gfxdemo/gfxdemo.elf");
  if (elf.empty()) GTEST_SKIP() << "gfxdemo is not built";
  const sim::emu::Symbolizer s(elf);
  const sim::emu::FunctionSymbol* put = nullptr;
  for (const auto& f : s.functions()) {
    if (f.name == "ILI9341_putChar") put = &f;
  }
  ASSERT_NE(put, nullptr) << "no ILI9341_putChar in the symbol table";
  // Any address inside the function, Thumb bit or not, is that function.
  EXPECT_EQ(s.function(put->start + 1), put);
  EXPECT_EQ(s.function(put->start + put->size - 2), put);
  EXPECT_EQ(s.function(0x10), nullptr);  // the bootloader's flash: nothing of the image

  const std::string line = s.sourceLine(put->start);
  if (!s.lineNote().empty()) GTEST_SKIP() << s.lineNote();
  EXPECT_NE(line.find("drivers/ili9341/ILI9341.cpp:"), std::string::npos) << line;
  EXPECT_EQ(s.describe(put->start), "ILI9341_putChar at " + line);
}

// Without addr2line the function is still named, and the note says why the
// line is missing.
TEST_F(SymbolizerTest, WithoutAddr2lineTheFunctionAlone) {
  const std::string elf = built("build/firmware/gfxdemo/gfxdemo.elf");
  if (elf.empty()) GTEST_SKIP() << "gfxdemo is not built";
  setenv("DB_ADDR2LINE", "/nonexistent/addr2line", 1);
  const sim::emu::Symbolizer s(elf);
  const auto* f = s.function(s.functions().front().start);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(s.describe(f->start), f->name);
  EXPECT_NE(s.lineNote().find("/nonexistent/addr2line did not run"), std::string::npos) << s.lineNote();
}

TEST_F(SymbolizerTest, BoardsimNamesTheFunctionOfAFault) {
  const std::string elf = built("build/firmware/tests/firmware/fault.elf");
  if (elf.empty()) GTEST_SKIP() << "the test image fault.elf is not built";
  const fs::path out = fs::temp_directory_path() / ("symbolizer_test_" + std::to_string(::getpid()));
  std::ostringstream o, e;
  EXPECT_EQ(sim::emu::boardsimMain({"--image", elf, "--out", out.string(), "--no-gif"}, o, e), sim::emu::kExitFault);
  fs::remove_all(out);
  EXPECT_NE(e.str().find("flash is read-only"), std::string::npos) << e.str();
  EXPECT_NE(e.str().find("writeToFlash"), std::string::npos) << e.str();
  const sim::emu::Symbolizer s(elf);
  if (s.describe(s.functions().front().start).find(" at ") != std::string::npos) {
    EXPECT_NE(e.str().find("tests/firmware/fault.cpp:10"), std::string::npos) << e.str();
  }
}

}  // namespace
