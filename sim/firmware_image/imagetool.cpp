// db_imagetool: the post-link steps of a firmware image.
//
//   db_imagetool finalize --elf IMG.elf --hex IMG.hex --cyacd IMG.cyacd
//                         [--silicon-id 0x04C81193] [--silicon-rev 0x11]
//       checks the image as a loadable image (the check the emulator makes)
//       and its metadata, writes the metadata checksum into the .elf and
//       writes the Intel HEX and bootloader host files; all of them or none.
//
//   db_imagetool size --elf IMG.elf --ci IMG.ci --entry ROOT
//                     --flash-budget N --static-ram-budget N --stack-budget N
//                     --txt OUT.txt --json OUT.json [--stamp OUT.ok]
//       writes the size report; exits 1 (and writes no stamp) only where the
//       image breaks a limit of the chip; budgets are reported over or under.
#include "sim/firmware_image/imagetool.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "hw/psoc4/memory_map.h"
#include "sim/common/exit_codes.h"
#include "sim/common/input_file.h"
#include "sim/common/numbers.h"
#include "sim/common/output_files.h"
#include "sim/common/printable.h"
#include "sim/firmware_image/elf.h"
#include "sim/firmware_image/loadable_image.h"
#include "sim/firmware_image/loader_files.h"
#include "sim/firmware_image/size_report.h"

namespace sim::firmware_image {
namespace {

constexpr const char* kUsage =
    "usage: db_imagetool finalize --elf IMG.elf [--hex OUT.hex] [--cyacd OUT.cyacd]\n"
    "                             [--silicon-id ID] [--silicon-rev REV]\n"
    "       db_imagetool size --elf IMG.elf --ci IMG.ci --entry FUNCTION\n"
    "                         --flash-budget N --static-ram-budget N --stack-budget N\n"
    "                         [--txt OUT.txt] [--json OUT.json] [--stamp OUT]\n"
    "       db_imagetool --help\n"
    "\n"
    "finalize checks the image as the board would load it (the emulator's own check) and its\n"
    "metadata, patches the metadata checksum into the .elf and writes the .hex and .cyacd:\n"
    "every output or none. ID: the silicon ID, 1 to 0xFFFFFFFF (default 0x04C81193); REV:\n"
    "the silicon revision, one byte (default 0x11). size writes the size report; budgets\n"
    "(bytes, 1 to 0xFFFFFFFF) are reported as met or over, only the chip's limits fail.\n"
    "\n";

// A call graph of the compiler's -fcallgraph-info for a whole image is some
// hundred kilobytes.
constexpr std::uint64_t kMaxCallGraphBytes = 64u << 20;

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A bad input file (exit 2) and an output that cannot be written (exit 3).
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Options = std::map<std::string, std::string>;

Options parseOptions(const std::vector<std::string>& args, const std::vector<std::string>& known,
                     const std::vector<std::string>& paths) {
  Options out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& key = args[i];
    if (key.rfind("--", 0) != 0 || std::find(known.begin(), known.end(), key.substr(2)) == known.end())
      throw UsageError("unknown option '" + key + "'");
    if (i + 1 >= args.size()) throw UsageError("option " + key + " needs a value");
    const std::string& value = args[++i];
    if (value.empty() && std::find(paths.begin(), paths.end(), key.substr(2)) != paths.end())
      throw UsageError("option " + key + " needs a file name, not an empty one");
    out[key.substr(2)] = value;
  }
  return out;
}

const std::string& need(const Options& o, const std::string& key) {
  const auto it = o.find(key);
  if (it == o.end()) throw UsageError("missing option --" + key);
  return it->second;
}

std::uint32_t number(const Options& o, const std::string& key, std::uint32_t fallback, std::uint32_t min,
                     std::uint32_t max, bool required = false) {
  const auto it = o.find(key);
  if (it == o.end()) {
    if (required) throw UsageError("missing option --" + key);
    return fallback;
  }
  const auto v = parseWhole(it->second, min, max);
  if (!v) {
    throw UsageError("--" + key + " needs a number from " + std::to_string(min) + " to " + std::to_string(max) +
                     " (decimal or 0x hex), not '" + it->second + "'");
  }
  return static_cast<std::uint32_t>(*v);
}

ElfFile readElf(const std::string& path) {
  try {
    return ElfFile::read(path);
  } catch (const ElfError& e) {
    throw InputError(e.what());
  }
}

std::string readText(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!readInputFile(path, kMaxCallGraphBytes, &bytes, &error)) throw InputError(path + ": " + error);
  return std::string(bytes.begin(), bytes.end());
}

void addOutput(OutputSet& set, const std::string& path, std::string content) {
  std::string error;
  if (!set.add(path, std::move(content), &error)) throw UsageError(error);
}

void commit(OutputSet& set) {
  std::string error;
  if (!set.commit(&error)) throw OutputError(error);
}

int finalize(const Options& o) {
  const std::string& elfPath = need(o, "elf");
  CyacdSettings settings;
  settings.siliconId = number(o, "silicon-id", 0x04C81193, 1, 0xFFFFFFFF);
  settings.siliconRevision = static_cast<std::uint8_t>(number(o, "silicon-rev", 0x11, 0, 0xFF));

  ElfFile elf = readElf(elfPath);
  const LoadableResult loadable = checkLoadable(elf);
  if (!loadable.image) throw InputError(elfPath + ": " + loadable.error);
  Metadata m;
  FlashImage flash;
  try {
    flash = flashImageOf(elf);
    m = checkAndComplete(elf, flash);
    elf.patchSectionByte(*elf.findSection(".cymeta"), 0, m.checksum);
    flash = flashImageOf(elf);
  } catch (const std::exception& e) {
    throw InputError(elfPath + ": " + e.what());
  }

  // Nothing is written until every output is known and can be written: a
  // failed run leaves the .elf as the linker wrote it.
  OutputSet outputs;
  addOutput(outputs, elfPath, std::string(elf.fileBytes().begin(), elf.fileBytes().end()));
  if (o.count("hex") != 0) addOutput(outputs, o.at("hex"), intelHex(flash, elf.entry()));
  if (o.count("cyacd") != 0) {
    addOutput(outputs, o.at("cyacd"), cyacdFile(settings, flash, psoc4::kAppStart, m.appLength));
  }
  commit(outputs);
  return kExitOk;
}

int size(const Options& o, std::ostream& out, std::ostream& err) {
  const std::string& elfPath = need(o, "elf");
  SizeReport report;
  report.budgets.flash = number(o, "flash-budget", 0, 1, 0xFFFFFFFF, true);
  report.budgets.staticRam = number(o, "static-ram-budget", 0, 1, 0xFFFFFFFF, true);
  report.budgets.stack = number(o, "stack-budget", 0, 1, 0xFFFFFFFF, true);
  const std::string& entry = need(o, "entry");

  const ElfFile elf = readElf(elfPath);
  CallGraph graph;
  const std::string& ciPath = need(o, "ci");
  try {
    parseCallGraph(readText(ciPath), graph);
  } catch (const ReportError& e) {
    throw InputError(ciPath + ": " + e.what());
  }

  report.image = std::filesystem::path(elfPath).stem().string();
  report.regions = regionsOf(elf);
  // A fault at the deepest point pushes the core's eight-word exception frame.
  report.exceptionFrame = 32;
  report.outsideGraph = functionsOutsideGraph(elf, graph, {"Reset_Handler"});
  std::uint32_t library = 0;
  for (const auto& [name, frame] : report.outsideGraph) library = std::max(library, frame);
  if (graph.nodes.count(entry) == 0) {
    throw InputError(ciPath + ": the entry function " + entry + " is not in the call graph");
  }
  report.stack = worstCaseStack(graph, entry, report.exceptionFrame + library);

  const std::string text = reportText(report);
  const bool fits = limitViolations(report).empty();
  OutputSet outputs;
  if (o.count("txt") != 0) addOutput(outputs, o.at("txt"), text);
  if (o.count("json") != 0) addOutput(outputs, o.at("json"), reportJson(report));
  // The stamp says the image can work on the chip; none over a limit.
  if (o.count("stamp") != 0 && fits) addOutput(outputs, o.at("stamp"), "ok\n");
  commit(outputs);
  out << text;
  // Only the chip's limits fail the build; a budget exceeded is in the
  // report above and in the test of the shipped images.
  if (!fits) {
    err << "db_imagetool: " << printable(report.image) << " cannot work on the chip: "
        << printable(limitViolations(report).front()) << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

int imagetoolMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    out << kUsage << kExitCodesHelp;
    return kExitOk;
  }
  if (args.empty()) {
    err << "db_imagetool: a command is needed: finalize or size (see db_imagetool --help)\n";
    return kExitUsage;
  }
  const std::string& command = args[0];
  try {
    if (command == "finalize") {
      return finalize(parseOptions(args, {"elf", "hex", "cyacd", "silicon-id", "silicon-rev"}, {"elf", "hex", "cyacd"}));
    }
    if (command == "size") {
      return size(parseOptions(args,
                               {"elf", "ci", "entry", "flash-budget", "static-ram-budget", "stack-budget", "txt",
                                "json", "stamp"},
                               {"elf", "ci", "txt", "json", "stamp"}),
                  out, err);
    }
    err << "db_imagetool: unknown command '" << printable(command) << "' (see db_imagetool --help)\n";
    return kExitUsage;
  } catch (const UsageError& e) {
    err << "db_imagetool " << command << ": " << e.what() << " (see db_imagetool --help)\n";
    return kExitUsage;
  } catch (const InputError& e) {
    err << "db_imagetool " << command << ": " << printable(e.what()) << "\n";
    return kExitUsage;
  } catch (const OutputError& e) {
    err << "db_imagetool " << command << ": " << e.what() << "\n";
    return kExitOutput;
  } catch (const std::exception& e) {
    err << "db_imagetool " << command << ": " << e.what() << "\n";
    return kExitFailed;
  }
}

}  // namespace sim::firmware_image
