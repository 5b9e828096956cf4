// Bad images: every way an ELF file can be unfit for the board ends with a
// message naming the cause and the address or segment, never a crash.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hw/psoc4/memory_map.h"
#include "sim/cpu/elf_image.h"

namespace {

// Placement of one loadable segment. makeElf copies the four numbers into the program header
// unchecked, so a case can describe an impossible layout; only filesz adds bytes to the file.
struct Seg {
  std::uint32_t vaddr;
  std::uint32_t paddr;
  std::uint32_t filesz;
  std::uint32_t memsz;
};

// The defaults make a file parseElf accepts: 32-bit, little-endian, executable, machine 40 (ARM).
// The entry's bit 0 is the Thumb bit, so code would start at kAppStart + 8, right after the two
// vector words makeElf writes.
struct ElfRecipe {
  std::uint8_t cls = 1, data = 1;
  std::uint16_t type = 2, machine = 40;
  std::uint32_t entry = psoc4::kAppStart + 9;
  std::vector<Seg> segs{{psoc4::kAppStart, psoc4::kAppStart, 64, 64}};
  std::int64_t truncate_to = -1;      // cut the file
  std::uint32_t offset_shift = 0;     // moves segment data past the end
};

// Low byte first whatever the recipe's data field says, so the BigEndian case changes only the
// identification byte. The caller must have sized the vector to hold the write.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An ELF32 file with one program header per segment; segment data is a
// vector table (SP, reset = the entry) followed by zeros.
std::vector<std::uint8_t> makeElf(const ElfRecipe& s) {
  // The data follows the 52-byte file header and the 32-byte program headers: with one segment it
  // starts at 84, and the default 64 data bytes end the file at 148.
  const std::size_t ph = 52, data = ph + 32 * s.segs.size();
  std::size_t total = data;
  for (const Seg& g : s.segs) total += g.filesz;
  std::vector<std::uint8_t> b(total, 0);
  b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = s.cls, b[5] = s.data, b[6] = 1;
  put16(b, 16, s.type);
  put16(b, 18, s.machine);
  put32(b, 20, 1);
  put32(b, 24, s.entry);
  put32(b, 28, static_cast<std::uint32_t>(ph));
  put16(b, 40, 52);
  put16(b, 42, 32);
  put16(b, 44, static_cast<std::uint16_t>(s.segs.size()));
  std::size_t off = data;
  for (std::size_t i = 0; i < s.segs.size(); ++i) {
    const Seg& g = s.segs[i];
    const std::size_t h = ph + 32 * i;
    put32(b, h, 1);  // PT_LOAD
    // The shift goes into the header only. The data stays at off, so with a shift of 4096 the
    // header points to 4180 in a 148-byte file.
    put32(b, h + 4, static_cast<std::uint32_t>(off) + s.offset_shift);
    put32(b, h + 8, g.vaddr);
    put32(b, h + 12, g.paddr);
    put32(b, h + 16, g.filesz);
    put32(b, h + 20, g.memsz);
    // A segment with fewer than 8 file bytes has no room for SP and reset; writing them for a
    // filesz of 0 at the end would run past the vector.
    if (g.filesz >= 8) {
      put32(b, off, psoc4::kSramBase + psoc4::kSramSize);
      put32(b, off + 4, s.entry);
    }
    off += g.filesz;
  }
  // The cut comes last, because the writes above need the full-size buffer.
  if (s.truncate_to >= 0) b.resize(static_cast<std::size_t>(s.truncate_to));
  return b;
}

struct BadElfCase {
  const char* name;
  ElfRecipe recipe;
  const char* text;  // part of the message
};

class BadElfTest : public ::testing::TestWithParam<BadElfCase> {};

TEST_P(BadElfTest, IsRefusedWithItsCause) {
  const BadElfCase& c = GetParam();
  const auto r = sim::emu::parseElf(makeElf(c.recipe));
  ASSERT_FALSE(r.image) << "accepted";
  EXPECT_NE(r.error.find(c.text), std::string::npos) << r.error;
}

// Applies one change to an acceptable recipe, so a refusal can only come from what the lambda
// altered.
ElfRecipe with(auto f) {
  ElfRecipe s;
  f(s);
  return s;
}

// The two cuts hit different checks: 30 bytes end inside the 52-byte file header, while 60 bytes
// keep it whole but end inside the program header table, which runs to 84.
const BadElfCase kBadElfCases[] = {
    {"Truncated", with([](ElfRecipe& s) { s.truncate_to = 30; }), "truncated ELF file: 30 bytes"},
    {"SixtyFourBit", with([](ElfRecipe& s) { s.cls = 2; }), "64-bit"},
    {"BigEndian", with([](ElfRecipe& s) { s.data = 2; }), "big-endian"},
    {"WrongMachine", with([](ElfRecipe& s) { s.machine = 62; }), "e_machine 62 (x86-64)"},
    {"RelocatableObject", with([](ElfRecipe& s) { s.type = 1; }), "relocatable"},
    {"ProgramHeadersCut", with([](ElfRecipe& s) { s.truncate_to = 60; }), "program header table"},
    {"SegmentDataPastTheEnd", with([](ElfRecipe& s) { s.offset_shift = 4096; }), "past the end of the file"},
    {"SegmentOutsideFlashAndRam",
     with([](ElfRecipe& s) { s.segs = {{0x10000000, 0x10000000, 64, 64}}; }), "segment 0 at 0x10000000"},
    {"OverlapsTheBootloader", with([](ElfRecipe& s) { s.segs = {{0x0100, 0x0100, 64, 64}}; }), "bootloader"},
    {"LargerThanTheApplicationArea",
     with([](ElfRecipe& s) { s.segs = {{psoc4::kAppStart, psoc4::kAppStart, 0x7100, 0x7100}}; }),
     "image larger than the application area"},
    {"RamTooSmall",
     with([](ElfRecipe& s) {
       s.segs.push_back({psoc4::kSramBase, psoc4::kSramBase, 0, 8192});
     }),
     "outside flash"},
    {"FileDataInRam",
     with([](ElfRecipe& s) { s.segs.push_back({psoc4::kSramBase, psoc4::kSramBase, 16, 16}); }),
     "bootloader programs flash only"},
    {"EntryOutsideTheApplication", with([](ElfRecipe& s) { s.entry = 0x0101; }), "entry point 0x00000101"},
};

INSTANTIATE_TEST_SUITE_P(Files, BadElfTest, ::testing::ValuesIn(kBadElfCases),
                         [](const auto& p) { return std::string(p.param.name); });

// These 19 bytes are also too short for an ELF header, yet the expected message is about the kind
// of file: the magic has to be checked before the length.
TEST(ElfImageTest, NotAnElfFile) {
  const std::string text = "hello, this is text";
  const auto r = sim::emu::parseElf(std::vector<std::uint8_t>(text.begin(), text.end()));
  ASSERT_FALSE(r.image);
  EXPECT_NE(r.error.find("not an ELF file"), std::string::npos) << r.error;
}

TEST(ElfImageTest, MissingFileNamesIt) {
  const auto r = sim::emu::loadElfFile("/nonexistent/dir/image.elf");
  ASSERT_FALSE(r.image);
  EXPECT_NE(r.error.find("/nonexistent/dir/image.elf: cannot open"), std::string::npos) << r.error;
}

TEST(ElfImageTest, StartsFromTheResetVectorWithoutMetadata) {
  const auto r = sim::emu::parseElf(makeElf(ElfRecipe{}));
  ASSERT_TRUE(r.image) << r.error;
  EXPECT_EQ(r.image->start, psoc4::kAppStart + 9);
  EXPECT_FALSE(r.image->start_from_metadata);
}

TEST(ElfImageTest, StartsFromTheMetadataStartAddress) {
  ElfRecipe s;
  s.segs.push_back({psoc4::kMetadataAddr, psoc4::kMetadataAddr, 64, 64});
  auto bytes = makeElf(s);
  // The metadata segment's data: start address at offset 1 (unaligned).
  const std::size_t meta = 52 + 32 * 2 + 64;
  // makeElf put a vector table at the start of this segment too; it is wiped so that only the
  // start address below is set. It differs from the reset vector's kAppStart + 9, which shows
  // which of the two was used.
  for (std::size_t i = 0; i < 64; ++i) bytes[meta + i] = 0;
  put32(bytes, meta + psoc4::kMetaStartAddr, psoc4::kAppStart + 0x21);
  const auto r = sim::emu::parseElf(bytes);
  ASSERT_TRUE(r.image) << r.error;
  EXPECT_EQ(r.image->start, psoc4::kAppStart + 0x21);
  EXPECT_TRUE(r.image->start_from_metadata);
}

}  // namespace
