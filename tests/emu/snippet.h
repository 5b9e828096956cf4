// Tiny Thumb programs for the emulator tests: the code goes into flash right
// behind a two-word vector table at the start of the application area and
// runs until the address of its last instruction.
#ifndef TESTS_EMU_SNIPPET_H
#define TESTS_EMU_SNIPPET_H

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "hw/psoc4/memory_map.h"
#include "hw/psoc4/pins.h"
#include "hw/psoc4/registers.h"
#include "sim/cpu/elf_image.h"
#include "sim/cpu/emulator.h"

namespace emutest {

inline constexpr std::uint32_t kCodeAddr = psoc4::kAppStart + 8;

// Halfwords in program order (32-bit instructions as two halfwords), then
// literal words; `until` is the byte offset of the instruction to stop at.
struct Snippet {
  std::vector<std::uint16_t> code;
  std::vector<std::uint32_t> literals;  // placed right after the code, word-aligned
};

inline std::vector<std::uint8_t> snippetBytes(const Snippet& s) {
  std::vector<std::uint8_t> b;
  auto word = [&](std::uint32_t w) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  };
  word(psoc4::kSramBase + psoc4::kSramSize);  // initial SP slot
  word(kCodeAddr | 1u);                       // reset vector
  for (std::uint16_t h : s.code) {
    b.push_back(static_cast<std::uint8_t>(h));
    b.push_back(static_cast<std::uint8_t>(h >> 8));
  }
  while (b.size() % 4 != 0) b.push_back(0);
  for (std::uint32_t w : s.literals) word(w);
  return b;
}

inline sim::emu::FirmwareImage snippetImage(const Snippet& s) {
  sim::emu::ImageResult r =
      sim::emu::imageFromFlash({sim::emu::FlashChunk{psoc4::kAppStart, snippetBytes(s)}}, kCodeAddr | 1u);
  if (!r.image) throw std::runtime_error(r.error);
  return *r.image;
}

struct SnippetRun {
  std::unique_ptr<sim::emu::Emulator> emu;
  sim::emu::RunResult result;
};

inline SnippetRun runSnippet(const Snippet& s, std::uint32_t until_offset, sim::LinkSink* sink = nullptr,
                             sim::emu::EmulatorOptions options = {}) {
  options.until_pc = until_offset == 0 ? 0 : kCodeAddr + until_offset;
  std::string error;
  SnippetRun run;
  run.emu = sim::emu::Emulator::create(snippetImage(s), sink, options, &error);
  if (!run.emu) throw std::runtime_error(error);
  run.result = run.emu->run();
  return run;
}

// The snippet as an ELF32 file with one loadable segment at the start of the
// application area.
inline std::vector<std::uint8_t> snippetElf(const Snippet& s) {
  const std::vector<std::uint8_t> code = snippetBytes(s);
  std::vector<std::uint8_t> b(52 + 32, 0);
  auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = 1, b[5] = 1, b[6] = 1;
  put(16, 2, 2);                    // ET_EXEC
  put(18, 40, 2);                   // EM_ARM
  put(20, 1, 4);
  put(24, kCodeAddr | 1u, 4);       // entry
  put(28, 52, 4);                   // program headers
  put(40, 52, 2);
  put(42, 32, 2);
  put(44, 1, 2);
  put(52, 1, 4);                    // PT_LOAD
  put(56, 84, 4);                   // offset
  put(60, psoc4::kAppStart, 4);     // vaddr
  put(64, psoc4::kAppStart, 4);     // paddr
  put(68, static_cast<std::uint32_t>(code.size()), 4);
  put(72, static_cast<std::uint32_t>(code.size()), 4);
  b.insert(b.end(), code.begin(), code.end());
  return b;
}

}  // namespace emutest

#endif  // TESTS_EMU_SNIPPET_H
