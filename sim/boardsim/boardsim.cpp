#include "sim/boardsim/boardsim.h"

#include "sim/boardsim/boardsim_options.h"
#include "sim/common/version.h"

#include "sim/common/output_folder.h"
#include "sim/common/stop_signal.h"

#include "sim/board/input_script.h"
#include "sim/common/hex.h"
#include "sim/common/input_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include "hw/psoc4/memory_map.h"
#include "sim/cpu/demo_cycle.h"
#include "sim/cpu/elf_image.h"
#include "sim/run/fst_output.h"
#include "sim/run/profiler.h"
#include "sim/run/symbolizer.h"
#include "sim/cpu/emulator.h"
#include "sim/run/glass_recorder.h"
#include "sim/run/link_report.h"
#include "sim/common/json_string.h"
#include "sim/gdb/server.h"
#include "sim/run/run_guard.h"
#include "sim/common/printable.h"
#include "sim/picture/atomic_file.h"
#include "sim/link/csv_trace.h"
#include "sim/link/event_pipe.h"
#include "sim/link/vcd_writer.h"
#include "sim/panel/ili9341_panel.h"
#include "sim/linkdecode/link_decode.h"
#include "sim/scenario/scenario_cli.h"
#include "sim/web/live_view.h"
#include "sim/web/report_page.h"

namespace sim::emu {
namespace {

namespace fs = std::filesystem;

std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

double ms(Cycles c) { return toSeconds(c) * 1000.0; }

struct Outcome {
  const Options* options;
  RunResult result;
  const LinkReport* report;
  const BoardStats* board;
  StackInfo stack;
  EmulatorCounters counters;
  const std::vector<Screenshot>* shots;
  std::uint64_t panel_notes;
  const std::vector<std::string>* notes;
  double host_seconds;
  std::size_t gif_frames;
  std::string stop_text;
  const Symbolizer* symbols = nullptr;
  std::optional<Cycles> gif_truncated_at;
  double halted_seconds = 0;  // host time the CPU stood halted for the debugger (not in host_seconds)
  const std::vector<std::string>* board_warnings = nullptr;  // the debug port's pins taken
};

// " (ILI9341_putChar at drivers/ili9341/ILI9341.cpp:519)" or "".
std::string where(const Outcome& o, std::uint32_t pc) {
  if (o.symbols == nullptr) return "";
  // Names and file names from the image's symbols and debug lines.
  const std::string d = printable(o.symbols->describe(pc));
  return d.empty() ? "" : " (" + d + ")";
}

void opJson(std::ostream& j, const char* name, const OperationFigures& op, bool comma) {
  j << "    " << jsonString(name) << ": {\"count\": " << op.count << ", \"bytes\": " << op.bytes
    << ", \"elapsed_ms\": " << fmt("%.6f", ms(op.elapsed)) << ", \"wire_ms\": " << fmt("%.6f", ms(op.wire))
    << ", \"ratio\": " << fmt("%.4f", op.ratio()) << ", \"best_ratio\": " << fmt("%.4f", op.best_ratio)
    << ", \"worst_ratio\": " << fmt("%.4f", op.worst_ratio) << "}" << (comma ? "," : "") << "\n";
}

// with_emulator: the emulator's own figures (host time, counters), which
// differ from run to run; the page leaves them out so it is the run's alone.
std::string reportJson(const Outcome& o, bool with_emulator = true) {
  const LinkReport& r = *o.report;
  const Cycles end = o.result.end_time;
  std::ostringstream j;
  j << "{\n";
  j << "  \"image\": " << jsonString(o.options->image) << ",\n";
  j << "  \"stop\": " << jsonString(o.stop_text) << ",\n";
  j << "  \"demo_cycles\": " << o.result.demo_cycles << ",\n";
  j << "  \"emulated_ms\": " << fmt("%.6f", ms(end)) << ",\n";
  j << "  \"cpu_cycles\": " << end << ",\n";
  j << "  \"bytes\": " << r.bytes() << ",\n";
  j << "  \"commands\": " << r.commands() << ",\n";
  j << "  \"frames\": " << o.board->frames << ",\n";
  j << "  \"bytes_deselected\": " << r.bytesDeselected() << ",\n";
  j << "  \"wire_busy_ms\": " << fmt("%.6f", ms(r.wireBusy())) << ",\n";
  j << "  \"utilisation\": " << fmt("%.6f", end == 0 ? 0.0 : static_cast<double>(r.wireBusy()) / static_cast<double>(end)) << ",\n";
  j << "  \"cycles_per_byte\": " << fmt("%.3f", r.bytes() == 0 ? 0.0 : static_cast<double>(end) / static_cast<double>(r.bytes())) << ",\n";
  j << "  \"active_ms\": " << fmt("%.6f", ms(r.activeTime())) << ",\n";
  j << "  \"active_ratio\": " << fmt("%.4f", r.bytes() == 0 ? 0.0 : static_cast<double>(r.activeTime()) / static_cast<double>(r.wireBusy())) << ",\n";
  j << "  \"phases\": [\n";
  for (std::size_t i = 0; i < r.phases().size(); ++i) {
    const PhaseFigures& p = r.phases()[i];
    const Cycles el = p.end - p.start;
    j << "    {\"index\": " << i + 1 << ", \"start_ms\": " << fmt("%.6f", ms(p.start)) << ", \"active_ms\": "
      << fmt("%.6f", ms(el)) << ", \"bytes\": " << p.bytes << ", \"commands\": " << p.commands
      << ", \"wire_ms\": " << fmt("%.6f", ms(p.wire)) << ", \"ratio\": "
      << fmt("%.4f", static_cast<double>(el) / static_cast<double>(p.wire)) << ", \"cycles_per_byte\": "
      << fmt("%.3f", static_cast<double>(el) / static_cast<double>(p.bytes)) << ", \"pause_after_ms\": "
      << fmt("%.6f", ms(p.pause_after)) << ", \"first_bytes\": " << jsonString(p.first_bytes) << "}"
      << (i + 1 < r.phases().size() ? "," : "") << "\n";
  }
  j << "  ],\n";
  j << "  \"operations\": {\n";
  opJson(j, "full_screen_fill", r.fullScreenFills(), true);
  opJson(j, "single_pixel", r.singlePixels(), true);
  opJson(j, "other_windows", r.otherWindows(), true);
  j << "    \"single_transfer\": {\"pairs\": " << r.singleTransferPairs() << ", \"spacing_cycles\": "
    << fmt("%.3f", r.singleTransferPairs() == 0 ? 0.0 : static_cast<double>(r.singleTransferSpacing()) / static_cast<double>(r.singleTransferPairs()))
    << ", \"ratio\": " << fmt("%.4f", r.singleTransferRatio()) << "}\n";
  j << "  },\n";
  j << "  \"stack\": {\"initial_sp\": " << jsonString(hex8(o.stack.initial_sp)) << ", \"lowest_sp\": "
    << jsonString(hex8(o.stack.lowest_sp)) << ", \"deepest_pc\": " << jsonString(hex8(o.stack.lowest_sp_pc))
    << ", \"deepest_function\": "
    << jsonString(o.symbols != nullptr && o.symbols->function(o.stack.lowest_sp_pc) != nullptr
                      ? o.symbols->function(o.stack.lowest_sp_pc)->name
                      : "")
    << ", \"lowest_changed_word\": "
    << jsonString(hex8(o.stack.lowest_changed_word)) << ", \"depth_bytes\": " << o.stack.depthBytes()
    << ", \"written_bytes\": " << o.stack.writtenBytes()
    << ", \"ram_words_changed\": " << o.stack.ram_words_changed << ", \"ram_vector_entries_unwritten\": "
    << o.stack.vector_entries_poisoned << "},\n";
  j << "  \"faults\": [";
  if (o.result.fault) {
    const Fault& f = *o.result.fault;
    j << "{\"kind\": " << jsonString(faultKindName(f.kind)) << ", \"pc\": " << jsonString(hex8(f.pc));
    if (o.symbols != nullptr) {
      if (const FunctionSymbol* fn = o.symbols->function(f.pc)) j << ", \"function\": " << jsonString(fn->name);
      const std::string line = o.symbols->sourceLine(f.pc);
      if (!line.empty()) j << ", \"source\": " << jsonString(line);
    }
    if (f.address) j << ", \"address\": " << jsonString(hex8(*f.address));
    j << ", \"message\": " << jsonString(f.message) << "}";
  }
  j << "],\n";
  j << "  \"panel_notes\": [";
  for (std::size_t i = 0; i < o.notes->size(); ++i) j << (i ? ", " : "") << jsonString((*o.notes)[i]);
  j << "],\n";
  j << "  \"board_warnings\": [";
  if (o.board_warnings != nullptr)
    for (std::size_t i = 0; i < o.board_warnings->size(); ++i)
      j << (i ? ", " : "") << jsonString((*o.board_warnings)[i]);
  j << "],\n";
  j << "  \"gif_truncated_at_ms\": " << (o.gif_truncated_at ? fmt("%.6f", ms(*o.gif_truncated_at)) : "null") << ",\n";
  j << "  \"screenshots\": [";
  for (std::size_t i = 0; i < o.shots->size(); ++i) {
    const Screenshot& s = (*o.shots)[i];
    j << (i ? ", " : "") << "{\"file\": " << jsonString(s.file) << ", \"pause_start_ms\": " << fmt("%.6f", ms(s.time))
      << ", \"pause_ms\": " << fmt("%.6f", ms(s.duration)) << "}";
  }
  j << "]";
  if (!with_emulator) {
    j << "\n}\n";
    return j.str();
  }
  j << ",\n";
  j << "  \"emulator\": {\"host_seconds\": " << fmt("%.6f", o.host_seconds) << ", \"real_time_factor\": "
    << fmt("%.3f", o.host_seconds > 0 ? toSeconds(end) / o.host_seconds : 0.0) << ", \"blocks\": " << o.counters.blocks
    << ", \"register_accesses\": " << o.counters.register_accesses << ", \"skips\": " << o.counters.skips
    << ", \"skipped_ms\": " << fmt("%.6f", ms(o.counters.skipped_cycles)) << ", \"exceptions\": " << o.counters.exceptions
    << ", \"resets\": " << o.counters.resets
    << (o.options->gdb_port ? ", \"halted_seconds\": " + fmt("%.6f", o.halted_seconds) : std::string()) << "}\n";
  j << "}\n";
  return j.str();
}

void printSummary(const Outcome& o, std::ostream& out) {
  const LinkReport& r = *o.report;
  const Cycles end = o.result.end_time;
  out << "boardsim: " << printable(o.options->image) << ": " << o.stop_text << " at " << fmt("%.3f", ms(end)) << " ms\n";
  out << "  link     " << r.bytes() << " bytes (" << r.commands() << " commands), " << o.board->frames
      << " chip-select frames, wire busy " << fmt("%.3f", ms(r.wireBusy())) << " ms = "
      << fmt("%.1f", end ? 100.0 * static_cast<double>(r.wireBusy()) / static_cast<double>(end) : 0.0)
      << " % of the run\n";
  if (r.bytesDeselected() != 0) out << "           " << r.bytesDeselected() << " bytes shifted with CS high (the panel ignored them)\n";
  out << "  cpu      " << end << " cycles, "
      << fmt("%.1f", r.bytes() ? static_cast<double>(end) / static_cast<double>(r.bytes()) : 0.0)
      << " cycles per byte; link active " << fmt("%.3f", ms(r.activeTime())) << " ms = "
      << fmt("%.3f", r.bytes() ? static_cast<double>(r.activeTime()) / static_cast<double>(r.wireBusy()) : 0.0)
      << " x wire time\n";
  out << "  phases   ";
  for (std::size_t i = 0; i < r.phases().size(); ++i) {
    const PhaseFigures& p = r.phases()[i];
    out << (i ? ", " : "") << fmt("%.1f", ms(p.end - p.start)) << " ms";
    if (p.pause_after >= Cycles{kPauseMinMs} * kCyclesPerMs) out << " + pause " << fmt("%.1f", ms(p.pause_after));
  }
  out << "\n";
  if (r.fullScreenFills().count) {
    out << "  fill     " << r.fullScreenFills().count << " full-screen fills, "
        << fmt("%.3f", ms(r.fullScreenFills().elapsed) / static_cast<double>(r.fullScreenFills().count))
        << " ms each = " << fmt("%.4f", r.fullScreenFills().ratio()) << " x wire time\n";
  }
  out << "  stack    " << o.stack.depthBytes() << " bytes used: lowest SP " << hex8(o.stack.lowest_sp)
      << where(o, o.stack.lowest_sp_pc) << "; " << o.stack.writtenBytes() << " bytes written (deepest word changed from poison "
      << hex8(o.stack.lowest_changed_word) << ")\n";
  out << "  faults   " << (o.result.fault ? o.result.fault->message + where(o, o.result.fault->pc) : std::string("none")) << "\n";
  if (o.symbols != nullptr && !o.symbols->lineNote().empty()) out << "  symbols  " << o.symbols->lineNote() << "\n";
  out << "  pictures " << o.shots->size() << " screenshots";
  if (o.options->gif) out << ", GIF of " << o.gif_frames << " frames";
  if (o.gif_truncated_at) {
    out << " (its frame budget was used up at " << fmt("%.3f", ms(*o.gif_truncated_at)) << " ms: it ends there)";
  }
  out << "\n";
  // The first shots and the last one: a long run takes one per pause.
  constexpr std::size_t kListed = 12;
  for (std::size_t i = 0; i < o.shots->size(); ++i) {
    if (i == kListed && o.shots->size() > kListed + 1) {
      out << "           ... " << o.shots->size() - kListed - 1 << " more\n";
      i = o.shots->size() - 1;
    }
    const Screenshot& s = (*o.shots)[i];
    out << "           " << s.file << "  pause from " << fmt("%.3f", ms(s.time)) << " ms, "
        << fmt("%.1f", ms(s.duration)) << " ms\n";
  }
  if (o.board_warnings != nullptr)
    for (const std::string& w : *o.board_warnings) out << "  board    " << w << "\n";
  for (const std::string& n : *o.notes) out << "  panel    " << n << "\n";
  out << "  host     " << fmt("%.3f", o.host_seconds) << " s = "
      << fmt("%.1f", o.host_seconds > 0 ? toSeconds(end) / o.host_seconds : 0.0) << " x real time ("
      << o.counters.skips << " busy-wait skips, " << fmt("%.1f", ms(o.counters.skipped_cycles)) << " ms skipped"
      << (o.counters.exceptions != 0 ? ", " + std::to_string(o.counters.exceptions) + " exceptions taken" : std::string())
      << (o.options->gdb_port ? ", " + fmt("%.3f", o.halted_seconds) + " s halted for the debugger not counted"
                              : std::string())
      << ")\n";
}

void printTable(const Outcome& o, std::ostream& out) {
  const LinkReport& r = *o.report;
  out << "\n  phase   start ms   active ms      bytes    wire ms   ratio  cyc/byte   pause ms  first bytes\n";
  for (std::size_t i = 0; i < r.phases().size(); ++i) {
    const PhaseFigures& p = r.phases()[i];
    const Cycles el = p.end - p.start;
    char line[200];
    std::snprintf(line, sizeof line, "  %5zu %10.3f %11.3f %10llu %10.3f %7.4f %9.2f %10.3f  %s\n", i + 1, ms(p.start),
                  ms(el), static_cast<unsigned long long>(p.bytes), ms(p.wire),
                  static_cast<double>(el) / static_cast<double>(p.wire),
                  static_cast<double>(el) / static_cast<double>(p.bytes), ms(p.pause_after), p.first_bytes.c_str());
    out << line;
  }
  out << "\n  operation            count      bytes   elapsed ms    wire ms   ratio  (best..worst)\n";
  auto op = [&](const char* name, const OperationFigures& f) {
    char line[200];
    std::snprintf(line, sizeof line, "  %-18s %7llu %10llu %12.3f %10.3f %7.4f  (%.4f..%.4f)\n", name,
                  static_cast<unsigned long long>(f.count), static_cast<unsigned long long>(f.bytes), ms(f.elapsed),
                  ms(f.wire), f.ratio(), f.best_ratio, f.worst_ratio);
    out << line;
  };
  op("full-screen fill", r.fullScreenFills());
  op("single pixel", r.singlePixels());
  op("other windows", r.otherWindows());
  char line[200];
  std::snprintf(line, sizeof line, "  %-18s %7llu %10s %12s %10s %7.4f  (spacing of bytes alone in their frame)\n",
                "single transfer", static_cast<unsigned long long>(r.singleTransferPairs()), "", "", "",
                r.singleTransferRatio());
  out << line;
  std::snprintf(line, sizeof line, "  %-18s %7s %10llu %12.3f %10.3f %7.4f  (the run without its pauses)\n",
                "whole run", "", static_cast<unsigned long long>(r.bytes()), ms(r.activeTime()), ms(r.wireBusy()),
                r.bytes() ? static_cast<double>(r.activeTime()) / static_cast<double>(r.wireBusy()) : 0.0);
  out << line;
}

// The build writes the image's size report beside it (X.elf -> X.size.txt).
std::string sizeReportBeside(const std::string& image) {
  fs::path p(image);
  p.replace_extension(".size.txt");
  // Through the one input check: a few kilobytes, a regular file.
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!readInputFile(p.string(), 1u << 20, &bytes, &why)) return "";
  return std::string(bytes.begin(), bytes.end());
}

bool writeText(const std::string& path, const std::string& text, std::string* error) {
  const std::string tmp = temporaryPathFor(path);
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) {
      *error = tmp + ": cannot create";
      return false;
    }
    f << text;
    f.flush();
    if (!f) {
      std::remove(tmp.c_str());
      *error = tmp + ": write error";
      return false;
    }
  }
  return commitTemporary(tmp, path, error);
}

}  // namespace

// The program's semihosting console: kept whole for console.txt and printed
// line by line with the emulated time at which each line began. It counts
// against the run's output limit: past it, the console ends the run.
class Console : public ConsoleSink {
 public:
  Console(std::ostream& out, RunGuard& guard) : out_(out), guard_(guard) {}
  // A second console that sees every write this one takes (the live view).
  void alsoTo(ConsoleSink* also) { also_ = also; }
  bool write(Cycles at, std::string_view text) override {
    if (full_) return false;
    if (guard_.outputBytes() + text_.size() + text.size() > guard_.maxOutputBytes()) {
      full_ = true;
      guard_.limitReached("the output limit of " + std::to_string(guard_.maxOutputBytes() >> 20) +
                          " MB was reached by the console (raise it with --max-output-mb)");
      return false;
    }
    if (also_ != nullptr) also_->write(at, text);
    for (char c : text) {
      if (line_.empty() && !in_line_) {
        line_start_ = at;
        in_line_ = true;
      }
      if (c == '\n') {
        flushLine(true);
      } else {
        line_.push_back(c);
      }
    }
    return true;
  }
  // An unfinished last line is printed too.
  void finish() {
    if (in_line_) flushLine(false);
  }
  // What console.txt holds: the lines as printed, without their times.
  const std::string& text() const { return text_; }
  // The lines as printed, with their times (the report page).
  const std::string& timedText() const { return timed_; }

 private:
  // The program's text is shown, never obeyed: escape sequences, window
  // titles and clipboard writes come out as \xNN on the terminal and in
  // console.txt alike (a person reads that file with cat too).
  void flushLine(bool ended) {
    // A serial line ends in CR LF (what a terminal needs): the CR is part
    // of the line's end, not a character to show.
    if (ended && !line_.empty() && line_.back() == '\r') line_.pop_back();
    const std::string shown = printableUtf8(line_);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "[%12.6f ms] ", ms(line_start_));
    out_ << stamp << shown << "\n";
    timed_ += std::string(stamp) + shown + "\n";
    text_ += shown;
    if (ended) text_ += '\n';
    line_.clear();
    in_line_ = false;
  }
  std::ostream& out_;
  RunGuard& guard_;
  ConsoleSink* also_ = nullptr;
  std::string text_;
  std::string timed_;
  std::string line_;
  Cycles line_start_ = 0;
  bool in_line_ = false;
  bool full_ = false;
};

// The debugger's side of one run: the GDB server, with the host time the CPU
// stood halted for it counted (the speed figure leaves it out), and a detach
// that ends the run when no limit was given (a run without a limit and
// without a client would go on forever; the person ended the session).
class SessionPort final : public DebugPort {
 public:
  SessionPort(gdb::GdbServer& server, bool end_on_detach) : server_(server), end_on_detach_(end_on_detach) {}
  bool attention() override { return server_.attention(); }
  DebugResume halted(Emulator& emu, const DebugStop& stop) override {
    const auto t0 = std::chrono::steady_clock::now();
    DebugResume r = server_.halted(emu, stop);
    halted_seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (end_on_detach_ && r.kind == DebugResume::Kind::Detach) {
      detached_ = true;
      r.kind = DebugResume::Kind::Kill;
    }
    return r;
  }
  void ended(const RunResult& result) override { server_.ended(result); }
  double haltedSeconds() const { return halted_seconds_; }
  bool detached() const { return detached_; }

 private:
  gdb::GdbServer& server_;
  bool end_on_detach_;
  double halted_seconds_ = 0;
  bool detached_ = false;
};

namespace {

// What runOnce returns when the debugger reset the board: the outputs so far
// are discarded and the run starts over.
constexpr int kRunAgain = -1;

bool isScenario(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return a == "--scenario" || a.rfind("--scenario=", 0) == 0; });
}

// The command line into *o; an exit status when there is nothing to run
// (bad options, --help, --version).
std::optional<int> readCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                                   Options* o) {
  if (auto e = parseOptions(args, o)) {
    err << "boardsim: " << e->message << " (see boardsim --help)\n";
    return kExitUsage;
  }
  if (o->help) {
    out << boardsimHelp() << kExitCodesHelp;
    return kExitOk;
  }
  if (o->version) {
    out << "boardsim " << kVersion << "\n";
    return kExitOk;
  }
  return std::nullopt;
}

// What reaches the board from outside during the run (--uart-in, --input),
// read and checked before anything is written: a bad file is a bad command
// line, and leaves no output folder behind.
struct BoardInputs {
  std::optional<std::string> uart_bytes;
  std::vector<InputEvent> events;
};

bool readBoardInputs(const Options& o, BoardInputs* in, std::ostream& err) {
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!o.uart_in.empty()) {
    if (!readInputFile(o.uart_in, kMaxInputScriptBytes, &bytes, &why)) {
      err << "boardsim: " << o.uart_in << ": " << why << "\n";
      return false;
    }
    in->uart_bytes = std::string(bytes.begin(), bytes.end());
  }
  if (!o.input.empty()) {
    if (!readInputFile(o.input, kMaxInputScriptBytes, &bytes, &why)) {
      err << "boardsim: " << o.input << ": " << why << "\n";
      return false;
    }
    auto events = parseInputScript(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &why);
    if (!events) {
      err << "boardsim: " << o.input << ":" << why << "\n";
      return false;
    }
    in->events = std::move(*events);
  }
  return true;
}

void scheduleBoardInputs(const BoardInputs& in, BoardModel& board) {
  // The serial port on the board is SCB1 (P0.4 RX).
  if (in.uart_bytes) board.serialAtStart(board.serialPort(), *in.uart_bytes);
  for (const InputEvent& e : in.events) {
    if (e.kind == InputEvent::Kind::Uart) {
      board.scheduleSerial(board.serialPort(), e.at, e.bytes);
    } else {
      board.scheduleButton(e.button, e.kind == InputEvent::Kind::Press, e.at);
      if (e.hold) board.scheduleButton(e.button, false, e.at + *e.hold);
    }
  }
}

// One run per folder. Screenshots, a console and every output of a kind this
// run does not write would be taken for this run's (a report.html of
// yesterday beside today's report.json).
bool prepareFolder(const Options& o, FolderLock* lock, std::ostream& err) {
  std::vector<std::string> stale = {"console.txt"};
  if (!o.vcd) stale.push_back("link.vcd");
  if (!o.fst) stale.push_back("link.fst");
  if (!o.gif) stale.push_back("run.gif");
  if (!o.html) stale.push_back("report.html");
  if (!o.profile) stale.insert(stale.end(), {"profile.txt", "profile.folded"});
  if (std::string why; !prepareOutputFolder(o.out, "shot-", stale, lock, &why)) {
    err << "boardsim: " << printable(why) << "\n";
    return false;
  }
  return true;
}

// The files the link streams into, each a temporary beside its name until
// the run is written out.
struct LinkFiles {
  LinkFiles(const std::string& dir, RunGuard& guard)
      : csv_path(dir + "/link.csv"),
        vcd_path(dir + "/link.vcd"),
        fst_path(dir + "/link.fst"),
        csv(temporaryPathFor(csv_path), guard) {}

  // Opens the waveforms asked for; false (the message on err, nothing left
  // behind) when one cannot be.
  bool open(const Options& o, RunGuard& guard, std::ostream& err) {
    if (!csv.isOpen()) {
      err << "boardsim: " << csv.openError() << "\n";
      return false;
    }
    if (o.vcd) {
      vcd.emplace(temporaryPathFor(vcd_path), guard);
      if (!vcd->isOpen()) {
        err << "boardsim: " << vcd->openError() << "\n";
        csv.discard();
        return false;
      }
    }
    if (o.fst) {
      fst.emplace();
      std::string fst_error;
      if (!fst->start(temporaryPathFor(fst_path), &fst_error)) {
        err << "boardsim: " << fst_error << "\n";
        discard();
        return false;
      }
    }
    return true;
  }
  // A run that ends before its outputs: the trace files are removed (the
  // FST converter removes its own when it is ended).
  void discard() {
    csv.discard();
    if (vcd) vcd->discard();
  }

  const std::string csv_path, vcd_path, fst_path;
  GuardedFile csv;
  std::optional<GuardedFile> vcd;
  std::optional<FstOutput> fst;
};

// The panel module the board carries, as its description says: its frame
// memory is the geometry every reader of the glass and the link is given.
PanelGeometry boardPanel() {
  const BoardDescription& board = displayBoard();
  return PanelGeometry{board.panel.columns, board.panel.rows};
}

// Everything that takes the link's events: the panel and the glass, the
// trace writers, the figures, the debugger's history, the page's decoder,
// the live view; wired into the pipe that carries them off the emulation
// thread, with the run limits' relay in front.
class LinkSinks {
 public:
  LinkSinks(const Options& o, RunGuard& guard, LinkFiles& files, bool debugger, bool session)
      : panel(boardPanel()),
        glass(panel, o.view, o.out, o.gif, 40 * kCyclesPerMs, glassLimits(shotLimit(o, session), o, guard)),
        csv_writer(files.csv.stream()),
        report(panel.geometry()) {
    if (files.vcd) vcd_writer.emplace(files.vcd->stream());
    if (files.fst) fst_writer.emplace(files.fst->stream());
    fanout.add(&glass);  // before the panel: it photographs the glass a pause showed
    fanout.add(&panel);
    fanout.add(&csv_writer);
    fanout.add(&report);
    if (debugger) fanout.add(&history);
    // The writers run beside the emulation, each group on a thread of its
    // own, from the same event stream; the waveform, the largest output by
    // far, is one group alone.
    // Each writer group ends with a counter of the events it has taken, which
    // the output limit's relay reads.
    fanout.add(&fanout_taken);
    if (vcd_writer) {
      vcd_group.add(&*vcd_writer);
      vcd_group.add(&vcd_taken);
    }
    if (fst_writer) {
      fst_group.add(&*fst_writer);
      fst_group.add(&fst_taken);
    }
    pipe.addReader(&fanout);
    if (vcd_writer) pipe.addReader(&vcd_group);
    if (fst_writer) pipe.addReader(&fst_group);
    // The page is built after the run from these two and the files written.
    if (o.html) {
      decoding.emplace(web::kMaxPageItems, panel.geometry());
      page_fanout.add(&*decoding);
      page_fanout.add(&wire_use);
      pipe.addReader(&page_fanout);
    }
    // On the emulation thread in front of the pipe: the run limits' stop flag.
    std::vector<const EventCounter*> writers = {&fanout_taken};
    if (vcd_writer) writers.push_back(&vcd_taken);
    if (fst_writer) writers.push_back(&fst_taken);
    relay.emplace(guard, pipe, writers, shotLimit(o, session));
  }
  LinkSinks(const LinkSinks&) = delete;
  LinkSinks& operator=(const LinkSinks&) = delete;

  // The live view stays on the emulation thread, ahead of the pipe: its
  // pacing and pause hold the emulator itself, and its glass is the one of
  // the instruction the CPU stands at. False when its port cannot be opened.
  bool startLiveView(const Options& o, std::ostream& out, std::ostream& err) {
    live.emplace(o.view, o.speed, o.image, panel.geometry());
    std::vector<std::string> buttons;
    for (const ButtonWire& b : displayBoard().buttons) buttons.emplace_back(b.name);
    live->setButtons(std::move(buttons));
    std::string serve_error;
    if (!live->start(*o.serve, &serve_error)) {
      err << "boardsim: --serve: " << serve_error << "\n";
      return false;
    }
    live_fanout.add(&*live);
    live_fanout.add(&*relay);
    relay->alsoStopOn(live->stopRequest());
    out << "boardsim: live view at http://127.0.0.1:" << live->port() << "/" << std::endl;
    return true;
  }
  // Where the emulator sends the link's events.
  LinkSink* front() { return live ? static_cast<LinkSink*>(&live_fanout) : &*relay; }
  const bool* stopFlag() const { return relay->stopFlag(); }
  // The last events are in: each sink closes what it keeps open.
  void finish(Cycles end) {
    report.finish(end);
    glass.finish(end);
    if (vcd_writer) vcd_writer->finish(end);
    if (fst_writer) fst_writer->finish(end);
  }

  // In the order they are wired, so each is gone before what it points at.
  Ili9341Panel panel;
  GlassRecorder glass;
  CsvTraceWriter csv_writer;
  std::optional<VcdWriter> vcd_writer;
  std::optional<VcdWriter> fst_writer;
  LinkReport report;
  LinkFanout fanout;
  gdb::LinkHistory history;  // the debugger's `monitor link`
  EventCounter fanout_taken, vcd_taken, fst_taken;
  LinkFanout vcd_group, fst_group;
  EventPipe pipe;
  std::optional<web::DecodingSink> decoding;
  web::WireUse wire_use;
  LinkFanout page_fanout;
  std::optional<StopRelay> relay;
  std::optional<web::LiveView> live;
  LinkFanout live_fanout;

 private:
  // A debug session lasts until the person ends it, so the screenshot count
  // does not end it either unless --max-shots was given (0: no limit); the
  // output limit still bounds what the session writes.
  static unsigned shotLimit(const Options& o, bool session) {
    return session && !o.max_shots_given ? 0u : static_cast<unsigned>(o.max_shots);
  }
  static GlassLimits glassLimits(unsigned max_shots, const Options& o, RunGuard& guard) {
    GlassLimits limits;
    limits.guard = &guard;
    limits.max_shots = max_shots;
    limits.gif_budget_bytes = static_cast<std::size_t>(o.max_gif_mb) << 20;
    return limits;
  }
};

// How the run ends when nothing else ends it: after its demo cycles, at its
// time, or (a debug session) when the debugger ends it.
struct RunPlan {
  bool session = false;  // under --gdb with no cycle or time limit: the run lasts as long as the debugger
  std::uint64_t cycles = 0;
};

RunPlan planRun(const Options& o, bool debugger) {
  RunPlan p;
  // A debug session lasts until the person ends it: under --gdb no cycle or
  // time limit applies unless one is given.
  p.session = debugger && !o.cycles && !o.time_ms && !o.max_time_ms_set;
  p.cycles = o.cycles.value_or(o.time_ms || p.session ? 0 : 1);
  return p;
}

EmulatorOptions emulatorOptions(const Options& o, const RunPlan& plan, const bool* stop_request, Console* console,
                                Profiler* profiler) {
  EmulatorOptions eo;
  eo.engine = o.engine;
  eo.cycle_stop.marks = readDemoCycleMarks(o.image);
  eo.cycle_stop.cycles = plan.cycles;
  if (plan.cycles != 0 && eo.cycle_stop.marks.empty()) {
    eo.link_stop.after_idle_periods = static_cast<std::uint32_t>(plan.cycles * kDemoPausesPerCycle);
    eo.link_stop.min_idle = Cycles{kDemoPauseMinMs} * kCyclesPerMs;
  }
  // Never 0 ("no limit"): the options refuse anything below one cycle.
  const double stop_ms = o.time_ms.value_or(o.max_time_ms);
  eo.stop_at =
      plan.session ? 0 : std::max<Cycles>(1, static_cast<Cycles>(stop_ms * static_cast<double>(kCyclesPerMs)));
  eo.idle_limit = o.idle_limit_ms * kCyclesPerMs;
  eo.stop_request = stop_request;
  eo.stop_signal = &g_stop_signal;
  eo.console = console;
  if (profiler != nullptr) eo.observer = profiler;
  return eo;
}

// The run itself and the host's time for it, less the time the CPU stood
// halted for the debugger (emulated time stood still then too).
struct Ran {
  RunResult result;
  bool interrupted = false;  // by Ctrl-C or SIGTERM
  double host_seconds = 0;
  double halted_seconds = 0;
};

Ran runTimed(Emulator& emu, const SessionPort* port) {
  Ran r;
  const auto t0 = std::chrono::steady_clock::now();
  r.result = emu.run();
  // Ctrl-C or SIGTERM during the run (one after it only ends the live view).
  r.interrupted =
      stopSignalled() && (r.result.reason == StopReason::Requested || r.result.reason == StopReason::Killed);
  r.halted_seconds = port != nullptr ? port->haltedSeconds() : 0.0;
  r.host_seconds =
      std::max(0.0, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - r.halted_seconds);
  return r;
}

// Every trace is committed or removed: a file that failed is not left
// half-written. The waveform writers go first: they write their last
// lines as they end.
void commitLinkFiles(LinkFiles& files, LinkSinks& sinks, RunGuard& guard) {
  auto commit = [&](GuardedFile& f, const std::string& path) {
    if (!f.close()) {
      f.discard();
      return;
    }
    std::string e;
    if (!commitTemporary(temporaryPathFor(path), path, &e)) guard.writeFailed(e);
  };
  commit(files.csv, files.csv_path);
  if (files.vcd) {
    sinks.vcd_writer.reset();
    commit(*files.vcd, files.vcd_path);
  }
  if (files.fst) {
    sinks.fst_writer.reset();
    std::string e;
    if (!files.fst->finish(&e) || !commitTemporary(temporaryPathFor(files.fst_path), files.fst_path, &e)) {
      guard.writeFailed(e);
    }
  }
}

// What the summary and report.json say of how the run ended, and whether
// that was a run limit (exit status 1).
struct StopText {
  std::string text;
  bool limit_reached = false;
};

std::string cyclesComplete(std::uint64_t cycles) {
  return std::to_string(cycles) + " demo cycle" + (cycles == 1 ? "" : "s") + " complete";
}

StopText stopText(const Options& o, const RunPlan& plan, const Ran& ran, std::uint32_t idle_periods,
                  const RunGuard& guard, const SessionPort* port) {
  const RunResult& result = ran.result;
  StopText s;
  switch (result.reason) {
    case StopReason::LinkIdlePeriods:
      s.text = cyclesComplete(plan.cycles) + " (" + std::to_string(idle_periods) +
               " demo pauses; the image has no demo-cycle mark)";
      break;
    case StopReason::DemoCycles: s.text = cyclesComplete(plan.cycles) + " (by the program's cycle mark)"; break;
    case StopReason::TimeLimit:
      if (o.time_ms) {
        s.text = "time limit reached";
      } else {
        s.limit_reached = true;
        s.text = "run limit reached: the emulated-time limit of " + fmt("%g", o.max_time_ms) +
                 " ms was reached (raise it with --max-time-ms)";
      }
      break;
    case StopReason::UntilPc: s.text = "stop address reached"; break;
    case StopReason::Requested:
      if (!guard.limit().empty()) {
        s.limit_reached = true;
        s.text = "run limit reached: " + guard.limit();
      } else {
        s.text = "stopped on request";
      }
      break;
    case StopReason::Fault: s.text = std::string("fault: ") + faultKindName(result.fault->kind); break;
    case StopReason::Killed:
      s.text = port != nullptr && port->detached()
                   ? "the debugger detached (no limit was given: the run ends with the session)"
                   : "ended by the debugger";
      break;
    case StopReason::Reset: s.text = "reset by the debugger"; break;
    case StopReason::ProgramExit:
      if (result.exit->reason == kAdpStoppedApplicationExit) {
        s.text = "the program exited with code " + std::to_string(static_cast<std::int32_t>(result.exit->code));
      } else {
        s.text = "the program stopped itself with reason " + hex8(result.exit->reason) + " (code " +
                 std::to_string(static_cast<std::int32_t>(result.exit->code)) + ")";
      }
      break;
  }
  if (ran.interrupted) {
    s.limit_reached = false;
    s.text = "interrupted by " + stopSignalName();
  }
  // A write error ends the run whatever it was doing, and the report says so.
  if (!guard.writeError().empty()) s.text = "ended on a write error: " + guard.writeError();
  return s;
}

// A text output, counted against the output limit; a failure is the run's
// write error.
void writeOutput(RunGuard& guard, const std::string& path, const std::string& text) {
  std::string e;
  if (writeText(path, text, &e)) {
    guard.wrote(text.size());
  } else {
    guard.writeFailed(e);
  }
}

void writeProfile(const Outcome& oc, Profiler& profiler, const Symbolizer& symbols, RunGuard& guard) {
  const std::string& dir = oc.options->out;
  profiler.finish(oc.result.end_time);
  const std::string head = "Profile of " + printable(oc.options->image) + ": " + std::to_string(profiler.cycles()) +
                           " CPU cycles (" + oc.stop_text + ")\n" +
                           "self: cycles in the function's own code (inlined code its own function's); total: with "
                           "everything it called\n" +
                           (symbols.inlineNote().empty() ? std::string() : "note: " + symbols.inlineNote() + "\n") +
                           "\n";
  writeOutput(guard, dir + "/profile.txt", head + profiler.table());
  writeOutput(guard, dir + "/profile.folded", profiler.collapsed());
}

void writeReportPage(const Outcome& oc, LinkSinks& sinks, const std::string& console_text, bool gif_written,
                     RunGuard& guard) {
  const Options& o = *oc.options;
  const std::string& dir = o.out;
  const linkdecode::Decoded decoded = sinks.decoding->finish();
  web::ReportInput page;
  page.panel = sinks.panel.geometry();
  page.summary_json = reportJson(oc, false);
  page.decoded = &decoded;
  page.busy_per_ms = sinks.wire_use.busyPerMs();
  for (const Screenshot& s : sinks.glass.screenshots()) {
    page.shots.push_back(web::ReportShot{s.file, ms(s.time), ms(s.duration), dir + "/" + s.file});
  }
  if (gif_written) page.gif_path = dir + "/run.gif";
  page.size_report = sizeReportBeside(o.image);
  page.console = console_text;
  page.view_madctl = o.view;
  page.end_time = oc.result.end_time;
  std::vector<std::string> missing;
  const std::string html = web::reportHtml(page, &missing);
  if (!missing.empty() && guard.writeError().empty()) {
    guard.writeFailed(missing.front() + ": cannot read it back for report.html");
  }
  writeOutput(guard, dir + "/report.html", html);
}

// The run's exit status, with the line that says why it is not 0.
int exitStatus(const Outcome& oc, const Ran& ran, const StopText& stop, const RunGuard& guard, std::ostream& err) {
  const RunResult& result = ran.result;
  if (!guard.writeError().empty()) {
    err << "boardsim: " << guard.writeError() << "\n";
    return kExitOutput;
  }
  if (ran.interrupted) {
    err << "boardsim: interrupted by " << stopSignalName() << " at " << fmt("%.3f", ms(result.end_time))
        << " ms; the outputs in " << printable(oc.options->out) << " hold the run up to there\n";
    return stopSignalExit();
  }
  if (result.fault) {
    err << "boardsim: fault: " << result.fault->message << where(oc, result.fault->pc) << "\n";
    return kExitFault;
  }
  if (stop.limit_reached || (result.exit && !result.exit->success())) {
    err << "boardsim: " << stop.text << "\n";
    return kExitFault;
  }
  return kExitOk;
}

// One power-on of the board, in three steps: set-up (folder, trace files,
// the sinks on the link, the emulator), the run, and the write-out (every
// output committed or removed, the summary, the exit status). Its members
// are declared in the order they are made, so each goes before what it uses.
class BoardRun {
 public:
  BoardRun(const Options& o, std::ostream& out, std::ostream& err, gdb::GdbServer* server)
      : o_(o), out_(out), err_(err), server_(server), plan_(planRun(o, server != nullptr)),
        guard_(o.max_output_mb << 20) {}
  BoardRun(const BoardRun&) = delete;
  BoardRun& operator=(const BoardRun&) = delete;

  // An exit status when the run cannot start (the message on err); a run
  // that cannot start leaves no trace file behind.
  std::optional<int> setUp(const FirmwareImage& image, const BoardInputs& inputs, bool first) {
    if (!prepareFolder(o_, &folder_lock_, err_)) return kExitOutput;
    files_.emplace(o_.out, guard_);
    if (!files_->open(o_, guard_, err_)) return kExitOutput;
    sinks_.emplace(o_, guard_, *files_, server_ != nullptr, plan_.session);
    if (o_.serve && !sinks_->startLiveView(o_, out_, err_)) return abandon();
    console_.emplace(out_, guard_);
    symbols_.emplace(o_.image);
    if (o_.profile) profiler_.emplace(*symbols_);
    EmulatorOptions eo =
        emulatorOptions(o_, plan_, sinks_->stopFlag(), &*console_, profiler_ ? &*profiler_ : nullptr);
    if (sinks_->live) {
      // The page's console, buttons and serial line; its pacing and pause
      // hold the run in sleep too.
      console_->alsoTo(&*sinks_->live);
      eo.outside = &*sinks_->live;
    }
    std::string setup_error;
    emu_ = Emulator::create(image, sinks_->front(), eo, &setup_error);
    if (!emu_) {
      err_ << "boardsim: " << setup_error << "\n";
      return abandon();
    }
    scheduleBoardInputs(inputs, emu_->debugBoard());
    if (server_ != nullptr) {
      port_.emplace(*server_, plan_.session);
      // The live view shows one run from power-on: no reset under it.
      server_->setMonitorContext(
          gdb::MonitorContext{&sinks_->panel, o_.view, o_.out, &sinks_->history, &sinks_->pipe, !sinks_->live});
      emu_->attachDebugger(&*port_, first ? o_.gdb_wait : true);
    }
    return std::nullopt;
  }

  // False when the debugger reset the board: the outputs so far are
  // discarded, and the run starts over.
  bool run() {
    ran_ = runTimed(*emu_, port());
    sinks_->pipe.close();
    if (ran_.result.reason != StopReason::Reset) return true;
    files_->csv.discard();
    if (files_->vcd) {
      sinks_->vcd_writer.reset();
      files_->vcd->discard();
    }
    return false;
  }

  // The report names a failure and lists only the screenshots that exist.
  int writeOut() {
    const RunResult& result = ran_.result;
    console_->finish();
    sinks_->finish(result.end_time);
    commitLinkFiles(*files_, *sinks_, guard_);
    GlassRecorder& glass = sinks_->glass;
    bool gif_written = false;
    if (o_.gif) {
      std::string e;
      gif_written = glass.writeGif(o_.out + "/run.gif", &e);
      if (!gif_written) guard_.writeFailed(e);
    }
    Outcome oc{&o_, result, &sinks_->report, &emu_->board().stats(), emu_->stack(), emu_->counters(),
               &glass.screenshots(), sinks_->panel.noteCount(), &sinks_->panel.notes(), ran_.host_seconds,
               glass.gifFrames(), "", &*symbols_, glass.gifTruncatedAt()};
    oc.halted_seconds = ran_.halted_seconds;
    oc.board_warnings = &emu_->board().warnings();
    const StopText stop = stopText(o_, plan_, ran_, emu_->idlePeriods(), guard_, port());
    oc.stop_text = stop.text;
    if (!console_->text().empty()) writeOutput(guard_, o_.out + "/console.txt", console_->text());
    writeOutput(guard_, o_.out + "/report.json", reportJson(oc));
    if (profiler_) writeProfile(oc, *profiler_, *symbols_, guard_);
    if (o_.html) writeReportPage(oc, *sinks_, console_->timedText(), gif_written, guard_);

    printSummary(oc, out_);
    if (o_.report) printTable(oc, out_);
    if (profiler_) {
      out_ << "\n  profile (" << o_.out << "/profile.txt, profile.folded), the top functions:\n"
           << profiler_->table(12);
    }
    if (sinks_->live) serveLastGlass(oc.stop_text);
    return exitStatus(oc, ran_, stop, guard_, err_);
  }

 private:
  int abandon() {
    sinks_->pipe.close();
    files_->discard();
    return kExitOutput;
  }
  // After the run the page keeps the last glass until boardsim is stopped.
  void serveLastGlass(const std::string& stop_text) {
    web::LiveView& live = *sinks_->live;
    live.finish(ran_.result.end_time, stop_text, o_.html ? o_.out + "/report.html" : "");
    out_ << "boardsim: the run is over; http://127.0.0.1:" << live.port()
         << "/ keeps its last glass until boardsim is stopped (Ctrl-C)" << std::endl;
    live.serveUntilSignal();
  }
  const SessionPort* port() const { return port_ ? &*port_ : nullptr; }

  const Options& o_;
  std::ostream& out_;
  std::ostream& err_;
  gdb::GdbServer* server_;
  const RunPlan plan_;
  FolderLock folder_lock_;
  RunGuard guard_;
  std::optional<LinkFiles> files_;
  std::optional<LinkSinks> sinks_;
  std::optional<Console> console_;
  std::optional<const Symbolizer> symbols_;
  std::optional<Profiler> profiler_;
  std::unique_ptr<Emulator> emu_;
  std::optional<SessionPort> port_;
  Ran ran_;
};

// kRunAgain when the debugger reset the board.
int runOnce(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, gdb::GdbServer* server,
            bool first) {
  if (isScenario(args)) return scenario::scenarioMain(args, out, err);
  // The options, the image and the inputs are checked before the folder is
  // touched: a bad one is a bad command line.
  Options o;
  if (const auto rc = readCommandLine(args, out, err, &o)) return *rc;
  ImageResult loaded = loadElfFile(o.image);
  if (!loaded.image) {
    err << "boardsim: " << loaded.error << "\n";
    return kExitUsage;
  }
  BoardInputs inputs;
  if (!readBoardInputs(o, &inputs, err)) return kExitUsage;
  BoardRun board_run(o, out, err, server);
  if (const auto rc = board_run.setUp(*loaded.image, inputs, first)) return *rc;
  if (!board_run.run()) return kRunAgain;
  return board_run.writeOut();
}

}  // namespace

int boardsimMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // In every mode a stop signal ends the run, not the process (see
  // sim/common/stop_signal.h).
  const StopSignals signals;
  // The debugger's server outlives the runs a reset starts over.
  Options o;
  std::unique_ptr<gdb::GdbServer> server;
  if (!isScenario(args) && !parseOptions(args, &o) && !o.help && !o.version && o.gdb_port) {
    std::string gerr;
    server = gdb::GdbServer::listen(gdb::ServerConfig{o.gdb_host, *o.gdb_port}, &gerr);
    if (!server) {
      err << "boardsim: " << gerr << "\n";
      return kExitUsage;
    }
    err << "boardsim: GDB server listening on " << o.gdb_host << ":" << server->port()
        << (o.gdb_wait ? ", the CPU waits at the reset handler for a client" : "") << "\n";
    err.flush();
  }
  for (bool first = true;; first = false) {
    const int rc = runOnce(args, out, err, server.get(), first);
    if (rc == kRunAgain && stopSignalled()) return stopSignalExit();
    if (rc != kRunAgain) return rc;
  }
}

}  // namespace sim::emu
