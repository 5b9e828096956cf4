// The perfreport command: both firmware images run on the emulated board,
// measured against the wire and against their budgets, as one table for a
// person and one JSON file for scripts.
//
// Per image: the full-screen fill, one single transfer and one
// ILI9341_drawPixel (gfxdemo), the last whole demo cycle without its pauses
// (perf_figures.h says how each is timed), flash (code + constants, the
// metadata block excluded), static RAM and the worst-case stack from the
// image's size report (<image>.size.json beside the .elf, written by the
// firmware build), the stack the emulator saw used, and the emulator's own
// speed on that run.
//
// It reports and never judges: the goals are printed beside the figures, and
// the exit status says only whether the runs and files were good (0), the
// options or input files were bad (2), an image faulted (1) or the JSON file
// could not be written (3).
#ifndef SIM_PERF_PERF_REPORT_H
#define SIM_PERF_PERF_REPORT_H

#include <algorithm>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "sim/common/exit_codes.h"
#include "sim/cpu/cpu_engine.h"
#include "sim/perf/perf_figures.h"

namespace sim::perf {

// The tools' shared exit status (sim/common/exit_codes.h).
using sim::kExitOk;
using sim::kExitOutput;
using sim::kExitUsage;
inline constexpr int kExitFault = sim::kExitFailed;

// Budgets and figures from an image's size report.
struct SizeFigures {
  std::uint64_t flash = 0, flash_budget = 0;
  std::uint64_t static_ram = 0, static_ram_budget = 0;
  std::uint64_t stack = 0, stack_budget = 0;
};

// Reads the numbers of a size report (the JSON the image tool writes);
// nullopt with *error set when a field is missing.
std::optional<SizeFigures> parseSizeReport(const std::string& json, std::string* error);

// The emulator's speed on one image, three ways, each the fastest of the
// runs (the host is shared; the runs of the three kinds are interleaved so
// a slow spell of the machine falls on all of them):
//   alone    the emulator with no sink: the CPU, the cycle model, the board
//   default  a whole boardsim run with its default outputs (link.csv, the
//            screenshots, run.gif, report.json), files written
//   all      the same with --vcd
// on the default CPU engine (kDefaultEngine); alone and default also on the
// other engine, in the same turns.
struct EmulatorSpeed {
  double host_seconds = 0;          // alone
  // The same emulation with its link events handed to a sink that only
  // counts them: alone plus what producing the events costs.
  double events_seconds = 0;
  std::uint64_t link_events = 0;
  double lean_seconds = 0;  // default outputs without run.gif and report.html (--no-gif --no-html)
  // The emulator's counters of one whole run (the same every run).
  std::uint64_t blocks = 0;
  std::uint64_t register_accesses = 0;
  std::uint64_t ram_stores = 0;
  double default_seconds = 0;
  double all_seconds = 0;
  std::uint64_t vcd_bytes = 0;      // link.vcd of the all-outputs run
  Cycles emulated_cycles = 0;
  std::uint32_t demo_cycles = 0;
  double other_alone_seconds = 0;    // alone, on the other engine
  double other_default_seconds = 0;  // default outputs, on the other engine
  static double perDemoCycle(double seconds, std::uint32_t cycles) { return cycles == 0 ? 0.0 : seconds / cycles; }
  double secondsPerDemoCycle() const { return perDemoCycle(host_seconds, demo_cycles); }
  double realTimeFactorOf(double seconds) const {
    return seconds <= 0 ? 0.0 : static_cast<double>(emulated_cycles) / static_cast<double>(kCpuHz) / seconds;
  }
  double cyclesPerHostSecond() const {
    return host_seconds <= 0 ? 0.0 : static_cast<double>(emulated_cycles) / host_seconds;
  }
  double realTimeFactor() const { return realTimeFactorOf(host_seconds); }
  double ratioToAlone(double seconds) const { return host_seconds <= 0 ? 0.0 : seconds / host_seconds; }
  // What the waveform adds to a run, per byte of VCD.
  double vcdNanosecondsPerByte() const {
    return vcd_bytes == 0 ? 0.0 : std::max(0.0, all_seconds - default_seconds) * 1e9 / static_cast<double>(vcd_bytes);
  }
};

// The engine the figures of EmulatorSpeed's other_* fields and the other
// engine's compute figures are measured on.
constexpr emu::EngineKind otherEngine() {
  return emu::kDefaultEngine == emu::EngineKind::Interp ? emu::EngineKind::Unicorn : emu::EngineKind::Interp;
}

struct ComputeRow {
  bool measured = false;
  double emulator_seconds = 0, unicorn_seconds = 0;  // the emulator on Unicorn; raw Unicorn
  double interp_seconds = 0;                          // the emulator on the interpreter
  // A store to RAM on the emulator beyond a register move, and one
  // instruction of the move loop, ns: [0] on Unicorn, [1] on the interpreter.
  double store_ns[2] = {0, 0};
  double instruction_ns[2] = {0, 0};
  std::uint64_t instructions = 0;
  double ram_store_ns = 0;  // one STR to RAM on Unicorn itself
  double mmio_read_ns = 0;  // one LDR through Unicorn's MMIO dispatch to an empty callback
  double block_hook_ns = 0;  // the call into an empty block hook
  std::uint64_t blocks = 0;  // blocks a run of the loop (one an iteration)
  double ratio() const { return unicorn_seconds > 0 ? emulator_seconds / unicorn_seconds : 0.0; }
  double secondsOn(emu::EngineKind k) const { return k == emu::EngineKind::Interp ? interp_seconds : emulator_seconds; }
  // Instructions a second over the M0's clock: the factor of real time.
  double realTimeOn(emu::EngineKind k) const {
    const double s = secondsOn(k);
    return s <= 0 ? 0.0 : static_cast<double>(instructions) / s / static_cast<double>(kCpuHz);
  }
  double storeNs(emu::EngineKind k) const { return store_ns[k == emu::EngineKind::Interp ? 1 : 0]; }
  double instructionNs(emu::EngineKind k) const { return instruction_ns[k == emu::EngineKind::Interp ? 1 : 0]; }
  double emulatorBlockNs() const { return blocks == 0 ? 0.0 : emulator_seconds * 1e9 / static_cast<double>(blocks); }
  double unicornBlockNs() const { return blocks == 0 ? 0.0 : unicorn_seconds * 1e9 / static_cast<double>(blocks); }
};

struct ImageReport {
  std::string name;  // gfxdemo or textdemo
  std::string elf;
  LinkFigures link;
  SizeFigures size;
  std::uint64_t stack_measured = 0;  // top of RAM down to the lowest SP the emulator saw
  EmulatorSpeed speed;
};

// The goals a figure is printed against; absent where none is set.
struct Goals {
  std::optional<double> fill, single_transfer, single_pixel, demo_cycle, seconds_per_cycle;
  // The driver's bitmap blit keeps the wire busy, in any image that draws one.
  std::optional<double> bitmap;
};
Goals goalsFor(const std::string& image);

void printTable(const std::vector<ImageReport>& reports, const ComputeRow& compute, std::ostream& out);
// The speed goals, each figure against its goal, and for each one missed
// what was tried and what holds it back, every figure from the reports.
void printGoals(const std::vector<ImageReport>& reports, const ComputeRow& compute, std::ostream& out);
std::string reportJson(const std::vector<ImageReport>& reports, const ComputeRow& compute);

int perfMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace sim::perf

#endif  // SIM_PERF_PERF_REPORT_H
