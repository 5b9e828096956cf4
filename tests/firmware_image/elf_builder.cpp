/*
 * Writes an ELF32 file front to back into one growing byte vector: 52 zero bytes held for the file
 * header, section contents, symbol table, the two string tables, section headers and last the
 * program headers. Each part is appended before the tables that refer to it, and its offset is
 * kept for them. The file header is filled in at the end, when the table offsets are known.
 * Numbers go in byte by byte, lowest first, so the host's byte order does not matter.
 */
#include "tests/firmware_image/elf_builder.h"

namespace imagetool_test {

namespace {

// The target bytes must already exist, since nothing here grows the vector. Only the low 16 bits
// of v are kept.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Returns where the data starts, with no padding: a 3-byte section after the 52-byte header puts
// the next part at 55.
std::uint32_t append(std::vector<std::uint8_t>& b, const std::vector<std::uint8_t>& data) {
  const auto at = static_cast<std::uint32_t>(b.size());
  b.insert(b.end(), data.begin(), data.end());
  return at;
}
// Returns the name's offset in the table. Tables start with one zero byte, so offset 0 is the
// empty name, ".text" added first gets 1 and the next name gets 7.
std::uint32_t addName(std::vector<std::uint8_t>& table, const std::string& name) {
  const auto at = static_cast<std::uint32_t>(table.size());
  table.insert(table.end(), name.begin(), name.end());
  table.push_back(0);
  return at;
}

}  // namespace

std::vector<std::uint8_t> buildElf(const std::vector<SectionSpec>& sections, const std::vector<SymbolSpec>& symbols,
                                   std::uint32_t entry, Layout* layout) {
  std::vector<std::uint8_t> out(52, 0);
  std::vector<std::uint8_t> shstr(1, 0);
  std::vector<std::uint8_t> str(1, 0);
  std::vector<std::uint8_t> symtab(16, 0);  // the null symbol
  for (const SymbolSpec& s : symbols) {
    std::vector<std::uint8_t> e(16, 0);
    put32(e, 0, addName(str, s.name));
    put32(e, 4, s.value);
    put32(e, 8, s.size);
    // The binding is the high four bits and the type the low four, so a function (2) gives 0x12.
    e[12] = static_cast<std::uint8_t>(0x10 | s.type);  // global
    put16(e, 14, s.section);
    symtab.insert(symtab.end(), e.begin(), e.end());
  }

  std::vector<std::uint32_t> offsets;
  for (const SectionSpec& s : sections) offsets.push_back(append(out, s.bytes));
  const std::uint32_t symOff = append(out, symtab);
  const std::uint32_t strOff = append(out, str);

  // Section headers: null, the sections, .symtab, .strtab, .shstrtab.
  std::vector<std::uint32_t> nameOffsets;
  for (const SectionSpec& s : sections) nameOffsets.push_back(addName(shstr, s.name));
  const std::uint32_t symName = addName(shstr, ".symtab");
  const std::uint32_t strName = addName(shstr, ".strtab");
  const std::uint32_t shstrName = addName(shstr, ".shstrtab");
  // Appended only now because the table must also hold its own name.
  const std::uint32_t shstrOff = append(out, shstr);

  const auto count = static_cast<std::uint32_t>(sections.size());
  const std::uint32_t shnum = count + 4;
  const auto shoff = static_cast<std::uint32_t>(out.size());
  // The zero fill supplies the null header at index 0 and the header fields that the lambda below
  // leaves unset.
  out.resize(out.size() + 40 * shnum, 0);
  auto header = [&](std::uint32_t index, std::uint32_t name, std::uint32_t type, std::uint32_t flags,
                    std::uint32_t addr, std::uint32_t offset, std::uint32_t size, std::uint32_t link,
                    std::uint32_t entsize) {
    const std::size_t at = shoff + 40 * index;
    put32(out, at, name);
    put32(out, at + 4, type);
    put32(out, at + 8, flags);
    put32(out, at + 12, addr);
    put32(out, at + 16, offset);
    put32(out, at + 20, size);
    put32(out, at + 24, link);
    put32(out, at + 36, entsize);
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    header(i + 1, nameOffsets[i], 1, sections[i].flags, sections[i].addr, offsets[i],
           static_cast<std::uint32_t>(sections[i].bytes.size()), 0, 0);
  }
  // The link, count + 2, is the index of .strtab, where the symbol names are. With two sections
  // .symtab is header 3 and links to 4.
  header(count + 1, symName, 2, 0, 0, symOff, static_cast<std::uint32_t>(symtab.size()), count + 2, 16);
  header(count + 2, strName, 3, 0, 0, strOff, static_cast<std::uint32_t>(str.size()), 0, 0);
  header(count + 3, shstrName, 3, 0, 0, shstrOff, static_cast<std::uint32_t>(shstr.size()), 0, 0);

  const auto phoff = static_cast<std::uint32_t>(out.size());
  out.resize(out.size() + 32 * count, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = phoff + 32 * i;
    // 0xFFFFFFFF means "same as addr", so it cannot be used as a real load address.
    const std::uint32_t load = sections[i].loadAddr == 0xFFFFFFFF ? sections[i].addr : sections[i].loadAddr;
    put32(out, at, 1);  // PT_LOAD
    put32(out, at + 4, offsets[i]);
    put32(out, at + 8, sections[i].addr);
    put32(out, at + 12, load);
    put32(out, at + 16, static_cast<std::uint32_t>(sections[i].bytes.size()));
    // Memory size equals file size, so no segment has a zero-filled tail.
    put32(out, at + 20, static_cast<std::uint32_t>(sections[i].bytes.size()));
  }

  out[0] = 0x7F;
  out[1] = 'E';
  out[2] = 'L';
  out[3] = 'F';
  out[4] = 1;  // 32-bit
  out[5] = 1;  // little-endian
  out[6] = 1;
  put16(out, 16, 2);   // ET_EXEC
  put16(out, 18, 40);  // EM_ARM
  put32(out, 20, 1);
  put32(out, 24, entry);
  put32(out, 28, count == 0 ? 0 : phoff);
  put32(out, 32, shoff);
  put16(out, 40, 52);
  put16(out, 42, 32);
  put16(out, 44, count);
  put16(out, 46, 40);
  put16(out, 48, shnum);
  put16(out, 50, count + 3);
  if (layout != nullptr) *layout = Layout{shoff, phoff, count + 3};
  return out;
}

}  // namespace imagetool_test
