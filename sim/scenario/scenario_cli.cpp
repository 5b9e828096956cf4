/*
 * Turns the arguments of boardsim --scenario into one or more emulated runs, prints a line for
 * each decided step and folds the outcomes into one exit status. scenarioMain parses the options,
 * expands folders into files, and loads every scenario and image before the first run starts.
 * runOne then ties an Engine, which decides the steps, to an Emulator, which runs the firmware,
 * hands the engine its console text and takes button, serial and pin requests back. Results
 * collect in SuiteResult entries that point into the prepared list, so that list must stay
 * unchanged until the JUnit text is built.
 */
#include "sim/scenario/scenario_cli.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>

#include "sim/common/numbers.h"
#include "sim/common/output_folder.h"
#include "sim/common/stop_signal.h"
#include "sim/cpu/elf_image.h"
#include "sim/cpu/emulator.h"
#include "sim/picture/atomic_file.h"
#include "sim/scenario/engine.h"
#include "sim/scenario/junit.h"
#include "sim/scenario/scenario.h"

namespace sim::scenario {
namespace {

namespace fs = std::filesystem;

// The defaults quoted here live elsewhere and must be changed together with this text: 256 in
// Options, 30000 in Scenario, 10000 in runOne.
constexpr const char* kHelp =
    "usage: boardsim --scenario FILE.yaml|FOLDER [--scenario ...] --out DIR [--image FILE.elf] [options]\n"
    "\n"
    "Runs the image the scenario names (or --image) on the emulated board and decides the\n"
    "scenario's steps in order: waits (screen, text, console, ms, pause, command),\n"
    "expect-screen, expect-text, expect-link, expect-bytes, expect-no-fault, expect-fault,\n"
    "expect-timing, screenshot, expect-console, and the steps that act on the board at their\n"
    "moment: press and release (the board's buttons A and B), send-uart (bytes onto the\n"
    "serial port's RX line), expect-pin (the level a pad shows).\n"
    "One line per step; DIR receives screenshots and, for a picture that does not match,\n"
    "step-NN-actual.png and step-NN-diff.png (differing pixels in red).\n"
    "\n"
    "options:\n"
    "  --scenario FILE    a scenario (YAML) to run (required); repeat it for several, or name\n"
    "                     a folder for every .yaml file in it, run in name order\n"
    "  --out DIR          output folder, created if needed (required); with several\n"
    "                     scenarios each writes into DIR/NAME (its name)\n"
    "  --image FILE       the ELF image, instead of the scenario's image (every scenario's)\n"
    "  --junit FILE       also write the results as JUnit XML, one test suite per scenario\n"
    "  --update           write the expect-screen references from this run (accept the glass)\n"
    "  --time-ms T        end the run after T ms at the latest (default: the scenario's\n"
    "                     time-limit-ms, 30000)\n"
    "  --idle-limit-ms T  fault if the link stays idle longer than T ms (0: never; default the\n"
    "                     scenario's idle-limit-ms, 10000)\n"
    "  --max-record-mb N  memory for what the steps need of the link (the bytes, when an\n"
    "                     expect-link or expect-timing looks at them; default 256, some 45\n"
    "                     demo cycles): past it the run ends with a line naming the limit (1)\n"
    "  --help             this text\n"
    "\n"
    "Every option but --scenario is given once.\n"
    "\n"
    "exit status: 0 every step passed; 1 a step failed; 2 bad options, image or scenario\n"
    "(its message names file, line and step); 3 an output could not be written. With\n"
    "several scenarios, the worst of theirs (2 over 1); a file that cannot be used stops\n"
    "them all before any runs.\n";

// An empty string or unset optional means the option was not given: the image and both time limits
// then come from the scenario, and no JUnit file is written.
struct Options {
  std::vector<std::string> scenarios;
  std::string out, image, junit;
  bool update = false;
  std::optional<double> time_ms;
  std::optional<std::uint64_t> idle_limit_ms;  // unset: the scenario's, else 10000
  std::uint64_t max_record_mb = 256;
  bool help = false;
};

// Returns the message of the first bad option, or nothing. Nothing also covers a request for help,
// in which case the required options may be missing, so the caller has to look at o->help before
// it uses the rest.
std::optional<std::string> parse(const std::vector<std::string>& args, Options* o) {
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (name.rfind("--", 0) != 0) return "unexpected argument '" + name + "'";
    // Both --out=DIR and --out DIR are taken. Only the first '=' splits, so --out=a=b gives the
    // value a=b.
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    // Advances i when the value is the next argument, so the loop does not read that argument
    // again as an option. It must be called at most once per option.
    auto need = [&]() -> std::optional<std::string> {
      if (value) return value;
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    // Only --scenario adds up; any other option given twice would leave the
    // first one silently unused.
    if (name != "--scenario" && name != "--help" && name != "-h") {
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) return name + " is given twice";
      seen.push_back(name);
    }
    if (name == "--help" || name == "-h") {
      o->help = true;
    } else if (name == "--update" && !value) {
      o->update = true;
    } else if (name == "--scenario" || name == "--out" || name == "--image" || name == "--junit" ||
               name == "--time-ms" || name == "--idle-limit-ms" || name == "--max-record-mb") {
      const auto v = need();
      if (!v || v->empty()) return name + " needs a value";
      if (name == "--scenario") {
        o->scenarios.push_back(*v);
      } else if (name == "--out") {
        o->out = *v;
      } else if (name == "--image") {
        o->image = *v;
      } else if (name == "--junit") {
        o->junit = *v;
      } else if (name == "--time-ms") {
        double t = 0;
        std::size_t used = 0;
        try {
          // stod stops quietly at the first character it cannot use, so '5s' yields 5 with used at
          // 1. Comparing used with the whole length rejects that, and !(t > 0) rejects NaN as well
          // as zero and negatives.
          t = std::stod(*v, &used);
        } catch (...) {
          used = 0;
        }
        if (used != v->size() || !(t > 0) || t > 1e9) return "--time-ms needs a positive number of milliseconds, not '" + *v + "'";
        o->time_ms = t;
      } else if (name == "--max-record-mb") {
        const auto n = parseWhole(*v, 1, 1'000'000);
        if (!n) return "--max-record-mb needs a whole number from 1 to 1000000, not '" + *v + "'";
        o->max_record_mb = *n;
      } else {
        std::size_t used = 0;
        unsigned long long n = 0;
        try {
          n = std::stoull(*v, &used, 10);
        } catch (...) {
          used = 0;
        }
        // stoull accepts a minus sign and wraps the value round, so the sign is refused by looking
        // at the text. 0 is allowed here and means that the idle limit is off.
        if (used != v->size() || (*v)[0] == '-' || n > 1'000'000'000ULL) {
          return "--idle-limit-ms needs a whole number, not '" + *v + "'";
        }
        o->idle_limit_ms = n;
      }
    } else {
      return "unknown option '" + args[i] + "' with --scenario";
    }
  }
  // Help waives only the required options; a bad option anywhere in the list has already returned
  // its message by now.
  if (o->help) return std::nullopt;
  if (o->scenarios.empty()) return std::string("--scenario is required");
  if (o->out.empty()) return std::string("--out is required");
  return std::nullopt;
}

// Writes to a temporary name first and hands over to path only after a complete write, so a failed
// write does not leave half a file under the final name.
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
    // The flush before this test pushes buffered text out, so a full disk shows up here and not in
    // the destructor, where the error would be lost. The inner block then closes the stream before
    // the file is committed.
    if (!f) {
      f.close();
      std::remove(tmp.c_str());
      *error = tmp + ": write error";
      return false;
    }
  }
  return commitTemporary(tmp, path, error);
}

}  // namespace

std::string resultLine(std::size_t index, std::size_t count, const char* status, double ms, const std::string& label,
                       const std::string& figure) {
  // Pads the step number to the width of the count so that the lines align: index 2 of 12 steps
  // prints as [ 3/12].
  const int width = count >= 100 ? 3 : count >= 10 ? 2 : 1;
  char head[96];
  std::snprintf(head, sizeof head, "  [%*zu/%zu] %-5s %11.3f ms  ", width, index + 1, count, status, ms);
  // The whole line is escaped at once. Labels were already escaped when they were loaded, and a
  // second pass leaves them as they are, because the escapes themselves are printable characters.
  return oneLine(head + label + ": " + figure);
}

namespace {

// The scenario files named: a folder stands for its .yaml and .yml files.
std::optional<std::string> scenarioFiles(const std::vector<std::string>& named, std::vector<std::string>* files) {
  for (const std::string& n : named) {
    std::error_code ec;
    // A name that is not a folder, even one that does not exist, is passed on as a file, and
    // loadScenario reports the problem.
    if (!fs::is_directory(n, ec)) {
      files->push_back(n);
      continue;
    }
    std::vector<std::string> in;
    for (const auto& e : fs::directory_iterator(n, ec)) {
      const std::string ext = e.path().extension().string();
      if ((ext == ".yaml" || ext == ".yml") && e.is_regular_file(ec)) in.push_back(e.path().string());
    }
    if (ec) return n + ": cannot read the folder (" + ec.message() + ")";
    if (in.empty()) return n + ": the folder holds no scenario (.yaml or .yml file)";
    // Directory iteration has no defined order, so the names are sorted to make runs repeatable.
    // Sorting is per folder: the order of the --scenario arguments themselves is kept.
    std::sort(in.begin(), in.end());
    files->insert(files->end(), in.begin(), in.end());
  }
  return std::nullopt;
}

// One scenario ready to run. The image is optional only while the entry is being built; runOne
// dereferences it unchecked, so scenarioMain adds no entry without one.
struct Prepared {
  Scenario scenario;
  std::optional<emu::FirmwareImage> image;
  std::string out;
};

std::string limitText(std::uint64_t mb) {
  return "run limit reached: what the steps keep of the link reached " + std::to_string(mb) +
         " MB (raise it with --max-record-mb)";
}

// One scenario's run: its lines on `out`; returns its exit status (the error
// of an undecidable step on `err`).
int runOne(const Prepared& p, const Options& o, std::ostream& out, std::ostream& err, SuiteResult* suite) {
  const Scenario& scenario = p.scenario;
  // The steps that act on the board reach it through the emulator, once it
  // exists; the board takes each at its moment.
  struct OnBoard final : RunControl {
    // Null until the emulator has been created further down. The two actions and pinLevel
    // dereference it, so the engine may call them only during or after that point; the button name
    // queries work earlier.
    emu::Emulator* emulator = nullptr;
    bool hasButton(const std::string& name) const override {
      for (const auto& b : emu::displayBoard().buttons) {
        if (name == b.name) return true;
      }
      return false;
    }
    std::string buttonNames() const override {
      std::string names;
      for (const auto& b : emu::displayBoard().buttons) names += (names.empty() ? "" : ", ") + b.name;
      return names;
    }
    void button(const std::string& name, bool down, Cycles at) override {
      emulator->debugBoard().scheduleButton(name, down, at);
    }
    void sendUart(const std::string& bytes, Cycles at) override { emulator->debugBoard().scheduleSerial(emulator->board().serialPort(), at, bytes); }
    bool pinLevel(unsigned port, unsigned pin, Cycles at) const override {
      return emulator->debugBoard().padLevel(port, pin, at);
    }
  } control;
  // Aggregate initialisation fills the first two members in their declared order, the output
  // folder and the update flag, so reordering EngineOptions would break this line.
  EngineOptions engine_options{p.out, o.update};
  engine_options.control = &control;
  // Megabytes to bytes by a shift: 256 << 20 is 268435456. The largest value parse accepts,
  // 1000000, still fits easily in 64 bits.
  engine_options.max_record_bytes = o.max_record_mb << 20;
  // The glass is the panel module the board carries.
  engine_options.panel = PanelGeometry{emu::displayBoard().panel.columns, emu::displayBoard().panel.rows};
  Engine engine(scenario, engine_options);
  ScenarioError serr;
  // Comes before the output folder is prepared, so a scenario that the engine refuses leaves that
  // folder untouched.
  if (!engine.prepare(&serr)) {
    err << "boardsim: " << oneLine(serr.message) << "\n";
    return kExitUsage;
  }
  // One run per folder; pictures of an earlier run would be taken for this
  // one's.
  FolderLock folder_lock;
  if (std::string why; !prepareOutputFolder(p.out, "step-", {}, &folder_lock, &why)) {
    err << "boardsim: " << oneLine(why) << "\n";
    return kExitOutput;
  }

  const std::size_t count = scenario.steps.size();
  // Names and paths from the file, and what the steps found, reach the
  // terminal escaped; each line goes out as it is decided.
  out << "scenario " << oneLine(scenario.name) << " (" << oneLine(scenario.file) << "): " << count << " steps on "
      << oneLine(scenario.image) << std::endl;
  // Set before the run starts so that no decision goes unprinted. It holds references to locals of
  // this function, so the engine must not call it after runOne returns.
  engine.on_decided = [&](std::size_t i) {
    const StepResult& r = engine.results()[i];
    out << resultLine(i, count, statusName(r.status), toSeconds(r.time) * 1000.0, scenario.steps[i].label, r.figure)
        << std::endl;
  };

  // A limit on the command line wins over the scenario's, which always has a value because of its
  // default.
  const double limit_ms = o.time_ms.value_or(scenario.time_limit_ms);
  // The program's console goes to the engine (console waits).
  struct ToEngine final : emu::ConsoleSink {
    explicit ToEngine(Engine& e) : engine(e) {}
    bool write(Cycles at, std::string_view text) override {
      engine.onConsole(at, text);
      return true;
    }
    Engine& engine;
  } console(engine);
  emu::EmulatorOptions eo;
  if (const auto kind = emu::engineFromName(scenario.engine)) eo.engine = *kind;
  eo.console = &console;
  eo.stop_at = static_cast<Cycles>(std::llround(limit_ms * static_cast<double>(kCyclesPerMs)));
  // Presence decides, not the value: --idle-limit-ms 0 overrides a scenario's 5000 and stays 0
  // after the multiplication, while 10000 applies only when neither gives a limit.
  eo.idle_limit = o.idle_limit_ms.value_or(scenario.idle_limit_ms.value_or(10'000)) * kCyclesPerMs;
  eo.stop_request = engine.doneFlag();
  eo.stop_signal = &g_stop_signal;
  std::string setup_error;
  // The emulator keeps working with engine, console and control, which are declared above it.
  // Locals are destroyed in reverse order, so it goes before them.
  auto emulator = emu::Emulator::create(*p.image, &engine, eo, &setup_error);
  if (!emulator) {
    err << "boardsim: " << setup_error << "\n";
    return kExitOutput;
  }
  // Must happen before run(), since steps that act on the board go through this pointer.
  control.emulator = emulator.get();
  const auto t0 = std::chrono::steady_clock::now();
  const emu::RunResult result = emulator->run();
  const double host_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  char limit[64];
  std::snprintf(limit, sizeof limit, "%g ms", limit_ms);
  std::string how;
  switch (result.reason) {
    case emu::StopReason::TimeLimit:
      how = o.time_ms ? std::string("--time-ms ") + limit : std::string("the scenario's time limit of ") + limit;
      break;
    case emu::StopReason::Requested:
      // Three different causes end a run as Requested. The memory limit is tested first, then
      // completion; what remains is a signal.
      how = engine.overLimit()  ? limitText(o.max_record_mb)
            : engine.done()     ? "every step decided"
                                : "interrupted by " + stopSignalName();
      break;
    case emu::StopReason::Fault: how = std::string("fault: ") + emu::faultKindName(result.fault->kind); break;
    default: how = emu::stopReasonName(result.reason); break;
  }
  std::optional<RunFault> fault;
  if (result.fault) fault = RunFault{sim::emu::faultKindName(result.fault->kind), result.fault->message};
  // Closes the run for the engine with its end time, any fault and the reason in words. The
  // statuses are counted only after this call.
  engine.finish(result.end_time, fault, how);

  std::size_t failed = 0;
  // Steps in error are kept apart from failed ones, and only the first is remembered, because its
  // message is the one printed on err.
  std::optional<std::size_t> error_step;
  for (std::size_t i = 0; i < count; ++i) {
    const Status st = engine.results()[i].status;
    if (st == Status::Fail || st == Status::NotRun || st == Status::Pending) ++failed;
    if (st == Status::Error && !error_step) error_step = i;
  }
  // Filled in before any of the returns below, so a run that failed or was interrupted still
  // reaches the JUnit file.
  suite->scenario = &scenario;
  suite->results = engine.results();
  suite->host_seconds = host_seconds;

  if (o.update) {
    out << "updated " << engine.updatedFiles().size() << " reference picture"
        << (engine.updatedFiles().size() == 1 ? "" : "s") << (engine.updatedFiles().empty() ? "" : ":") << "\n";
    for (const std::string& f : engine.updatedFiles()) out << "  " << oneLine(f) << "\n";
  }
  char tail[160];
  std::snprintf(tail, sizeof tail, " (emulated %.3f ms, host %.2f s)", toSeconds(result.end_time) * 1000.0,
                host_seconds);
  if (engine.overLimit()) {
    out << "scenario " << oneLine(scenario.name) << ": " << limitText(o.max_record_mb) << tail << "\n";
    err << "boardsim: " << oneLine(scenario.file) << ": " << limitText(o.max_record_mb) << "\n";
    return kExitFailed;
  }
  // A signal that arrives after the last step was decided does not change this scenario's verdict,
  // hence the test of done().
  if (result.reason == emu::StopReason::Requested && !engine.done() && stopSignalled()) {
    out << "scenario " << oneLine(scenario.name) << ": interrupted by " << stopSignalName() << tail << "\n";
    err << "boardsim: " << oneLine(scenario.file) << ": interrupted by " << stopSignalName() << "\n";
    return stopSignalExit();
  }
  // Must come before the test of failed: error steps are not counted there, so a run with errors
  // alone would otherwise report that all steps passed.
  if (error_step) {
    out << "scenario " << oneLine(scenario.name) << ": cannot be decided" << tail << "\n";
    err << "boardsim: " << oneLine(stepWhere(scenario, *error_step) + ": " + engine.results()[*error_step].figure) << "\n";
    return kExitUsage;
  }
  if (failed == 0) {
    out << "scenario " << oneLine(scenario.name) << ": all " << count << " steps passed" << tail << "\n";
    return kExitOk;
  }
  out << "scenario " << oneLine(scenario.name) << ": " << failed << " of " << count << " steps FAILED" << tail << "\n";
  return kExitFailed;
}

}  // namespace

int scenarioMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  if (auto e = parse(args, &o)) {
    err << "boardsim: " << *e << " (see boardsim --scenario x --help)\n";
    return kExitUsage;
  }
  if (o.help) {
    out << kHelp;
    return kExitOk;
  }
  std::vector<std::string> files;
  if (auto e = scenarioFiles(o.scenarios, &files)) {
    err << "boardsim: " << oneLine(*e) << "\n";
    return kExitUsage;
  }
  // Every file and image is checked before anything runs: a broken file
  // found after an hour of other scenarios would waste the hour.
  std::vector<Prepared> runs;
  for (const std::string& file : files) {
    ScenarioError serr;
    const auto sc = loadScenario(file, &serr);
    if (!sc) {
      err << "boardsim: " << oneLine(serr.message) << "\n";
      return kExitUsage;
    }
    Prepared p{*sc, std::nullopt, o.out};
    if (!o.image.empty()) p.scenario.image = o.image;
    if (p.scenario.image.empty()) {
      err << "boardsim: " << oneLine(file) << ": no image to run: name it with 'image:' or give --image\n";
      return kExitUsage;
    }
    for (const Prepared& other : runs) {
      // With several scenarios the name becomes a folder under DIR, so two equal names would share
      // one. Naming the same file twice is refused here for the same reason.
      if (files.size() > 1 && other.scenario.name == p.scenario.name) {
        err << "boardsim: " << oneLine(file + ": the name '" + p.scenario.name + "' is also " + other.scenario.file +
                                       "'s, and each writes into DIR/NAME: give one of them another name")
            << "\n";
        return kExitUsage;
      }
    }
    emu::ImageResult loaded = emu::loadElfFile(p.scenario.image);
    if (!loaded.image) {
      err << "boardsim: " << loaded.error << "\n";
      return kExitUsage;
    }
    p.image = std::move(loaded.image);
    if (files.size() > 1) p.out = (fs::path(o.out) / p.scenario.name).string();
    runs.push_back(std::move(p));
  }

  // One slot per run. A slot whose scenario pointer stays null belongs to a run that never got as
  // far as a result.
  std::vector<SuiteResult> suites(runs.size());
  int status = kExitOk;
  std::size_t passed = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const int one = runOne(runs[i], o, out, err, &suites[i]);
    if (stopSignalled()) {
      // The scenarios after an interrupted one do not run.
      status = stopSignalExit();
      break;
    }
    if (one == kExitOk) ++passed;
    // The worst: an output not written, a scenario not decided, a step failed.
    auto rank = [](int s) { return s == kExitOutput ? 3 : s == kExitUsage ? 2 : s == kExitFailed ? 1 : 0; };
    // Keeps the worst status whatever the order: runs ending in 1, 2 and 1 give 2.
    if (rank(one) > rank(status)) status = one;
  }
  if (!o.junit.empty()) {
    std::vector<SuiteResult> written;
    // Leaves out scenarios that stopped before emulation or were never started. After an
    // interrupt, the finished ones are still written.
    for (const SuiteResult& s : suites) {
      if (s.scenario != nullptr) written.push_back(s);
    }
    std::string werr;
    if (!writeText(o.junit, junitXml(written), &werr)) {
      err << "boardsim: " << werr << "\n";
      status = kExitOutput;
    }
  }
  if (runs.size() > 1) {
    out << "scenarios: " << passed << " of " << runs.size() << " passed\n";
  }
  return status;
}

}  // namespace sim::scenario
