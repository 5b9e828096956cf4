/*
 * Turns the raw bytes of an ELF32 file into header fields, segments, sections and symbols, and
 * hands out views of the stored bytes. Parsing moves the bytes into the object first, then works
 * through the header, the program headers, the section headers and the symbol tables, checking
 * each range before reading it. The later accessors lean on those checks: section lookups index
 * the bytes directly, while segment lookups check again. Failures surface as ElfError, and reading
 * from a path puts that path in front of the message.
 */
#include "sim/firmware_image/elf.h"

#include "sim/common/hex.h"
#include "sim/common/input_file.h"
#include "sim/common/printable.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace sim::firmware_image {

namespace {

constexpr std::uint32_t kHeaderSize = 52;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kProgramHeaderSize = 32;
constexpr std::uint32_t kSymbolSize = 16;

// Holds a reference, so the vector must outlive it. u8, u16 and u32 do no bounds check; the caller
// first covers the range with need() or a size test.
class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  void need(std::uint64_t offset, std::uint64_t size, const std::string& what) const {
    // Subtracting after the first test keeps the sum from overflowing: with a 100-byte file,
    // offset 90 and size 20 give 20 > 10 and throw. Offset 100 with size 0 passes.
    if (offset > bytes_.size() || size > bytes_.size() - offset) {
      throw ElfError(what + " runs past the end of the file (offset " + std::to_string(offset) + ", size " +
                     std::to_string(size) + ", file " + std::to_string(bytes_.size()) +
                     " bytes): truncated or corrupt ELF");
    }
  }
  std::uint8_t u8(std::uint64_t at) const { return bytes_[at]; }
  std::uint16_t u16(std::uint64_t at) const {
    return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
  }
  std::uint32_t u32(std::uint64_t at) const {
    // Each byte is widened to unsigned before the shift, since a top byte of 0x80 or more shifted
    // by 24 as an int would reach the sign bit.
    return static_cast<std::uint32_t>(bytes_[at]) | static_cast<std::uint32_t>(bytes_[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes_[at + 2]) << 16 | static_cast<std::uint32_t>(bytes_[at + 3]) << 24;
  }
  // A zero-terminated name inside [table, table + size).
  std::string name(std::uint32_t table, std::uint32_t size, std::uint32_t index, const char* what) const {
    // An empty table fails here even for index 0, so a nameless entry still needs a table holding
    // at least one zero byte.
    if (index >= size) throw ElfError(std::string(what) + " name offset is outside its string table");
    std::string out;
    for (std::uint32_t i = index; i < size; ++i) {
      const char c = static_cast<char>(bytes_[table + i]);
      if (c == '\0') return out;
      out.push_back(c);
    }
    throw ElfError(std::string(what) + " name is not terminated inside its string table");
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
};

}  // namespace

ElfFile ElfFile::parse(std::vector<std::uint8_t> bytes) {
  ElfFile elf;
  elf.bytes_ = std::move(bytes);
  const Reader r(elf.bytes_);
  // The size test comes first so the four bytes exist. Testing the magic before the full header
  // size lets a short file of another kind be reported as not ELF rather than as truncated.
  if (elf.bytes_.size() < 4 || elf.bytes_[0] != 0x7F || elf.bytes_[1] != 'E' || elf.bytes_[2] != 'L' ||
      elf.bytes_[3] != 'F') {
    throw ElfError("not an ELF file (no ELF magic)");
  }
  if (elf.bytes_.size() < kHeaderSize) {
    throw ElfError("truncated ELF file: " + std::to_string(elf.bytes_.size()) + " bytes, the ELF32 header needs " +
                   std::to_string(kHeaderSize));
  }
  if (const std::uint8_t cls = r.u8(4); cls != 1) {
    throw ElfError("not a 32-bit ELF file (ELF class " + std::to_string(cls) + (cls == 2 ? ": 64-bit)" : ")"));
  }
  if (const std::uint8_t order = r.u8(5); order != 1) {
    throw ElfError("not a little-endian ELF file (byte order " + std::to_string(order) +
                   (order == 2 ? ": big-endian)" : ")"));
  }
  // These fixed offsets need no need() call: the last field ends at byte 52, the header size
  // already checked.
  elf.type_ = r.u16(16);
  elf.machine_ = r.u16(18);
  elf.entry_ = r.u32(24);
  const std::uint32_t phoff = r.u32(28);
  const std::uint32_t shoff = r.u32(32);
  const std::uint16_t phentsize = r.u16(42);
  const std::uint16_t phnum = r.u16(44);
  const std::uint16_t shentsize = r.u16(46);
  const std::uint16_t shnum = r.u16(48);
  const std::uint16_t shstrndx = r.u16(50);

  if (phnum != 0) {
    if (phentsize != kProgramHeaderSize) {
      throw ElfError("unexpected program header size " + std::to_string(phentsize) + ", ELF32 uses " +
                     std::to_string(kProgramHeaderSize));
    }
    // The product and the offsets below are 64-bit, so a table offset near 4 GiB cannot wrap
    // around to the start of the file.
    r.need(phoff, std::uint64_t{phnum} * kProgramHeaderSize, "the program header table");
    for (std::uint32_t i = 0; i < phnum; ++i) {
      const std::uint64_t at = phoff + std::uint64_t{i} * kProgramHeaderSize;
      ElfSegment s;
      s.type = r.u32(at);
      s.offset = r.u32(at + 4);
      s.vaddr = r.u32(at + 8);
      s.paddr = r.u32(at + 12);
      s.filesz = r.u32(at + 16);
      s.memsz = r.u32(at + 20);
      // Other segment types are recorded with their ranges unchecked, which is why segmentBytes()
      // checks again.
      if (s.type == kSegmentLoad && s.filesz != 0) {
        r.need(s.offset, s.filesz, "loadable segment " + std::to_string(i) + " at " + hex8(s.vaddr));
      }
      elf.segments_.push_back(s);
    }
  }

  if (shnum == 0) return elf;  // program headers only: no sections, no symbols
  if (shentsize != kSectionHeaderSize) throw ElfError("unexpected section header size");
  r.need(shoff, std::uint64_t{shnum} * kSectionHeaderSize, "the section header table");
  if (shstrndx >= shnum) throw ElfError("the section name table index is out of range");

  // Keeps the name offset, link and entsize that ElfSection drops. All headers are collected
  // before any name is resolved, because the name table may come after the sections it names.
  struct Raw {
    std::uint32_t name, type, flags, addr, offset, size, link, entsize;
  };
  std::vector<Raw> raw;
  for (std::uint32_t i = 0; i < shnum; ++i) {
    const std::uint64_t at = shoff + std::uint64_t{i} * kSectionHeaderSize;
    Raw s{r.u32(at), r.u32(at + 4), r.u32(at + 8), r.u32(at + 12), r.u32(at + 16), r.u32(at + 20),
          r.u32(at + 24), r.u32(at + 36)};
    // sectionBytes() and patchSectionByte() rely on this check for every section whose hasBytes()
    // is true.
    if (s.type != kSectionNoBits && s.type != 0) r.need(s.offset, s.size, "a section's contents");
    raw.push_back(s);
  }
  // The name and string tables are read by offset, so each must be a
  // section whose contents lie in the file (only those were checked above).
  const Raw& names = raw[shstrndx];
  if (names.type == kSectionNull || names.type == kSectionNoBits) {
    throw ElfError("the section name table (section " + std::to_string(shstrndx) +
                   ") has no contents in the file (type " + std::to_string(names.type) + ")");
  }
  for (const Raw& s : raw) {
    ElfSection out;
    out.name = r.name(names.offset, names.size, s.name, "a section");
    out.type = s.type;
    out.flags = s.flags;
    out.addr = s.addr;
    out.offset = s.offset;
    out.size = s.size;
    elf.sections_.push_back(std::move(out));
  }

  for (const Raw& s : raw) {
    if (s.type != kSectionSymTab) continue;
    if (s.entsize != kSymbolSize) throw ElfError("unexpected symbol entry size");
    if (s.link >= raw.size()) throw ElfError("the symbol table's string table index is out of range");
    const Raw& strings = raw[s.link];
    if (strings.type == kSectionNull || strings.type == kSectionNoBits) {
      throw ElfError("the symbol table's string table (section " + std::to_string(s.link) +
                     ") has no contents in the file (type " + std::to_string(strings.type) + ")");
    }
    const std::uint64_t end = std::uint64_t{s.offset} + s.size;
    // A trailing partial entry is ignored: a 40-byte table yields entries at 0 and 16, then stops
    // because 32 + 16 > 40.
    for (std::uint64_t at = s.offset; at + kSymbolSize <= end; at += kSymbolSize) {
      ElfSymbol sym;
      sym.name = r.name(strings.offset, strings.size, r.u32(at), "a symbol");
      sym.value = r.u32(at + 4);
      sym.size = r.u32(at + 8);
      // The low four bits hold the type and the high four the binding: 0x12 gives 2, kSymbolFunc.
      sym.type = static_cast<std::uint8_t>(r.u8(at + 12) & 0xF);
      sym.section = r.u16(at + 14);
      elf.symbols_.push_back(std::move(sym));
    }
  }
  return elf;
}

ElfFile ElfFile::read(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!readInputFile(path, kMaxElfFileBytes, &bytes, &error)) throw ElfError(path + ": " + error);
  try {
    return parse(std::move(bytes));
  } catch (const ElfError& e) {
    throw ElfError(path + ": " + e.what());
  }
}

// On duplicate names the first in file order wins. The pointer refers into sections_, so it must
// not outlive this object.
const ElfSection* ElfFile::findSection(std::string_view name) const {
  for (const ElfSection& s : sections_)
    if (s.name == name) return &s;
  return nullptr;
}

// An empty optional means no such symbol, which keeps it distinct from a symbol whose value is 0.
// The value is returned as stored, so a Thumb function's address keeps its set bit 0.
std::optional<std::uint32_t> ElfFile::symbolValue(std::string_view name) const {
  for (const ElfSymbol& s : symbols_)
    if (s.name == name) return s.value;
  return std::nullopt;
}

const ElfSection* ElfFile::sectionContaining(std::uint32_t addr) const {
  for (const ElfSection& s : sections_)
    if (s.allocated() && addr >= s.addr && addr - s.addr < s.size) return &s;
  return nullptr;
}

std::span<const std::uint8_t> ElfFile::segmentBytes(const ElfSegment& segment) const {
  Reader(bytes_).need(segment.offset, segment.filesz, "the segment");
  return std::span<const std::uint8_t>(bytes_).subspan(segment.offset, segment.filesz);
}

// The section must come from this object, as its range was checked against these bytes only. The
// span views bytes_ without copying, so later patches show through it.
std::span<const std::uint8_t> ElfFile::sectionBytes(const ElfSection& section) const {
  if (!section.hasBytes()) return {};
  return std::span<const std::uint8_t>(bytes_).subspan(section.offset, section.size);
}

// The offset counts from the section's start and is not an address. Only the bytes in memory
// change; the parsed sections and symbols are not refreshed, even if the patched byte belongs to a
// name or symbol table.
void ElfFile::patchSectionByte(const ElfSection& section, std::uint32_t offset, std::uint8_t value) {
  if (!section.hasBytes() || offset >= section.size) {
    throw ElfError("byte " + std::to_string(offset) + " is outside section " + printable(section.name));
  }
  bytes_[section.offset + offset] = value;
}

}  // namespace sim::firmware_image
