/*
 * Turns an ELF32 executable for the board into a checked firmware image: a list of flash chunks,
 * the entry point and a start address. Data flows one way: loadElfFile reads the bytes, parseElf
 * validates the headers and collects each loadable segment's file data at its load address, and
 * imageFromFlash checks the chunks against the flash layout and picks the start address. Errors
 * are returned as text in the result, with no image set, and the first problem found ends the
 * work. The section table is read only to put section names into those messages, so a stripped
 * file still loads.
 */
#include "sim/emu/elf_image.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "board/psoc4/psoc4_regs.h"

namespace sim::emu {
namespace {

using namespace psoc4;

constexpr std::size_t kEhdrSize = 52;
constexpr std::size_t kPhdrSize = 32;
constexpr std::size_t kShdrSize = 40;
constexpr std::uint16_t kEmArm = 40;
constexpr std::uint16_t kEtExec = 2;
constexpr std::uint32_t kPtLoad = 1;

// digits is a minimum width, so larger values print in full: 0x20000000 with the default 4 still
// shows all eight digits. The longest result, "0x" plus 16 digits and the terminator, fits the
// buffer.
std::string hex(std::uint64_t v, int digits = 4) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
  return buf;
}

// A non-owning little-endian view of the file, which must outlive it. The getters do no bounds
// check, so callers establish the range first, with has() or a size test.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
  // Compares len with the room left instead of adding it to off, so huge values from a corrupt
  // file cannot wrap. With 100 bytes, off 90 and len 20, the test is 20 <= 10 and fails.
  bool has(std::uint64_t off, std::uint64_t len) const { return off <= b_.size() && len <= b_.size() - off; }
  std::uint16_t u16(std::size_t off) const {
    return static_cast<std::uint16_t>(b_[off] | (b_[off + 1] << 8));
  }
  std::uint32_t u32(std::size_t off) const {
    // Each byte is widened to unsigned before shifting; as a promoted int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<std::uint32_t>(b_[off]) | (static_cast<std::uint32_t>(b_[off + 1]) << 8) |
           (static_cast<std::uint32_t>(b_[off + 2]) << 16) | (static_cast<std::uint32_t>(b_[off + 3]) << 24);
  }
  std::span<const std::uint8_t> bytes(std::size_t off, std::size_t len) const { return b_.subspan(off, len); }
  std::size_t size() const { return b_.size(); }

 private:
  std::span<const std::uint8_t> b_;
};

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

// The 64-bit parameters keep a + len from wrapping for 32-bit callers: 0xFFFFFFF0 with length 0x20
// gives 0x100000010, not 0x10. The end is exclusive, so a block that finishes exactly at base +
// size is inside.
bool inRange(std::uint64_t a, std::uint64_t len, std::uint64_t base, std::uint64_t size) {
  return a >= base && a + len <= base + size;
}

// The name of the section holding addr, for messages; "" when there is no
// readable section table.
std::string sectionAt(const Reader& r, std::uint32_t addr, bool by_load_address,
                      std::uint32_t vaddr_of_segment, std::uint32_t paddr_of_segment) {
  if (r.size() < kEhdrSize) return "";
  const std::uint32_t shoff = r.u32(32);
  const std::uint16_t shentsize = r.u16(46);
  const std::uint16_t shnum = r.u16(48);
  const std::uint16_t shstrndx = r.u16(50);
  // Any oddity gives an empty name instead of an error, so a damaged section table cannot hide the
  // fault being reported. With shnum 0 the index test also fails, so an empty table ends here.
  if (shoff == 0 || shentsize != kShdrSize || shstrndx >= shnum) return "";
  if (!r.has(shoff, std::uint64_t{shnum} * kShdrSize)) return "";
  const std::size_t str_hdr = shoff + std::size_t{shstrndx} * kShdrSize;
  const std::uint32_t str_off = r.u32(str_hdr + 16);
  const std::uint32_t str_size = r.u32(str_hdr + 20);
  if (!r.has(str_off, str_size)) return "";
  // Sections carry virtual addresses; map a load address back into them.
  const std::uint32_t vaddr = by_load_address ? addr - paddr_of_segment + vaddr_of_segment : addr;
  // A load address has been shifted by the segment's offset at this point: with paddr 0x3000 and
  // vaddr 0x20000000, address 0x3010 is looked up as 0x20000010.
  for (std::uint16_t i = 0; i < shnum; ++i) {
    const std::size_t h = shoff + std::size_t{i} * kShdrSize;
    const std::uint32_t sh_addr = r.u32(h + 12);
    const std::uint32_t sh_size = r.u32(h + 20);
    const std::uint32_t flags = r.u32(h + 8);
    // Sections that take no memory, such as debug data, usually carry address 0 and could
    // otherwise match a low flash address.
    if ((flags & 0x2) == 0 || sh_size == 0) continue;  // not SHF_ALLOC
    if (vaddr < sh_addr || vaddr - sh_addr >= sh_size) continue;
    const std::uint32_t name = r.u32(h);
    if (name >= str_size) return "";
    std::string s;
    // The name must end with a zero byte inside the string table; an unterminated one is dropped
    // and yields "".
    for (std::uint32_t k = name; k < str_size; ++k) {
      const auto c = r.bytes(str_off + k, 1)[0];
      if (c == 0) return s;
      s.push_back(static_cast<char>(c));
    }
    return "";
  }
  return "";
}

// addr must be a load address when by_load is true and a run address otherwise, since that flag
// decides how the section is looked up. The index counts all program headers, not just the
// loadable ones.
std::string describe(const Reader& r, unsigned index, std::uint32_t addr, std::uint32_t vaddr,
                     std::uint32_t paddr, bool by_load) {
  std::string s = "segment " + std::to_string(index);
  const std::string sec = sectionAt(r, addr, by_load, vaddr, paddr);
  if (!sec.empty()) s += " (" + sec + ")";
  return s;
}

std::string appAreaText() {
  return hex(kAppStart) + "-" + hex(kMetadataAddr - 1) + ", " + std::to_string(kAppMaxSize) + " bytes";
}

}  // namespace

// Takes the chunks by value and moves them into the image once every check has passed. Empty
// chunks are skipped by the checks but stay in the list.
ImageResult imageFromFlash(std::vector<FlashChunk> flash, std::uint32_t entry) {
  ImageResult res;
  // Both arrays are indexed by absolute address, which needs flash to start at 0. used tells a
  // programmed zero from the zero fill, which mem alone cannot.
  std::vector<std::uint8_t> mem(kFlashSize, 0);
  std::vector<bool> used(kFlashSize, false);
  // Exclusive end of the application. Starting at kAppStart makes the range empty, so an image
  // with metadata alone fails the entry check below.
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
    // A chunk must lie wholly on one side of kMetadataAddr: one starting there or later counts as
    // metadata, one starting below may only run up to it.
    const bool metadata = c.address >= kMetadataAddr;
    if (!metadata && c.address + c.bytes.size() > kMetadataAddr) {
      res.error = "image larger than the application area: data at " + hex(c.address) + " runs to " +
                  hex(c.address + c.bytes.size() - 1) + ", the application area is " + appAreaText();
      return res;
    }
    for (std::size_t i = 0; i < c.bytes.size(); ++i) {
      if (used[c.address + i]) {
        res.error = "flash byte " + hex(c.address + i) + " is programmed twice (overlapping segments)";
        return res;
      }
      used[c.address + i] = true;
      mem[c.address + i] = c.bytes[i];
    }
    // Only the highest end is kept, so gaps between chunks count as part of the application.
    // Metadata is left out, or addresses in it would pass as code.
    if (!metadata) app_end = std::max<std::uint32_t>(app_end, c.address + static_cast<std::uint32_t>(c.bytes.size()));
  }
  // Bit 0 of a code address marks Thumb state and is not part of the location: 0x1235 is checked
  // as 0x1234.
  const std::uint32_t entry_addr = entry & ~1u;
  if (entry_addr < kAppStart || entry_addr >= app_end) {
    res.error = "entry point " + hex(entry, 8) + " lies outside the application (" + hex(kAppStart) + "-" +
                hex(app_end == kAppStart ? kAppStart : app_end - 1) + ")";
    return res;
  }
  auto word = [&](std::uint32_t a) {
    return static_cast<std::uint32_t>(mem[a]) | (static_cast<std::uint32_t>(mem[a + 1]) << 8) |
           (static_cast<std::uint32_t>(mem[a + 2]) << 16) | (static_cast<std::uint32_t>(mem[a + 3]) << 24);
  };
  auto inApp = [&](std::uint32_t a) { return (a & ~1u) >= kAppStart && (a & ~1u) < app_end; };
  FirmwareImage img;
  const std::uint32_t meta_start = word(kMetadataAddr + kMetaStartAddr);
  const std::uint32_t reset_vector = word(kAppStart + 4);
  // The metadata start address takes precedence; the reset vector, second word of the vector table
  // at kAppStart, is the fallback. Either must be programmed and point into the application. The
  // ELF entry point is checked and recorded but never used as the start.
  if (used[kMetadataAddr + kMetaStartAddr] && inApp(meta_start)) {
    // The Cortex-M0 runs Thumb code only, so bit 0 is set even if the stored word lacks it.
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

ImageResult parseElf(std::span<const std::uint8_t> file) {
  ImageResult res;
  const Reader r(file);
  if (file.size() < 4 || file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' || file[3] != 'F') {
    res.error = "not an ELF file (no \\x7FELF magic at offset 0)";
    return res;
  }
  // Every fixed header field read below lies within these 52 bytes, so this test has to precede
  // the first u16 or u32 call.
  if (file.size() < kEhdrSize) {
    res.error = "truncated ELF file: " + std::to_string(file.size()) + " bytes, the ELF32 header needs " +
                std::to_string(kEhdrSize);
    return res;
  }
  if (file[4] != 1) {
    res.error = file[4] == 2 ? "wrong ELF class: 64-bit, the board needs ELF32"
                             : "wrong ELF class " + std::to_string(file[4]) + ", the board needs ELF32";
    return res;
  }
  // Reader assembles values as little-endian, so the byte order must be settled before multi-byte
  // fields such as e_machine mean anything.
  if (file[5] != 1) {
    res.error = file[5] == 2 ? "wrong byte order: big-endian, the Cortex-M0 needs little-endian"
                             : "unknown byte order " + std::to_string(file[5]) + ", the Cortex-M0 needs little-endian";
    return res;
  }
  const std::uint16_t type = r.u16(16);
  const std::uint16_t machine = r.u16(18);
  if (machine != kEmArm) {
    res.error = "wrong machine: e_machine " + std::to_string(machine) + " (" + machineName(machine) +
                "), the board needs EM_ARM (40)";
    return res;
  }
  if (type != kEtExec) {
    res.error = "not an executable: e_type " + std::to_string(type) + (type == 1 ? " (relocatable object)" : "") +
                ", the board needs ET_EXEC (2)";
    return res;
  }
  const std::uint32_t entry = r.u32(24);
  const std::uint32_t phoff = r.u32(28);
  const std::uint16_t phentsize = r.u16(42);
  const std::uint16_t phnum = r.u16(44);
  if (phnum == 0) {
    res.error = "no program headers: nothing to load";
    return res;
  }
  // The loop below steps by kPhdrSize, not by the file's own value, so the two must agree. With a
  // table at offset 52, header 1 is at 84.
  if (phentsize != kPhdrSize) {
    res.error = "bad program header size " + std::to_string(phentsize) + ", ELF32 uses " + std::to_string(kPhdrSize);
    return res;
  }
  if (!r.has(phoff, std::uint64_t{phnum} * kPhdrSize)) {
    res.error = "truncated ELF file: the program header table at offset " + hex(phoff) + " (" +
                std::to_string(phnum) + " entries) runs past the end of the file (" + std::to_string(file.size()) +
                " bytes)";
    return res;
  }
  std::vector<FlashChunk> flash;
  for (unsigned i = 0; i < phnum; ++i) {
    const std::size_t h = phoff + std::size_t{i} * kPhdrSize;
    if (r.u32(h) != kPtLoad) continue;
    const std::uint32_t offset = r.u32(h + 4);
    const std::uint32_t vaddr = r.u32(h + 8);
    const std::uint32_t paddr = r.u32(h + 12);
    const std::uint32_t filesz = r.u32(h + 16);
    const std::uint32_t memsz = r.u32(h + 20);
    if (memsz == 0 && filesz == 0) continue;
    if (filesz > memsz) {
      res.error = describe(r, i, vaddr, vaddr, paddr, false) + " at " + hex(vaddr, 8) + ": file size " +
                  std::to_string(filesz) + " exceeds memory size " + std::to_string(memsz);
      return res;
    }
    // Must come before r.bytes() below, because taking a subspan past the end of the file is
    // undefined.
    if (!r.has(offset, filesz)) {
      res.error = "truncated ELF file: " + describe(r, i, vaddr, vaddr, paddr, false) + " at " + hex(vaddr, 8) +
                  " has its " + std::to_string(filesz) + " bytes at offset " + hex(offset) +
                  ", past the end of the file (" + std::to_string(file.size()) + " bytes)";
      return res;
    }
    // Where the segment runs (vaddr) must be real memory.
    const bool v_in_flash = inRange(vaddr, memsz, kFlashBase, kFlashSize);
    const bool v_in_ram = inRange(vaddr, memsz, kSramBase, kSramSize);
    if (!v_in_flash && !v_in_ram) {
      // Picks the message only: a segment that begins in the application area and overruns flash
      // is reported as too large, any other as misplaced.
      const bool starts_in_flash = vaddr < kFlashBase + kFlashSize && vaddr >= kAppStart;
      if (starts_in_flash && vaddr < kMetadataAddr) {
        res.error = "image larger than the application area: " + describe(r, i, vaddr, vaddr, paddr, false) +
                    " at " + hex(vaddr) + " runs to " + hex(std::uint64_t{vaddr} + memsz - 1) +
                    ", the application area is " + appAreaText();
      } else {
        res.error = describe(r, i, vaddr, vaddr, paddr, false) + " at " + hex(vaddr, 8) + " (" +
                    std::to_string(memsz) + " bytes) lies outside flash (" + hex(kFlashBase, 8) + "-" +
                    hex(kFlashSize - 1, 8) + ") and RAM (" + hex(kSramBase, 8) + "-" +
                    hex(kSramBase + kSramSize - 1, 8) + ")";
      }
      return res;
    }
    // Skipped only after the run address was checked, so a zero-filled segment outside RAM is
    // still an error.
    if (filesz == 0) continue;  // .bss-like: nothing to program
    // Where its bytes are stored (paddr) must be flash: RAM is not programmable.
    if (!inRange(paddr, filesz, kFlashBase, kFlashSize)) {
      if (inRange(paddr, filesz, kSramBase, kSramSize)) {
        res.error = describe(r, i, paddr, vaddr, paddr, true) + " at " + hex(paddr, 8) +
                    " puts file data into RAM: the bootloader programs flash only";
      } else if (paddr >= kAppStart && paddr < kFlashBase + kFlashSize) {
        res.error = "image larger than the application area: " + describe(r, i, paddr, vaddr, paddr, true) +
                    " at " + hex(paddr) + " runs to " + hex(std::uint64_t{paddr} + filesz - 1) +
                    ", the application area is " + appAreaText();
      } else {
        res.error = describe(r, i, paddr, vaddr, paddr, true) + " loads at " + hex(paddr, 8) + " (" +
                    std::to_string(filesz) + " bytes), outside flash (" + hex(kFlashBase, 8) + "-" +
                    hex(kFlashSize - 1, 8) + ")";
      }
      return res;
    }
    // imageFromFlash repeats this test and the next for its callers, but here the segment number
    // and section name are still known for the message.
    if (paddr < kAppStart) {
      res.error = describe(r, i, paddr, vaddr, paddr, true) + " at " + hex(paddr) + " overlaps the bootloader (" +
                  hex(kFlashBase) + "-" + hex(kAppStart - 1) + ")";
      return res;
    }
    if (paddr < kMetadataAddr && paddr + filesz > kMetadataAddr) {
      res.error = "image larger than the application area: " + describe(r, i, paddr, vaddr, paddr, true) +
                  " at " + hex(paddr) + " runs to " + hex(paddr + filesz - 1) + ", the application area is " +
                  appAreaText();
      return res;
    }
    const auto data = r.bytes(offset, filesz);
    // Copies the bytes, so the chunk does not depend on the file buffer. It is stored at paddr:
    // initialised RAM data is programmed at its flash load address, not where it runs.
    flash.push_back(FlashChunk{paddr, std::vector<std::uint8_t>(data.begin(), data.end())});
  }
  // Without this test an empty list would reach imageFromFlash and be reported as a bad entry
  // point, which would mislead.
  if (flash.empty()) {
    res.error = "no loadable flash data: every segment is empty or lives in RAM only";
    return res;
  }
  return imageFromFlash(std::move(flash), entry);
}

ImageResult loadElfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ImageResult res;
    res.error = path + ": cannot open the file";
    return res;
  }
  // The extra parentheses around the first argument stop this line from being parsed as a function
  // declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    ImageResult res;
    res.error = path + ": read error";
    return res;
  }
  ImageResult res = parseElf(bytes);
  // parseElf does not know the path, so it is added here; a result without an image always carries
  // an error text.
  if (!res.image) res.error = path + ": " + res.error;
  return res;
}

}  // namespace sim::emu
