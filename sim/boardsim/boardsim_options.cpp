/*
 * Turns the command line into a filled Options and prints the help, both driven by one table of
 * rows, so an option's parsing and its help text stay side by side. parseOptions looks up the row
 * for each argument and calls the row's take, which writes into Options or returns a message.
 * Rules that span several options wait until every argument has been read, so the order on the
 * command line does not matter to them. Throughout, std::nullopt means no problem, and the first
 * problem found ends the parse.
 */
#include "sim/boardsim/boardsim_options.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "sim/common/numbers.h"
#include "sim/common/version.h"
#include "sim/link/link_event.h"

namespace sim::emu {
namespace {

// The shortest time the emulator can stop after: one CPU cycle.
constexpr double kCycleMs = 1000.0 / static_cast<double>(kCpuHz);

// f must hold exactly one conversion for a double, as "%.6f" or "%g" do. snprintf cuts the text to
// 63 characters and a terminating zero, so a long result is shortened rather than overrunning buf.
std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// "--cycles needs a whole number from 1 to 1000000, not 'two'"
OptionProblem needs(std::string_view name, std::string_view what, const std::string& value) {
  return std::string(name) + " needs " + std::string(what) + ", not '" + value + "'";
}

// A whole number in [min, max] into *to, or the row's message.
template <typename T>
OptionProblem whole(std::string_view name, const std::string& v, std::uint64_t min, std::uint64_t max,
                    std::string_view what, T* to) {
  // The range check happens before the cast below, which does not check anything itself, so max
  // must fit the type of *to. On a bad value *to keeps what it held.
  const auto n = parseWhole(v, min, max);
  if (!n) return needs(name, what, v);
  *to = static_cast<T>(*n);
  return std::nullopt;
}

// --time-ms and --max-time-ms: below one CPU cycle a stop time would round to
// 0 cycles, which the emulator takes as "no limit".
OptionProblem milliseconds(std::string_view name, const std::string& v, std::optional<double>* to) {
  // The lower bound is the exact cycle time, while the message shows it rounded: at 48 MHz a cycle
  // is 0.00002083 ms, printed as 0.000021. The rounding goes up, so the value the message names is
  // itself accepted.
  const auto t = parseDecimal(v, kCycleMs, 1e9);
  if (!t) {
    return needs(name,
                 "a positive number of milliseconds, at least one CPU cycle (" + fmt("%.6f", kCycleMs) +
                     ") and at most 1e9",
                 v);
  }
  *to = *t;
  return std::nullopt;
}

// A row's take for a flag: sets the member to the value given.
template <bool Options::*Field, bool Value>
OptionProblem setFlag(Options& o, std::string_view, const std::string&) {
  // Field and Value are template arguments so that each flag gets its own function with the
  // signature a row's take needs. Opposite flags such as --vcd and --no-vcd write the same member,
  // so when both are given the later one decides.
  o.*Field = Value;
  return std::nullopt;
}

// A row's take for a file or folder name: any text (its use checks it).
template <std::string Options::*Field>
OptionProblem setText(Options& o, std::string_view, const std::string& v) {
  // An empty text is stored too: "--image=" leaves image empty, which checkTogether then reports
  // as a missing --image.
  o.*Field = v;
  return std::nullopt;
}

using S = OptionSection;

// The array's size is deduced from the rows, so adding an option means adding a row here. An empty
// second field marks a flag, which takes no value. Rows appear in the help in this order within
// their section, and a '\n' in the help text starts a new line that listRows indents.
const std::array kRows = {
    OptionRow{"--image", "FILE", S::General, "the ELF image to run (required)", setText<&Options::image>},
    OptionRow{"--out", "DIR", S::General,
              "output folder, created if needed; nothing is written outside it (required);\n"
              "one run at a time (a second is refused), and an earlier run's outputs\n"
              "of a kind this run does not write are removed",
              setText<&Options::out>},
    OptionRow{"--cycles", "N", S::General,
              "run N demo cycles (default 1). A cycle ends where the program marks\n"
              "it (BOARD_DEMO_CYCLE_START() or BOARD_DEMO_CYCLE_END() in its loop,\n"
              "board/board.h), however many pauses it has. An image without the\n"
              "mark falls back to pauses: a demo pause is the link idle for 250 ms\n"
              "or more, a cycle ends with its second, and the run stops when the\n"
              "link becomes active again after the 2N-th one",
              [](Options& o, std::string_view name, const std::string& v) {
                // The bounds are written twice, as numbers for the check and as words for the
                // message, so a change to one needs the other. The same holds for the other rows
                // that call whole().
                return whole(name, v, 1, 1'000'000, "a whole number from 1 to 1000000", &o.cycles);
              }},
    OptionRow{"--time-ms", "T", S::General,
              "stop after T ms of emulated time (with --cycles: whichever comes first);\n"
              "at least one CPU cycle (0.000021 ms), at most the emulated-time limit",
              [](Options& o, std::string_view name, const std::string& v) { return milliseconds(name, v, &o.time_ms); }},
    OptionRow{"--idle-limit-ms", "T", S::General, "fault if the link stays idle longer than T ms (default 10000; 0: never)",
              [](Options& o, std::string_view name, const std::string& v) {
                // The range starts at 0 here because 0 is a meaningful setting that turns the idle
                // fault off.
                return whole(name, v, 0, 1'000'000'000, "a whole number from 0 to 1000000000", &o.idle_limit_ms);
              }},
    OptionRow{"--view-madctl", "V", S::General, "orientation the pictures are shown in (default 0xE8, landscape)",
              [](Options& o, std::string_view name, const std::string& v) {
                // The upper bound keeps the value to a single byte, 0 to 255.
                return whole(name, v, 0, 0xFF, "a byte such as 0xE8", &o.view);
              }},
    OptionRow{"--no-gif", "", S::General, "do not write run.gif", setFlag<&Options::gif, false>},
    OptionRow{"--vcd", "", S::General, "also write link.vcd (about 100 MB a demo cycle)", setFlag<&Options::vcd, true>},
    OptionRow{"--no-vcd", "", S::General, "no link.vcd (the default)", setFlag<&Options::vcd, false>},
    OptionRow{"--fst", "", S::General,
              "also write the waveform as link.fst, GTKWave's compressed form\n"
              "(streamed through vcd2fst of the gtkwave package: some 60 KB a demo\n"
              "cycle, for long runs)",
              setFlag<&Options::fst, true>},
    OptionRow{"--no-html", "", S::General, "do not write report.html", setFlag<&Options::html, false>},
    OptionRow{"--serve", "PORT", S::General,
              "show the glass live at http://127.0.0.1:PORT/ while the image runs\n"
              "(listens on 127.0.0.1 only, answers only requests naming it, takes\n"
              "pause and resume only from the run's own page); after the run the\n"
              "page keeps the last glass and links the report until boardsim is\n"
              "stopped (Ctrl-C)",
              [](Options& o, std::string_view name, const std::string& v) {
                // Port 0 is refused here, unlike for --gdb, where it asks for any free port.
                return whole(name, v, 1, 65535, "a TCP port from 1 to 65535", &o.serve);
              }},
    OptionRow{"--speed", "X", S::General,
              "with --serve: emulated seconds per host second (1: the board's own\n"
              "pace; default: as fast as the emulator runs)",
              [](Options& o, std::string_view name, const std::string& v) -> OptionProblem {
                // The smallest factor is above 0, so every accepted value passes the speed > 0
                // test by which checkTogether recognises that --speed was used.
                const auto x = parseDecimal(v, 0.001, 1000);
                if (!x) return needs(name, "a factor from 0.001 to 1000", v);
                o.speed = *x;
                return std::nullopt;
              }},
    OptionRow{"--report", "", S::General, "also print the timing table: phases between pauses and operations",
              setFlag<&Options::report, true>},
    OptionRow{"--profile", "", S::General,
              "cycles per function (self and with callees) from the symbol table and\n"
              "the call/return flow: profile.txt (sorted table, top rows printed)\n"
              "and profile.folded (collapsed stacks for flame-graph viewers)",
              setFlag<&Options::profile, true>},
    OptionRow{"--gdb", "PORT", S::General,
              "serve the GDB remote protocol on PORT (0: any free port, printed);\n"
              "the CPU waits at the reset handler until a client attaches. Without\n"
              "--cycles, --time-ms or --max-time-ms the run has no cycle or time\n"
              "limit, nor a screenshot limit without --max-shots, and ends when the\n"
              "debugger kills or detaches (the outputs are written); the host time\n"
              "in the summary leaves out the time halted",
              [](Options& o, std::string_view name, const std::string& v) {
                return whole(name, v, 0, 65535, "a TCP port from 0 to 65535", &o.gdb_port);
              }},
    OptionRow{"--gdb-host", "ADDR", S::General,
              "listen on ADDR instead of 127.0.0.1 (anyone who can reach it controls the run)",
              [](Options& o, std::string_view name, const std::string& v) -> OptionProblem {
                // An empty address can only come from an explicit empty value, such as
                // "--gdb-host=". gdb_host_given is set beside the address so that checkTogether
                // can tell that the option was used without comparing addresses.
                if (v.empty()) return std::string(name) + " needs an address";
                o.gdb_host = v;
                o.gdb_host_given = true;
                return std::nullopt;
              }},
    OptionRow{"--gdb-wait", "", S::General, "wait for the client before the first instruction (the default with --gdb)",
              setFlag<&Options::gdb_wait, true>},
    OptionRow{"--no-gdb-wait", "", S::General, "run at once; a client may attach (and halt the CPU) at any time",
              setFlag<&Options::gdb_wait, false>},
    OptionRow{"--input", "FILE", S::General,
              "timed inputs from the outside, one a line: '1500 press A 50' (button A\n"
              "down at 1500 ms for 50 ms), '3000 press B', '3100 release B',\n"
              "'4000 uart \"t\\r\"' (bytes onto the serial port's RX line, C escapes);\n"
              "times in ms from power-on, '#' starts a comment. Buttons: A (P1.0), B (P1.1)",
              setText<&Options::input>},
    OptionRow{"--uart-in", "FILE", S::General,
              "the file's bytes onto the serial port's RX line (SCB1, P0.4), back to\n"
              "back at its baud rate, from the moment the firmware turns the receiver on",
              setText<&Options::uart_in>},
    OptionRow{"--engine", "E", S::General,
              "the CPU engine: interp (the ARMv6-M interpreter) or unicorn; every\n"
              "output is the same bytes with either (default interp; only the\n"
              "interpreter takes exceptions and sleeps)",
              [](Options& o, std::string_view name, const std::string& v) -> OptionProblem {
                // An engine name that engineFromName does not know gives no value, and the message
                // then lists the accepted names, so a new engine has to be added to that text as
                // well.
                const auto k = engineFromName(v);
                if (!k) return needs(name, "'interp' or 'unicorn'", v);
                o.engine = *k;
                return std::nullopt;
              }},
    OptionRow{"--help", "", S::General, "this text", setFlag<&Options::help, true>},
    OptionRow{"--version", "", S::General, "print \"boardsim VERSION\" and exit", setFlag<&Options::version, true>},
    OptionRow{"--max-time-ms", "T", S::RunLimits, "emulated time (default 20000: six gfxdemo cycles, thirteen textdemo)",
              [](Options& o, std::string_view name, const std::string& v) {
                // The value goes into a separate optional, not straight into max_time_ms, so that
                // a limit asked for can be told from the default. checkTogether copies it over.
                return milliseconds(name, v, &o.max_time_ms_set);
              }},
    OptionRow{"--max-output-mb", "N", S::RunLimits,
              "bytes written into DIR, all files together (default 512; one demo\n"
              "cycle writes about 8 MB, 120 MB with --vcd)",
              [](Options& o, std::string_view name, const std::string& v) {
                return whole(name, v, 1, 1'000'000, "a whole number from 1 to 1000000", &o.max_output_mb);
              }},
    OptionRow{"--max-shots", "N", S::RunLimits, "screenshots (default 200; none in a debug session without\n"
              "a cycle or time limit, where the output limit still holds)",
              [](Options& o, std::string_view name, const std::string& v) {
                // max_shots alone cannot tell "--max-shots 200" from the default of 200, so the
                // use of the option is recorded separately.
                o.max_shots_given = true;
                return whole(name, v, 1, 1'000'000, "a whole number from 1 to 1000000", &o.max_shots);
              }},
    OptionRow{"--max-gif-mb", "N", S::RunLimits,
              "memory for the GIF's frames (default 64); it keeps at most one\n"
              "picture per 40 ms, and past its budget it ends where it stopped\n"
              "taking them (the summary says when; the run goes on)",
              [](Options& o, std::string_view name, const std::string& v) {
                return whole(name, v, 1, 65'536, "a whole number from 1 to 65536", &o.max_gif_mb);
              }},
};

// The help is built from three fixed texts with the table's rows between them. This one ends with
// "options:" because the General rows follow directly.
constexpr const char* kHelpHead =
    "usage: boardsim --image FILE.elf --out DIR [options]\n"
    "       boardsim --scenario FILE.yaml --out DIR [options]   (see boardsim --scenario x --help)\n"
    "\n"
    "Runs a firmware image on the emulated PSoC 4 board (Cortex-M0 at 48 MHz, SPI master,\n"
    "pins, SysTick) with the ILI9341 panel on its link, and writes into DIR:\n"
    "  link.csv              every byte the panel received (time_ns,frame,dc,byte)\n"
    "  link.vcd              with --vcd: CS, D_C, SCK, MOSI, RES and LED as a waveform\n"
    "  shot-NN.png           the glass at the start of every pause of 10 ms or more, in order\n"
    "                        (zero-padded to the count; the times are in the summary and report.json)\n"
    "  run.gif               the whole run as an animation with real durations\n"
    "  report.json           the figures of the summary below, for scripts\n"
    "  report.html           the run for a person: screens, timeline, decoded command log,\n"
    "                        timing, faults, panel notes, stack, size (one file, opens from disk)\n"
    "  console.txt           what the program wrote (if anything) on its serial port (SCB1 TX,\n"
    "                        each byte when its stop bit ends) or through Arm semihosting\n"
    "                        (BKPT 0xAB: SYS_WRITEC, SYS_WRITE0, SYS_WRITE to handle 1 or 2);\n"
    "                        each line is also printed here with its emulated time\n"
    "                        (\"[   12.345678 ms] text\"). Its SYS_EXIT ends the run: exit code 0\n"
    "                        exits 0, any other code (or a reason other than\n"
    "                        ADP_Stopped_ApplicationExit) exits 1 with a line naming it\n"
    "\n"
    "options:\n";

// Ends with a colon and a line break because the RunLimits rows come right after it.
constexpr const char* kHelpBetween =
    "Each option is given once (twice is an error: the first would go unused).\n"
    "\n"
    "Ctrl-C or SIGTERM, in every mode, ends the run within a second: the outputs up to there\n"
    "are written, report.json says \"interrupted by SIGINT\", the exit status is 130 (143).\n"
    "\n"
    "run limits: a program that never pauses or never stops toggling a pin would run and\n"
    "write forever; reaching a limit ends the run with a line naming it (exit status 1):\n";

// The last row already ends its own line, so the leading '\n' makes an empty line before this
// sentence.
constexpr const char* kHelpTail = "\nA --serve port that cannot be opened counts as an output that cannot be written (3).\n";

// "  --cycles N         run N demo cycles ...": the name and its value's form
// in a column of 19, the help's lines beside it.
void listRows(OptionSection section, std::string* help) {
  // The column counts the name, its value's form and the padding, but not the two spaces each row
  // starts with. Continuation lines therefore need 2 + 19 = 21 spaces to line up with the first
  // help line.
  constexpr std::size_t kColumn = 19;
  const std::string indent(2 + kColumn, ' ');
  for (const OptionRow& r : kRows) {
    if (r.section != section) continue;
    std::string head = std::string(r.name) + (r.arg.empty() ? "" : " " + std::string(r.arg));
    // At least two spaces always separate the head from its help. "--cycles N" has 10 characters
    // and gets 9 spaces, "--max-output-mb N" has 17 and gets 2, both reaching 19. A head of 18 or
    // more also gets 2 and pushes its first help line to the right. The test comes first so that
    // the unsigned subtraction cannot wrap round.
    head.append(head.size() + 2 <= kColumn ? kColumn - head.size() : 2, ' ');
    *help += "  " + head;
    std::string_view text = r.help;
    // Each pass writes one line and the indent for the next, then drops that line and its '\n'
    // from the view. What remains after the last '\n' is written below the loop, so a help text
    // must not end with '\n' or an extra line of blanks would follow it.
    for (std::size_t nl; (nl = text.find('\n')) != std::string_view::npos; text.remove_prefix(nl + 1)) {
      *help += std::string(text.substr(0, nl)) + "\n" + indent;
    }
    *help += std::string(text) + "\n";
  }
}

// Only the full name matches, so "--cyc" does not find --cycles. The pointer refers into kRows and
// stays valid for as long as the table does; an unknown name gives nullptr, which the caller must
// check.
const OptionRow* findRow(std::string_view name) {
  const auto* it = std::find_if(kRows.begin(), kRows.end(), [&](const OptionRow& r) { return r.name == name; });
  return it == kRows.end() ? nullptr : &*it;
}

// The rules between options, once each has been read.
std::optional<UsageError> checkTogether(Options* o) {
  // Runs only when neither --help nor --version was given, so those two work without an image or a
  // folder. The checks go from top to bottom and only the first failure is reported.
  if (o->image.empty()) return UsageError{"--image is required"};
  if (o->out.empty()) return UsageError{"--out is required"};
  if (o->speed > 0 && !o->serve) return UsageError{"--speed paces the live view: it needs --serve PORT"};
  if (o->gdb_host_given && !o->gdb_port) return UsageError{"--gdb-host needs --gdb PORT"};
  // This has to come before the comparison below, which must use the limit in force: "--time-ms
  // 30000 --max-time-ms 40000" is accepted, while "--time-ms 30000" alone is beyond the default of
  // 20000 and is refused. A time equal to the limit passes.
  if (o->max_time_ms_set) o->max_time_ms = *o->max_time_ms_set;
  if (o->time_ms && *o->time_ms > o->max_time_ms) {
    return UsageError{"--time-ms " + fmt("%g", *o->time_ms) + " is beyond the emulated-time limit of " +
                      fmt("%g", o->max_time_ms) + " ms (raise it with --max-time-ms)"};
  }
  return std::nullopt;
}

}  // namespace

// The span refers to the table itself, with no copy made.
std::span<const OptionRow> optionTable() { return kRows; }

// Fixed texts and rows alternate, and each piece relies on the previous one having ended its line.
std::string boardsimHelp() {
  std::string help = kHelpHead;
  listRows(OptionSection::General, &help);
  help += kHelpBetween;
  listRows(OptionSection::RunLimits, &help);
  return help + kHelpTail;
}

// args must not contain the program name, since every element is read as an option or an option's
// value. Members are written as the arguments are read, so after an error *o may be partly filled.
std::optional<UsageError> parseOptions(const std::vector<std::string>& args, Options* o) {
  // Holds names taken from the table's rows rather than from the local name, which is gone after
  // each pass of the loop.
  std::vector<std::string_view> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Searching backwards from position 0 can only match at the start, so this tests for the "--"
    // prefix. "-h" and "fw.elf" are refused here, while a bare "--" goes on and ends as an unknown
    // option.
    if (name.rfind("--", 0) != 0) return UsageError{"unexpected argument '" + name + "'"};
    // Only the first '=' splits, so "--input=a=b.txt" gives the name --input and the value
    // "a=b.txt". The value has to be copied out before resize cuts it off the name.
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const OptionRow* row = findRow(name);
    // No option adds up: one given twice would leave the first silently
    // unused. --help may come with anything, as often as it likes.
    if (row != nullptr && row->name != "--help") {
      // Both ways of writing a value lead to the same row, so "--cycles=2 --cycles 3" is caught.
      // --vcd and --no-vcd are separate rows and do not count as a repeat.
      if (std::find(seen.begin(), seen.end(), row->name) != seen.end()) {
        return UsageError{name + " is given twice"};
      }
      seen.push_back(row->name);
    }
    // A flag takes no value: "--vcd=1" is no option of boardsim's.
    if (row == nullptr || (row->arg.empty() && value)) return UsageError{"unknown option '" + args[i] + "'"};
    // "--out=" already has a value, though an empty one, so it does not take the next argument.
    // "--out run1" has none yet: the next argument is used as it stands, even if it begins with
    // "--", and ++i keeps the loop from reading it again as an option.
    if (!row->arg.empty() && !value) {
      if (i + 1 >= args.size()) return UsageError{name + " needs a value"};
      value = args[++i];
    }
    // A flag has no value and hands its take an empty string, which setFlag ignores. The name
    // passed on is the table's, for use in messages.
    if (auto problem = row->take(*o, row->name, value.value_or(""))) return UsageError{*problem};
  }
  // Skips only the rules between options. Each value was still checked on the way here, so "--help
  // --cycles two" reports the bad number.
  if (o->help || o->version) return std::nullopt;
  return checkTogether(o);
}

}  // namespace sim::emu
