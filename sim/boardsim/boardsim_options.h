// boardsim's command line: one row per option in a table (boardsim_options.cpp)
// that gives the parse, the checks of each value and the --help text, so an
// option is written once. A new option is one row there and its field here.
#ifndef SIM_BOARDSIM_BOARDSIM_OPTIONS_H
#define SIM_BOARDSIM_BOARDSIM_OPTIONS_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/cpu/cpu_engine.h"

namespace sim::emu {

inline constexpr double kDefaultMaxTimeMs = 20'000;
inline constexpr std::uint64_t kDefaultMaxOutputMb = 512;
inline constexpr std::uint64_t kDefaultMaxShots = 200;

struct Options {
  std::string image;
  std::string out;
  std::optional<std::uint64_t> cycles;
  std::optional<double> time_ms;
  std::uint64_t idle_limit_ms = 10'000;
  std::uint8_t view = 0xE8;
  bool gif = true;
  bool vcd = false;
  double max_time_ms = kDefaultMaxTimeMs;  // --max-time-ms if given, else the default
  std::uint64_t max_output_mb = kDefaultMaxOutputMb;
  std::uint64_t max_shots = kDefaultMaxShots;
  bool max_shots_given = false;  // --max-shots given (a debug session takes screenshots without limit otherwise)
  std::uint64_t max_gif_mb = 64;
  std::optional<double> max_time_ms_set;  // --max-time-ms as given (a debug session has no limit without it)
  bool fst = false;
  bool html = true;
  std::optional<int> serve;
  double speed = 0;
  bool report = false;
  bool profile = false;
  bool help = false;
  bool version = false;
  std::optional<std::uint16_t> gdb_port;
  std::string gdb_host = "127.0.0.1";
  bool gdb_wait = true;
  bool gdb_host_given = false;
  EngineKind engine = kDefaultEngine;
  std::string input;    // --input FILE: timed button presses and serial bytes
  std::string uart_in;  // --uart-in FILE: bytes for SCB1's RX line
};

// Where an option is listed in --help.
enum class OptionSection : std::uint8_t { General, RunLimits };

// What a row makes of its value: nothing when it took it, else the message.
using OptionProblem = std::optional<std::string>;

struct OptionRow {
  std::string_view name;  // "--cycles"
  std::string_view arg;   // the value's form in --help ("N", "FILE"); empty: a flag, which takes no value
  OptionSection section;
  std::string_view help;  // its lines in --help, '\n' between them
  // Checks the value (empty for a flag) and sets it into the options.
  OptionProblem (*take)(Options& o, std::string_view name, const std::string& value);
};

// Every option boardsim takes, in the order --help lists them.
std::span<const OptionRow> optionTable();

// The whole --help text (without the exit codes, which all tools share).
std::string boardsimHelp();

struct UsageError {
  std::string message;
};

// The command line into *o: each option at most once (--help excepted), a
// value as the next argument or after '=', then the checks that tie options
// together. No error with o->help or o->version set: the rest is not checked.
std::optional<UsageError> parseOptions(const std::vector<std::string>& args, Options* o);

}  // namespace sim::emu

#endif  // SIM_BOARDSIM_BOARDSIM_OPTIONS_H
