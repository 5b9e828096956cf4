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

#include <gtest/gtest.h>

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

// Forwards every event and keeps a copy.
class TeeSink final : public sim::LinkSink {
 public:
  explicit TeeSink(sim::LinkSink* to) : to_(to) {}
  void onEvent(const sim::LinkEvent& e) override {
    events.push_back(e);
    if (to_ != nullptr) to_->onEvent(e);
  }
  std::vector<sim::LinkEvent> events;

 private:
  sim::LinkSink* to_;
};

inline std::string eventsText(const std::vector<sim::LinkEvent>& v) {
  std::string o;
  for (const sim::LinkEvent& e : v) {
    o += std::to_string(static_cast<int>(e.kind)) + ":" + std::to_string(e.time) + ":" + std::to_string(e.byte) + ":" +
         std::to_string(e.dc) + std::to_string(e.cs) + ":" + std::to_string(static_cast<int>(e.line)) + ":" +
         std::to_string(e.level) + ":" + std::to_string(e.frame) + ":" + std::to_string(e.delay_ms) + " ";
  }
  return o;
}

// Runs the snippet on the engine the options name, and (unless the run
// reports to a stop flag, an observer or a console of the test's own) on
// the other engine too: the two must end the same way at the same cycle
// with the same fault, registers and link events. Every cycle-model,
// timing and fault snippet is so a lockstep check of the engines.
// The snippet on the engine the options name alone: for what only one
// engine does (exceptions, sleep: the interpreter).
inline SnippetRun runSnippetOnly(const Snippet& s, std::uint32_t until_offset, sim::emu::EmulatorOptions options) {
  options.until_pc = until_offset == 0 ? 0 : kCodeAddr + until_offset;
  std::string error;
  SnippetRun run;
  run.emu = sim::emu::Emulator::create(snippetImage(s), nullptr, options, &error);
  if (!run.emu) throw std::runtime_error(error);
  run.result = run.emu->run();
  return run;
}

inline SnippetRun runSnippet(const Snippet& s, std::uint32_t until_offset, sim::LinkSink* sink = nullptr,
                             sim::emu::EmulatorOptions options = {}) {
  options.until_pc = until_offset == 0 ? 0 : kCodeAddr + until_offset;
  std::string error;
  SnippetRun run;
  TeeSink tee(sink);
  run.emu = sim::emu::Emulator::create(snippetImage(s), &tee, options, &error);
  if (!run.emu) throw std::runtime_error(error);
  run.result = run.emu->run();
  if (options.stop_request != nullptr || options.observer != nullptr || options.console != nullptr) return run;
  sim::emu::EmulatorOptions other = options;
  other.engine = options.engine == sim::emu::EngineKind::Interp ? sim::emu::EngineKind::Unicorn : sim::emu::EngineKind::Interp;
  sim::LinkRecorder rec;
  auto emu = sim::emu::Emulator::create(snippetImage(s), &rec, other, &error);
  if (!emu) throw std::runtime_error(error);
  const sim::emu::RunResult r = emu->run();
  const char* name = sim::emu::engineName(other.engine);
  EXPECT_EQ(r.reason, run.result.reason) << "on " << name;
  EXPECT_EQ(r.end_time, run.result.end_time) << "on " << name;
  EXPECT_EQ(r.fault.has_value(), run.result.fault.has_value()) << "on " << name;
  if (r.fault && run.result.fault) {
    EXPECT_EQ(r.fault->message, run.result.fault->message) << "on " << name;
    EXPECT_EQ(r.fault->pc, run.result.fault->pc) << "on " << name;
  }
  // (After a fault the PC is where each engine gave up the rest of the
  // block, Unicorn at its start: the fault's own PC is the one that counts.)
  const unsigned regs = r.fault ? 15 : 16;
  for (unsigned i = 0; i < regs; ++i) EXPECT_EQ(emu->reg(i), run.emu->reg(i)) << "r" << i << " on " << name;
  EXPECT_EQ(eventsText(rec.events), eventsText(tee.events)) << "link events on " << name;
  EXPECT_EQ(emu->ram(), run.emu->ram()) << "RAM on " << name;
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
