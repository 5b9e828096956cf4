/*
 * Measures firmware images on the emulated board and reports their link, size and speed figures
 * against goals. perfMain parses the options and has runImage fill one ImageReport per image, then
 * puts the costs of the compute and store loops into one ComputeRow; printTable, printGoals and
 * reportJson read both without changing them. Within runImage a logged run comes first, because
 * its count of complete demo cycles is what the later timed runs are divided by. The timed runs
 * then keep the fastest host time of each kind, and a time left at zero tells the printers that
 * the kind was not run. Failures travel up as exit codes, and the first one ends the program
 * before any table is printed.
 */
#include "sim/perf/perf_report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>

#include <unistd.h>

#include "db/image_table.h"
#include "hw/psoc4/memory_map.h"
#include "sim/boardsim/boardsim.h"
#include "sim/cpu/demo_cycle.h"
#include "sim/common/input_file.h"
#include "sim/common/numbers.h"
#include "sim/common/printable.h"
#include "sim/common/output_files.h"
#include "sim/cpu/elf_image.h"
#include "sim/perf/compute_bench.h"
#include "sim/cpu/emulator.h"

namespace sim::perf {

// Declared ahead because runImage, inside the unnamed namespace below, calls it. The declaration
// has to stay outside that namespace: inside, it would name a different function from the one
// defined further down.
const db::images::Image* registered(const std::string& name);

namespace {

namespace fs = std::filesystem;

// A floor, unlike the link ratios, which are ceilings: 50 x gives a run of 5 s emulated time 0.1 s
// on the host.
constexpr double kGoalRealTime = 50;         // emulation alone, x real time
constexpr double kGoalDefaultRealTime = 30;  // a default boardsim run, x real time
constexpr double kGoalComputeRealTime = 8;   // compute-bound code: instructions a second over the M0's 48 MHz
// Also stored as the block count of the compute loop, which holds as long as that loop is one
// block an iteration. The Unicorn cost loops and the store loops run a fifth of it, 2,000,000
// iterations.
constexpr std::uint32_t kComputeIterations = 10'000'000;
// Goes into the text of printGoals and into no calculation, so a change to the loop has to be
// repeated here by hand.
constexpr unsigned kComputeLoopInstructions = 6;  // the loop of compute_bench.cpp, one block an iteration

// The ranges and defaults named here are repeated as literals in perfMain and Options, so change
// them together. The goal figures are not in this text; they sit in the constants above and in
// goalsFor.
constexpr const char* kUsage =
    "usage: perfreport --firmware DIR | --image NAME=FILE.elf ... [--json FILE] [--cycles N] [--runs N]\n"
    "\n"
    "Runs the firmware images on the emulated board and prints, per image, the link's\n"
    "speed against the wire (12 Mbit/s: 32 CPU cycles a byte), flash, RAM and stack\n"
    "against their budgets, and the emulator's own speed, beside the goals: the\n"
    "emulation alone, a boardsim run with its default outputs and one with --vcd, and\n"
    "compute-bound code and a store to RAM on the emulator, each on both CPU engines\n"
    "(the default one's figure against the goal, the other's beside it), and raw\n"
    "Unicorn with an empty block hook.\n"
    "The speed goals follow, each figure against its goal, and for each one missed what\n"
    "was tried and what holds it back (from the same runs, the emulation with its events\n"
    "only counted, a boardsim run with --no-gif --no-html, and Unicorn's own costs).\n"
    "\n"
    "  --firmware DIR       every image of the registry (images.txt), as the firmware build\n"
    "                       leaves it: DIR/PROGRAM/NAME.elf, its size report NAME.size.json beside it\n"
    "  --image NAME=FILE.elf\n"
    "                       one image instead (repeatable), NAME as images.txt names it. The\n"
    "                       demos' goals apply to the images marked goals=demo; the GPIO-link\n"
    "                       images get their link and size figures, no goals and no emulator\n"
    "                       speed (their link is bounded by the CPU cycles per bit)\n"
    "  --json FILE          also write the figures as JSON to FILE\n"
    "  --cycles N           demo cycles to run per image (default 2, 1 to 20); the figures\n"
    "                       of a demo cycle are those of the last one\n"
    "  --runs N             speed runs of each kind (default 3, 1 to 20), interleaved; the\n"
    "                       emulator's speed is that of the fastest (the host is shared)\n"
    "  --help               this text\n"
    "\n"
    "A full-screen fill, a pixel or a transfer starts when the link finished the byte\n"
    "before it (the CPU's work in between is its cost) and ends with its last bit. The\n"
    "demo cycle leaves out every pause of 10 ms or more, the start-up delays included.\n"
    "The goals are printed, never enforced: the exit status is 0 for good runs, 1 if an\n"
    "image faulted, 2 for bad options or files, 3 if the JSON file cannot be written.\n";

// The largest figure a size report may hold: the chip's address space is
// 32 bits, so a byte count beyond it is a broken or crafted report.
constexpr std::uint64_t kMaxSizeFigure = 0xFFFF'FFFFu;

// The number after "key": inside the object that follows "section":. nullopt
// with `error` empty when there is none; with `error` set when there is one
// that is not a whole byte count in range (never wrapped or cut short).
std::optional<std::uint64_t> numberIn(const std::string& json, const std::string& section, const std::string& key,
                                      std::string* error) {
  // Cleared first, because the caller tells a missing number from an unusable one by whether this
  // is still empty.
  error->clear();
  // A plain text search and no JSON parser: the first place where the quoted section name occurs
  // is taken as the section.
  const std::size_t s = json.find("\"" + section + "\"");
  if (s == std::string::npos) return std::nullopt;
  const std::size_t open = json.find('{', s);
  // The object is taken to end at the first closing brace, so it has to be flat: a nested object
  // before the key would cut it short. If no opening brace was found, this search starts at npos
  // and finds nothing either, so one check covers both.
  const std::size_t close = json.find('}', open);
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  // The key must lie before the closing brace. Several sections have a "budget", and without the
  // bound a flash object lacking one would be given the budget of the section after it.
  const std::size_t k = json.find("\"" + key + "\"", open);
  if (k == std::string::npos || k > close) return std::nullopt;
  std::size_t p = json.find(':', k);
  if (p == std::string::npos || p > close) return std::nullopt;
  ++p;
  while (p < close && json[p] == ' ') ++p;
  // The value runs up to a comma, white space or the object's closing brace, whichever comes
  // first.
  std::size_t end = p;
  while (end < close && json[end] != ',' && json[end] != ' ' && json[end] != '\n' && json[end] != '\r' &&
         json[end] != '\t') {
    ++end;
  }
  // This copy is cut to 40 characters for the message alone. The parse below gets the full value,
  // so an overlong run of digits is judged whole and not by its first 40.
  const std::string text = json.substr(p, std::min<std::size_t>(end - p, 40));
  const auto v = parseWhole(json.substr(p, end - p), 0, kMaxSizeFigure);
  // JSON allows no leading zeros, so "0" passes and "0512" is refused even if it parses as a
  // number.
  if (!v || (text.size() > 1 && text[0] == '0')) {
    // Nothing between the colon and the comma or brace counts as a missing number, so the error
    // stays empty and the caller words the message.
    if (text.empty()) return std::nullopt;
    *error = std::string("\"") + key + "\" in its \"" + section + "\" object is " + printable(text) +
             ", not a whole number of bytes from 0 to " + std::to_string(kMaxSizeFigure);
    return std::nullopt;
  }
  return v;
}

// On failure the text is left as it was, and the reason for the caller's message is in error.
bool readFile(const std::string& path, std::string* text, std::string* error) {
  // A size report is a few kilobytes; only a regular file is read.
  std::vector<std::uint8_t> bytes;
  if (!readInputFile(path, 1u << 20, &bytes, error)) return false;
  text->assign(bytes.begin(), bytes.end());
  return true;
}

// Swaps the suffix: "out/gfxdemo.elf" gives "out/gfxdemo.size.json". A path without ".elf" gets
// the new ending appended. The length is compared first because the subtraction after it would
// wrap around for a path shorter than four characters.
std::string sizeReportPathOf(const std::string& elf) {
  const std::string suffix = ".elf";
  const bool has = elf.size() >= suffix.size() && elf.compare(elf.size() - suffix.size(), suffix.size(), suffix) == 0;
  return (has ? elf.substr(0, elf.size() - suffix.size()) : elf) + ".size.json";
}

// Formats in a stream of its own, so the fixed notation and the precision do not stick to the
// report's stream and change the numbers printed after it.
std::string fixed(double v, int digits) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(digits) << v;
  return s.str();
}

std::string ms(Cycles c) { return fixed(static_cast<double>(c) / static_cast<double>(kCyclesPerMs), 3); }

// "1.0002 (2 x 102.412 ms)" or "-" when the run had no such operation.
std::string spanCell(const Span& s) {
  // The main figure is total elapsed over total wire time, so long operations weigh more than
  // short ones; the range holds the ratios of single operations and appears from two operations
  // on. Two operations of 100 over 100 and 330 over 300 cycles print "1.0750 (1.000..1.100)", as
  // 430 / 400 is 1.075.
  if (s.count == 0) return "-";
  std::string cell = fixed(s.ratio(), 4);
  if (s.count > 1) cell += " (" + fixed(s.best, 3) + ".." + fixed(s.worst, 3) + ")";
  return cell;
}

// An absent goal prints "-", which keeps the column filled.
std::string goalCell(const std::optional<double>& g, const char* unit = "") {
  return g ? "<= " + fixed(*g, 2) + unit : "-";
}

// The caller does the comparison, since ratios and sizes must stay under their goal while
// real-time factors must reach theirs. A miss reads OVER in both cases.
std::string mark(bool met) { return met ? "  met" : "  OVER"; }

// The comparison uses the unrounded ratio, so 1.01004 against a goal of 1.01 shows as 1.0100 and
// is still marked OVER. Without an operation or without a goal there is nothing to judge and no
// mark.
std::string ratioWithMark(const Span& s, const std::optional<double>& goal) {
  std::string cell = spanCell(s);
  if (s.count != 0 && goal) cell += mark(s.ratio() <= *goal);
  return cell;
}

// A budget of 0 stands for none: the size is printed without a mark.
std::string budgetCell(std::uint64_t v, std::uint64_t budget) {
  return std::to_string(v) + " B" + (budget != 0 ? mark(v <= budget) : "");
}

// The width holds for one output alone and is therefore set again for each cell, while the left
// alignment stays on the stream. A cell longer than its 30 characters is not cut; it pushes the
// rest of the line to the right.
void row(std::ostream& out, const std::string& name, const std::vector<std::string>& cells, const std::string& goal) {
  out << "  " << std::left << std::setw(44) << name;
  for (const std::string& c : cells) out << std::setw(30) << c;
  out << goal << "\n";
}

// Ends with a comma and a newline, so the caller has to write another member after it. "met" is
// null when no such operation was seen or no goal applies, which keeps "not judged" apart from
// "false".
void spanJson(std::ostream& j, const char* key, const Span& s, const std::optional<double>& goal) {
  j << "      \"" << key << "\": {\"count\": " << s.count << ", \"bytes\": " << s.bytes
    << ", \"elapsed_cycles\": " << s.elapsed << ", \"wire_cycles\": " << s.wire()
    << ", \"ratio\": " << fixed(s.ratio(), 5) << ", \"best\": " << fixed(s.best, 5)
    << ", \"worst\": " << fixed(s.worst, 5) << ", \"goal\": " << (goal ? fixed(*goal, 2) : "null")
    << ", \"met\": " << (s.count == 0 || !goal ? "null" : (s.ratio() <= *goal ? "true" : "false")) << "},\n";
}

struct Options {
  // Filled from --image in the order given or from the registry for --firmware. The order here
  // becomes the order of the columns and of the JSON array.
  std::vector<std::pair<std::string, std::string>> images;  // name, .elf
  std::string firmware, json;
  std::uint32_t cycles = 2;
  std::uint32_t runs = 3;
};

// Counts the link events and drops them.
struct EventCount final : LinkSink {
  // runImage times a run with this sink and one with no sink at all; printGoals takes the
  // difference as the cost of producing the events.
  std::uint64_t events = 0;
  void onEvent(const LinkEvent&) override { ++events; }
};

// Runs one image for the given demo cycles; false with a message on failure.
int runImage(const std::string& name, const std::string& elf, std::uint32_t cycles, std::uint32_t speed_runs,
             ImageReport* report, std::ostream& err) {
  // Returns an exit code: kExitUsage for an input that cannot be read or parsed, kExitFault for a
  // run that cannot start, faults or falls short. After a failure the report is filled only in
  // part and must not be printed.
  report->name = name;
  report->elf = elf;
  const std::string size_path = sizeReportPathOf(elf);
  std::string size_text;
  // The size report is read before anything is emulated, so a missing one shows at once and not
  // after minutes of runs.
  if (std::string why; !readFile(size_path, &size_text, &why)) {
    err << "perfreport: " << size_path << ": cannot read the image's size report (build the firmware first): " << why
        << "\n";
    return kExitUsage;
  }
  std::string size_error;
  const auto size = parseSizeReport(size_text, &size_error);
  if (!size) {
    err << "perfreport: " << size_path << ": " << size_error << "\n";
    return kExitUsage;
  }
  report->size = *size;

  // Loaded once and handed to every emulator created below, which keeps file reading out of the
  // times of the emulation alone.
  const emu::ImageResult loaded = emu::loadElfFile(elf);
  if (!loaded.image) {
    err << "perfreport: " << loaded.error << "\n";
    return kExitUsage;
  }
  emu::EmulatorOptions eo;
  // A demo cycle is complete with its second demo pause, so 2 cycles need 4 idle periods.
  // measure() halves the pauses it finds in the same way.
  eo.link_stop.after_idle_periods = cycles * 2;
  // The same limit by which measure() recognises a demo pause. With a longer one there the run
  // would stop after pauses that measure() does not count, and the check on complete cycles at the
  // end would fail.
  eo.link_stop.min_idle = kDemoPauseMinMs * kCyclesPerMs;
  // An image that takes interrupts runs on the engine its registry line names.
  const db::images::Image* entry = registered(name);
  // An image outside the registry, or one whose line names no engine, stays on the default engine.
  const std::string engine_name = entry != nullptr ? entry->engine : "";
  if (const auto k = emu::engineFromName(engine_name); !engine_name.empty() && k) eo.engine = *k;
  // The figures: one run with the byte log (and the store count).
  {
    // The log keeps a record for each byte on the link. This block ends before the timing starts,
    // so the log and its emulator are gone by then.
    ByteLog log;
    std::string setup_error;
    // Store counting is switched on in a copy, and alone_options below is built fresh, so the
    // timed runs do not ask for it.
    emu::EmulatorOptions counting = eo;
    counting.count_stores = true;
    auto emulator = emu::Emulator::create(*loaded.image, &log, counting, &setup_error);
    if (!emulator) {
      err << "perfreport: " << elf << ": " << setup_error << "\n";
      return kExitFault;
    }
    const emu::RunResult result = emulator->run();
    if (result.fault) {
      err << "perfreport: " << elf << ": the image faulted: " << result.fault->message << "\n";
      return kExitFault;
    }
    // Stands for an image without speed runs. Otherwise the timed run replaces it, as that run may
    // stop at a different point.
    report->speed.emulated_cycles = result.end_time;
    // A full-screen fill is the whole of the panel module the board carries.
    const emu::PanelOnBoard& panel = emulator->debugBoard().description().panel;
    // The panel size comes from the board that was emulated, so a full-screen fill is judged by
    // the module this image really drives. The reference to the panel belongs to the emulator and
    // is used up before the emulator goes.
    report->link = measure(log.bytes(), result.end_time, PanelGeometry{panel.columns, panel.rows});
    // Taken from the log and not from the option, so the figures per demo cycle divide by cycles
    // that were seen.
    report->speed.demo_cycles = report->link.cycles_complete;
    // The deepest stack use of this one run. It is shown under the worst case from the size report
    // and carries no mark.
    report->stack_measured = emulator->stack().depthBytes();
    const emu::EmulatorCounters& n = emulator->counters();
    // Register writes are part of the store count, so taking them off leaves the stores to RAM:
    // 900,000 stores with 250,000 register writes give 650,000. The comparison keeps the unsigned
    // subtraction from wrapping around.
    report->speed.ram_stores = n.store_accesses >= n.register_writes ? n.store_accesses - n.register_writes : 0;
  }
  // The speed: the emulated run is the same every time, the host's time is
  // not (other work on the machine). Each kind's fastest run counts, and
  // the kinds take turns so a slow spell of the machine hits them alike.
  const fs::path dir = fs::temp_directory_path() / ("perfreport-" + std::to_string(::getpid()) + "-" + name);
  // Removes the directory on every way out of the function, the error returns in the middle of the
  // speed runs included.
  struct DirGuard {
    fs::path p;
    ~DirGuard() {
      // The overload with an error code reports a failed removal through it instead of throwing,
      // which a destructor must not do.
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } guard{dir};
  // The boardsim runs of this image share one output directory, which carries the process id and
  // the image name so that two reports running side by side do not mix their files.
  std::vector<std::string> boardsim_args = {"--image", elf, "--out", dir.string(), "--cycles", std::to_string(cycles)};
  // Copied before the image's own engine is added below, so this argument list holds one --engine
  // and not two that contradict each other.
  std::vector<std::string> other_args = boardsim_args;
  other_args.push_back("--engine");
  other_args.push_back(emu::engineName(otherEngine()));
  if (!engine_name.empty()) {
    boardsim_args.push_back("--engine");
    boardsim_args.push_back(engine_name);
  }
  // An image pinned to an engine (the one that takes its interrupts) has no
  // run on an engine that cannot run it.
  const bool pinned = !engine_name.empty() && emu::engineFromName(engine_name) != otherEngine();
  // Times just the call it is given. For the emulation alone that is run(), with the emulator
  // already created; for boardsim it is everything from its arguments to its finished files. The
  // steady clock is not moved when the host's time is set.
  auto timed = [](auto&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  // The emulation alone stops as boardsim does: where the program marks
  // the end of its demo cycles (the demo pauses for an image without marks).
  emu::EmulatorOptions alone_options;
  // Just the engine is carried over from the logged run's options. The idle limit follows below,
  // and only for an image without marks, so that a marked image stops at its marks.
  alone_options.engine = eo.engine;
  alone_options.cycle_stop.marks = emu::readDemoCycleMarks(elf);
  alone_options.cycle_stop.cycles = cycles;
  if (alone_options.cycle_stop.marks.empty()) alone_options.link_stop = eo.link_stop;
  // With speed_runs at 0, as perfMain passes for the GPIO images, nothing here runs and the
  // printers show "-" for the speed.
  for (std::uint32_t run = 0; run < speed_runs; ++run) {
    std::string setup_error;
    // A null sink: this run is the base that the cost of events, writers and files is measured
    // against.
    auto emulator = emu::Emulator::create(*loaded.image, nullptr, alone_options, &setup_error);
    if (!emulator) {
      err << "perfreport: " << elf << ": " << setup_error << "\n";
      return kExitFault;
    }
    emu::RunResult result;
    const double alone = timed([&] { result = emulator->run(); });
    if (result.fault) {
      err << "perfreport: " << elf << ": the run without sinks faulted: " << result.fault->message << "\n";
      return kExitFault;
    }
    // Has to come from the same kind of run as host_seconds, because the real-time factor sets one
    // against the other.
    report->speed.emulated_cycles = result.end_time;
    report->speed.blocks = emulator->counters().blocks;
    report->speed.register_accesses = emulator->counters().register_accesses;
    // The same again with the events produced and only counted.
    EventCount counter;
    // The options are those of the run without a sink, so the difference between the two times is
    // the cost of the events.
    auto with_sink = emu::Emulator::create(*loaded.image, &counter, alone_options, &setup_error);
    if (!with_sink) {
      err << "perfreport: " << elf << ": " << setup_error << "\n";
      return kExitFault;
    }
    const double events = timed([&] { result = with_sink->run(); });
    report->speed.link_events = counter.events;
    // Collects what boardsim prints, so that it does not land in the report. The errors are shown
    // further down if one of the runs fails.
    std::ostringstream sink_out, sink_err;
    int rc = 0;
    const double with_default = timed([&] { rc = emu::boardsimMain(boardsim_args, sink_out, sink_err); });
    std::vector<std::string> all_args = boardsim_args;
    all_args.push_back("--vcd");
    int rc_all = 0;
    const double with_all = timed([&] { rc_all = emu::boardsimMain(all_args, sink_out, sink_err); });
    // The default outputs without the animation and the report page.
    std::vector<std::string> lean_args = boardsim_args;
    // Leaves out two of the default outputs. What the default run takes beyond this one is the
    // share of the animation and the report page in printGoals.
    lean_args.push_back("--no-gif");
    lean_args.push_back("--no-html");
    int rc_lean = 0;
    const double lean = timed([&] { rc_lean = emu::boardsimMain(lean_args, sink_out, sink_err); });
    // The emulation alone and the default outputs on the other engine.
    double other_alone = 0, other_default = 0;
    int rc_other = 0;
    // For a pinned image both times stay 0 and rc_other stays 0: the printers take the zero times
    // as "not run", and the check of the results below passes.
    if (!pinned) {
      emu::EmulatorOptions other_options = alone_options;
      other_options.engine = otherEngine();
      auto other = emu::Emulator::create(*loaded.image, nullptr, other_options, &setup_error);
      if (!other) {
        err << "perfreport: " << elf << ": " << setup_error << "\n";
        return kExitFault;
      }
      other_alone = timed([&] { result = other->run(); });
      if (result.fault) {
        err << "perfreport: " << elf << ": the run on " << emu::engineName(otherEngine())
            << " faulted: " << result.fault->message << "\n";
        return kExitFault;
      }
      other_default = timed([&] { rc_other = emu::boardsimMain(other_args, sink_out, sink_err); });
    }
    // The four results are looked at together once the round is over, so the message may carry the
    // errors of several boardsim runs.
    if (rc != emu::kExitOk || rc_all != emu::kExitOk || rc_lean != emu::kExitOk || rc_other != emu::kExitOk) {
      err << "perfreport: " << elf << ": boardsim failed: " << sink_err.str();
      return kExitFault;
    }
    std::error_code ec;
    // On failure file_size returns the largest value of its type and not 0, so the error code
    // decides, and an unreadable size counts as 0 bytes.
    const auto vcd_bytes = fs::file_size(dir / "link.vcd", ec);
    report->speed.vcd_bytes = ec ? 0 : static_cast<std::uint64_t>(vcd_bytes);
    EmulatorSpeed& sp = report->speed;
    // The first round sets the value outright. Taking the minimum from the start would compare
    // with the initial zero and keep it.
    sp.host_seconds = run == 0 ? alone : std::min(sp.host_seconds, alone);
    sp.events_seconds = run == 0 ? events : std::min(sp.events_seconds, events);
    sp.default_seconds = run == 0 ? with_default : std::min(sp.default_seconds, with_default);
    sp.all_seconds = run == 0 ? with_all : std::min(sp.all_seconds, with_all);
    sp.lean_seconds = run == 0 ? lean : std::min(sp.lean_seconds, lean);
    sp.other_alone_seconds = run == 0 ? other_alone : std::min(sp.other_alone_seconds, other_alone);
    sp.other_default_seconds = run == 0 ? other_default : std::min(sp.other_default_seconds, other_default);
  }
  // A logged run that ended early, for example with 3 pauses where 2 cycles need 4, has only 1
  // complete cycle. Its figures would cover less than was asked for, so the image is refused.
  if (report->link.cycles_complete < cycles) {
    err << "perfreport: " << elf << ": only " << report->link.cycles_complete << " of " << cycles
        << " demo cycles seen before the run stopped\n";
    return kExitFault;
  }
  return kExitOk;
}

}  // namespace

// Needs all six numbers: the first one missing or out of range, in the order of the table, ends
// the parse with its message, and no partly filled result is returned. The error is written on
// failure alone.
std::optional<SizeFigures> parseSizeReport(const std::string& json, std::string* error) {
  struct Field {
    const char* section;
    const char* key;
    // A pointer to member lets one loop fill every field, so a new figure needs a line in the
    // table and a member in SizeFigures.
    std::uint64_t SizeFigures::*member;
  };
  static constexpr Field kFields[] = {
      {"flash", "total", &SizeFigures::flash},         {"flash", "budget", &SizeFigures::flash_budget},
      {"ram", "static", &SizeFigures::static_ram},     {"ram", "budget", &SizeFigures::static_ram_budget},
      {"stack", "worst_case", &SizeFigures::stack},    {"stack", "budget", &SizeFigures::stack_budget},
  };
  SizeFigures f;
  for (const Field& field : kFields) {
    // Still empty after the call means that the number is not there; otherwise it holds the
    // finished message about an unusable value.
    std::string bad;
    const auto v = numberIn(json, field.section, field.key, &bad);
    if (!v) {
      *error = !bad.empty() ? bad
                            : std::string("no number \"") + field.key + "\" in its \"" + field.section + "\" object";
      return std::nullopt;
    }
    f.*field.member = *v;
  }
  return f;
}

// The result points into the registry's own table, so the caller does not own it and may keep it.
// The loop variable has to stay a reference, as the address of a copy would be dead on return. A
// name that is not in the registry gives nullptr.
const db::images::Image* registered(const std::string& name) {
  for (const db::images::Image& i : db::images::kImages) {
    if (name == i.name) return &i;
  }
  return nullptr;
}

// A name outside the registry counts as not GPIO, so an image of one's own does get speed runs.
bool isGpioImage(const std::string& image) {
  const db::images::Image* i = registered(image);
  return i != nullptr && i->link == db::images::Link::Gpio;
}

Goals goalsFor(const std::string& image) {
  Goals g;
  // The GPIO-link images have no goals: their link is as fast as the CPU
  // can toggle the pins (cycles per bit), well below the SPI master's. The
  // goals are the shipped demos'; an image of one's own is only measured.
  const db::images::Image* i = registered(image);
  // The bitmap goal holds for each registered image that is not on the GPIO link, whether or not
  // it is marked as a demo. The marked ones get more goals below, and gfxdemo the full set.
  if (i != nullptr && !isGpioImage(image)) g.bitmap = 1.01;
  if (i == nullptr || !i->demo_goals || isGpioImage(image)) return g;
  g.fill = 1.01;
  g.demo_cycle = 1.10;
  if (image == "gfxdemo") {
    g.single_transfer = 1.35;
    g.single_pixel = 1.35;
    // Appears in the JSON as goal_host_seconds_per_demo_cycle; the tables and the goals text do
    // not show it.
    g.seconds_per_cycle = 0.3;
  }
  return g;
}

// Prints two tables with one column an image, link and size first and emulator speed second, then
// the compute figures if they were measured. The goal column is text written out here, while the
// marks use goalsFor, the size report and the constants above, so a changed goal may have to be
// changed in both places.
void printTable(const std::vector<ImageReport>& reports, const ComputeRow& compute, std::ostream& out) {
  out << "Firmware performance: emulated time / wire time (12 Mbit/s, " << kCyclesPerByte
      << " CPU cycles a byte)\n\n";
  std::vector<std::string> names;
  for (const ImageReport& r : reports) names.push_back(r.name);
  row(out, "measure", names, "goal");
  // Applies one formatter to each report in turn, which keeps the cells in the order of the names
  // in the heading.
  auto cells = [&](auto cell) {
    std::vector<std::string> v;
    for (const ImageReport& r : reports) v.push_back(cell(r));
    return v;
  };
  const std::string first = reports.empty() ? "" : reports.front().name;
  row(out, "full-screen fill (window + 76,800 pixels)",
      cells([](const ImageReport& r) { return ratioWithMark(r.link.full_screen_fill, goalsFor(r.name).fill); }),
      goalCell(1.01));
  row(out, "  its CPU cycles per byte (per bit)",
      cells([](const ImageReport& r) {
        // The count includes the 11 bytes that set the window: a fill of 76,800 pixels is 153,611
        // bytes. At the speed of the wire the cell reads "32.0 (4.00)", and a ratio of 1.01 gives
        // "32.3 (4.04)".
        const Span& f = r.link.full_screen_fill;
        if (f.bytes == 0) return std::string("-");
        const double per_byte = static_cast<double>(f.elapsed) / static_cast<double>(f.bytes);
        return fixed(per_byte, 1) + " (" + fixed(per_byte / 8, 2) + ")";
      }),
      "");
  row(out, "single transfer (its own chip-select frame)",
      cells([](const ImageReport& r) {
        // An image without this goal shows "-" even if transfers were measured; the JSON has its
        // figures all the same.
        return goalsFor(r.name).single_transfer ? ratioWithMark(r.link.single_transfer, goalsFor(r.name).single_transfer)
                                                : std::string("-");
      }),
      goalCell(1.35) + " (gfxdemo)");
  row(out, "ILI9341_drawPixel (13 single transfers)",
      cells([](const ImageReport& r) { return ratioWithMark(r.link.single_pixel, goalsFor(r.name).single_pixel); }),
      goalCell(1.35) + " (gfxdemo)");
  row(out, "bitmap run (>= 1,000 px, its pixels alone)",
      cells([](const ImageReport& r) {
        return r.link.bitmap_run.bytes == 0 ? std::string("-") : ratioWithMark(r.link.bitmap_run, goalsFor(r.name).bitmap);
      }),
      goalCell(1.01));
  // measure() keeps the last complete cycle alone, with a count of 1, so this cell has no range
  // after the ratio.
  row(out, "demo cycle without its pauses",
      cells([](const ImageReport& r) { return ratioWithMark(r.link.demo_cycle, goalsFor(r.name).demo_cycle); }),
      goalCell(1.10));
  row(out, "  its active time / wire time, ms",
      cells([](const ImageReport& r) { return ms(r.link.demo_cycle.elapsed) + " / " + ms(r.link.demo_cycle.wire()); }),
      "");
  // The limit at the right is fixed text, while the mark compares with the budget found in the
  // image's own size report.
  row(out, "flash (code + constants, metadata excluded)",
      cells([](const ImageReport& r) { return budgetCell(r.size.flash, r.size.flash_budget); }), "<= 5120 B");
  row(out, "static RAM (data + bss)",
      cells([](const ImageReport& r) { return budgetCell(r.size.static_ram, r.size.static_ram_budget); }),
      "<= 64 B");
  row(out, "worst-case stack (compiler's call graph)",
      cells([](const ImageReport& r) { return budgetCell(r.size.stack, r.size.stack_budget); }), "<= 256 B");
  row(out, "  stack the emulator saw used",
      cells([](const ImageReport& r) { return std::to_string(r.stack_measured) + " B"; }), "");
  out << "\nEmulator speed per demo cycle: host seconds, x real time, / emulation alone\n"
         "(fastest of the runs, the kinds interleaved; default outputs: csv, png, gif, json, html)\n\n";
  row(out, "measure", names, "goal");
  // Gives the three figures named in the heading: host seconds per demo cycle, times real time,
  // and the ratio to the emulation alone. The last one needs the time of the run alone, so without
  // it the whole cell is "-".
  auto speedCell = [](const EmulatorSpeed& sp, double seconds, bool mark_goal, double goal) {
    if (sp.host_seconds <= 0) return std::string("-");
    std::string c = fixed(EmulatorSpeed::perDemoCycle(seconds, sp.demo_cycles), 3) + " s  " +
                    fixed(sp.realTimeFactorOf(seconds), 1) + " x  " + fixed(sp.ratioToAlone(seconds), 2);
    if (mark_goal) c += mark(sp.ratioToAlone(seconds) <= goal);
    return c;
  };
  const std::string def = emu::engineName(emu::kDefaultEngine), oth = emu::engineName(otherEngine());
  // This goal is a floor on the real-time factor, so the mark tests for at least 50 x where the
  // link rows test for at most.
  row(out, "emulation alone (" + def + ")",
      cells([](const ImageReport& r) {
        if (r.speed.host_seconds <= 0) return std::string("-");
        std::string c = fixed(r.speed.secondsPerDemoCycle(), 3) + " s  " + fixed(r.speed.realTimeFactor(), 1) + " x";
        return c + mark(r.speed.realTimeFactor() >= kGoalRealTime);
      }),
      ">= " + fixed(kGoalRealTime, 0) + " x real time");
  // A time of 0 means that the other engine did not run this image, and the cell stays "-" instead
  // of dividing by zero.
  row(out, "  the same on " + oth,
      cells([](const ImageReport& r) {
        if (r.speed.other_alone_seconds <= 0) return std::string("-");
        const double x = r.speed.realTimeFactorOf(r.speed.other_alone_seconds);
        return fixed(EmulatorSpeed::perDemoCycle(r.speed.other_alone_seconds, r.speed.demo_cycles), 3) + " s  " +
               fixed(x, 1) + " x" + mark(x >= kGoalRealTime);
      }),
      "");
  // The mark is added here and not in speedCell, because speedCell judges the ratio to the run
  // alone and this goal is on real time.
  row(out, "default outputs (" + def + ")",
      cells([&](const ImageReport& r) {
        if (r.speed.host_seconds <= 0) return std::string("-");
        return speedCell(r.speed, r.speed.default_seconds, false, 0) +
               mark(r.speed.realTimeFactorOf(r.speed.default_seconds) >= kGoalDefaultRealTime);
      }),
      ">= " + fixed(kGoalDefaultRealTime, 0) + " x real time");
  row(out, "  the same on " + oth,
      cells([&](const ImageReport& r) {
        if (r.speed.other_default_seconds <= 0) return std::string("-");
        const double x = r.speed.realTimeFactorOf(r.speed.other_default_seconds);
        return fixed(EmulatorSpeed::perDemoCycle(r.speed.other_default_seconds, r.speed.demo_cycles), 3) + " s  " +
               fixed(x, 1) + " x" + mark(x >= kGoalDefaultRealTime);
      }),
      "");
  row(out, "all outputs (--vcd)",
      cells([&](const ImageReport& r) { return speedCell(r.speed, r.speed.all_seconds, false, 0); }), "");
  // Per demo cycle like every row of this table (the runs take several).
  row(out, "  link.vcd: MB a cycle, time added a byte",
      cells([](const ImageReport& r) {
        if (r.speed.host_seconds <= 0) return std::string("-");
        // The file holds all cycles of one run: 60,000,000 bytes over 2 demo cycles print as 30.0
        // MB. Without a counted cycle the whole file is taken as one.
        const double cycles = r.speed.demo_cycles == 0 ? 1.0 : static_cast<double>(r.speed.demo_cycles);
        return fixed(static_cast<double>(r.speed.vcd_bytes) / 1e6 / cycles, 1) + " MB  " +
               fixed(r.speed.vcdNanosecondsPerByte(), 2) + " ns/B";
      }),
      "");
  // perfMain sets this flag after the compute and cost loops have succeeded, so the divisions
  // below work with measured times.
  if (compute.measured) {
    // Millions of instructions over seconds gives M/s: 60 M in 0.1 s are 600 M/s, which is 12.5 x
    // a 48 MHz M0 at one instruction a cycle.
    const double mi = static_cast<double>(compute.instructions) / 1e6;
    out << "\n  compute-bound loop, " << fixed(mi, 0) << " M instructions (goal >= " << fixed(kGoalComputeRealTime, 0)
        << " x real time of the 48 MHz M0):\n";
    for (const emu::EngineKind k : {emu::kDefaultEngine, otherEngine()}) {
      out << "    emulator on " << emu::engineName(k) << ": " << fixed(compute.secondsOn(k), 3) << " s ("
          << fixed(mi / compute.secondsOn(k), 0) << " M/s, " << fixed(compute.realTimeOn(k), 1) << " x)"
          << mark(compute.realTimeOn(k) >= kGoalComputeRealTime) << "\n";
    }
    out << "    raw Unicorn with an empty block hook: " << fixed(compute.unicorn_seconds, 3) << " s ("
        << fixed(mi / compute.unicorn_seconds, 0) << " M/s)\n";
    // storeNs is what a store costs on top of a register move, so the goal of one instruction is
    // met when it is at most instructionNs of the same engine.
    out << "  a store to RAM beyond a register move (goal: no more than one instruction):\n";
    for (const emu::EngineKind k : {emu::kDefaultEngine, otherEngine()}) {
      out << "    emulator on " << emu::engineName(k) << ": " << fixed(compute.storeNs(k), 1)
          << " ns, one instruction " << fixed(compute.instructionNs(k), 1) << " ns"
          << mark(compute.storeNs(k) <= compute.instructionNs(k)) << "\n";
    }
    out << "  Unicorn 2.0.1 itself: one store to RAM costs " << fixed(compute.ram_store_ns, 0)
        << " ns (its slow store path; a STR against a MOV in the same loop)\n";
  }
  (void)first;
}

namespace {

std::string millions(std::uint64_t n) { return fixed(static_cast<double>(n) / 1e6, 2) + " M"; }
// A whole of zero, as the budget is when nothing was emulated, prints "-" and not a division by
// zero.
std::string percentOf(double part, double whole) { return whole <= 0 ? "-" : fixed(100.0 * part / whole, 0) + " %"; }

}  // namespace

// What holds the emulation alone back on one engine, from the run's counts.
void aloneHeldBack(const ImageReport& r, emu::EngineKind k, double seconds, const ComputeRow& compute, std::ostream& out) {
  const EmulatorSpeed& sp = r.speed;
  const double emulated_s = static_cast<double>(sp.emulated_cycles) / static_cast<double>(kCpuHz);
  // The host time in which the goal would just be met. 240,000,000 cycles at 48 MHz are 5 s
  // emulated, and 50 x leaves 0.1 s for them.
  const double budget = emulated_s / kGoalRealTime;
  out << "    holds it back, " << r.name << " on " << emu::engineName(k) << ": the run takes " << fixed(seconds, 3)
      << " s for " << fixed(emulated_s, 3) << " s emulated; " << fixed(kGoalRealTime, 0) << " x allows "
      << fixed(budget, 3) << " s.\n";
  // An average over the whole run, so it contains the instructions and register accesses of the
  // blocks as well as the accounting.
  const double per_block = sp.blocks == 0 ? 0.0 : seconds * 1e9 / static_cast<double>(sp.blocks);
  if (k == emu::EngineKind::Unicorn) {
    // An estimate: the number of accesses times the cost of one on raw Unicorn. 1,000,000 accesses
    // at 100 ns make 0.1 s, all that the goal allows a run of 5 s.
    const double mmio = static_cast<double>(sp.register_accesses) * compute.mmio_read_ns * 1e-9;
    const double stores = static_cast<double>(sp.ram_stores) * compute.ram_store_ns * 1e-9;
    out << "      " << millions(sp.register_accesses) << " peripheral accesses ("
        << fixed(sp.blocks == 0 ? 0.0 : static_cast<double>(sp.register_accesses) / static_cast<double>(sp.blocks), 2)
        << " a block):\n        Unicorn's own MMIO dispatch, " << fixed(compute.mmio_read_ns, 0) << " ns each, is "
        << fixed(mmio, 3) << " s (" << percentOf(mmio, seconds) << " of the run, " << percentOf(mmio, budget)
        << " of what the goal allows);\n"
        << "      " << millions(sp.ram_stores) << " stores to RAM at " << fixed(compute.ram_store_ns, 0)
        << " ns (Unicorn 2.0.1's slow store path):\n        " << fixed(stores, 3) << " s (" << percentOf(stores, seconds)
        << ");\n"
        << "      " << millions(sp.blocks) << " blocks, each a call into the block hook.\n";
  } else {
    // The interpreter pays nothing for an access beyond the call into the
    // board, nothing extra for a store: what is left is its instructions,
    // the board's blocks and the emulator's accounting a block.
    out << "      " << millions(sp.blocks) << " blocks and " << millions(sp.register_accesses)
        << " peripheral accesses: " << fixed(per_block, 1) << " ns a block, all told (the goal allows "
        << fixed(sp.blocks == 0 ? 0.0 : budget * 1e9 / static_cast<double>(sp.blocks), 1)
        << "): the block's instructions at " << fixed(compute.instructionNs(k), 1)
        << " ns each, the board's register model for each access, and the emulator's accounting a block\n"
           "      (time, busy-wait checks, limits); no engine dispatch and no store path remain to cut.\n";
  }
}

namespace {

// An image pinned to the engine that takes its interrupts has no figures
// on the other one.
bool ranOnOther(const ImageReport& r) { return r.speed.other_alone_seconds > 0; }

// The other engine's figure beside the default's, or what keeps it from one.
std::string otherFigure(const ImageReport& r, double factor, double goal) {
  // The factor is not looked at in this case, so callers may pass one worked out from a time of
  // zero.
  if (!ranOnOther(r)) return " (" + std::string(emu::engineName(otherEngine())) + ": cannot run it)";
  return " (" + std::string(emu::engineName(otherEngine())) + " " + fixed(factor, 1) + " x" + mark(factor >= goal) + ")";
}

}  // namespace

// Explains the results that printTable marks: for each speed goal the figures of both engines, and
// for a missed one where the time went. It takes everything from the reports and the compute row
// and measures nothing itself.
void printGoals(const std::vector<ImageReport>& reports, const ComputeRow& compute, std::ostream& out) {
  // Images without speed runs, such as the GPIO ones, are left out, as their zero times would read
  // as missed goals. The pointers lead into reports, which has to stay unchanged while they are in
  // use.
  std::vector<const ImageReport*> timed;
  for (const ImageReport& r : reports) {
    if (r.speed.host_seconds > 0) timed.push_back(&r);
  }
  const emu::EngineKind def = emu::kDefaultEngine, oth = otherEngine();
  out << "\nSpeed goals: each figure against its goal, measured on the default engine (" << emu::engineName(def)
      << ") with the " << emu::engineName(oth) << " engine's figure beside it;\n"
         "for a goal missed, what was tried and what holds it back (every figure from this run; counts and\n"
         "times are of one whole run, start-up and demo cycles)\n";

  // Emulation alone.
  bool alone_met = !timed.empty(), other_alone_met = !timed.empty();
  out << "\n  emulation alone >= " << fixed(kGoalRealTime, 0) << " x real time:";
  for (const ImageReport* r : timed) {
    const bool met = r->speed.realTimeFactor() >= kGoalRealTime;
    const double other = r->speed.realTimeFactorOf(r->speed.other_alone_seconds);
    alone_met = alone_met && met;
    // An image that the other engine cannot run does not count as a miss for it.
    other_alone_met = other_alone_met && (!ranOnOther(*r) || other >= kGoalRealTime);
    out << "  " << r->name << " " << fixed(r->speed.realTimeFactor(), 1) << " x" << mark(met)
        << otherFigure(*r, other, kGoalRealTime);
  }
  out << "\n";
  // A miss on either engine prints the explanation; the loop below then picks out the images and
  // engines that fell short.
  if (!alone_met || !other_alone_met) {
    out << "    tried: on Unicorn, the block hook's common path cut to one table lookup, the branch's cycles and one\n"
           "    compare against the next time or idle limit (the rest flagged per block); the peripheral access\n"
           "    matched to its instruction from a per-block table; a busy wait decided without reading registers\n"
           "    when the code since the last poll wrote only registers dead at the load; then the ARMv6-M\n"
           "    interpreter, which calls the board directly with the access's own PC and stores to RAM in place.\n";
    for (const ImageReport* r : timed) {
      // The seconds have to match the engine passed along, since the explanation divides them by
      // the run's blocks.
      if (r->speed.realTimeFactor() < kGoalRealTime) aloneHeldBack(*r, def, r->speed.host_seconds, compute, out);
      if (ranOnOther(*r) && r->speed.realTimeFactorOf(r->speed.other_alone_seconds) < kGoalRealTime) {
        aloneHeldBack(*r, oth, r->speed.other_alone_seconds, compute, out);
      }
    }
  }

  // A default boardsim run.
  bool default_met = !timed.empty();
  out << "\n  a default boardsim run >= " << fixed(kGoalDefaultRealTime, 0) << " x real time:";
  for (const ImageReport* r : timed) {
    const double x = r->speed.realTimeFactorOf(r->speed.default_seconds);
    const double other = r->speed.realTimeFactorOf(r->speed.other_default_seconds);
    const bool met = x >= kGoalDefaultRealTime;
    default_met = default_met && met;
    out << "  " << r->name << " " << fixed(x, 1) << " x" << mark(met) << otherFigure(*r, other, kGoalDefaultRealTime);
  }
  out << "\n";
  // Unlike the section before, a miss of the other engine does not lead here: its figure is shown
  // and marked above but not explained.
  if (!default_met) {
    out << "    tried: the writers (trace, glass, report, page) run on threads of their own beside the emulation,\n"
           "    fed in chunks through an event pipe; the waveform is written only with --vcd.\n";
    for (const ImageReport* r : timed) {
      const EmulatorSpeed& sp = r->speed;
      if (sp.realTimeFactorOf(sp.default_seconds) >= kGoalDefaultRealTime) continue;
      // Splits what a default run takes beyond the run alone. With 1.0 s alone, 1.2 s with counted
      // events, 1.5 s lean and 1.9 s by default, events are 0.2, the page 0.4 and the rest 0.3,
      // together the 0.9 s in between. Each time is the fastest of its own kind, so noise can turn
      // a difference negative; it is then held at 0 and the parts no longer add up exactly.
      const double events = std::max(0.0, sp.events_seconds - sp.host_seconds);
      const double page = std::max(0.0, sp.default_seconds - sp.lean_seconds);
      const double rest = std::max(0.0, sp.lean_seconds - sp.host_seconds - events);
      out << "    holds it back, " << r->name << ": " << fixed(sp.default_seconds, 3) << " s against "
          << fixed(sp.host_seconds, 3) << " s alone (" << fixed(sp.ratioToAlone(sp.default_seconds), 2)
          << " x);\n      producing the " << millions(sp.link_events) << " link events costs the emulation "
          << fixed(events, 3) << " s (" << percentOf(events, sp.host_seconds)
          << "; a run with a sink that only counts them);\n      the animation and the report page "
          << fixed(page, 3) << " s (a run with --no-gif --no-html takes " << fixed(sp.lean_seconds, 3) << " s, "
          << fixed(sp.ratioToAlone(sp.lean_seconds), 2) << " x alone);\n      the other " << fixed(rest, 3)
          << " s are handing the events to the pipe, the trace, glass and report writers'\n"
             "      share of the machine and the files after the run.\n";
    }
  }

  // The waveform.
  out << "\n  link.vcd, the time it adds a byte:";
  for (const ImageReport* r : timed) {
    out << "  " << r->name << " " << fixed(r->speed.vcdNanosecondsPerByte(), 2) << " ns";
  }
  out << "\n    (its writer runs on a thread of its own: on a machine with a free core it adds little; the\n"
         "    comparison with the first writer is in the README)\n";

  // The sections after this one draw on the compute row alone, so without its figures the text
  // ends here.
  if (!compute.measured) return;
  // Compute-bound.
  const bool cmet = compute.realTimeOn(def) >= kGoalComputeRealTime;
  const bool cother = compute.realTimeOn(oth) >= kGoalComputeRealTime;
  out << "\n  compute-bound code >= " << fixed(kGoalComputeRealTime, 0)
      << " x real time of a 48 MHz M0 (instructions a second over 48 M):  " << fixed(compute.realTimeOn(def), 1) << " x"
      << mark(cmet) << " (" << emu::engineName(oth) << " " << fixed(compute.realTimeOn(oth), 1) << " x" << mark(cother)
      << ")\n";
  for (const emu::EngineKind k : {def, oth}) {
    if (compute.realTimeOn(k) >= kGoalComputeRealTime) continue;
    const double per_insn = compute.instructions == 0 ? 0.0 : compute.secondsOn(k) * 1e9 / static_cast<double>(compute.instructions);
    // At 8 x 48 MHz there are 384 million instructions a second to run, which leaves 2.60 ns for
    // one.
    const double allowed = 1e9 / (kGoalComputeRealTime * static_cast<double>(kCpuHz));
    out << "    holds it back on " << emu::engineName(k) << ": " << fixed(per_insn, 2) << " ns an instruction where the goal allows "
        << fixed(allowed, 2) << " ns; a block of " << kComputeLoopInstructions << " instructions takes "
        << fixed(compute.blocks == 0 ? 0.0 : compute.secondsOn(k) * 1e9 / static_cast<double>(compute.blocks), 1)
        << " ns,\n      of it the emulator's accounting a block (count, decode lookup, branch cycles, register write\n"
           "      set, time and idle limits) and, "
        << (k == emu::EngineKind::Interp ? "on the interpreter, decoding and running each instruction in turn (threaded\n"
                                           "      dispatch: each instruction's handler jumps to the next one's).\n"
                                         : "on Unicorn, the call into the block hook.\n");
  }
  // RAM stores.
  out << "\n  a store to RAM at the cost of any other instruction:";
  // Both engines are held to their own instruction cost, so a slower engine is also allowed a
  // slower store.
  for (const emu::EngineKind k : {def, oth}) {
    const bool met = compute.storeNs(k) <= compute.instructionNs(k);
    out << "  " << emu::engineName(k) << " +" << fixed(compute.storeNs(k), 1) << " ns (an instruction "
        << fixed(compute.instructionNs(k), 1) << " ns)" << mark(met);
  }
  out << "\n";
  // Only Unicorn has a store path of its own to miss it with.
  if (compute.storeNs(emu::EngineKind::Unicorn) > compute.instructionNs(emu::EngineKind::Unicorn)) {
    // Printed whenever the Unicorn engine misses, even if it is not the default one.
    out << "    holds it back on unicorn: Unicorn 2.0.1's store path ("
        << fixed(compute.ram_store_ns, 0) << " ns a store on raw Unicorn), which the emulator cannot bypass.\n";
  }
}

// Returns the whole document as one string, so perfMain has it complete before it opens the output
// file. Members are written out by hand, and commas need care when one is added.
std::string reportJson(const std::vector<ImageReport>& reports, const ComputeRow& compute) {
  std::ostringstream j;
  j << "{\n  \"byte_cycles\": " << kCyclesPerByte << ",\n  \"cpu_hz\": " << kCpuHz << ",\n  \"images\": [\n";
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const ImageReport& r = reports[i];
    const Goals g = goalsFor(r.name);
    j << "    {\n      \"image\": \"" << r.name << "\",\n";
    // The five spans each end with a comma and rely on the size figures that follow them.
    spanJson(j, "full_screen_fill", r.link.full_screen_fill, g.fill);
    spanJson(j, "single_transfer", r.link.single_transfer, g.single_transfer);
    spanJson(j, "single_pixel", r.link.single_pixel, g.single_pixel);
    spanJson(j, "bitmap_run", r.link.bitmap_run, g.bitmap);
    spanJson(j, "demo_cycle", r.link.demo_cycle, g.demo_cycle);
    j << "      \"flash_bytes\": " << r.size.flash << ", \"flash_budget\": " << r.size.flash_budget << ",\n"
      << "      \"static_ram_bytes\": " << r.size.static_ram << ", \"static_ram_budget\": " << r.size.static_ram_budget
      << ",\n"
      << "      \"stack_worst_case_bytes\": " << r.size.stack << ", \"stack_budget\": " << r.size.stack_budget
      << ", \"stack_measured_bytes\": " << r.stack_measured << ",\n"
      << "      \"emulator\": {\"host_seconds\": " << fixed(r.speed.host_seconds, 4)
      << ", \"demo_cycles\": " << r.speed.demo_cycles << ", \"emulated_cycles\": " << r.speed.emulated_cycles
      << ", \"host_seconds_per_demo_cycle\": " << fixed(r.speed.secondsPerDemoCycle(), 4)
      << ", \"emulated_cycles_per_host_second\": " << fixed(r.speed.cyclesPerHostSecond(), 0)
      << ", \"real_time_factor\": " << fixed(r.speed.realTimeFactor(), 2)
      << ", \"default_outputs_seconds\": " << fixed(r.speed.default_seconds, 4)
      << ", \"default_outputs_ratio\": " << fixed(r.speed.ratioToAlone(r.speed.default_seconds), 3)
      << ", \"all_outputs_seconds\": " << fixed(r.speed.all_seconds, 4)
      << ", \"all_outputs_ratio\": " << fixed(r.speed.ratioToAlone(r.speed.all_seconds), 3)
      << ", \"vcd_bytes\": " << r.speed.vcd_bytes
      << ", \"vcd_ns_per_byte\": " << fixed(r.speed.vcdNanosecondsPerByte(), 3)
      << ", \"events_seconds\": " << fixed(r.speed.events_seconds, 4)
      << ", \"no_gif_no_html_seconds\": " << fixed(r.speed.lean_seconds, 4) << ", \"link_events\": " << r.speed.link_events
      << ", \"blocks\": " << r.speed.blocks << ", \"register_accesses\": " << r.speed.register_accesses
      << ", \"ram_stores\": " << r.speed.ram_stores << ", \"engine\": \"" << emu::engineName(emu::kDefaultEngine)
      << "\", \"other_engine\": \"" << emu::engineName(otherEngine())
      << "\", \"other_alone_seconds\": " << fixed(r.speed.other_alone_seconds, 4)
      << ", \"other_real_time_factor\": " << fixed(r.speed.realTimeFactorOf(r.speed.other_alone_seconds), 2)
      << ", \"other_default_outputs_seconds\": " << fixed(r.speed.other_default_seconds, 4)
      << ", \"goal_host_seconds_per_demo_cycle\": " << (g.seconds_per_cycle ? fixed(*g.seconds_per_cycle, 2) : "null")
      << "}\n    }" << (i + 1 < reports.size() ? "," : "") << "\n";
  }
  // The line is left open, because the compute figures below, if there are any, begin with the
  // comma that separates them from the array.
  j << "  ]";
  if (compute.measured) {
    // In store_ns and instruction_ns index 0 is Unicorn and index 1 the interpreter, as perfMain
    // fills them. The names here are fixed to the engines and do not follow which one is the
    // default.
    j << ",\n  \"compute_bound\": {\"instructions\": " << compute.instructions
      << ", \"emulator_seconds\": " << fixed(compute.emulator_seconds, 4)
      << ", \"unicorn_seconds\": " << fixed(compute.unicorn_seconds, 4) << ", \"ratio\": "
      << fixed(compute.unicorn_seconds > 0 ? compute.emulator_seconds / compute.unicorn_seconds : 0.0, 3)
      << ", \"interp_seconds\": " << fixed(compute.interp_seconds, 4)
      << ", \"real_time_factor_unicorn\": " << fixed(compute.realTimeOn(emu::EngineKind::Unicorn), 2)
      << ", \"real_time_factor_interp\": " << fixed(compute.realTimeOn(emu::EngineKind::Interp), 2)
      << ", \"goal_real_time_factor\": " << fixed(kGoalComputeRealTime, 1)
      << ", \"store_ns_unicorn\": " << fixed(compute.store_ns[0], 1) << ", \"store_ns_interp\": " << fixed(compute.store_ns[1], 1)
      << ", \"instruction_ns_unicorn\": " << fixed(compute.instruction_ns[0], 2)
      << ", \"instruction_ns_interp\": " << fixed(compute.instruction_ns[1], 2) << ", \"unicorn_ram_store_ns\": "
      << fixed(compute.ram_store_ns, 1) << ", \"unicorn_mmio_read_ns\": " << fixed(compute.mmio_read_ns, 1)
      << ", \"unicorn_block_hook_ns\": " << fixed(compute.block_hook_ns, 1)
      << ", \"emulator_ns_per_block\": " << fixed(compute.emulatorBlockNs(), 2)
      << ", \"unicorn_ns_per_block\": " << fixed(compute.unicornBlockNs(), 2) << "}";
  }
  j << "\n}\n";
  return j.str();
}

// The options are checked in full before the first image runs. Nothing goes to out until all
// measurements are done, apart from the help text.
int perfMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Acts as soon as it is reached: what follows it is not looked at, while a mistake before it
    // has already ended the program.
    if (a == "--help") {
      out << kUsage << kExitCodesHelp;
      return kExitOk;
    }
    // Comes before the check for a value, so an unknown option at the end is reported as unknown
    // and not as lacking a value.
    if (a != "--firmware" && a != "--image" && a != "--json" && a != "--cycles" && a != "--runs") {
      err << "perfreport: unknown option '" << a << "'\n" << kUsage;
      return kExitUsage;
    }
    if (i + 1 >= args.size()) {
      err << "perfreport: " << a << " needs a value\n";
      return kExitUsage;
    }
    // Takes the next argument whatever it looks like, even if it starts with dashes, and moves the
    // loop past it.
    const std::string& v = args[++i];
    if (a == "--firmware") o.firmware = v;
    if (a == "--image") {
      // Splits at the first equals sign, so a path may contain more of them: "a=b=c.elf" is the
      // image a in the file b=c.elf. An empty name or an empty path is refused.
      const std::size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) {
        err << "perfreport: --image takes NAME=FILE.elf, not '" << v << "'\n";
        return kExitUsage;
      }
      // Each --image adds an entry, whereas of the other options the last one given counts.
      o.images.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    }
    if (a == "--json") o.json = v;
    if (a == "--cycles") {
      char* end = nullptr;
      const unsigned long n = std::strtoul(v.c_str(), &end, 10);
      // An empty value has to be tested for itself, as strtoul stops at its end and finds no stray
      // character. "2x" fails on the character left over, and "-1" and numbers too large for the
      // type come back as huge values above 20.
      if (v.empty() || *end != '\0' || n < 1 || n > 20) {
        err << "perfreport: --cycles takes a whole number from 1 to 20, not '" << v << "'\n";
        return kExitUsage;
      }
      o.cycles = static_cast<std::uint32_t>(n);
    }
    if (a == "--runs") {
      char* end = nullptr;
      const unsigned long n = std::strtoul(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 1 || n > 20) {
        err << "perfreport: --runs takes a whole number from 1 to 20, not '" << v << "'\n";
        return kExitUsage;
      }
      o.runs = static_cast<std::uint32_t>(n);
    }
  }
  if (!o.firmware.empty() && !o.images.empty()) {
    err << "perfreport: --firmware and --image exclude each other\n";
    return kExitUsage;
  }
  if (!o.firmware.empty()) {
    for (const db::images::Image& i : db::images::kImages) {
      // Follows the layout of the firmware build: for DIR "out", program "p" and name "n" the file
      // is out/p/n.elf.
      o.images.emplace_back(i.name, o.firmware + "/" + i.program + "/" + i.name + ".elf");
    }
  }
  // Covers both sources, so a registry without entries ends here as well as a call without
  // options.
  if (o.images.empty()) {
    err << "perfreport: no image: give --firmware DIR or --image NAME=FILE.elf\n" << kUsage;
    return kExitUsage;
  }
  std::vector<ImageReport> reports;
  for (const auto& [name, path] : o.images) {
    // The GPIO-link images emulate far slower (every bit is two register
    // writes): their figures come from the one measuring run, no speed runs.
    reports.emplace_back();
    // The pointer to the last element is good for this call, as the vector does not grow before
    // the next round. The first image that fails ends the program, and the results of the images
    // before it are not printed.
    const int rc = runImage(name, path, o.cycles, isGpioImage(name) ? 0 : o.runs, &reports.back(), err);
    if (rc != kExitOk) return rc;
  }
  ComputeRow compute;
  {
    std::string error;
    // Measured after the images and independent of them, with the same number of runs; it happens
    // even if no image had speed runs.
    const auto f = measureCompute(o.runs, kComputeIterations, &error);
    if (!f) {
      err << "perfreport: compute-bound loop: " << error << "\n";
      return kExitFault;
    }
    // Raw Unicorn's own costs, which aloneHeldBack multiplies with an image's counts to estimate
    // where its time went.
    const auto costs = measureUnicornCosts(o.runs, kComputeIterations / 5, &error);
    if (!costs) {
      err << "perfreport: Unicorn's cost loops: " << error << "\n";
      return kExitFault;
    }
    compute.measured = true;
    compute.emulator_seconds = f->emulator_seconds;
    compute.unicorn_seconds = f->unicorn_seconds;
    compute.interp_seconds = f->interp_seconds;
    compute.instructions = f->instructions;
    compute.ram_store_ns = costs->ram_store_ns;
    compute.mmio_read_ns = costs->mmio_read_ns;
    compute.block_hook_ns = costs->block_hook_ns;
    // One block an iteration, so the iterations asked for serve as the block count.
    compute.blocks = kComputeIterations;
    for (const emu::EngineKind k : {emu::EngineKind::Unicorn, emu::EngineKind::Interp}) {
      const auto st = measureEmulatorStore(k, o.runs, kComputeIterations / 5, &error);
      if (!st) {
        err << "perfreport: the store loop: " << error << "\n";
        return kExitFault;
      }
      // The index has to agree with reportJson, which reads 0 as Unicorn and 1 as the interpreter.
      compute.store_ns[k == emu::EngineKind::Interp ? 1 : 0] = st->store_ns;
      compute.instruction_ns[k == emu::EngineKind::Interp ? 1 : 0] = st->instruction_ns;
    }
  }
  printTable(reports, compute, out);
  printGoals(reports, compute, out);
  // Written last, so if the file cannot be written the tables are already out and the exit code
  // alone tells of the failure.
  if (!o.json.empty()) {
    std::string werr;
    if (!writeFileWhole(o.json, reportJson(reports, compute), &werr)) {
      err << "perfreport: " << werr << "\n";
      return kExitOutput;
    }
    out << "\nJSON: " << o.json << "\n";
  }
  return kExitOk;
}

}  // namespace sim::perf
