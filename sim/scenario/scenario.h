// Scenario files: what a firmware run must show on the glass, send on the
// link and take in time, written as a list of steps in YAML.
//
//   name: gfxdemo                      (optional; default: the file's stem)
//   image: ../build/firmware/gfxdemo/gfxdemo.elf   (relative to the file; --image overrides)
//   view-madctl: 0xE8                  (how the glass is looked at; default landscape)
//   time-limit-ms: 30000               (the run ends here at the latest)
//   idle-limit-ms: 10000               (a quiet link longer than this is a fault; 0 never)
//   steps:
//     - wait: {command: 0x2C, count: 1}
//     - expect-link: {bytes: "C:01 C:28 ...", exact: true}
//     - wait: {screen: gfxdemo/scene.png}
//     - expect-text: {text: "Hello", font: System5x7, at: [0, 32], colour: 0xFFFF}
//     - press: {button: A, ms: 50}       (held 50 ms; without ms until a release)
//     - release: {button: A}
//     - send-uart: {text: "x\r"}        (bytes onto SCB1's RX line, back to back)
//     - expect-console: {text: "time 00:02", at-ms: [2000, 2100]}
//     - expect-pin: {pin: P1.0, level: 1}
//
// Steps run in order against one emulated run. A wait holds the steps after
// it until its moment has come; every other step is decided at the moment
// the wait before it was met. The loader checks every key; a file that does
// not follow the format is rejected with one line naming file, line and step.
#ifndef SIM_SCENARIO_SCENARIO_H
#define SIM_SCENARIO_SCENARIO_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::scenario {

enum class StepKind {
  Wait,
  ExpectScreen,
  ExpectText,
  ExpectLink,
  ExpectBytes,
  ExpectNoFault,
  ExpectFault,
  ExpectTiming,
  Screenshot,
  ExpectConsole,
  SendUart,
  Press,
  Release,
  ExpectPin,
};

// The name a scenario file uses for a step kind ("expect-screen").
const char* stepKindName(StepKind k);

// The stretch of the run a link or timing step looks at, up to its moment.
struct Since {
  enum class From {
    PreviousStep,  // while the wait before this step was waiting
    Start,         // since the run began
    Pause,         // since the start of pause `pause`
    Step,          // since the moment step `step` (0-based, an earlier one) was decided
  };
  From from = From::PreviousStep;
  unsigned pause = 0;
  std::size_t step = 0;
};

struct Region {
  int x = 0, y = 0, w = 0, h = 0;  // w == 0: the whole glass
  bool whole() const { return w == 0; }
};

enum class TextFont { System5x7, Arial14, Font16x16 };
const char* textFontName(TextFont f);

struct LinkByte {
  bool dc = false;  // false: command (C:), true: data (D:)
  std::uint8_t byte = 0;
  bool operator==(const LinkByte&) const = default;
};

// "C:2A D:00 00 01 3F": a bare byte takes the D/C of the one before it.
std::optional<std::vector<LinkByte>> parseLinkBytes(std::string_view text, std::string* error);
std::string formatLinkByte(LinkByte b);

struct Step {
  StepKind kind = StepKind::Wait;
  int line = 0;       // 1-based line in the file
  std::string label;  // "wait {pause: 3}", "expect-screen scene.png": for the console and JUnit

  // wait: what for, counted from `since` (a wait's default: the start).
  // Screen takes png, region and tolerance; Text the expect-text keys.
  enum class Until { Ms, Pause, Command, Screen, Text, Console } until = Until::Ms;
  double ms = 0;
  unsigned pause = 0;
  std::uint8_t command = 0;
  unsigned count = 1;
  std::string console;  // the text the program writes to its console

  // expect-screen
  std::string png;       // as written in the file
  std::string png_path;  // resolved against the file's folder
  Region region;
  std::uint64_t tolerance = 0;  // differing pixels allowed (expect-screen, expect-text)

  // expect-text
  std::string text;  // in the font's own codes (Font16x16: Windows-1251)
  TextFont font = TextFont::System5x7;
  int x = 0, y = 0;
  int scale = 1;
  std::uint16_t colour = 0;
  std::optional<std::uint16_t> background;

  // expect-link, expect-bytes, expect-timing; a wait's origin
  Since since;
  std::vector<LinkByte> bytes;
  bool exact = false;
  std::uint64_t byte_count = 0;

  // expect-fault ("": any fault)
  std::string fault_kind;

  // expect-timing
  std::optional<double> fill_ratio_max;
  std::optional<double> active_ratio_max;
  std::optional<double> pause_min_ms, pause_max_ms;

  // screenshot
  std::string shot_name;

  // press, release: the button's name in the board description; press's
  // hold (none: held until a release)
  std::string button;
  std::optional<double> hold_ms;
  // send-uart: the bytes; expect-console: the text (since: where to look)
  // and the window its last character must arrive in
  std::string uart_text;
  std::optional<double> at_min_ms, at_max_ms;
  // expect-pin: PORT.PIN and the level the pad must show
  unsigned pin_port = 0, pin_number = 0;
  bool level = false;
};

struct Scenario {
  std::string file;  // as given, for messages
  std::string dir;   // its folder: references and the image are found from here
  std::string name;
  std::string image;  // resolved path, "" when the file names none
  std::uint8_t view_madctl = 0xE8;
  double time_limit_ms = 30'000;
  // idle-limit-ms: how long the panel link may stay quiet before the run is
  // a fault (0: never); unset, the command line's or 10000. An app that
  // redraws only on a press holds its screen for as long as nobody presses.
  std::optional<std::uint64_t> idle_limit_ms;
  // The CPU engine the scenario needs ("interp", "unicorn"), "" for the
  // emulator's default: a program that takes interrupts runs on the
  // interpreter only.
  std::string engine;
  std::vector<Step> steps;
};

// The one-line message of a file that cannot be used:
// "FILE:LINE: step N (kind): what is wrong" (or "FILE:LINE: ..." outside a step).
struct ScenarioError {
  std::string message;
};

// Fault kinds the emulator reports; expect-fault names one of them.
const std::vector<std::string>& knownFaultKinds();

// The largest scenario file taken: a long one, with every byte of a start-up
// written out, has a few kilobytes.
inline constexpr std::uint64_t kMaxScenarioFileBytes = 1u << 20;

// Reads a scenario from its text; `file` names it in messages and its folder
// resolves relative paths.
std::optional<Scenario> parseScenario(std::string_view text, const std::string& file, ScenarioError* error);
std::optional<Scenario> loadScenario(const std::string& file, ScenarioError* error);

// Text for one console line: control characters shown as \xNN.
std::string oneLine(const std::string& text);

// Why an expect-screen png: cannot be a reference ("" when it can): a
// reference is a .png file named relative to the scenario's folder and
// staying under it.
std::string referenceProblem(const std::string& png);

// The message prefix for a step: "FILE:LINE: step N (kind)".
std::string stepWhere(const Scenario& s, std::size_t index);

}  // namespace sim::scenario

#endif  // SIM_SCENARIO_SCENARIO_H
