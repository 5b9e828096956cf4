// Code addresses of a firmware image as a person reads them: the function
// (from the ELF symbol table, demangled) and the source line (from the
// image's debug information, through arm-none-eabi-addr2line when it is
// installed). Without addr2line, or for an image built without -g, the
// function alone.
#ifndef SIM_RUN_SYMBOLIZER_H
#define SIM_RUN_SYMBOLIZER_H

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace sim::emu {

struct FunctionSymbol {
  std::uint32_t start = 0;  // Thumb bit clear
  std::uint32_t size = 0;
  std::string name;         // demangled
};

class Symbolizer {
 public:
  Symbolizer() = default;
  // Reads the symbols of an ELF file; an unreadable file gives none.
  explicit Symbolizer(const std::string& elf_path);

  // The function holding addr; null when none does.
  const FunctionSymbol* function(std::uint32_t addr) const;
  const std::vector<FunctionSymbol>& functions() const { return functions_; }

  // "file:line" of addr ("" when unknown), the file relative to the working
  // folder when it lies inside it.
  std::string sourceLine(std::uint32_t addr) const;

  // "ILI9341_putChar at drivers/ili9341/ILI9341.cpp:519", "ILI9341_putChar", or ""
  // when nothing is known of addr.
  std::string describe(std::uint32_t addr) const;

  // Why source lines are missing ("" when addr2line answered).
  const std::string& lineNote() const { return line_note_; }

  // The functions whose code addr is, outermost first: the function of the
  // symbol table holding it, then each function the compiler inlined there,
  // down to the innermost (from the image's DWARF inline information,
  // through llvm-symbolizer, read for the whole image at the first call).
  // One name where nothing is inlined, or without llvm-symbolizer or debug
  // information; none outside every function.
  const std::vector<std::string>& inlineChain(std::uint32_t addr) const;
  // Why inline chains are missing ("" when they were read or never asked for).
  const std::string& inlineNote() const { return inline_note_; }

 private:
  std::string path_;
  std::vector<FunctionSymbol> functions_;  // sorted by start
  mutable std::map<std::uint32_t, std::string> lines_;
  mutable std::string line_note_;
  mutable bool addr2line_missing_ = false;
  void loadInlineChains() const;
  mutable bool chains_loaded_ = false;
  mutable std::string inline_note_;
  mutable std::deque<std::vector<std::string>> chains_;  // distinct chains (a deque: references stay valid)
  mutable std::map<std::uint32_t, std::size_t> chain_of_;  // halfword address -> chains_ index
};

// The addr2line program: $DB_ADDR2LINE when set, else arm-none-eabi-addr2line.
std::string addr2lineProgram();

}  // namespace sim::emu

#endif  // SIM_RUN_SYMBOLIZER_H
