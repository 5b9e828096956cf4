// computebench: compute-bound code on the board emulator with each CPU
// engine and on raw Unicorn with an empty block hook, side by side
// (compute_bench.h), in instructions a second and as a factor of a 48 MHz
// M0's real time; what a store to RAM costs on each.
//
//   computebench [RUNS [ITERATIONS]]   (default 5 runs of 20,000,000 iterations)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/link/link.h"
#include "sim/perf/compute_bench.h"
#include "sim/common/version.h"

// Times the same synthetic Thumb loops on the emulator's two CPU engines and on bare Unicorn, and
// prints the results as a table on stdout. The arguments are checked first, then three groups of
// measurements run in turn: the compute loop, the store cost per engine, and Unicorn's own costs.
// Each group prints as soon as it is done, so a late failure exits with 1 after part of the report
// is already out. Bad usage exits with 2.
int main(int argc, char** argv) {
  if (sim::answerVersion("computebench", argc, argv)) return 0;
  unsigned long runs = 5, iterations = 20'000'000;
  // Text without leading digits parses as 0, which the range check below rejects.
  if (argc > 1) runs = std::strtoul(argv[1], nullptr, 10);
  if (argc > 2) iterations = std::strtoul(argv[2], nullptr, 10);
  // The upper bounds also keep the later narrowing casts lossless: 1e9 fits in 32 bits.
  if (argc > 3 || runs < 1 || runs > 100 || iterations < 1 || iterations > 1'000'000'000) {
    std::fprintf(stderr, "usage: computebench [RUNS (1..100) [ITERATIONS (1..1e9)]]\n");
    return 2;
  }
  std::string error;
  const auto f = sim::perf::measureCompute(static_cast<unsigned>(runs), static_cast<std::uint32_t>(iterations), &error);
  if (!f) {
    std::fprintf(stderr, "computebench: %s\n", error.c_str());
    return 1;
  }
  std::printf("compute-bound loop, %llu instructions, fastest of %lu runs each, interleaved\n",
              static_cast<unsigned long long>(f->instructions), runs);
  // Million instructions a second over MHz counts one instruction per clock: 480 M/s at 48 MHz
  // prints 10.0.
  const double mhz = static_cast<double>(sim::kCpuHz) / 1e6;
  std::printf("  emulator on the interpreter    %8.4f s  %6.0f M instructions/s  %5.1f x real time (goal >= 8)\n",
              f->interp_seconds, f->interpMips(), f->interpMips() / mhz);
  std::printf("  emulator on Unicorn            %8.4f s  %6.0f M instructions/s  %5.1f x real time (goal >= 8)\n",
              f->emulator_seconds, f->emulatorMips(), f->emulatorMips() / mhz);
  std::printf("  Unicorn, empty block hook      %8.4f s  %6.0f M instructions/s  %5.1f x real time\n", f->unicorn_seconds,
              f->unicornMips(), f->unicornMips() / mhz);
  // RUNS applies here, but the iteration count is fixed, whatever ITERATIONS says.
  for (const sim::emu::EngineKind k : {sim::emu::EngineKind::Interp, sim::emu::EngineKind::Unicorn}) {
    const auto st = sim::perf::measureEmulatorStore(k, static_cast<unsigned>(runs), 2'000'000, &error);
    if (!st) {
      std::fprintf(stderr, "computebench: %s\n", error.c_str());
      return 1;
    }
    std::printf("  emulator on %-8s a STR to RAM costs %.1f ns beyond a MOV; one instruction %.1f ns\n",
                sim::emu::engineName(k), st->store_ns, st->instruction_ns);
  }
  const auto costs = sim::perf::measureUnicornCosts(static_cast<unsigned>(runs), 2'000'000, &error);
  if (!costs) {
    std::fprintf(stderr, "computebench: %s\n", error.c_str());
    return 1;
  }
  // The loop body is one block, so iterations stand for blocks: 0.2 s over 20,000,000 gives 10 ns.
  const double blocks = static_cast<double>(iterations);
  std::printf("  per block: emulator %.1f ns, Unicorn with the empty hook %.1f ns, of it the hook call %.1f ns\n",
              f->emulator_seconds * 1e9 / blocks, f->unicorn_seconds * 1e9 / blocks, costs->block_hook_ns);
  std::printf("  Unicorn: one store to RAM      %8.1f ns (a STR against a MOV in the same loop)\n", costs->ram_store_ns);
  std::printf("  Unicorn: one MMIO read         %8.1f ns (a LDR from empty MMIO callbacks against one from RAM)\n",
              costs->mmio_read_ns);
  return 0;
}
