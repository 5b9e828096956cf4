// Metadata block, application checksum, .cyacd lines and Intel HEX records
// against vectors computed by hand from the formats' definitions.
#include "sim/firmware_image/loader_files.h"

#include <gtest/gtest.h>

#include <sstream>

#include "hw/psoc4/memory_map.h"
#include "tests/firmware_image/elf_builder.h"

namespace {

using namespace sim::firmware_image;
using imagetool_test::buildElf;
using imagetool_test::SectionSpec;

std::vector<std::uint8_t> bytesOf(std::initializer_list<int> list) {
  std::vector<std::uint8_t> out;
  for (int v : list) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

TEST(Metadata, FieldsSitAtTheirOffsetsLittleEndian) {
  Metadata m;
  m.checksum = 0x5A;
  m.startAddress = 0x00000F11;
  m.bootloaderLastRow = 29;
  m.appLength = 0x1000;
  m.active = 1;
  m.verified = 0;
  m.bootloaderVersion = 0x0102;
  m.appId = 0x0304;
  m.appVersion = 0x0506;
  m.customId = 0x0A0B0C0D;
  std::vector<std::uint8_t> expected(64, 0);
  const auto head = bytesOf({0x5A,                    // +00 checksum
                             0x11, 0x0F, 0x00, 0x00,  // +01 start address
                             0x1D, 0x00, 0x00, 0x00,  // +05 last bootloader row 29
                             0x00, 0x10, 0x00, 0x00,  // +09 application length 4096
                             0x00, 0x00, 0x00,        // +0D reserved
                             0x01, 0x00,              // +10 active, +11 verified
                             0x02, 0x01,              // +12 bootloader version
                             0x04, 0x03,              // +14 application ID
                             0x06, 0x05,              // +16 application version
                             0x0D, 0x0C, 0x0B, 0x0A});  // +18 custom ID
  std::copy(head.begin(), head.end(), expected.begin());
  EXPECT_EQ(encodeMetadata(m), expected);

  const Metadata back = decodeMetadata(expected);
  EXPECT_EQ(back.checksum, 0x5A);
  EXPECT_EQ(back.startAddress, 0x0F11u);
  EXPECT_EQ(back.bootloaderLastRow, 29u);
  EXPECT_EQ(back.appLength, 0x1000u);
  EXPECT_EQ(back.active, 1);
  EXPECT_EQ(back.verified, 0);
  EXPECT_EQ(back.bootloaderVersion, 0x0102);
  EXPECT_EQ(back.appId, 0x0304);
  EXPECT_EQ(back.appVersion, 0x0506);
  EXPECT_EQ(back.customId, 0x0A0B0C0Du);
}

TEST(Metadata, BlockOfWrongSizeIsRefused) {
  EXPECT_THROW(decodeMetadata(std::vector<std::uint8_t>(63, 0)), ImageError);
}

// Vectors worked by hand: the checksum is 0x100 minus the low byte of the
// sum of every byte in [start, start + length), and nothing outside counts.
TEST(ApplicationChecksum, HandComputedVectors) {
  struct Case {
    const char* name;
    std::uint32_t start, length;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> bytes;
    std::uint8_t checksum;
  };
  const Case cases[] = {
      // 0x10 + 0x20 + 0xF0 = 0x120; low byte 0x20; 0x100 - 0x20 = 0xE0.
      {"first_bytes_of_the_row", 0x0F00, 128, {{0x0F00, 0x10}, {0x0F01, 0x20}, {0x0F02, 0xF0}}, 0xE0},
      // A sum of 0x100 wraps to 0: the checksum is 0, not 0x100.
      {"sum_wraps_to_zero", 0x0F00, 128, {{0x0F00, 0x80}, {0x0F01, 0x80}}, 0x00},
      {"last_byte_of_the_range_counts", 0x0F00, 128, {{0x0F7F, 0x01}}, 0xFF},
      {"byte_past_the_range_does_not", 0x0F00, 128, {{0x0F80, 0x01}}, 0x00},
      {"bootloader_byte_before_the_start_does_not", 0x0F00, 128, {{0x0EFF, 0x05}}, 0x00},
      // 0x01 + 0x02 + 0x03 = 6 over two rows: 0x100 - 6 = 0xFA.
      {"both_ends_of_two_rows", 0x0F00, 256, {{0x0F00, 0x01}, {0x0F80, 0x02}, {0x0FFF, 0x03}}, 0xFA},
  };
  for (const Case& c : cases) {
    FlashImage flash;
    for (const auto& [addr, value] : c.bytes) flash.write(addr, bytesOf({value}));
    EXPECT_EQ(applicationChecksum(flash, c.start, c.length), c.checksum) << c.name;
  }
}

TEST(ApplicationChecksum, MetadataBlockIsNotPartOfTheSum) {
  FlashImage flash;
  flash.write(0x7F80, bytesOf({0x01}));
  flash.write(psoc4::kMetadataAddr, std::vector<std::uint8_t>(64, 0x77));
  // The last application row is 0x7F80..0x7FFF; only 0x01 counts: 0x100 - 1 = 0xFF.
  EXPECT_EQ(applicationChecksum(flash, 0x7F80, 128), 0xFF);
}

TEST(ApplicationLength, WholeRowsFromTheApplicationStart) {
  struct Case {
    const char* name;
    std::uint32_t bytes;
    std::uint32_t rows;
  };
  for (const Case& c : {Case{"one byte", 1, 1}, Case{"one full row", 128, 1}, Case{"a row and a byte", 129, 2},
                        Case{"ten rows", 1280, 10}}) {
    FlashImage flash;
    flash.write(0x0F00, std::vector<std::uint8_t>(c.bytes, 0xAB));
    flash.write(psoc4::kMetadataAddr, std::vector<std::uint8_t>(64, 0));
    EXPECT_EQ(applicationLength(flash), c.rows * 128) << c.name;
  }
}

TEST(Cyacd, HeaderIsSiliconIdRevisionAndChecksumType) {
  EXPECT_EQ(cyacdHeader({0x04C81193, 0x11, 0}), "04C811931100\r\n");
  EXPECT_EQ(cyacdHeader({0x0000ABCD, 0x02, 0}), "0000ABCD0200\r\n");
}

TEST(Cyacd, RowLinesAndTheirChecksums) {
  // Row 0x1E, 128 bytes of 0x01:
  //   header bytes 00 + 00 + 1E + 00 + 80 = 0x9E, data 128 x 0x01 = 0x80,
  //   sum 0x11E, low byte 0x1E, checksum 0x100 - 0x1E = 0xE2.
  std::string ones;
  for (int i = 0; i < 128; ++i) ones += "01";
  EXPECT_EQ(cyacdRow(0, 0x1E, std::vector<std::uint8_t>(128, 0x01)), ":00001E0080" + ones + "E2\r\n");
  // Row 0xFF, data AA 55: 00 + 00 + FF + 00 + 02 + AA + 55 = 0x200, low byte 0,
  // checksum 0x00.
  EXPECT_EQ(cyacdRow(0, 0xFF, bytesOf({0xAA, 0x55})), ":0000FF0002AA5500\r\n");
  // Array 1, row 0x0102, data 10: 01 + 01 + 02 + 00 + 01 + 10 = 0x15, checksum 0xEB.
  EXPECT_EQ(cyacdRow(1, 0x0102, bytesOf({0x10})), ":01010200011" "0EB\r\n");
}

TEST(Cyacd, FileHasTheApplicationRowsThenTheMetadataRow) {
  FlashImage flash;
  flash.write(0x0F00, std::vector<std::uint8_t>(200, 0x11));
  std::vector<std::uint8_t> meta(64, 0);
  meta[1] = 0x42;
  flash.write(psoc4::kMetadataAddr, meta);
  const std::string file = cyacdFile({0x04C81193, 0x11, 0}, flash, 0x0F00, 256);
  std::istringstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "04C811931100\r");
  EXPECT_EQ(lines[1].substr(0, 11), ":00001E0080");  // row 30 = 0x0F00 / 128
  EXPECT_EQ(lines[2].substr(0, 11), ":00001F0080");
  EXPECT_EQ(lines[3].substr(0, 11), ":0000FF0080");  // row 255 holds the metadata
  // Row 31: 72 bytes of 0x11 then zeros.
  EXPECT_EQ(lines[2].substr(11, 2 * 72), std::string(2 * 72, '1'));
  EXPECT_EQ(lines[2].substr(11 + 2 * 72, 2), "00");
  // The metadata's second byte sits 64 + 1 bytes into the last row.
  EXPECT_EQ(lines[3].substr(11 + 2 * 65, 2), "42");
}

TEST(IntelHex, RecordsWithChecksums) {
  struct Case {
    const char* name;
    std::uint8_t type;
    std::uint16_t address;
    std::vector<std::uint8_t> data;
    const char* line;
  };
  const std::vector<std::uint8_t> text{'a', 'd', 'd', 'r', 'e', 's', 's', ' ', 'g', 'a', 'p'};
  const Case cases[] = {
      // 0B + 00 + 10 + 00 + the 11 bytes = 0x459, checksum 0x100 - 0x59 = 0xA7.
      {"data", 0x00, 0x0010, text, ":0B0010006164647265737320676170A7\n"},
      {"end of file", 0x01, 0x0000, {}, ":00000001FF\n"},
      // 02 + 00 + 00 + 04 + 00 + 00 = 6, checksum 0xFA.
      {"extended linear address 0", 0x04, 0x0000, {0x00, 0x00}, ":020000040000FA\n"},
      // 04 + 05 + 0F + 11 = 0x29, checksum 0xD7.
      {"start linear address", 0x05, 0x0000, {0x00, 0x00, 0x0F, 0x11}, ":0400000500000F11D7\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(intelHexRecord(c.type, c.address, c.data), c.line) << c.name;
}

TEST(IntelHex, FileSplitsRunsIntoSixteenByteRecords) {
  FlashImage flash;
  std::vector<std::uint8_t> run(20);
  for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<std::uint8_t>(i);
  flash.write(0x0F00, run);
  const std::string hex = intelHex(flash, 0x0F11);
  std::istringstream in(hex);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], ":020000040000FA");
  EXPECT_EQ(lines[1].substr(0, 9), ":10" "0F00" "00");
  EXPECT_EQ(lines[2].substr(0, 9), ":04" "0F10" "00");
  EXPECT_EQ(lines[3], ":0400000500000F11D7");
  EXPECT_EQ(lines[4], ":00000001FF");
}

TEST(IntelHex, RecordsNeverCrossA64KBoundary) {
  FlashImage flash;
  flash.write(0xFFF8, std::vector<std::uint8_t>(16, 0xEE));
  const std::string hex = intelHex(flash, 0);
  EXPECT_NE(hex.find(":08FFF800"), std::string::npos) << hex;
  EXPECT_NE(hex.find(":020000040001F9\n:08000000"), std::string::npos) << hex;
}

// A linked image in miniature: 0x100 bytes of code at 0x0F00 and a metadata block.
class CheckImage : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kEntry = 0x0F09;

  std::vector<std::uint8_t> code = std::vector<std::uint8_t>(0x100, 0x01);
  Metadata meta = [] {
    Metadata m;
    m.startAddress = kEntry;
    m.bootloaderLastRow = 29;
    m.appLength = 0x100;
    m.active = 1;
    return m;
  }();
  std::vector<SectionSpec> extra;

  Metadata run(std::uint32_t entry = kEntry) {
    std::vector<SectionSpec> sections{{".text", 0x0F00, code, 0x6},
                                      {".cymeta", psoc4::kMetadataAddr, encodeMetadata(meta)}};
    sections.insert(sections.end(), extra.begin(), extra.end());
    const ElfFile elf = ElfFile::parse(buildElf(sections, {}, entry));
    return checkAndComplete(elf, flashImageOf(elf));
  }

  void expectRefused(const std::string& fragment, std::uint32_t entry = kEntry) {
    try {
      run(entry);
      ADD_FAILURE() << "accepted; expected: " << fragment;
    } catch (const ImageError& e) {
      EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
    }
  }
};

TEST_F(CheckImage, FillsTheChecksumOfAGoodImage) {
  // 256 bytes of 0x01 sum to 0x100: low byte 0, checksum 0.
  EXPECT_EQ(run().checksum, 0x00);
  code[0] = 0x03;  // sum 0x102: checksum 0xFE
  EXPECT_EQ(run().checksum, 0xFE);
}

TEST_F(CheckImage, RefusesABrokenLayoutOrMetadata) {
  {
    SCOPED_TRACE("bytes in the bootloader");
    extra.push_back({".boot", 0x0E00, {0x01}});
    expectRefused("inside the bootloader");
    extra.clear();
  }
  {
    SCOPED_TRACE("a section over the metadata");
    extra.push_back({".late", 0x7FB0, std::vector<std::uint8_t>(32, 0)});
    expectRefused("reaches into the metadata block");
    extra.clear();
  }
  {
    SCOPED_TRACE("start address without the Thumb bit");
    meta.startAddress = 0x0F08;
    expectRefused("no Thumb bit", 0x0F08);
    meta.startAddress = kEntry;
  }
  {
    SCOPED_TRACE("start address not the entry");
    meta.startAddress = 0x0F21;
    expectRefused("is not the entry point");
    meta.startAddress = kEntry;
  }
  {
    SCOPED_TRACE("wrong bootloader row");
    meta.bootloaderLastRow = 30;
    expectRefused("bootloader row 30");
    meta.bootloaderLastRow = 29;
  }
  {
    SCOPED_TRACE("wrong length");
    meta.appLength = 0x80;
    expectRefused("application length of 128 bytes, the image holds 256");
    meta.appLength = 0x100;
  }
}

}  // namespace
