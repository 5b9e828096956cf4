// The built firmware images against the board's memory layout. Skipped when
// the firmware build has not run (scripts/build-firmware.sh builds it into
// build/firmware before the host tests).
//
// Reads the images with the project's ELF reader and cross-checks the reader
// against arm-none-eabi-objdump and nm where those are installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "db/image_table.h"
#include "hw/psoc4/memory_map.h"
#include "sim/firmware_image/elf.h"
#include "sim/firmware_image/loader_files.h"

#ifndef DB_FIRMWARE_BUILD_DIR
#error "DB_FIRMWARE_BUILD_DIR names the firmware build tree"
#endif

namespace {

using namespace sim::firmware_image;

// One past the last byte of each memory, so a region that fills it exactly ends at this value and
// the checks below compare ends with "less or equal".
constexpr std::uint32_t kFlashEnd = psoc4::kFlashBase + psoc4::kFlashSize;
constexpr std::uint32_t kSramEnd = psoc4::kSramBase + psoc4::kSramSize;

// Linear search of the image table by exact name. An unknown name throws, which fails the calling
// test, so callers use the returned reference without a check.
const db::images::Image& registered(const std::string& name) {
  for (const db::images::Image& i : db::images::kImages) {
    if (name == i.name) return i;
  }
  throw std::runtime_error(name + " is not an image of images.txt");
}

// Each image is built in the folder of its program: gfxdemo-gpio beside gfxdemo.
std::string imagePath(const std::string& name, const std::string& ext) {
  return std::string(DB_FIRMWARE_BUILD_DIR) + "/" + registered(name).program + "/" + name + ext;
}

// Returns what the command prints to standard output. The exit status is dropped and a failed
// popen gives an empty string, so callers can judge only by the text. The unique_ptr runs pclose
// on the way out.
std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, pipe.get()) != nullptr) out += buf;
  return out;
}

// "command -v" prints something only when the shell finds the tool, so non-empty output means it
// is installed.
bool haveTool(const char* tool) { return run(std::string("command -v ") + tool + " 2>/dev/null").size() > 0; }

// Reads a little-endian word: 00 10 00 20 gives 0x20001000. The top byte is widened to unsigned
// first, because shifting a value of 0x80 or more by 24 would reach the sign bit of int. The
// caller makes sure that four bytes exist at the offset.
std::uint32_t word(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Runs each test once per registered image, with the image name as parameter. A skip in SetUp
// keeps the test body from running, so elf() is not dereferenced while elf_ is still empty.
class FirmwareImage : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string path = imagePath(GetParam(), ".elf");
    if (!std::filesystem::exists(path)) {
      GTEST_SKIP() << path << " is not built; run scripts/build-firmware.sh first";
    }
    elf_ = std::make_unique<ElfFile>(ElfFile::read(path));
  }
  const ElfFile& elf() const { return *elf_; }

 private:
  std::unique_ptr<ElfFile> elf_;
};

TEST_P(FirmwareImage, VectorTableAndResetHandlerStartTheApplication) {
  const ElfSection* vectors = elf().findSection(".vectors");
  ASSERT_NE(vectors, nullptr);
  EXPECT_EQ(vectors->addr, psoc4::kAppStart);
  const auto v = elf().sectionBytes(*vectors);
  ASSERT_GE(v.size(), 8u);
  EXPECT_EQ(word(v, 0), kSramEnd) << "initial stack pointer: the top of SRAM";
  const auto reset = elf().symbolValue("Reset_Handler");
  ASSERT_TRUE(reset.has_value());
  // The vector itself must carry bit 0, the Thumb mark, so only the symbol's side is normalised.
  // The entry point on the next line may come with or without the bit, so there both sides are.
  EXPECT_EQ(word(v, 4), *reset | 1) << "reset vector: the reset handler, Thumb";
  EXPECT_EQ(elf().entry() | 1, *reset | 1);
  EXPECT_GE(*reset & ~1u, psoc4::kAppStart);
  EXPECT_LT(*reset & ~1u, psoc4::kMetadataAddr);
}

TEST_P(FirmwareImage, FlashHoldsNothingOutsideTheApplicationButTheMetadata) {
  const FlashImage flash = flashImageOf(elf());
  EXPECT_EQ(flash.lowest(), psoc4::kAppStart) << "nothing below the application start";
  EXPECT_LE(flash.endBelow(psoc4::kMetadataAddr), psoc4::kMetadataAddr);
  for (const ElfSection& s : elf().sections()) {
    // Sections that run in SRAM have their own test below, and empty ones occupy no flash.
    if (!s.allocated() || s.size == 0 || s.addr >= psoc4::kSramBase) continue;
    EXPECT_GE(s.addr, psoc4::kAppStart) << s.name;
    if (s.name == ".cymeta") {
      EXPECT_EQ(s.addr, psoc4::kMetadataAddr);
      EXPECT_EQ(s.size, psoc4::kMetadataSize);
    } else {
      EXPECT_LE(s.addr + s.size, psoc4::kMetadataAddr) << s.name << " reaches into the metadata block";
    }
  }
  // Every loadable byte lies below the end of flash or in SRAM (.data is loaded from flash).
  EXPECT_LE(flash.highestEnd(), kFlashEnd);
}

TEST_P(FirmwareImage, RamHoldsTheVectorTableFirstThenDataAndBss) {
  const ElfSection* table = elf().findSection(".ram_vectors");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->addr, psoc4::kRamVectorTable);
  EXPECT_EQ(table->size, psoc4::kVectorTableSize);
  for (const ElfSection& s : elf().sections()) {
    if (!s.allocated() || s.addr < psoc4::kSramBase) continue;
    EXPECT_LE(s.addr + s.size, kSramEnd) << s.name << " is outside the 4 KB of SRAM";
    // The table is recognised by its address, which relies on findSection pointing into the same
    // list that sections() returns. Empty sections take no room and cannot overlap it.
    if (&s != table && s.size != 0) {
      EXPECT_GE(s.addr, table->addr + table->size) << s.name << " overlaps the vectors";
    }
  }
  for (const char* name : {".data", ".bss"}) {
    const ElfSection* s = elf().findSection(name);
    ASSERT_NE(s, nullptr) << name;
    // Checked apart from the loop above, which passes over this lower bound when .data or .bss is
    // empty.
    EXPECT_GE(s->addr, psoc4::kSramBase + psoc4::kVectorTableSize) << name;
  }
}

TEST_P(FirmwareImage, MetadataIsCompleteAndItsChecksumHolds) {
  const FlashImage flash = flashImageOf(elf());
  const Metadata m = checkAndComplete(elf(), flash);  // throws on any layout or field mismatch
  const ElfSection* meta = elf().findSection(".cymeta");
  ASSERT_NE(meta, nullptr);
  const Metadata stored = decodeMetadata(elf().sectionBytes(*meta));
  EXPECT_EQ(stored.checksum, m.checksum) << "the image tool writes the checksum into the .elf";
  // The bootloader's own acceptance test, written out plainly: every byte of
  // the application's rows plus the checksum is 0 modulo 256.
  std::uint32_t sum = stored.checksum;
  // Stops at the metadata even if the stored length runs further, since the metadata holds the
  // checksum and is not part of the sum.
  for (std::uint32_t a = psoc4::kAppStart; a < psoc4::kAppStart + stored.appLength && a < psoc4::kMetadataAddr; ++a) {
    sum += flash.at(a);
  }
  // For example, application bytes that add up to 0x1234 need the checksum 0xCC: 0x34 + 0xCC =
  // 0x100. Wrapping of the 32-bit sum does no harm, as 2^32 is a multiple of 256.
  EXPECT_EQ(sum & 0xFFu, 0u) << "application bytes plus checksum";
  EXPECT_EQ(stored.bootloaderLastRow, psoc4::kBootloaderLastRow);
  EXPECT_EQ(stored.appLength % psoc4::kFlashRowSize, 0u);
  EXPECT_EQ(stored.active, 1);
  // A bootloader host tells the images apart by this ID: the one images.txt gives.
  EXPECT_EQ(stored.appId, registered(GetParam()).app_id);
}

TEST_P(FirmwareImage, LoaderFileMatchesTheImage) {
  const std::string path = imagePath(GetParam(), ".cyacd");
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  const FlashImage flash = flashImageOf(elf());
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  // getline removes only the LF, so the CR still counts here; the row lines below have theirs
  // removed first.
  EXPECT_EQ(line.size(), 13u) << "header: 12 hex digits and CR";
  std::uint32_t expectedRow = psoc4::kAppStart / psoc4::kFlashRowSize;
  std::uint32_t lastRow = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // One leading character, then two hex digits for each of 5 prefix bytes, 128 data bytes and a
    // checksum: 1 + 2 * 134 = 269.
    ASSERT_EQ(line.size(), 1 + 2 * (5 + 128 + 1)) << line.substr(0, 20);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 1; i < line.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    EXPECT_EQ(sum & 0xFF, 0u) << "line checksum of row " << line.substr(3, 4);
    // The row number is stored high byte first: 0x01, 0xFF is row 511.
    const std::uint32_t row = bytes[1] << 8 | bytes[2];
    // Application rows must follow one another without a gap from the first one. The metadata row
    // lies apart from them, so it neither matches nor advances the counter.
    if (row != psoc4::kMetadataAddr / psoc4::kFlashRowSize) {
      EXPECT_EQ(row, expectedRow++);
    }
    // An ASSERT, so that a wrong row reports its first differing byte and not up to 128 of them.
    for (std::uint32_t i = 0; i < 128; ++i) ASSERT_EQ(bytes[5 + i], flash.at(row * 128 + i)) << "row " << row;
    lastRow = row;
  }
  // lastRow stays 0 when no row line follows the header, so a file with a header alone fails here
  // too.
  EXPECT_EQ(lastRow, psoc4::kMetadataAddr / psoc4::kFlashRowSize) << "the metadata row comes last";
}

TEST_P(FirmwareImage, ReaderAgreesWithObjdumpAndNm) {
  if (!haveTool("arm-none-eabi-objdump") || !haveTool("arm-none-eabi-nm")) GTEST_SKIP() << "no ARM binutils";
  const std::string path = imagePath(GetParam(), ".elf");
  // "  1 .text  00000858  00000f10  00000f10  00000f10  2**2"
  std::istringstream h(run("arm-none-eabi-objdump -h '" + path + "'"));
  int checked = 0;
  for (std::string line; std::getline(h, line);) {
    std::istringstream fields(line);
    std::string idx, name, size, vma, lma;
    // Keeps only the lines that start with a section number; titles and the flag lines under each
    // section fail one of the two conditions.
    if (!(fields >> idx >> name >> size >> vma >> lma) || idx.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const ElfSection* s = elf().findSection(name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(s->size, std::stoul(size, nullptr, 16)) << name;
    EXPECT_EQ(s->addr, std::stoul(vma, nullptr, 16)) << name;
    ++checked;
  }
  // Without this minimum, output that the loop could not parse would pass with nothing compared.
  EXPECT_GE(checked, 5);
  std::istringstream nm(run("arm-none-eabi-nm '" + path + "'"));
  bool found = false;
  for (std::string line; std::getline(nm, line);) {
    // An nm line is 8 hex digits, a space, a type letter and a space, so the name starts at column
    // 11. The length test comes first because substr throws when it starts past the end.
    if (line.size() > 11 && line.substr(11) == "Reset_Handler") {
      EXPECT_EQ(std::stoul(line.substr(0, 8), nullptr, 16) | 1, *elf().symbolValue("Reset_Handler") | 1);
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

// The demo budgets (DB_FLASH_BUDGET, DB_STATIC_RAM_BUDGET, DB_STACK_BUDGET)
// are goals of the shipped images, held here rather than by the build: a
// change of one's own that exceeds them still builds and runs.
TEST_P(FirmwareImage, ShippedImageMeetsTheDemoBudgets) {
  if (!registered(GetParam()).demo_goals) GTEST_SKIP() << GetParam() << " is not marked goals=demo in images.txt";
  std::ifstream f(imagePath(GetParam(), ".size.json"));
  ASSERT_TRUE(f) << imagePath(GetParam(), ".size.json") << " is missing";
  const std::string json((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::ifstream t(imagePath(GetParam(), ".size.txt"));
  const std::string text((std::istreambuf_iterator<char>(t)), std::istreambuf_iterator<char>());
  // A plain text search, so the spacing in the JSON must match exactly. The text report only
  // explains a failure; if it is missing, the message is just empty.
  EXPECT_NE(json.find("\"within_limits\": true"), std::string::npos) << text;
  EXPECT_NE(json.find("\"within_budget\": true"), std::string::npos) << text;
}

std::vector<const char*> registeredNames() {
  std::vector<const char*> names;
  for (const db::images::Image& i : db::images::kImages) names.push_back(i.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Images, FirmwareImage, ::testing::ValuesIn(registeredNames()),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           std::string name = param.param;
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // so gfxdemo-gpio becomes gfxdemo_gpio. Two images that differ only in
                           // "-" and "_" would clash.
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

}  // namespace
