// Minimal reader of 32-bit little-endian ELF files, as the ARM cross linker
// writes them: file header, section headers with names, program headers and
// the symbol table. Every offset and size is checked against the file; a
// file that is not such an ELF gives an ElfError with the reason. A file
// without section headers (only program headers) is read with no sections
// and no symbols.
#ifndef SIM_FIRMWARE_IMAGE_ELF_H
#define SIM_FIRMWARE_IMAGE_ELF_H

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sim::firmware_image {

struct ElfError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint16_t kTypeRelocatable = 1;
inline constexpr std::uint16_t kTypeExec = 2;
inline constexpr std::uint16_t kMachineArm = 40;
inline constexpr std::uint32_t kSectionNull = 0;
inline constexpr std::uint32_t kSectionProgBits = 1;
inline constexpr std::uint32_t kSectionSymTab = 2;
inline constexpr std::uint32_t kSectionNoBits = 8;
inline constexpr std::uint32_t kSectionFlagWrite = 0x1;
inline constexpr std::uint32_t kSectionFlagAlloc = 0x2;
inline constexpr std::uint32_t kSectionFlagExec = 0x4;
inline constexpr std::uint32_t kSegmentLoad = 1;
inline constexpr std::uint8_t kSymbolFunc = 2;

struct ElfSection {
  std::string name;
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  std::uint32_t addr = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;

  bool allocated() const { return (flags & kSectionFlagAlloc) != 0; }
  // Contents in the file (checked to lie inside it); NULL and NOBITS
  // sections have none whatever their offset and size say.
  bool hasBytes() const { return type != kSectionNoBits && type != kSectionNull; }
};

struct ElfSegment {
  std::uint32_t type = 0;
  std::uint32_t offset = 0;
  std::uint32_t vaddr = 0;
  std::uint32_t paddr = 0;  // load address: where the bytes sit in flash
  std::uint32_t filesz = 0;
  std::uint32_t memsz = 0;
};

struct ElfSymbol {
  std::string name;
  std::uint32_t value = 0;
  std::uint32_t size = 0;
  std::uint8_t type = 0;
  std::uint16_t section = 0;
};

// An image's ELF file with debug information is some hundred kilobytes; a
// file many times that is not one, and is refused before it is read.
inline constexpr std::uint64_t kMaxElfFileBytes = 16u << 20;

class ElfFile {
 public:
  // Parses a copy of the file's bytes.
  static ElfFile parse(std::vector<std::uint8_t> bytes);
  // A regular file of at most kMaxElfFileBytes; ElfError naming the path.
  static ElfFile read(const std::string& path);

  std::uint16_t type() const { return type_; }  // e_type
  std::uint16_t machine() const { return machine_; }
  std::uint32_t entry() const { return entry_; }
  const std::vector<ElfSection>& sections() const { return sections_; }
  const std::vector<ElfSegment>& segments() const { return segments_; }
  const std::vector<ElfSymbol>& symbols() const { return symbols_; }

  const ElfSection* findSection(std::string_view name) const;
  // The allocated, non-empty section whose addresses hold addr; null if none.
  const ElfSection* sectionContaining(std::uint32_t addr) const;
  std::optional<std::uint32_t> symbolValue(std::string_view name) const;
  // The file bytes of a section with contents (empty for NOBITS).
  std::span<const std::uint8_t> sectionBytes(const ElfSection& section) const;
  // The file bytes of a segment (filesz bytes at its offset); ElfError when
  // they lie outside the file (checked at parse time for loadable segments).
  std::span<const std::uint8_t> segmentBytes(const ElfSegment& segment) const;
  // Changes one byte of a section's contents in the file image.
  void patchSectionByte(const ElfSection& section, std::uint32_t offset, std::uint8_t value);
  const std::vector<std::uint8_t>& fileBytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint16_t type_ = 0;
  std::uint16_t machine_ = 0;
  std::uint32_t entry_ = 0;
  std::vector<ElfSection> sections_;
  std::vector<ElfSegment> segments_;
  std::vector<ElfSymbol> symbols_;
};

}  // namespace sim::firmware_image

#endif  // SIM_FIRMWARE_IMAGE_ELF_H
