// Firmware images for the emulated board: an ELF32 file as the bootloader
// would program it into flash.
//
// Only what a bootloader host could put on the chip is taken: the flash bytes
// of every loadable segment, placed at its load address (LMA). RAM is never
// programmed; a segment that lives in RAM (.data, .bss, the stack) is checked
// for fitting there and otherwise left to the image's own start-up code, which
// must copy and clear it. That is what lets a poisoned RAM prove the start-up.
#ifndef SIM_CPU_ELF_IMAGE_H
#define SIM_CPU_ELF_IMAGE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/firmware_image/loadable_image.h"

namespace sim::emu {

// The image as the emulator runs it: the image tools' loadable image.
using FlashChunk = firmware_image::FlashChunk;
using FirmwareImage = firmware_image::LoadableImage;
using ImageResult = firmware_image::LoadableResult;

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

#endif  // SIM_CPU_ELF_IMAGE_H
