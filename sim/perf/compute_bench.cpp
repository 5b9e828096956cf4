#include "sim/perf/compute_bench.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "hw/psoc4/memory_map.h"
#include "sim/cpu/elf_image.h"
#include "sim/cpu/emulator.h"

namespace sim::perf {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kCode = psoc4::kAppStart + 8;  // behind the two-word vector table
constexpr unsigned kLoopInstructions = 6;
constexpr std::uint32_t kEndOffset = 16;  // the b . after the loop

// The loop: r0 += r1; r2 ^= r0; r3 = r2 << 3; r4 += r3; until --r5 == 0.
std::vector<std::uint8_t> program(std::uint32_t iterations) {
  static constexpr std::uint16_t kCodeHalfwords[] = {
      0x2101,  //  0: movs r1, #1
      0x4D04,  //  2: ldr  r5, [pc, #16]   (the iteration count, offset 20)
      0x1840,  //  4: adds r0, r0, r1      <- loop
      0x4042,  //  6: eors r2, r0
      0x00D3,  //  8: lsls r3, r2, #3
      0x191C,  // 10: adds r4, r3, r4
      0x3D01,  // 12: subs r5, #1
      0xD1F9,  // 14: bne  loop
      0xE7FE,  // 16: b    .               (the run stops here)
      0x0000,  // 18: padding to the literal
  };
  std::vector<std::uint8_t> b;
  auto word = [&](std::uint32_t w) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  };
  word(psoc4::kSramBase + psoc4::kSramSize);
  word(kCode | 1u);
  for (std::uint16_t h : kCodeHalfwords) {
    b.push_back(static_cast<std::uint8_t>(h));
    b.push_back(static_cast<std::uint8_t>(h >> 8));
  }
  word(iterations);
  return b;
}

double emulatorRun(const emu::FirmwareImage& image, std::uint32_t iterations, std::string* error,
                   emu::EngineKind engine = emu::EngineKind::Unicorn, std::uint32_t end_offset = kEndOffset) {
  emu::EmulatorOptions o;
  o.engine = engine;
  o.until_pc = kCode + end_offset;
  o.idle_limit = 0;
  o.stop_at = Cycles{16} * iterations + 1000;  // twice the loop's 8 cycles: a wrong loop ends
  auto e = emu::Emulator::create(image, nullptr, o, error);
  if (!e) return -1;
  const auto t0 = Clock::now();
  const emu::RunResult r = e->run();
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (r.reason != emu::StopReason::UntilPc) {
    *error = "the loop did not end at its stop address on the emulator" + (r.fault ? ": " + r.fault->message : "");
    return -1;
  }
  return s;
}

void emptyBlockHook(uc_engine*, std::uint64_t, std::uint32_t, void*) {}
std::uint64_t emptyRead(uc_engine*, std::uint64_t, unsigned, void*) { return 0; }
void emptyWrite(uc_engine*, std::uint64_t, unsigned, std::uint64_t, void*) {}

// The peripheral page the MMIO loop reads (the SPI master's, as on the board).
constexpr std::uint32_t kMmioPage = 0x400F'0000;

struct UnicornSetup {
  bool block_hook = true;  // an empty block hook (else none)
  bool mmio_page = false;  // kMmioPage mapped with empty callbacks
};

double unicornRun(const std::vector<std::uint8_t>& bytes, std::string* error, std::uint32_t end_offset = kEndOffset,
                  UnicornSetup setup = {}) {
  uc_engine* uc = nullptr;
  if (uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc) != UC_ERR_OK) {
    *error = "Unicorn: cannot open an ARM engine";
    return -1;
  }
  double s = -1;
  uc_hook h;
  if (uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M0) == UC_ERR_OK &&
      uc_mem_map(uc, psoc4::kFlashBase, psoc4::kFlashSize, UC_PROT_READ | UC_PROT_EXEC) == UC_ERR_OK &&
      uc_mem_map(uc, psoc4::kSramBase, psoc4::kSramSize, UC_PROT_ALL) == UC_ERR_OK &&
      uc_mem_write(uc, psoc4::kAppStart, bytes.data(), bytes.size()) == UC_ERR_OK &&
      (!setup.mmio_page ||
       uc_mmio_map(uc, kMmioPage, 0x1000, &emptyRead, nullptr, &emptyWrite, nullptr) == UC_ERR_OK) &&
      (!setup.block_hook ||
       uc_hook_add(uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&emptyBlockHook), nullptr, 1, 0) == UC_ERR_OK)) {
    const auto t0 = Clock::now();
    // A bound on the host time, so a wrong loop cannot hang the report.
    const uc_err e = uc_emu_start(uc, kCode | 1u, kCode + end_offset, 60'000'000, 0);
    s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::uint32_t pc = 0;
    uc_reg_read(uc, UC_ARM_REG_PC, &pc);
    if (e != UC_ERR_OK || pc != kCode + end_offset) {
      *error = e != UC_ERR_OK ? std::string("Unicorn: the loop stopped: ") + uc_strerror(e)
                              : std::string("Unicorn: the loop did not reach its end within a minute");
      s = -1;
    }
  } else {
    *error = "Unicorn: cannot set up the Cortex-M0 engine";
  }
  uc_close(uc);
  return s;
}

// r0 += 1 and one instruction `op` with r6 = address (a load or store, or a
// register move in its place), until --r5 == 0.
std::vector<std::uint8_t> accessProgram(std::uint32_t iterations, std::uint16_t op, std::uint32_t address) {
  const std::uint16_t code[] = {
      0x2101,  //  0: movs r1, #1
      0x4D03,  //  2: ldr  r5, [pc, #12]   (offset 16)
      0x4E03,  //  4: ldr  r6, [pc, #12]   (offset 20)
      0x1840,  //  6: adds r0, r0, r1      <- loop
      op,      //  8: the access (or a move)
      0x3D01,  // 10: subs r5, #1
      0xD1FB,  // 12: bne  loop
      0xE7FE,  // 14: b    .
  };
  std::vector<std::uint8_t> b;
  auto word = [&](std::uint32_t w) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  };
  word(psoc4::kSramBase + psoc4::kSramSize);
  word(kCode | 1u);
  for (std::uint16_t h : code) {
    b.push_back(static_cast<std::uint8_t>(h));
    b.push_back(static_cast<std::uint8_t>(h >> 8));
  }
  word(iterations);
  word(address);
  return b;
}

constexpr std::uint16_t kStrR0R6 = 0x6030;  // str r0, [r6]
constexpr std::uint16_t kLdrR2R6 = 0x6832;  // ldr r2, [r6]
constexpr std::uint16_t kMovR2R0 = 0x4602;  // mov r2, r0
constexpr std::uint32_t kAccessEnd = 14;

// Fastest of runs pairs (a, b interleaved): the difference per iteration in ns.
std::optional<double> pairDifference(unsigned runs, std::uint32_t iterations, const std::vector<std::uint8_t>& a,
                                     UnicornSetup sa, const std::vector<std::uint8_t>& b, UnicornSetup sb,
                                     std::uint32_t end_offset, std::string* error) {
  double best_a = 0, best_b = 0;
  for (unsigned i = 0; i < std::max(1u, runs); ++i) {
    const double ta = unicornRun(a, error, end_offset, sa);
    const double tb = unicornRun(b, error, end_offset, sb);
    if (ta < 0 || tb < 0) return std::nullopt;
    best_a = i == 0 ? ta : std::min(best_a, ta);
    best_b = i == 0 ? tb : std::min(best_b, tb);
  }
  return std::max(0.0, best_a - best_b) * 1e9 / iterations;
}

}  // namespace

std::optional<double> measureRamStore(unsigned runs, std::uint32_t iterations, std::string* error) {
  return pairDifference(runs, iterations, accessProgram(iterations, kStrR0R6, psoc4::kSramBase + 0x100), {},
                        accessProgram(iterations, kMovR2R0, psoc4::kSramBase + 0x100), {}, kAccessEnd, error);
}

std::optional<UnicornCosts> measureUnicornCosts(unsigned runs, std::uint32_t iterations, std::string* error) {
  UnicornCosts c;
  const auto store = measureRamStore(runs, iterations, error);
  if (!store) return std::nullopt;
  c.ram_store_ns = *store;
  const auto ram_load = accessProgram(iterations, kLdrR2R6, psoc4::kSramBase + 0x100);
  const auto mmio_load = accessProgram(iterations, kLdrR2R6, kMmioPage);
  const UnicornSetup with_page{true, true};
  const auto mmio = pairDifference(runs, iterations, mmio_load, with_page, ram_load, with_page, kAccessEnd, error);
  if (!mmio) return std::nullopt;
  c.mmio_read_ns = *mmio;
  // The loop is one block an iteration: with the empty hook against none
  // (five times the iterations: a call costs a few ns).
  const std::uint32_t long_run = iterations <= 0xFFFF'FFFFu / 5 ? iterations * 5 : iterations;
  const auto move = accessProgram(long_run, kMovR2R0, psoc4::kSramBase + 0x100);
  const auto hook = pairDifference(runs, long_run, move, {true, false}, move, {false, false}, kAccessEnd, error);
  if (!hook) return std::nullopt;
  c.block_hook_ns = *hook;
  return c;
}

std::optional<ComputeFigures> measureCompute(unsigned runs, std::uint32_t iterations, std::string* error) {
  const std::vector<std::uint8_t> bytes = program(iterations);
  emu::ImageResult img = emu::imageFromFlash({emu::FlashChunk{psoc4::kAppStart, bytes}}, kCode | 1u);
  if (!img.image) {
    *error = img.error;
    return std::nullopt;
  }
  ComputeFigures f;
  f.instructions = 2 + std::uint64_t{kLoopInstructions} * iterations;
  for (unsigned i = 0; i < std::max(1u, runs); ++i) {
    const double e = emulatorRun(*img.image, iterations, error, emu::EngineKind::Unicorn);
    const double n = emulatorRun(*img.image, iterations, error, emu::EngineKind::Interp);
    const double u = unicornRun(bytes, error);
    if (e < 0 || n < 0 || u < 0) return std::nullopt;
    f.emulator_seconds = i == 0 ? e : std::min(f.emulator_seconds, e);
    f.interp_seconds = i == 0 ? n : std::min(f.interp_seconds, n);
    f.unicorn_seconds = i == 0 ? u : std::min(f.unicorn_seconds, u);
  }
  return f;
}

std::optional<StoreCost> measureEmulatorStore(emu::EngineKind engine, unsigned runs, std::uint32_t iterations,
                                              std::string* error) {
  auto image = [&](std::uint16_t op) {
    return emu::imageFromFlash({emu::FlashChunk{psoc4::kAppStart, accessProgram(iterations, op, psoc4::kSramBase + 0x100)}},
                               kCode | 1u);
  };
  const emu::ImageResult store = image(kStrR0R6), move = image(kMovR2R0);
  if (!store.image || !move.image) {
    *error = !store.image ? store.error : move.error;
    return std::nullopt;
  }
  double best_store = 0, best_move = 0;
  for (unsigned i = 0; i < std::max(1u, runs); ++i) {
    const double ts = emulatorRun(*store.image, iterations, error, engine, kAccessEnd);
    const double tm = emulatorRun(*move.image, iterations, error, engine, kAccessEnd);
    if (ts < 0 || tm < 0) return std::nullopt;
    best_store = i == 0 ? ts : std::min(best_store, ts);
    best_move = i == 0 ? tm : std::min(best_move, tm);
  }
  StoreCost c;
  c.store_ns = std::max(0.0, best_store - best_move) * 1e9 / iterations;
  c.instruction_ns = best_move * 1e9 / (4.0 * iterations + 3.0);  // four instructions an iteration
  return c;
}

}  // namespace sim::perf
