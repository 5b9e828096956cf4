/*
 * Runs a firmware image in virtual time and saves what its panel received and showed. runMain
 * parses the options, creates the output folder, calls run, then writes the trace, the screenshots
 * and a printed summary. run joins the panel model, an optional extra sink and the pause shooter
 * in one fanout, gives it to the host board and calls the image's main, which normally ends when
 * the board throws Stop. The board is not an object owned by run, so runs must follow one another.
 */
#include "sim/hostrun/hostrun.h"

#include "sim/common/shot_name.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/common/exit_codes.h"
#include "sim/common/output_files.h"
#include "sim/picture/png.h"
#include "sim/link/csv_trace.h"
#include "sim/link/link.h"
#include "sim/panel/ili9341_panel.h"

namespace sim::hostrun {
namespace {

namespace fs = std::filesystem;

struct Options {
  unsigned cycles = 1;
  // Empty means --out was not given, as an empty value is refused during parsing.
  std::string out;
};

void usage(const ImageInfo& image, std::FILE* to) {
  std::fprintf(to,
               "usage: %s_hostrun --out DIR [--cycles N]\n"
               "\n"
               "Runs the %s firmware sources against the host board and the panel\n"
               "model in virtual time (no board, no emulator) and writes into DIR:\n"
               "  link.csv          every byte the panel received (time_ns,frame,dc,byte)\n"
               "  shot-NN.png       what the glass shows at the start of each pause,\n"
               "                    in order (the times are printed)\n"
               "\n"
               "  --cycles N   demo cycles to run (default 1, at most 1000)\n"
               "  --out DIR    output folder, created if missing\n"
               "  --help       this text\n",
               image.name, image.name);
}

// Keeps what the glass shows at the start of every pause.
class PauseShooter final : public LinkSink {
 public:
  PauseShooter(const Ili9341Panel& panel, std::uint8_t view, std::vector<Shot>& shots)
      : panel_(panel), view_(view), shots_(shots) {}

  // Only Delay events make a shot, so the shots are in pause order, one for each pause the board
  // reported.
  void onEvent(const LinkEvent& e) override {
    if (e.kind != LinkEvent::Kind::Delay) return;
    shots_.push_back(Shot{e.time, e.delay_ms, panel_.glass(view_)});
  }

 private:
  const Ili9341Panel& panel_;
  std::uint8_t view_;
  std::vector<Shot>& shots_;
};

int fail(const ImageInfo& image, const std::string& why, int code) {
  std::fprintf(stderr, "%s_hostrun: %s\n", image.name, why.c_str());
  return code;
}

}  // namespace

int runMain(const ImageInfo& image, int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Steps i past the value so the loop does not take it for an option; null means the option was
    // the last argument.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)what;
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      usage(image, stdout);
      std::fputs(kExitCodesHelp, stdout);
      return kExitOk;
    } else if (arg == "--cycles") {
      const char* v = value("--cycles");
      char* end = nullptr;
      errno = 0;
      const unsigned long n = v ? std::strtoul(v, &end, 10) : 0;
      // The !v test comes first, so a missing value never has its null pointers read. "12x" stops
      // at the x, an overflow sets errno, and "-1" wraps to a huge number that fails the upper
      // limit.
      if (!v || *v == '\0' || *end != '\0' || errno != 0 || n == 0 || n > 1000) {
        return fail(image, "--cycles needs a number from 1 to 1000 (see --help)", kExitUsage);
      }
      opt.cycles = static_cast<unsigned>(n);
    } else if (arg == "--out") {
      const char* v = value("--out");
      if (!v || *v == '\0') return fail(image, "--out needs a folder (see --help)", kExitUsage);
      opt.out = v;
    } else {
      return fail(image, "unknown option '" + arg + "' (see --help)", kExitUsage);
    }
  }
  if (opt.out.empty()) return fail(image, "missing --out DIR (see --help)", kExitUsage);

  const fs::path dir(opt.out);
  std::error_code ec;
  // An existing folder is not an error here. This comes before the run, so a bad path ends the
  // program before any demo cycle is played.
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) {
    return fail(image, "cannot create " + dir.string() + (ec ? ": " + ec.message() : ": not a folder"), kExitOutput);
  }

  // The trace is kept in memory (a demo cycle is a few MB) and written whole
  // with the same rule as every tool's output: complete or not at all, and
  // no temporary file left on a failure.
  std::ostringstream csv;
  CsvTraceWriter trace(csv);
  const RunResult result = run(image, opt.cycles, &trace);
  // Checked before the trace and the shots are written, so such a run puts no files in the folder.
  if (result.main_returned) return fail(image, "the firmware's main returned, which it never should", kExitFailed);
  std::string werr;
  if (!writeFileWhole((dir / "link.csv").string(), csv.str(), &werr)) return fail(image, werr, kExitOutput);

  std::string listing;
  // A failed write returns at once and leaves link.csv and the earlier shots in place.
  for (std::size_t i = 0; i < result.shots.size(); ++i) {
    const Shot& shot = result.shots[i];
    const std::string name = shotName(i + 1, result.shots.size());
    std::string err;
    if (!writePng((dir / name).string(), shot.image, &err)) return fail(image, err, kExitOutput);
    char line[128];
    std::snprintf(line, sizeof line, "  %s  pause from %.3f ms, %u ms\n", name.c_str(),
                  static_cast<double>(shot.time) / static_cast<double>(kCyclesPerMs), shot.delay_ms);
    listing += line;
  }

  std::printf("%s (host run): %u demo cycle%s, %.3f s virtual time, %llu bytes, %zu screenshots in %s\n%s",
              image.name, opt.cycles, opt.cycles == 1 ? "" : "s", toSeconds(result.end),
              static_cast<unsigned long long>(result.bytes), result.shots.size(), dir.string().c_str(),
              listing.c_str());
  return 0;
}

RunResult run(const ImageInfo& image, unsigned cycles, LinkSink* extra) {
  RunResult result;
  Ili9341Panel panel;
  PauseShooter shooter(panel, image.view_madctl, result.shots);
  LinkFanout fanout;
  fanout.add(&panel);  // the panel first: a shot must see every byte before its pause
  if (extra != nullptr) fanout.add(extra);
  fanout.add(&shooter);

  hostboard::Config config;
  config.chip_select = image.chip_select;
  // The number of pauses after which the board ends the run: gfxdemo with 3 cycles gives 2 + 2 * 3
  // = 8, textdemo with 1 cycle gives 0 + 4 * 1 = 4.
  config.stop_after_delays = image.startup_delays + image.delays_per_cycle * cycles;
  hostboard::reset(config, &fanout);
  try {
    image.entry();
    // Reached only if the image's main comes back by itself; the Stop exception skips this line.
    result.main_returned = true;
  } catch (const hostboard::Stop&) {
  }
  // Both figures are taken while the board still holds this run, before the reset below.
  result.end = hostboard::now();
  result.bytes = hostboard::bytesSent();
  // Detaches the fanout, which lives in this stack frame with the panel and the shooter and is
  // gone after the return.
  hostboard::reset(hostboard::Config{}, nullptr);
  return result;
}

}  // namespace sim::hostrun
