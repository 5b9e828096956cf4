/*
 * Decides whether an ELF file could be programmed onto the board and, if so, turns it into a
 * LoadableImage. checkLoadable tests the file header, then walks the program headers and copies
 * the stored bytes of load segments into chunks placed by physical address. checkFlashChunks lays
 * the chunks out in a model of flash, where it finds overlaps and picks the start address; it can
 * also be called directly with raw chunks. The first broken rule ends the check with an error text
 * and no image, so a caller has to test image before using it.
 */
#include "sim/firmware_image/loadable_image.h"

#include <algorithm>

#include "hw/psoc4/memory_map.h"
#include "sim/common/hex.h"
#include "sim/common/printable.h"

namespace sim::firmware_image {
namespace {

using namespace psoc4;

// Serves the error text only; a machine number missing from this list is refused just the same, as
// unknown.
const char* machineName(std::uint16_t m) {
  switch (m) {
    case 3: return "x86";
    case 8: return "MIPS";
    case 20: return "PowerPC";
    case 40: return "ARM";
    case 62: return "x86-64";
    case 183: return "AArch64";
    case 243: return "RISC-V";
    default: return "unknown";
  }
}

// The sums are made in 64 bits, so a range near the top of the address space cannot wrap round and
// pass: 0xFFFFFFF0 plus 0x20 stays 0x100000010. A range may end exactly at base + size.
bool inRange(std::uint64_t a, std::uint64_t len, std::uint64_t base, std::uint64_t size) {
  return a >= base && a + len <= base + size;
}

// "segment 1 (.data)": the segment and the section at its start, when the
// file has a section table.
std::string describe(const ElfFile& elf, unsigned index, const ElfSegment& seg) {
  std::string s = "segment " + std::to_string(index);
  if (const auto* sec = elf.sectionContaining(seg.vaddr)) s += " (" + printable(sec->name) + ")";
  return s;
}

std::string appAreaText() {
  return hex(kAppStart) + "-" + hex(kMetadataAddr - 1) + ", " + std::to_string(kAppMaxSize) + " bytes";
}

}  // namespace

// The board's rules on a well-formed ELF32 file.
LoadableResult checkLoadable(const ElfFile& elf) {
  LoadableResult res;
  const std::uint16_t type = elf.type();
  const std::uint16_t machine = elf.machine();
  if (machine != kMachineArm) {
    res.error = "wrong machine: e_machine " + std::to_string(machine) + " (" + machineName(machine) +
                "), the board needs EM_ARM (40)";
    return res;
  }
  if (type != kTypeExec) {
    res.error = "not an executable: e_type " + std::to_string(type) +
                (type == kTypeRelocatable ? " (relocatable object)" : "") +
                ", the board needs ET_EXEC (2)";
    return res;
  }
  if (elf.segments().empty()) {
    res.error = "no program headers: nothing to load";
    return res;
  }
  std::vector<FlashChunk> flash;
  // The index counts skipped program headers too, so the segment number in a message matches the
  // file's own table.
  for (unsigned i = 0; i < elf.segments().size(); ++i) {
    const ElfSegment& seg = elf.segments()[i];
    if (seg.type != kSegmentLoad) continue;
    const std::uint32_t vaddr = seg.vaddr, paddr = seg.paddr, filesz = seg.filesz, memsz = seg.memsz;
    // Only a segment empty on both counts is skipped; one with file bytes but no memory size goes
    // on and fails the next test.
    if (memsz == 0 && filesz == 0) continue;
    const std::string what = describe(elf, i, seg);
    if (filesz > memsz) {
      res.error = what + " at " + hex(vaddr, 8) + ": file size " + std::to_string(filesz) + " exceeds memory size " +
                  std::to_string(memsz);
      return res;
    }
    // Where the segment runs (vaddr) must be real memory.
    const bool v_in_flash = inRange(vaddr, memsz, kFlashBase, kFlashSize);
    // The full memory size has to fit, including the tail that has no bytes in the file, and it
    // has to fit in one of the two memories.
    const bool v_in_ram = inRange(vaddr, memsz, kSramBase, kSramSize);
    if (!v_in_flash && !v_in_ram) {
      // The segment is refused either way; this only picks the message. One that begins in the
      // application area and still failed the range test must run off the end of flash, so it is
      // reported as an oversized image.
      const bool starts_in_flash = vaddr < kFlashBase + kFlashSize && vaddr >= kAppStart;
      if (starts_in_flash && vaddr < kMetadataAddr) {
        res.error = "image larger than the application area: " + what + " at " + hex(vaddr) + " runs to " +
                    hex(std::uint64_t{vaddr} + memsz - 1) + ", the application area is " + appAreaText();
      } else {
        res.error = what + " at " + hex(vaddr, 8) + " (" + std::to_string(memsz) + " bytes) lies outside flash (" +
                    hex(kFlashBase, 8) + "-" + hex(kFlashSize - 1, 8) + ") and RAM (" + hex(kSramBase, 8) + "-" +
                    hex(kSramBase + kSramSize - 1, 8) + ")";
      }
      return res;
    }
    if (filesz == 0) continue;  // .bss-like: nothing to program
    // Where its bytes are stored (paddr) must be flash: RAM is not programmable.
    if (!inRange(paddr, filesz, kFlashBase, kFlashSize)) {
      // Run and storage addresses are tested apart because .data runs in RAM while its initial
      // values are stored in flash. A .data segment linked without a separate load address has
      // paddr in RAM and ends here.
      if (inRange(paddr, filesz, kSramBase, kSramSize)) {
        res.error = what + " at " + hex(paddr, 8) + " puts file data into RAM: the bootloader programs flash only";
      } else if (paddr >= kAppStart && paddr < kFlashBase + kFlashSize) {
        res.error = "image larger than the application area: " + what + " at " + hex(paddr) + " runs to " +
                    hex(std::uint64_t{paddr} + filesz - 1) + ", the application area is " + appAreaText();
      } else {
        res.error = what + " loads at " + hex(paddr, 8) + " (" + std::to_string(filesz) + " bytes), outside flash (" +
                    hex(kFlashBase, 8) + "-" + hex(kFlashSize - 1, 8) + ")";
      }
      return res;
    }
    if (paddr < kAppStart) {
      res.error = what + " at " + hex(paddr) + " overlaps the bootloader (" + hex(kFlashBase) + "-" +
                  hex(kAppStart - 1) + ")";
      return res;
    }
    // A segment that starts below the metadata may end right at kMetadataAddr but not cross it.
    // One that starts at or above it passes, which is how the metadata block itself gets through.
    // The sum cannot wrap, since the range test above already placed the stored bytes inside
    // flash.
    if (paddr < kMetadataAddr && paddr + filesz > kMetadataAddr) {
      res.error = "image larger than the application area: " + what + " at " + hex(paddr) + " runs to " +
                  hex(paddr + filesz - 1) + ", the application area is " + appAreaText();
      return res;
    }
    const auto data = elf.segmentBytes(seg);
    flash.push_back(FlashChunk{paddr, std::vector<std::uint8_t>(data.begin(), data.end())});
  }
  if (flash.empty()) {
    res.error = "no loadable flash data: every segment is empty or lives in RAM only";
    return res;
  }
  return checkFlashChunks(std::move(flash), elf.entry());
}


// The range rules are tested again here because raw chunks can arrive without having passed
// checkLoadable.
LoadableResult checkFlashChunks(std::vector<FlashChunk> flash, std::uint32_t entry) {
  LoadableResult res;
  // Flash addresses index both arrays directly, which holds only while kFlashBase is 0. Bytes that
  // no chunk covers stay 0 in mem; used tells them from programmed zeros.
  std::vector<std::uint8_t> mem(kFlashSize, 0);
  std::vector<bool> used(kFlashSize, false);
  // Begins as an empty application: if only metadata is programmed, it stays at kAppStart and the
  // entry point test below must fail.
  std::uint32_t app_end = kAppStart;
  for (const FlashChunk& c : flash) {
    if (c.bytes.empty()) continue;
    if (!inRange(c.address, c.bytes.size(), kFlashBase, kFlashSize)) {
      res.error = "flash data at " + hex(c.address) + " (" + std::to_string(c.bytes.size()) +
                  " bytes) lies outside flash (" + hex(kFlashBase) + "-" + hex(kFlashSize - 1) + ")";
      return res;
    }
    if (c.address < kAppStart) {
      res.error = "flash data at " + hex(c.address) + " overlaps the bootloader (" + hex(kFlashBase) + "-" +
                  hex(kAppStart - 1) + ")";
      return res;
    }
    const bool metadata = c.address >= kMetadataAddr;
    if (!metadata && c.address + c.bytes.size() > kMetadataAddr) {
      res.error = "image larger than the application area: data at " + hex(c.address) + " runs to " +
                  hex(c.address + c.bytes.size() - 1) + ", the application area is " + appAreaText();
      return res;
    }
    for (std::size_t i = 0; i < c.bytes.size(); ++i) {
      // Programming a byte twice is refused even when both values are equal.
      if (used[c.address + i]) {
        res.error = "flash byte " + hex(c.address + i) + " is programmed twice (overlapping segments)";
        return res;
      }
      used[c.address + i] = true;
      mem[c.address + i] = c.bytes[i];
    }
    // Taking the maximum makes the end independent of chunk order. Gaps between chunks count as
    // part of the application, metadata does not.
    if (!metadata) app_end = std::max<std::uint32_t>(app_end, c.address + static_cast<std::uint32_t>(c.bytes.size()));
  }
  // Bit 0 marks Thumb code and is not part of the address: 0x1235 is tested as 0x1234.
  const std::uint32_t entry_addr = entry & ~1u;
  if (entry_addr < kAppStart || entry_addr >= app_end) {
    res.error = "entry point " + hex(entry, 8) + " lies outside the application (" + hex(kAppStart) + "-" +
                hex(app_end == kAppStart ? kAppStart : app_end - 1) + ")";
    return res;
  }
  // Reads a little-endian word; bytes never programmed read as 0.
  auto word = [&](std::uint32_t a) {
    return static_cast<std::uint32_t>(mem[a]) | (static_cast<std::uint32_t>(mem[a + 1]) << 8) |
           (static_cast<std::uint32_t>(mem[a + 2]) << 16) | (static_cast<std::uint32_t>(mem[a + 3]) << 24);
  };
  auto inApp = [&](std::uint32_t a) { return (a & ~1u) >= kAppStart && (a & ~1u) < app_end; };
  LoadableImage img;
  const std::uint32_t meta_start = word(kMetadataAddr + kMetaStartAddr);
  const std::uint32_t reset_vector = word(kAppStart + 4);
  // The metadata start address goes first; the reset vector, second word of the vector table at
  // kAppStart, is the fallback. The used test looks at the first byte of the word and keeps one
  // that was never programmed from being taken as an address.
  if (used[kMetadataAddr + kMetaStartAddr] && inApp(meta_start)) {
    // The core runs Thumb code only, so bit 0 is set even if the stored address lacks it.
    img.start = meta_start | 1u;
    img.start_from_metadata = true;
  } else if (used[kAppStart + 4] && inApp(reset_vector)) {
    img.start = reset_vector | 1u;
  } else {
    res.error = "no start address: the metadata start address (" + hex(meta_start, 8) + ") and the reset vector at " +
                hex(kAppStart + 4) + " (" + hex(reset_vector, 8) + ") both lie outside the application (" +
                hex(kAppStart) + "-" + hex(app_end - 1) + ")";
    return res;
  }
  img.flash = std::move(flash);
  img.entry = entry;
  img.app_end = app_end;
  res.image = std::move(img);
  return res;
}

}  // namespace sim::firmware_image
