// Compute-bound code on the board emulator, on each CPU engine, against raw
// Unicorn: the same Thumb loop of register arithmetic (no memory access, no
// peripheral), run through the Emulator (cycle model, block records,
// busy-wait and fault checks) on the interpreter and on Unicorn, and on a
// bare Unicorn engine with an empty block hook, the cheapest way to be told
// of every block. Instructions a second over the M0's 48 MHz is the factor
// of real time of code that never waits.
#ifndef SIM_PERF_COMPUTE_BENCH_H
#define SIM_PERF_COMPUTE_BENCH_H

#include <cstdint>
#include <optional>
#include <string>

#include "sim/cpu/cpu_engine.h"

namespace sim::perf {

struct ComputeFigures {
  std::uint64_t instructions = 0;  // per run
  double emulator_seconds = 0;     // fastest run, the emulator on Unicorn
  double interp_seconds = 0;       // fastest run, the emulator on the interpreter
  double unicorn_seconds = 0;      // fastest run, raw Unicorn
  double ratio() const { return unicorn_seconds <= 0 ? 0.0 : emulator_seconds / unicorn_seconds; }
  double emulatorMips() const { return emulator_seconds <= 0 ? 0.0 : static_cast<double>(instructions) / emulator_seconds / 1e6; }
  double unicornMips() const { return unicorn_seconds <= 0 ? 0.0 : static_cast<double>(instructions) / unicorn_seconds / 1e6; }
  double interpMips() const { return interp_seconds <= 0 ? 0.0 : static_cast<double>(instructions) / interp_seconds / 1e6; }
};

// runs pairs, interleaved (emulator, Unicorn, emulator, ...); the fastest of
// each. nullopt with *error when either engine cannot be set up or the loop
// does not end where it should.
std::optional<ComputeFigures> measureCompute(unsigned runs, std::uint32_t iterations, std::string* error);

// What one store to RAM costs on Unicorn itself: the same loop with a STR
// to RAM and with a register move in its place, on raw Unicorn with an empty
// block hook; nanoseconds per store (the fastest of runs pairs each).
std::optional<double> measureRamStore(unsigned runs, std::uint32_t iterations, std::string* error);

// What Unicorn itself charges for the things the emulator cannot avoid, in
// ns, each a loop of one block an iteration on raw Unicorn, with against
// without (fastest of runs pairs, interleaved):
//   ram_store_ns   a STR to RAM against a MOV (Unicorn 2.0.1's slow store path)
//   mmio_read_ns   a LDR from a page of MMIO callbacks (empty ones) against a
//                  LDR from RAM: Unicorn's own dispatch of a peripheral access
//   block_hook_ns  an empty block hook against none: the call into the hook
struct UnicornCosts {
  double ram_store_ns = 0;
  double mmio_read_ns = 0;
  double block_hook_ns = 0;
};
std::optional<UnicornCosts> measureUnicornCosts(unsigned runs, std::uint32_t iterations, std::string* error);

// A store to RAM on the emulator with one engine: the loop with a STR to
// RAM against the same loop with a register move in its place (fastest of
// runs pairs, interleaved), and what one instruction of the move loop costs.
struct StoreCost {
  double store_ns = 0;        // what the STR costs beyond the move
  double instruction_ns = 0;  // the move loop's time over its instructions
};
std::optional<StoreCost> measureEmulatorStore(emu::EngineKind engine, unsigned runs, std::uint32_t iterations,
                                              std::string* error);

}  // namespace sim::perf

#endif  // SIM_PERF_COMPUTE_BENCH_H
