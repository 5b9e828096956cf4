// Builds small ARM ELF32 files in memory for the image tool's tests: a few
// sections with contents, one loadable segment per section, a symbol table.
#ifndef TESTS_IMAGETOOL_ELF_BUILDER_H
#define TESTS_IMAGETOOL_ELF_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

namespace imagetool_test {

struct SectionSpec {
  std::string name;
  std::uint32_t addr = 0;
  std::vector<std::uint8_t> bytes;
  std::uint32_t flags = 0x2;  // SHF_ALLOC
  std::uint32_t loadAddr = 0xFFFFFFFF;  // default: addr
};

struct SymbolSpec {
  std::string name;
  std::uint32_t value = 0;
  std::uint32_t size = 0;
  std::uint8_t type = 2;  // STT_FUNC
  std::uint16_t section = 1;
};

struct Layout {
  std::uint32_t shoff = 0;     // section header table
  std::uint32_t phoff = 0;     // program header table
  std::uint32_t shstrtab = 0;  // index of the section name table
};

std::vector<std::uint8_t> buildElf(const std::vector<SectionSpec>& sections, const std::vector<SymbolSpec>& symbols,
                                   std::uint32_t entry, Layout* layout = nullptr);

}  // namespace imagetool_test

#endif  // TESTS_IMAGETOOL_ELF_BUILDER_H
