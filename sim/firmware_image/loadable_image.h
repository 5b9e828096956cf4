// The one check of a loadable image: what a bootloader host could put on
// the board from an ELF file. Both the emulator (boardsim, perfreport,
// scenarios) and the post-link tool (db_imagetool finalize) take an image
// only through it, so a file one of them refuses the other cannot accept.
//
// Only the flash bytes of every loadable segment count, placed at its load
// address (LMA). RAM is never programmed; a segment that lives in RAM
// (.data, .bss, the stack) is checked for fitting there and otherwise left to
// the image's own start-up code. The rules: an ARM executable (ET_EXEC,
// EM_ARM) with program headers; each segment's file size at most its memory
// size; where it runs inside flash or RAM; where its bytes are stored inside
// the application area behind the bootloader (or the metadata row); no flash
// byte programmed twice; the entry point inside the application; a start
// address (the metadata's or the reset vector) inside it.
#ifndef SIM_FIRMWARE_IMAGE_LOADABLE_IMAGE_H
#define SIM_FIRMWARE_IMAGE_LOADABLE_IMAGE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/firmware_image/elf.h"

namespace sim::firmware_image {

struct FlashChunk {
  std::uint32_t address = 0;
  std::vector<std::uint8_t> bytes;
};

struct LoadableImage {
  std::vector<FlashChunk> flash;  // programmed bytes, each chunk inside flash
  std::uint32_t entry = 0;        // e_entry, Thumb bit as in the file
  // Where the bootloader jumps: the metadata's start address when it lies in
  // the application area, else the application's reset vector. Thumb bit set.
  std::uint32_t start = 0;
  bool start_from_metadata = false;
  std::uint32_t app_end = 0;  // one past the last application byte in flash
};

struct LoadableResult {
  std::optional<LoadableImage> image;
  std::string error;  // the cause, with the address or segment/section (names escaped)
};

// The board's rules on a parsed ELF file.
LoadableResult checkLoadable(const ElfFile& elf);

// The same rules on raw flash bytes (tests, snippets): inside the
// application area, nothing programmed twice, the entry point and a start
// address inside the application.
LoadableResult checkFlashChunks(std::vector<FlashChunk> flash, std::uint32_t entry);

}  // namespace sim::firmware_image

#endif  // SIM_FIRMWARE_IMAGE_LOADABLE_IMAGE_H
