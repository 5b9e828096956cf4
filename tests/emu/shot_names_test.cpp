// Screenshot names: shot-01.png, shot-02.png, ... zero-padded to the count,
// so they sort by name and do not move when the timing does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/common/shot_name.h"
#include "sim/run/glass_recorder.h"
#include "sim/panel/ili9341_panel.h"

namespace {

namespace fs = std::filesystem;

TEST(ShotNames, ZeroPaddedToTheCount) {
  struct Case {
    std::size_t index, count;
    const char* name;
  };
  for (const Case& c : {Case{1, 4, "shot-01.png"}, Case{4, 4, "shot-04.png"}, Case{9, 9, "shot-09.png"},
                        Case{10, 99, "shot-10.png"}, Case{7, 100, "shot-007.png"}, Case{100, 100, "shot-100.png"},
                        Case{12, 1000, "shot-0012.png"}}) {
    EXPECT_EQ(sim::shotName(c.index, c.count), c.name) << c.index << " of " << c.count;
  }
}

// A run of 100 pauses: the files are renamed to three digits at the end and
// sort in the order the pauses came.
TEST(ShotNames, RecorderWidensTheNamesOfALongRun) {
  const fs::path dir = fs::temp_directory_path() / ("shot_names_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  sim::Ili9341Panel panel;
  sim::emu::GlassRecorder glass(panel, 0xE8, dir.string(), false);
  const sim::Cycles pause = 20 * sim::kCyclesPerMs;
  for (unsigned i = 0; i <= 100; ++i) {
    glass.onEvent(sim::LinkEvent::makeByte(i * pause, 0x00, false, false, i));
  }
  glass.finish(100 * pause + sim::kCyclesPerMs);
  ASSERT_TRUE(glass.error().empty()) << glass.error();
  ASSERT_EQ(glass.screenshots().size(), 100u);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 100u);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i], sim::shotName(i + 1, 100));
    EXPECT_EQ(glass.screenshots()[i].file, files[i]);
    EXPECT_EQ(glass.screenshots()[i].time, i * pause);
  }
  fs::remove_all(dir);
}

}  // namespace
