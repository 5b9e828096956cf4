// What the bootloader and a programmer get from a linked image: the flash
// contents, the metadata block with its checksum, the bootloader host's
// .cyacd file and Intel HEX.
#ifndef SIM_FIRMWARE_IMAGE_LOADER_FILES_H
#define SIM_FIRMWARE_IMAGE_LOADER_FILES_H

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/firmware_image/elf.h"

namespace sim::firmware_image {

struct ImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Flash contents by address; bytes nobody wrote read as 0 (erased flash).
class FlashImage {
 public:
  void write(std::uint32_t address, std::span<const std::uint8_t> bytes);
  std::uint8_t at(std::uint32_t address) const;
  bool empty() const { return bytes_.empty(); }
  std::uint32_t lowest() const;
  std::uint32_t highestEnd() const;  // one past the highest written byte
  // Contiguous written runs, in address order.
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> runs() const;
  // Highest end of written bytes below `limit`.
  std::uint32_t endBelow(std::uint32_t limit) const;

 private:
  std::map<std::uint32_t, std::uint8_t> bytes_;
};

// The bytes every loadable segment puts into flash (at its load address).
FlashImage flashImageOf(const ElfFile& elf);

// Decoded metadata block (little-endian fields).
struct Metadata {
  std::uint8_t checksum = 0;
  std::uint32_t startAddress = 0;
  std::uint32_t bootloaderLastRow = 0;
  std::uint32_t appLength = 0;
  std::uint8_t active = 0;
  std::uint8_t verified = 0;
  std::uint16_t bootloaderVersion = 0;
  std::uint16_t appId = 0;
  std::uint16_t appVersion = 0;
  std::uint32_t customId = 0;
};

Metadata decodeMetadata(std::span<const std::uint8_t> block);
std::vector<std::uint8_t> encodeMetadata(const Metadata& m);

// Two's complement of the 8-bit sum of the application's bytes over
// [start, start + length), the metadata block itself excluded.
std::uint8_t applicationChecksum(const FlashImage& flash, std::uint32_t start, std::uint32_t length);

// Length of the application from the first application byte up to the
// highest byte below the metadata block, in whole flash rows.
std::uint32_t applicationLength(const FlashImage& flash);

// Checks the image against the board's layout and its metadata fields
// against what the image holds; returns the finished metadata (checksum
// filled in). Throws ImageError naming the first problem.
Metadata checkAndComplete(const ElfFile& elf, const FlashImage& flash);

// The bootloader host's file. Header: silicon ID (4 bytes), silicon revision
// (1), checksum type (1, 00 = sum), hex, big-endian. Then one line per flash
// row: ':' array ID (1), row number (2), data length (2), data, checksum
// (two's complement of the 8-bit sum of the line's bytes). Lines end in CR LF.
struct CyacdSettings {
  std::uint32_t siliconId = 0;
  std::uint8_t siliconRevision = 0;
  std::uint8_t arrayId = 0;
};
std::string cyacdHeader(const CyacdSettings& s);
std::string cyacdRow(std::uint8_t arrayId, std::uint16_t row, std::span<const std::uint8_t> data);
// Every row of the application's length from its first row, and the metadata row.
std::string cyacdFile(const CyacdSettings& s, const FlashImage& flash, std::uint32_t appStart,
                      std::uint32_t appLength);

// Intel HEX: extended linear address records (04) as needed, 16-byte data
// records (00), start linear address (05) of the entry, end of file (01).
std::string intelHexRecord(std::uint8_t type, std::uint16_t address, std::span<const std::uint8_t> data);
std::string intelHex(const FlashImage& flash, std::uint32_t entry);

}  // namespace sim::firmware_image

#endif  // SIM_FIRMWARE_IMAGE_LOADER_FILES_H
