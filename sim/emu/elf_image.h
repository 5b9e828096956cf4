// Firmware images for the emulated board: an ELF32 file as the bootloader
// would program it into flash.
//
// Only what a bootloader host could put on the chip is taken: the flash bytes
// of every loadable segment, placed at its load address (LMA). RAM is never
// programmed; a segment that lives in RAM (.data, .bss, the stack) is checked
// for fitting there and otherwise left to the image's own start-up code, which
// must copy and clear it. That is what lets a poisoned RAM prove the start-up.
#ifndef SIM_EMU_ELF_IMAGE_H
#define SIM_EMU_ELF_IMAGE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim::emu {

struct FlashChunk {
  std::uint32_t address = 0;
  std::vector<std::uint8_t> bytes;
};

struct FirmwareImage {
  std::vector<FlashChunk> flash;  // programmed bytes, each chunk inside flash
  std::uint32_t entry = 0;        // e_entry, Thumb bit as in the file
  // Where the bootloader jumps: the metadata's start address when it lies in
  // the application area, else the application's reset vector. Thumb bit set.
  std::uint32_t start = 0;
  bool start_from_metadata = false;
  std::uint32_t app_end = 0;  // one past the last application byte in flash
};

struct ImageResult {
  std::optional<FirmwareImage> image;
  std::string error;  // the cause, with the address or segment/section
};

// Parses and checks an ELF file's bytes: magic, class, byte order, machine
// (EM_ARM), every table inside the file, every segment inside flash or RAM,
// the application inside its area, the entry point inside it.
ImageResult parseElf(std::span<const std::uint8_t> file);

// Reads the file, then parseElf; the error names the file.
ImageResult loadElfFile(const std::string& path);

// Builds a FirmwareImage from raw flash bytes (tests, snippets): the same
// start rule as for an ELF file.
ImageResult imageFromFlash(std::vector<FlashChunk> flash, std::uint32_t entry);

}  // namespace sim::emu

#endif  // SIM_EMU_ELF_IMAGE_H
