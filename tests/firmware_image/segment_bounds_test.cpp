// The loadable-image check reading an ELF file's program headers, each rule
// on both sides: a segment's file size up to its memory size and one byte
// over, flash data up to the metadata row and one byte into it, and the
// reset vector's target at the application's last halfword and at its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hw/psoc4/memory_map.h"
#include "sim/firmware_image/elf.h"
#include "sim/firmware_image/loadable_image.h"
#include "tests/firmware_image/elf_builder.h"

namespace {

using namespace sim::firmware_image;
using imagetool_test::buildElf;
using imagetool_test::Layout;

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A vector table (SP, reset vector) and code: 16 bytes at the application's start.
std::vector<std::uint8_t> vectors(std::uint32_t reset) {
  std::vector<std::uint8_t> b(16, 0);
  put32(b, 0, psoc4::kSramBase + psoc4::kSramSize);
  put32(b, 4, reset);
  return b;
}

LoadableResult check(const std::vector<std::uint8_t>& elf) { return checkLoadable(ElfFile::parse(elf)); }

// The first program header's p_filesz (+16) and p_memsz (+20).
TEST(SegmentBounds, FileSizeUpToTheMemorySize) {
  for (const auto& [memsz_less, taken] : {std::pair<std::uint32_t, bool>{0, true}, {1, false}}) {
    SCOPED_TRACE(memsz_less);
    Layout layout;
    auto elf = buildElf({{".text", psoc4::kAppStart, vectors((psoc4::kAppStart + 8) | 1u), 0x6}}, {},
                        (psoc4::kAppStart + 8) | 1u, &layout);
    put32(elf, layout.phoff + 20, 16 - memsz_less);
    const LoadableResult r = check(elf);
    EXPECT_EQ(r.image.has_value(), taken) << r.error;
    if (!taken) {
      EXPECT_NE(r.error.find("file size 16 exceeds memory size 15"), std::string::npos) << r.error;
    }
  }
}

// A section ending at the last byte before the metadata row, and one a byte longer.
TEST(SegmentBounds, FlashDataUpToTheMetadataRow) {
  for (const std::uint32_t extra : {0u, 1u}) {
    SCOPED_TRACE(extra);
    const std::vector<std::uint8_t> tail(8 + extra, 0xAB);
    const auto elf = buildElf({{".text", psoc4::kAppStart, vectors((psoc4::kAppStart + 8) | 1u), 0x6},
                               {".rodata", psoc4::kMetadataAddr - 8, tail, 0x2}},
                              {}, (psoc4::kAppStart + 8) | 1u);
    const LoadableResult r = check(elf);
    EXPECT_EQ(r.image.has_value(), extra == 0) << r.error;
    if (extra != 0) {
      EXPECT_NE(r.error.find("larger than the application area"), std::string::npos) << r.error;
      EXPECT_NE(r.error.find(".rodata"), std::string::npos) << "the message names the section: " << r.error;
    }
  }
}

// With no metadata start address, the start is the reset vector, which must
// point into the application: its last halfword is taken, its end is not.
TEST(SegmentBounds, TheResetVectorPointsIntoTheApplication) {
  const std::uint32_t end = psoc4::kAppStart + 16;  // the application's end
  const struct {
    std::uint32_t reset;
    bool taken;
  } cases[] = {{(end - 2) | 1u, true}, {end | 1u, false}, {(psoc4::kAppStart - 2) | 1u, false}, {psoc4::kAppStart | 1u, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reset);
    const LoadableResult r = checkFlashChunks({FlashChunk{psoc4::kAppStart, vectors(c.reset)}}, psoc4::kAppStart | 1u);
    EXPECT_EQ(r.image.has_value(), c.taken) << r.error;
    if (c.taken) {
      EXPECT_EQ(r.image->start, c.reset);
    } else {
      EXPECT_NE(r.error.find("no start address"), std::string::npos) << r.error;
    }
  }
}

}  // namespace
