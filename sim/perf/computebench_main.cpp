// computebench: compute-bound code on the board emulator and on raw Unicorn
// with an empty block hook, side by side (compute_bench.h), and the ratio.
//
//   computebench [RUNS [ITERATIONS]]   (default 5 runs of 20,000,000 iterations)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/perf/compute_bench.h"

int main(int argc, char** argv) {
  unsigned long runs = 5, iterations = 20'000'000;
  if (argc > 1) runs = std::strtoul(argv[1], nullptr, 10);
  if (argc > 2) iterations = std::strtoul(argv[2], nullptr, 10);
  // strtoul gives 0 for text that is no number, so the lower bounds reject that as well; the upper
  // bounds keep both casts to 32 bits below lossless.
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
  std::printf("  board emulator                 %8.4f s  %6.0f M instructions/s\n", f->emulator_seconds, f->emulatorMips());
  std::printf("  Unicorn, empty block hook      %8.4f s  %6.0f M instructions/s\n", f->unicorn_seconds, f->unicornMips());
  std::printf("  ratio emulator / Unicorn       %8.3f   (goal <= 1.30)\n", f->ratio());
  // These loops run a fixed 2,000,000 iterations whatever ITERATIONS says; the hook comparison
  // multiplies that by five, to 10,000,000.
  const auto costs = sim::perf::measureUnicornCosts(static_cast<unsigned>(runs), 2'000'000, &error);
  if (!costs) {
    std::fprintf(stderr, "computebench: %s\n", error.c_str());
    return 1;
  }
  // The loop body is a single block that branches back to itself, so iterations stands for the
  // block count: 0.1 s over 20,000,000 iterations is 5.0 ns per block. The hook cost comes from
  // another loop of the same one-block shape, so it estimates a share of the Unicorn figure and is
  // not timed within that run.
  const double blocks = static_cast<double>(iterations);
  std::printf("  per block: emulator %.1f ns, Unicorn with the empty hook %.1f ns, of it the hook call %.1f ns\n",
              f->emulator_seconds * 1e9 / blocks, f->unicorn_seconds * 1e9 / blocks, costs->block_hook_ns);
  std::printf("  Unicorn: one store to RAM      %8.1f ns (a STR against a MOV in the same loop)\n", costs->ram_store_ns);
  std::printf("  Unicorn: one MMIO read         %8.1f ns (a LDR from empty MMIO callbacks against one from RAM)\n",
              costs->mmio_read_ns);
  return 0;
}
