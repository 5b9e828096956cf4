// Any bytes as a firmware image's ELF file: the reader either gives tables
// that lie inside the file or an ElfError; the one check of a loadable image
// (boardsim's and db_imagetool finalize's) either refuses with a reason or
// accepts an image that keeps the board's layout rules, which are checked
// here again from the raw program headers; an accepted image goes through
// the finalize steps (metadata, checksum, .hex, .cyacd) and the size report's
// readers without a sanitizer report. Every message is one printable line.
#include <cstdint>
#include <string>
#include <vector>

#include "hw/psoc4/memory_map.h"
#include "sim/firmware_image/elf.h"
#include "sim/firmware_image/loadable_image.h"
#include "sim/firmware_image/loader_files.h"
#include "sim/firmware_image/size_report.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace sim::firmware_image;
namespace mm = psoc4;

void checkMessage(const std::string& m) {
  if (m.empty()) fuzz::fail("an empty error message");
  for (char c : m) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) fuzz::fail("a control byte in a message: " + m);
  }
}

bool inApplication(std::uint64_t address, std::uint64_t size) {
  const bool app = address >= mm::kAppStart && address + size <= mm::kMetadataAddr;
  const bool meta = address >= mm::kMetadataAddr && address + size <= mm::kFlashBase + mm::kFlashSize;
  return app || meta;
}

// What an accepted image must be, from the program headers themselves.
void checkAccepted(const ElfFile& elf, const LoadableImage& img) {
  if (elf.machine() != kMachineArm || elf.type() != kTypeExec) fuzz::fail("accepted a file that is not an ARM executable");
  std::vector<bool> used(mm::kFlashSize, false);
  std::size_t chunks = 0;
  for (const ElfSegment& s : elf.segments()) {
    if (s.type != kSegmentLoad || (s.filesz == 0 && s.memsz == 0)) continue;
    if (s.filesz > s.memsz) fuzz::fail("accepted a segment whose file size exceeds its memory size");
    if (s.filesz == 0) continue;
    if (!inApplication(s.paddr, s.filesz)) fuzz::fail("accepted flash bytes outside the application area");
    for (std::uint32_t i = 0; i < s.filesz; ++i) {
      if (used[s.paddr + i]) fuzz::fail("accepted a flash byte programmed twice");
      used[s.paddr + i] = true;
    }
    ++chunks;
  }
  if (chunks != img.flash.size()) fuzz::fail("the image's chunks are not the file's loadable segments");
  const std::uint32_t entry = img.entry & ~1u;
  if (entry < mm::kAppStart || entry >= img.app_end) fuzz::fail("accepted an entry point outside the application");
  const std::uint32_t start = img.start & ~1u;
  if ((img.start & 1u) == 0 || start < mm::kAppStart || start >= img.app_end)
    fuzz::fail("accepted a start address outside the application");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  ElfFile elf;
  try {
    elf = ElfFile::parse(bytes);
  } catch (const ElfError& e) {
    checkMessage(e.what());
    return 0;
  }
  // Every table the reader gave lies inside the file.
  for (const ElfSection& s : elf.sections()) {
    const auto b = elf.sectionBytes(s);
    if (!b.empty() && (b.data() < elf.fileBytes().data() || b.data() + b.size() > elf.fileBytes().data() + size))
      fuzz::fail("section bytes outside the file");
  }
  // The size report's readers take any parsed file.
  (void)regionsOf(elf);
  (void)functionsOutsideGraph(elf, CallGraph{}, {});

  const LoadableResult loadable = checkLoadable(elf);
  if (!loadable.image) {
    checkMessage(loadable.error);
    return 0;
  }
  checkAccepted(elf, *loadable.image);

  // The finalize steps on an accepted image.
  try {
    FlashImage flash = flashImageOf(elf);
    const Metadata m = checkAndComplete(elf, flash);
    elf.patchSectionByte(*elf.findSection(".cymeta"), 0, m.checksum);
    flash = flashImageOf(elf);
    if (flash.at(mm::kMetadataAddr + mm::kMetaChecksum) != m.checksum)
      fuzz::fail("the patched checksum is not in the flash image");
    const std::string hex = intelHex(flash, elf.entry());
    const std::string cyacd = cyacdFile(CyacdSettings{0x04C81193, 0x11, 0}, flash, mm::kAppStart, m.appLength);
    if (hex.empty() || cyacd.empty()) fuzz::fail("empty loader files");
  } catch (const ImageError& e) {
    checkMessage(e.what());
  } catch (const ElfError& e) {
    checkMessage(e.what());
  }
  return 0;
}
