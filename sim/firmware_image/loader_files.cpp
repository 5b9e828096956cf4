/*
 * Turns the load segments of an ELF file into a sparse map of flash bytes, checks the metadata
 * block against it, and prints the map as bootloader rows or Intel HEX records. FlashImage is what
 * the steps share: flashImageOf fills it, checkAndComplete measures and sums it, cyacdFile and
 * intelHex read it out. checkAndComplete returns the checksum but changes neither the ELF file nor
 * the map, so the caller has to patch the byte and build the map again before printing, or the
 * output carries the old checksum. Broken rules are thrown as ImageError.
 */
#include "sim/firmware_image/loader_files.h"

#include "sim/common/hex.h"
#include "sim/common/printable.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "hw/psoc4/memory_map.h"

namespace sim::firmware_image {

namespace {

using namespace psoc4;

// Metadata fields are little-endian. These helpers do not check bounds, so the buffer must already
// reach past the field.
void put16(std::vector<std::uint8_t>& b, std::uint32_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t get16(std::span<const std::uint8_t> b, std::uint32_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
// Works from the highest byte down, shifting the earlier ones up: 78 56 34 12 gives 0x12345678.
std::uint32_t get32(std::span<const std::uint8_t> b, std::uint32_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

// The byte that brings the sum to 0 modulo 256: 0x1FE gives 0x02. For a multiple of 256 the
// difference is 0x100, which the cast turns into 0.
std::uint8_t twosComplement(std::uint32_t sum) { return static_cast<std::uint8_t>(0x100 - (sum & 0xFF)); }

}  // namespace

// A later write silently replaces an earlier one at the same address; checkFlashChunks is where
// overlaps are refused.
void FlashImage::write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint32_t a = address + static_cast<std::uint32_t>(i);
    // Bytes ahead of the wrap are already stored when this throws.
    if (a < address) throw ImageError("flash contents wrap past the end of the address space");
    bytes_[a] = bytes[i];
  }
}

// Gaps read as 0, so they add nothing to a checksum and fill bootloader rows with zeros.
std::uint8_t FlashImage::at(std::uint32_t address) const {
  const auto it = bytes_.find(address);
  return it == bytes_.end() ? 0 : it->second;
}

// An empty image also gives 0, so a caller that must tell the two apart asks empty() first.
std::uint32_t FlashImage::lowest() const { return bytes_.empty() ? 0 : bytes_.begin()->first; }

std::uint32_t FlashImage::highestEnd() const { return bytes_.empty() ? 0 : bytes_.rbegin()->first + 1; }

// lower_bound finds the first byte at or above the limit, and the one before it is the last below.
// With bytes at 0x10-0x1F and 0x40, a limit of 0x40 gives 0x20.
std::uint32_t FlashImage::endBelow(std::uint32_t limit) const {
  auto it = bytes_.lower_bound(limit);
  if (it == bytes_.begin()) return 0;
  return std::prev(it)->first + 1;
}

std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> FlashImage::runs() const {
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> out;
  for (const auto& [address, value] : bytes_) {
    // The map is sorted, so a new run starts exactly where an address does not follow the last
    // byte: 0x100, 0x101 and 0x104 make two runs.
    if (out.empty() || out.back().first + out.back().second.size() != address) out.push_back({address, {}});
    out.back().second.push_back(value);
  }
  return out;
}

FlashImage flashImageOf(const ElfFile& elf) {
  FlashImage flash;
  const auto& bytes = elf.fileBytes();
  for (const ElfSegment& s : elf.segments()) {
    if (s.type != kSegmentLoad || s.filesz == 0) continue;
    // Placed by physical address, so the initial values of .data land in flash and not at their
    // RAM address. subspan does not check its arguments: offset and size must lie inside the file.
    flash.write(s.paddr, std::span<const std::uint8_t>(bytes).subspan(s.offset, s.filesz));
  }
  return flash;
}

Metadata decodeMetadata(std::span<const std::uint8_t> block) {
  // This size test is what keeps the unchecked field reads below inside the block.
  if (block.size() != kMetadataSize) {
    throw ImageError("the metadata block has " + std::to_string(block.size()) + " bytes, not " +
                     std::to_string(kMetadataSize));
  }
  Metadata m;
  m.checksum = block[kMetaChecksum];
  m.startAddress = get32(block, kMetaStartAddr);
  m.bootloaderLastRow = get32(block, kMetaBootLastRow);
  m.appLength = get32(block, kMetaAppLength);
  m.active = block[kMetaActive];
  m.verified = block[kMetaVerified];
  m.bootloaderVersion = get16(block, kMetaBootVersion);
  m.appId = get16(block, kMetaAppId);
  m.appVersion = get16(block, kMetaAppVersion);
  m.customId = get32(block, kMetaCustomId);
  return m;
}

std::vector<std::uint8_t> encodeMetadata(const Metadata& m) {
  // Bytes that belong to no field come out as 0, so decoding a block and encoding it again does
  // not preserve them.
  std::vector<std::uint8_t> b(kMetadataSize, 0);
  b[kMetaChecksum] = m.checksum;
  put32(b, kMetaStartAddr, m.startAddress);
  put32(b, kMetaBootLastRow, m.bootloaderLastRow);
  put32(b, kMetaAppLength, m.appLength);
  b[kMetaActive] = m.active;
  b[kMetaVerified] = m.verified;
  put16(b, kMetaBootVersion, m.bootloaderVersion);
  put16(b, kMetaAppId, m.appId);
  put16(b, kMetaAppVersion, m.appVersion);
  put32(b, kMetaCustomId, m.customId);
  return b;
}

std::uint8_t applicationChecksum(const FlashImage& flash, std::uint32_t start, std::uint32_t length) {
  std::uint32_t sum = 0;
  // Stopping at the metadata keeps the checksum byte out of its own sum, so patching it later does
  // not change the result. It matters when the length, rounded up to whole rows, reaches past
  // kMetadataAddr.
  for (std::uint32_t a = start; a < start + length && a < kMetadataAddr; ++a) sum += flash.at(a);
  return twosComplement(sum);
}

std::uint32_t applicationLength(const FlashImage& flash) {
  const std::uint32_t end = flash.endBelow(kMetadataAddr);
  if (end <= kAppStart) return 0;
  // Rounds up to whole rows: with 128-byte rows, 300 bytes would give (300 + 127) / 128 = 3 rows,
  // or 384 bytes.
  return (end - kAppStart + kFlashRowSize - 1) / kFlashRowSize * kFlashRowSize;
}

// Expects flash to be built from this same elf, since metadata fields from one are compared with
// lengths measured on the other.
Metadata checkAndComplete(const ElfFile& elf, const FlashImage& flash) {
  if (elf.machine() != kMachineArm) throw ImageError("not an ARM image (ELF machine " + std::to_string(elf.machine()) + ")");
  // Has to come before the test of lowest(), which gives 0 for an empty image and would blame the
  // bootloader area.
  if (flash.empty()) throw ImageError("the image puts nothing into flash");
  if (flash.lowest() < kAppStart) {
    throw ImageError("the image writes flash at " + hex4(flash.lowest()) +
                     ", inside the bootloader (the application starts at " + hex4(kAppStart) + ")");
  }
  if (flash.highestEnd() > kFlashBase + kFlashSize) {
    throw ImageError("the image writes past the end of flash (up to " + hex4(flash.highestEnd()) + ")");
  }
  const ElfSection* meta = elf.findSection(".cymeta");
  if (meta == nullptr) throw ImageError("the image has no .cymeta section (metadata block)");
  if (meta->addr != kMetadataAddr || meta->size != kMetadataSize || !meta->hasBytes()) {
    throw ImageError(".cymeta must be 64 bytes of contents at " + hex4(kMetadataAddr));
  }
  // Nothing but the metadata block in the last 64 bytes of flash.
  for (const ElfSection& s : elf.sections()) {
    // Sections that take no memory or hold no file bytes cannot disturb the block. The metadata
    // section itself is recognised by its address in the section list, not by name.
    if (!s.allocated() || !s.hasBytes() || s.size == 0 || &s == meta) continue;
    // The second half lets RAM sections through, whose addresses lie beyond flash.
    if (s.addr + s.size > kMetadataAddr && s.addr < kFlashBase + kFlashSize) {
      throw ImageError("section " + printable(s.name) + " reaches into the metadata block at " + hex4(kMetadataAddr));
    }
  }

  Metadata m = decodeMetadata(elf.sectionBytes(*meta));
  const std::uint32_t length = applicationLength(flash);
  if ((m.startAddress & 1) == 0) throw ImageError("the metadata start address has no Thumb bit");
  // Setting bit 0 on the entry point accepts an ELF entry with or without the Thumb bit; the
  // metadata address must have it, as tested just before.
  if ((elf.entry() | 1) != m.startAddress) {
    throw ImageError("the metadata start address " + hex4(m.startAddress) + " is not the entry point " +
                     hex4(elf.entry() | 1));
  }
  if (m.startAddress < kAppStart || m.startAddress >= kAppStart + length) {
    throw ImageError("the start address " + hex4(m.startAddress) + " is outside the application");
  }
  if (m.bootloaderLastRow != kBootloaderLastRow) {
    throw ImageError("the metadata names bootloader row " + std::to_string(m.bootloaderLastRow) + " as its last, not " +
                     std::to_string(kBootloaderLastRow));
  }
  // The length must already be right in the linked image and is compared in its rounded form; only
  // the checksum is filled in here.
  if (m.appLength != length) {
    throw ImageError("the metadata gives an application length of " + std::to_string(m.appLength) +
                     " bytes, the image holds " + std::to_string(length));
  }
  m.checksum = applicationChecksum(flash, kAppStart, length);
  return m;
}

std::string cyacdHeader(const CyacdSettings& s) {
  return hexDigits(s.siliconId, 8) + hexDigits(s.siliconRevision, 2) + "00\r\n";
}

std::string cyacdRow(std::uint8_t arrayId, std::uint16_t row, std::span<const std::uint8_t> data) {
  // The length field has four hex digits and could not hold more.
  if (data.size() > 0xFFFF) throw ImageError("a row of more than 65535 bytes");
  const auto length = static_cast<std::uint16_t>(data.size());
  std::string line(":");
  line += hexDigits(arrayId, 2);
  line += hexDigits(row, 4);
  line += hexDigits(length, 4);
  // The 16-bit fields are summed byte by byte, as they are printed. Array 0, row 0x0102 and data
  // 01 02 sum to 1 + 2 + 2 + 1 + 2 = 8, so the line ends in F8.
  std::uint32_t sum = arrayId + (row >> 8) + (row & 0xFF) + (length >> 8) + (length & 0xFF);
  for (std::uint8_t b : data) {
    line += hexDigits(b, 2);
    sum += b;
  }
  return line + hexDigits(twosComplement(sum), 2) + "\r\n";
}

std::string cyacdFile(const CyacdSettings& s, const FlashImage& flash, std::uint32_t appStart,
                      std::uint32_t appLength) {
  std::string out = cyacdHeader(s);
  std::vector<std::uint32_t> rows;
  // Rows inside the application that hold no data are listed too and go out as zeros. appStart
  // should be the start of a row, because the division drops any remainder.
  for (std::uint32_t a = appStart; a < appStart + appLength && a < kMetadataAddr; a += kFlashRowSize)
    rows.push_back(a / kFlashRowSize);
  const std::uint32_t metaRow = kMetadataAddr / kFlashRowSize;
  // The metadata row always goes last. If the application reaches into that same row, it is
  // already in the list and must not be sent twice.
  if (rows.empty() || rows.back() != metaRow) rows.push_back(metaRow);
  std::vector<std::uint8_t> data(kFlashRowSize);
  for (std::uint32_t row : rows) {
    for (std::uint32_t i = 0; i < kFlashRowSize; ++i) data[i] = flash.at(row * kFlashRowSize + i);
    out += cyacdRow(s.arrayId, static_cast<std::uint16_t>(row), data);
  }
  return out;
}

std::string intelHexRecord(std::uint8_t type, std::uint16_t address, std::span<const std::uint8_t> data) {
  // The count field is a single byte.
  if (data.size() > 0xFF) throw ImageError("an Intel HEX record holds at most 255 bytes");
  std::string line(":");
  line += hexDigits(static_cast<std::uint32_t>(data.size()), 2);
  line += hexDigits(address, 4);
  line += hexDigits(type, 2);
  // The sum covers each byte after the colon; the end record, with only its type 1, sums to 1 and
  // ends in FF.
  std::uint32_t sum = static_cast<std::uint32_t>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  for (std::uint8_t b : data) {
    line += hexDigits(b, 2);
    sum += b;
  }
  return line + hexDigits(twosComplement(sum), 2) + "\n";
}

std::string intelHex(const FlashImage& flash, std::uint32_t entry) {
  constexpr std::uint32_t kRecordBytes = 16;
  std::string out;
  // No 16-bit upper half can equal this value, so the first data record is preceded by an extended
  // address record.
  std::uint32_t upper = 0xFFFFFFFF;
  for (const auto& [start, bytes] : flash.runs()) {
    std::uint32_t i = 0;
    while (i < bytes.size()) {
      const std::uint32_t a = start + i;
      if ((a >> 16) != upper) {
        upper = a >> 16;
        const std::uint8_t ext[2] = {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)};
        out += intelHexRecord(0x04, 0, ext);
      }
      // A record never crosses a 64 KB boundary.
      std::uint32_t n = std::min<std::uint32_t>(kRecordBytes, static_cast<std::uint32_t>(bytes.size()) - i);
      // At 0xFFF8 only 8 of 16 bytes go out; the next pass sees a new upper half, writes its
      // address record and sends the rest.
      n = std::min<std::uint32_t>(n, 0x10000 - (a & 0xFFFF));
      out += intelHexRecord(0x00, static_cast<std::uint16_t>(a & 0xFFFF),
                            std::span<const std::uint8_t>(bytes).subspan(i, n));
      i += n;
    }
  }
  // Big-endian, unlike the metadata fields, and with the Thumb bit left as the caller passed it.
  const std::uint8_t start[4] = {static_cast<std::uint8_t>(entry >> 24), static_cast<std::uint8_t>(entry >> 16),
                                 static_cast<std::uint8_t>(entry >> 8), static_cast<std::uint8_t>(entry)};
  out += intelHexRecord(0x05, 0, start);
  // The end-of-file record has to stay last, since readers stop at it.
  out += intelHexRecord(0x01, 0, {});
  return out;
}

}  // namespace sim::firmware_image
