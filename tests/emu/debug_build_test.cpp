// The debug build of every image of the registry (build/firmware/PROGRAM/
// debug/NAME.elf: no link-time optimisation, -Og, -g3) against its release
// build: the same program on the same board, so one demo cycle sends the same
// bytes under the same D/C levels and leaves the same picture; only the time
// between the bytes may differ. Skipped until the firmware build has run.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/image_table.h"
#include "sim/boardsim/boardsim.h"
#include "sim/cpu/emulator.h"
#include "sim/firmware_image/elf.h"
#include "sim/panel/ili9341_panel.h"
#include "tests/support/link_text.h"

namespace {

using sim::Cycles;

std::string releasePath(const db::images::Image& i) {
  return std::string(DB_SOURCE_DIR) + "/build/firmware/" + i.program + "/" + i.name + ".elf";
}
std::string debugPath(const db::images::Image& i) {
  return std::string(DB_SOURCE_DIR) + "/build/firmware/" + i.program + "/debug/" + i.name + ".elf";
}

struct CycleRun {
  sim::LinkRecorder events;
  sim::Ili9341Panel panel;
  sim::emu::RunResult result;
};

void runCycle(const std::string& path, const db::images::Image& image, CycleRun& run) {
  const auto img = sim::emu::loadElfFile(path);
  ASSERT_TRUE(img.image) << img.error;
  sim::LinkFanout fan;
  fan.add(&run.events);
  fan.add(&run.panel);
  sim::emu::EmulatorOptions o;
  o.link_stop.after_idle_periods = sim::emu::kDemoPausesPerCycle;
  o.link_stop.min_idle = Cycles{sim::emu::kDemoPauseMinMs} * sim::kCyclesPerMs;
  // An image that takes interrupts names the engine that models them.
  if (const auto k = sim::emu::engineFromName(image.engine); k && image.engine[0] != '\0') o.engine = *k;
  std::string error;
  const auto emu = sim::emu::Emulator::create(*img.image, &fan, o, &error);
  ASSERT_TRUE(emu) << error;
  run.result = emu->run();
  ASSERT_FALSE(run.result.fault) << path << ": " << run.result.fault->message;
}

class DebugBuild : public ::testing::TestWithParam<db::images::Image> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(debugPath(GetParam())) || !std::filesystem::exists(releasePath(GetParam()))) {
      GTEST_SKIP() << debugPath(GetParam()) << " is not built (scripts/build-firmware.sh)";
    }
  }
};

// The GPIO-link images bit-bang every byte (slow in the emulator): the
// release/debug pair of the SPI-master images stands for the program.
TEST_P(DebugBuild, OneDemoCycleSendsTheReleaseBuildsBytesAndPicture) {
  if (GetParam().link == db::images::Link::Gpio) GTEST_SKIP() << "GPIO link: the twin's pair covers the program";
  CycleRun release, debug;
  runCycle(releasePath(GetParam()), GetParam(), release);
  runCycle(debugPath(GetParam()), GetParam(), debug);
  if (HasFatalFailure()) return;
  EXPECT_EQ(debug.result.reason, release.result.reason);
  const std::string rb = linktext::bytes(release.events.events);
  EXPECT_GT(rb.size(), 0u);
  EXPECT_TRUE(linktext::bytes(debug.events.events) == rb) << "the bytes or their D/C levels differ";
  EXPECT_TRUE(debug.panel.glass(GetParam().view) == release.panel.glass(GetParam().view)) << "the pictures differ";
}

// What makes it a debug build, as the compiler recorded it in the debug
// information of every unit: -Og and -g3, and no link-time optimisation.
TEST_P(DebugBuild, IsCompiledForTheDebugger) {
  const auto elf = sim::firmware_image::ElfFile::read(debugPath(GetParam()));
  const sim::firmware_image::ElfSection* str = elf.findSection(".debug_str");
  ASSERT_NE(str, nullptr) << "no debug information";
  const auto bytes = elf.sectionBytes(*str);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find(" -Og"), std::string::npos) << "no unit compiled at -Og";
  EXPECT_NE(text.find(" -g3"), std::string::npos) << "no unit compiled with -g3";
  EXPECT_EQ(text.find("-flto"), std::string::npos) << "a unit compiled for link-time optimisation";
  // The release build of the same image is the one with link-time optimisation.
  const auto rel = sim::firmware_image::ElfFile::read(releasePath(GetParam()));
  const sim::firmware_image::ElfSection* rstr = rel.findSection(".debug_str");
  ASSERT_NE(rstr, nullptr);
  const auto rbytes = rel.sectionBytes(*rstr);
  EXPECT_NE(std::string(rbytes.begin(), rbytes.end()).find("-flto"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Images, DebugBuild, ::testing::ValuesIn(db::images::kImages), [](const auto& p) {
  std::string name = p.param.name;
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
});

}  // namespace
