/*
 * Collects cycle marks from two ELF sections, each read as a packed array of little-endian 32-bit
 * code addresses.
 */
#include "sim/cpu/demo_cycle.h"

#include <exception>

#include "sim/firmware_image/elf.h"

namespace sim::emu {
namespace {

std::vector<std::uint32_t> addressesIn(const firmware_image::ElfFile& elf, const char* name) {
  std::vector<std::uint32_t> out;
  const firmware_image::ElfSection* s = elf.findSection(name);
  if (s == nullptr) return out;
  const auto bytes = elf.sectionBytes(*s);
  // One to three bytes left over at the end are ignored: 10 bytes give two addresses.
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    const std::uint32_t a = bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                            static_cast<std::uint32_t>(bytes[i + 3]) << 24;
    out.push_back(a & ~1u);
  }
  return out;
}

}  // namespace

DemoCycleMarks readDemoCycleMarks(const std::string& elf_path) {
  DemoCycleMarks m;
  try {
    const firmware_image::ElfFile elf = firmware_image::ElfFile::read(elf_path);
    m.start = addressesIn(elf, ".demo_cycle_start");
    m.end = addressesIn(elf, ".demo_cycle_end");
  } catch (const std::exception&) {
    // Returns a fresh empty result, not m, which may already hold start marks when reading the end
    // section throws.
    return {};
  }
  return m;
}

}  // namespace sim::emu
