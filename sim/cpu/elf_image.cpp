#include "sim/cpu/elf_image.h"

#include "sim/common/input_file.h"
#include "sim/firmware_image/elf.h"

namespace sim::emu {

// The generic ELF32 reading (magic, class, byte order, every table and
// loadable segment inside the file) is the image tools' reader, and the
// board's rules are their one check of a loadable image.
ImageResult parseElf(std::span<const std::uint8_t> file) {
  try {
    return firmware_image::checkLoadable(
        firmware_image::ElfFile::parse(std::vector<std::uint8_t>(file.begin(), file.end())));
  } catch (const firmware_image::ElfError& e) {
    ImageResult res;
    res.error = e.what();
    return res;
  }
}

ImageResult loadElfFile(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!readInputFile(path, firmware_image::kMaxElfFileBytes, &bytes, &error)) {
    ImageResult res;
    res.error = path + ": " + error;
    return res;
  }
  ImageResult res = parseElf(bytes);
  if (!res.image) res.error = path + ": " + res.error;
  return res;
}

ImageResult imageFromFlash(std::vector<FlashChunk> flash, std::uint32_t entry) {
  return firmware_image::checkFlashChunks(std::move(flash), entry);
}

}  // namespace sim::emu
