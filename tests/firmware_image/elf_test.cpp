// The ELF reader on files built in the test: what it reads from a good file,
// and a clear ElfError (never a crash) for truncated or corrupt ones.
#include "sim/firmware_image/elf.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/firmware_image/elf_builder.h"

namespace {

using namespace sim::firmware_image;
using imagetool_test::buildElf;
using imagetool_test::Layout;

std::vector<std::uint8_t> sample(Layout* layout = nullptr) {
  return buildElf({{".text", 0x0F00, {0x10, 0xB5, 0x00, 0xBD}, 0x6}, {".data", 0x20000000, {1, 2, 3, 4}, 0x3, 0x1000}},
                  {{"Reset_Handler", 0x0F01, 4, 2, 1}, {"value", 0x20000000, 4, 1, 2}}, 0x0F01, layout);
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(ElfReader, ReadsSectionsSegmentsAndSymbols) {
  const ElfFile elf = ElfFile::parse(sample());
  EXPECT_EQ(elf.machine(), kMachineArm);
  EXPECT_EQ(elf.entry(), 0x0F01u);
  const ElfSection* text = elf.findSection(".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->addr, 0x0F00u);
  EXPECT_EQ(text->size, 4u);
  EXPECT_TRUE(text->allocated());
  const auto bytes = elf.sectionBytes(*text);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), (std::vector<std::uint8_t>{0x10, 0xB5, 0x00, 0xBD}));
  ASSERT_EQ(elf.segments().size(), 2u);
  EXPECT_EQ(elf.segments()[1].vaddr, 0x20000000u);
  EXPECT_EQ(elf.segments()[1].paddr, 0x1000u);
  EXPECT_EQ(elf.symbolValue("Reset_Handler"), 0x0F01u);
  EXPECT_EQ(elf.symbolValue("value"), 0x20000000u);
  EXPECT_FALSE(elf.symbolValue("missing").has_value());
  EXPECT_EQ(elf.findSection(".nothing"), nullptr);
}

TEST(ElfReader, PatchesOneByteOfASection) {
  ElfFile elf = ElfFile::parse(sample());
  const ElfSection* data = elf.findSection(".data");
  elf.patchSectionByte(*data, 2, 0x99);
  EXPECT_EQ(elf.sectionBytes(*data)[2], 0x99);
  EXPECT_THROW(elf.patchSectionByte(*data, 4, 0), ElfError);
}

// Every prefix of a good file is refused with an ElfError: the reader checks
// each table and name against the bytes it has.
TEST(ElfReader, EveryTruncationIsRefused) {
  const auto good = sample();
  for (std::size_t n = 0; n < good.size(); ++n) {
    const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(ElfFile::parse(cut), ElfError) << "prefix of " << n << " bytes";
  }
}

TEST(ElfReader, CorruptFieldsAreRefusedWithTheirReason) {
  Layout layout;
  const auto good = sample(&layout);
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> corrupt;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no magic", [](auto& b) { b[1] = 'X'; }, "no ELF magic"},
      {"64-bit class", [](auto& b) { b[4] = 2; }, "not a 32-bit"},
      {"big-endian", [](auto& b) { b[5] = 2; }, "not a little-endian"},
      {"section table past the end", [](auto& b) { put32(b, 32, 0x7FFFFFF0); }, "section header table"},
      {"program table past the end", [](auto& b) { put32(b, 28, 0xFFFFFFF0); }, "program header table"},
      {"name table index out of range", [](auto& b) { b[50] = 0x40; }, "name table index"},
      {"section contents past the end",
       [&](auto& b) { put32(b, layout.shoff + 40 * 1 + 20, 0x10000); }, "section's contents"},
      {"section name outside its table",
       [&](auto& b) { put32(b, layout.shoff + 40 * 1, 0xFFFF); }, "name offset is outside"},
      {"section header size", [](auto& b) { b[46] = 39; }, "section header size"},
      {"symbol entry size", [&](auto& b) { put32(b, layout.shoff + 40 * 3 + 36, 12); }, "symbol entry size"},
      {"segment contents past the end", [&](auto& b) { put32(b, layout.phoff + 16, 0x100000); },
       "loadable segment"},
      // The name tables are read by offset: one with no contents in the file
      // (NOBITS or NULL, whose offset was never checked) must be refused,
      // not read at 0x7FFFFFFF.
      {"name table is NOBITS at a wild offset",
       [&](auto& b) {
         put32(b, layout.shoff + 40 * layout.shstrtab + 4, 8);
         put32(b, layout.shoff + 40 * layout.shstrtab + 16, 0x7FFFFFFF);
       },
       "the section name table"},
      {"name table is NULL at a wild offset",
       [&](auto& b) {
         put32(b, layout.shoff + 40 * layout.shstrtab + 4, 0);
         put32(b, layout.shoff + 40 * layout.shstrtab + 16, 0x7FFFFFFF);
       },
       "the section name table"},
      {"symbol names in a NOBITS section",
       [&](auto& b) {
         const std::uint32_t link = b[layout.shoff + 40 * 3 + 24];
         put32(b, layout.shoff + 40 * link + 4, 8);
         put32(b, layout.shoff + 40 * link + 16, 0x7FFFFFFF);
       },
       "the symbol table's string table"},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    c.corrupt(bytes);
    try {
      ElfFile::parse(bytes);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const ElfError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(ElfReader, UnterminatedNameIsRefused) {
  Layout layout;
  auto bytes = sample(&layout);
  // Point .text's name at the last byte of the name table and overwrite the
  // table's final terminator.
  const std::size_t table = layout.shoff + 40 * layout.shstrtab;
  const std::uint32_t offset = bytes[table + 16] | bytes[table + 17] << 8 | bytes[table + 18] << 16;
  const std::uint32_t size = bytes[table + 20] | bytes[table + 21] << 8;
  bytes[offset + size - 1] = 'x';
  put32(bytes, layout.shoff + 40 * 1, size - 1);
  EXPECT_THROW(ElfFile::parse(bytes), ElfError);
}

// Only a regular file of a sane size is read: a directory, a FIFO (which
// would block forever) and a device that never ends are refused before any
// read, and so is a file far larger than any image's ELF.
TEST(ElfReader, ReadsOnlyARegularFileOfASaneSize) {
  const std::string dir = ::testing::TempDir() + "elf_reader_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string fifo = dir + "/fifo.elf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = dir + "/huge.elf";
  {
    std::ofstream f(huge, std::ios::binary);
  }
  std::filesystem::resize_file(huge, kMaxElfFileBytes + 1);  // sparse: costs no disk
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {dir, "is a directory, not a regular file"},
      {fifo, "is a FIFO, not a regular file"},
      {"/dev/zero", "is a character device, not a regular file"},
      {huge, "more than the 16777216"},
  };
  for (const auto& c : cases) {
    try {
      ElfFile::read(c.path);
      ADD_FAILURE() << c.path << ": accepted";
    } catch (const ElfError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(c.path, 0), 0u) << e.what();
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(ElfReader, MissingFileNamesThePath) {
  try {
    ElfFile::read("/nonexistent/image.elf");
    FAIL();
  } catch (const ElfError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/image.elf"), std::string::npos);
  }
}

}  // namespace

namespace {

// What the emulator's loader asks of the reader: the file type, the section
// an address falls in (for messages), a segment's bytes, and files stripped
// of their section table (a loader needs only the program headers).
TEST(ElfReader, AnswersTheLoadersQuestions) {
  Layout layout;
  auto bytes = sample(&layout);
  const ElfFile elf = ElfFile::parse(bytes);
  EXPECT_EQ(elf.type(), kTypeExec);

  const ElfSection* at_text = elf.sectionContaining(0x0F02);
  ASSERT_NE(at_text, nullptr);
  EXPECT_EQ(at_text->name, ".text");
  EXPECT_EQ(elf.sectionContaining(0x0F04), nullptr) << "one past the end of .text";
  EXPECT_EQ(elf.sectionContaining(0x8000), nullptr);

  const auto seg = elf.segmentBytes(elf.segments()[0]);
  EXPECT_EQ(std::vector<std::uint8_t>(seg.begin(), seg.end()), (std::vector<std::uint8_t>{0x10, 0xB5, 0x00, 0xBD}));

  // Strip the section table: e_shoff, e_shnum and e_shstrndx to 0.
  put32(bytes, 32, 0);
  bytes[48] = bytes[49] = 0;
  bytes[50] = bytes[51] = 0;
  const ElfFile stripped = ElfFile::parse(bytes);
  EXPECT_TRUE(stripped.sections().empty());
  EXPECT_TRUE(stripped.symbols().empty());
  ASSERT_EQ(stripped.segments().size(), 2u);
  EXPECT_EQ(stripped.segments()[0].vaddr, 0x0F00u);
  EXPECT_EQ(stripped.sectionContaining(0x0F00), nullptr);
}

}  // namespace
