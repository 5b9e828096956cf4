// The loadable-image check at its bounds: each limit of the board's layout
// one step inside and one step outside, from the memory map, not from the
// check's own code.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hw/psoc4/memory_map.h"
#include "sim/firmware_image/loadable_image.h"

namespace {

using sim::firmware_image::checkFlashChunks;
using sim::firmware_image::FlashChunk;

constexpr std::uint32_t kCodeBytes = 64;

// A vector table (SP, reset at the first halfword after it) and code up to
// kAppStart + kCodeBytes: the application ends there.
std::vector<FlashChunk> app() {
  std::vector<std::uint8_t> b(kCodeBytes, 0);
  const std::uint32_t sp = psoc4::kSramBase + psoc4::kSramSize;
  const std::uint32_t reset = (psoc4::kAppStart + 8) | 1u;
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<std::uint8_t>(sp >> (8 * i));
    b[4 + i] = static_cast<std::uint8_t>(reset >> (8 * i));
  }
  return {FlashChunk{psoc4::kAppStart, b}};
}

struct EntryCase {
  const char* name;
  std::uint32_t entry;
  bool accepted;
};

class EntryBoundTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryBoundTest, TheEntryPointLiesInTheApplication) {
  const EntryCase& c = GetParam();
  const auto r = checkFlashChunks(app(), c.entry);
  EXPECT_EQ(r.image.has_value(), c.accepted) << r.error;
  if (!c.accepted) {
    EXPECT_NE(r.error.find("entry point"), std::string::npos) << r.error;
  }
}

const EntryCase kEntries[] = {
    {"FirstHalfword", psoc4::kAppStart | 1u, true},
    {"LastHalfword", (psoc4::kAppStart + kCodeBytes - 2) | 1u, true},
    {"AtTheApplicationsEnd", (psoc4::kAppStart + kCodeBytes) | 1u, false},
    {"JustBelowTheApplication", (psoc4::kAppStart - 2) | 1u, false},
};

INSTANTIATE_TEST_SUITE_P(Bounds, EntryBoundTest, ::testing::ValuesIn(kEntries),
                         [](const auto& p) { return std::string(p.param.name); });

// Data may fill the application area up to the last byte before the
// metadata row; one byte more is refused.
TEST(AppAreaBoundTest, DataUpToTheMetadataRowAndNotOneByteMore) {
  auto fits = app();
  fits.push_back(FlashChunk{psoc4::kMetadataAddr - 4, {1, 2, 3, 4}});
  EXPECT_TRUE(checkFlashChunks(fits, psoc4::kAppStart | 1u).image);

  auto over = app();
  over.push_back(FlashChunk{psoc4::kMetadataAddr - 4, {1, 2, 3, 4, 5}});
  const auto r = checkFlashChunks(over, psoc4::kAppStart | 1u);
  EXPECT_FALSE(r.image);
  EXPECT_NE(r.error.find("larger than the application area"), std::string::npos) << r.error;
}

// The last byte of the bootloader is refused, the first of the application taken.
TEST(AppAreaBoundTest, TheBootloadersLastByteIsRefused) {
  auto in_bootloader = app();
  in_bootloader.push_back(FlashChunk{psoc4::kAppStart - 1, {0xFF}});
  const auto r = checkFlashChunks(in_bootloader, psoc4::kAppStart | 1u);
  EXPECT_FALSE(r.image);
  EXPECT_NE(r.error.find("bootloader"), std::string::npos) << r.error;
}

}  // namespace
