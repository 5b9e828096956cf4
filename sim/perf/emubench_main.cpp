// emubench: the emulation alone of one firmware image (no sink: the CPU, the
// cycle model, the board), the fastest of RUNS runs of CYCLES demo cycles,
// with the emulator's counters: for measuring one change of the emulator at
// a time against another build (profile it with perf, pair two builds).
//
//   emubench [--engine interp|unicorn] IMAGE.elf [RUNS [CYCLES [sink]]]
//   (default 5 runs of 2 demo cycles on the default engine)
//
// With "sink" the board hands its link events to a sink that only counts
// them: what producing the events costs the emulation thread; with "pipe"
// they go through an event pipe to that sink on a thread of its own, as
// boardsim's writers get them.
//
// Exit status: 0 measured, 1 the image faulted or stopped early, 2 usage or
// an unreadable image.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "sim/cpu/demo_cycle.h"
#include "sim/cpu/elf_image.h"
#include "sim/cpu/emulator.h"
#include "sim/link/event_pipe.h"
#include "sim/common/version.h"

namespace {
struct CountingSink final : sim::LinkSink {
  std::uint64_t events = 0;
  void onEvent(const sim::LinkEvent&) override { ++events; }
};
}  // namespace

int main(int argc, char** argv) {
  if (sim::answerVersion("emubench", argc, argv)) return 0;
  sim::emu::EngineKind engine = sim::emu::kDefaultEngine;
  if (argc > 2 && std::string(argv[1]) == "--engine") {
    const auto k = sim::emu::engineFromName(argv[2]);
    if (!k) {
      std::fprintf(stderr, "emubench: --engine needs 'interp' or 'unicorn', not '%s'\n", argv[2]);
      return 2;
    }
    engine = *k;
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  unsigned long runs = 5, cycles = 2;
  if (argc > 2) runs = std::strtoul(argv[2], nullptr, 10);
  if (argc > 3) cycles = std::strtoul(argv[3], nullptr, 10);
  const bool with_pipe = argc > 4 && std::string(argv[4]) == "pipe";
  const bool with_sink = with_pipe || (argc > 4 && std::string(argv[4]) == "sink");
  if (argc < 2 || argc > 5 || (argc == 5 && !with_sink) || runs < 1 || runs > 100 || cycles < 1 || cycles > 100) {
    std::fprintf(stderr, "usage: emubench [--engine interp|unicorn] IMAGE.elf [RUNS (1..100) [CYCLES (1..100) [sink|pipe]]]\n");
    return 2;
  }
  CountingSink sink;
  const sim::emu::ImageResult loaded = sim::emu::loadElfFile(argv[1]);
  if (!loaded.image) {
    std::fprintf(stderr, "emubench: %s\n", loaded.error.c_str());
    return 2;
  }
  sim::emu::EmulatorOptions o;
  o.engine = engine;
  o.cycle_stop.marks = sim::emu::readDemoCycleMarks(argv[1]);
  o.cycle_stop.cycles = cycles;
  if (o.cycle_stop.marks.empty()) {
    std::fprintf(stderr, "emubench: %s has no demo-cycle marks\n", argv[1]);
    return 2;
  }
  double best = 0;
  sim::emu::RunResult result;
  sim::emu::EmulatorCounters counters;
  for (unsigned long i = 0; i < runs; ++i) {
    std::string error;
    sink.events = 0;
    std::optional<sim::EventPipe> pipe;
    if (with_pipe) {
      pipe.emplace();
      pipe->addReader(&sink);
    }
    sim::LinkSink* to = with_pipe ? static_cast<sim::LinkSink*>(&*pipe) : with_sink ? &sink : nullptr;
    auto e = sim::emu::Emulator::create(*loaded.image, to, o, &error);
    if (!e) {
      std::fprintf(stderr, "emubench: %s\n", error.c_str());
      return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    result = e->run();
    if (pipe) pipe->close();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (result.reason != sim::emu::StopReason::DemoCycles) {
      std::fprintf(stderr, "emubench: the run stopped before %lu demo cycles%s%s\n", cycles,
                   result.fault ? ": " : "", result.fault ? result.fault->message.c_str() : "");
      return 1;
    }
    best = i == 0 ? s : std::min(best, s);
    counters = e->counters();
  }
  const double emulated = static_cast<double>(result.end_time) / static_cast<double>(sim::kCpuHz);
  std::printf("%s (%s): %lu demo cycles, %.3f s emulated, fastest of %lu: %.4f s host, %.1f x real time\n", argv[1],
              sim::emu::engineName(engine), cycles, emulated, runs, best, emulated / best);
  std::printf("  blocks %llu, register accesses %llu, busy-wait skips %llu (%llu cycles skipped)\n",
              static_cast<unsigned long long>(counters.blocks),
              static_cast<unsigned long long>(counters.register_accesses),
              static_cast<unsigned long long>(counters.skips),
              static_cast<unsigned long long>(counters.skipped_cycles));
  if (with_sink) std::printf("  link events %llu\n", static_cast<unsigned long long>(sink.events));
  std::printf("  per block %.1f ns, per register access %.1f ns (the whole run over each count)\n",
              best * 1e9 / static_cast<double>(std::max<std::uint64_t>(1, counters.blocks)),
              best * 1e9 / static_cast<double>(std::max<std::uint64_t>(1, counters.register_accesses)));
  return 0;
}
