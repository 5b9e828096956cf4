// db_imagetool: the post-link steps of a firmware image.
//
//   db_imagetool finalize --elf IMG.elf --hex IMG.hex --cyacd IMG.cyacd
//                         [--silicon-id 0x04C81193] [--silicon-rev 0x11]
//       checks the image's layout and metadata, writes the metadata checksum
//       into the .elf and writes the Intel HEX and bootloader host files.
//
//   db_imagetool size --elf IMG.elf --ci IMG.ci --entry ROOT
//                     --flash-budget N --static-ram-budget N --stack-budget N
//                     --txt OUT.txt --json OUT.json [--stamp OUT.ok]
//       writes the size report; exits 1 (and writes no stamp) only where the
//       image breaks a limit of the chip; budgets are reported over or under.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/firmware_image/elf.h"
#include "sim/firmware_image/loader_files.h"
#include "sim/firmware_image/size_report.h"

namespace {

using namespace sim::firmware_image;

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Options = std::map<std::string, std::string>;

Options parseOptions(int argc, char** argv, const std::vector<std::string>& known) {
  Options out;
  for (int i = 2; i < argc; ++i) {
    const std::string key = argv[i];
    if (key.rfind("--", 0) != 0 || std::find(known.begin(), known.end(), key.substr(2)) == known.end())
      throw UsageError("unknown option '" + key + "'");
    if (i + 1 >= argc) throw UsageError("option " + key + " needs a value");
    out[key.substr(2)] = argv[++i];
  }
  return out;
}

const std::string& need(const Options& o, const std::string& key) {
  const auto it = o.find(key);
  if (it == o.end()) throw UsageError("missing option --" + key);
  return it->second;
}

std::uint32_t number(const Options& o, const std::string& key, std::uint32_t fallback, bool required = false) {
  const auto it = o.find(key);
  if (it == o.end()) {
    if (required) throw UsageError("missing option --" + key);
    return fallback;
  }
  char* end = nullptr;
  const unsigned long v = std::strtoul(it->second.c_str(), &end, 0);
  if (it->second.empty() || *end != '\0' || v > 0xFFFFFFFFul)
    throw UsageError("--" + key + " needs a number, not '" + it->second + "'");
  return static_cast<std::uint32_t>(v);
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ReportError("cannot open '" + path + "'");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Written beside the target and renamed over it, so a reader never sees half a file.
void writeFile(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw ImageError("cannot write '" + temp + "'");
    out << text;
    if (!out.flush()) throw ImageError("cannot write '" + temp + "'");
  }
  std::filesystem::rename(temp, path);
}

int finalize(const Options& o) {
  const std::string& elfPath = need(o, "elf");
  ElfFile elf = ElfFile::read(elfPath);
  FlashImage flash = flashImageOf(elf);
  const Metadata m = checkAndComplete(elf, flash);
  const ElfSection* meta = elf.findSection(".cymeta");
  elf.patchSectionByte(*meta, 0, m.checksum);
  writeFile(elfPath, std::string(elf.fileBytes().begin(), elf.fileBytes().end()));
  flash = flashImageOf(elf);

  CyacdSettings settings;
  settings.siliconId = number(o, "silicon-id", 0x04C81193);
  settings.siliconRevision = static_cast<std::uint8_t>(number(o, "silicon-rev", 0x11));
  if (o.count("hex") != 0) writeFile(o.at("hex"), intelHex(flash, elf.entry()));
  if (o.count("cyacd") != 0) writeFile(o.at("cyacd"), cyacdFile(settings, flash, 0x0F00, m.appLength));
  return 0;
}

int size(const Options& o) {
  const std::string& elfPath = need(o, "elf");
  const ElfFile elf = ElfFile::read(elfPath);
  CallGraph graph;
  parseCallGraph(readText(need(o, "ci")), graph);

  SizeReport report;
  report.image = std::filesystem::path(elfPath).stem().string();
  report.regions = regionsOf(elf);
  // A fault at the deepest point pushes the core's eight-word exception frame.
  report.exceptionFrame = 32;
  report.outsideGraph = functionsOutsideGraph(elf, graph, {"Reset_Handler"});
  std::uint32_t library = 0;
  for (const auto& [name, frame] : report.outsideGraph) library = std::max(library, frame);
  report.stack = worstCaseStack(graph, need(o, "entry"), report.exceptionFrame + library);
  report.budgets.flash = number(o, "flash-budget", 0, true);
  report.budgets.staticRam = number(o, "static-ram-budget", 0, true);
  report.budgets.stack = number(o, "stack-budget", 0, true);

  const std::string text = reportText(report);
  if (o.count("txt") != 0) writeFile(o.at("txt"), text);
  if (o.count("json") != 0) writeFile(o.at("json"), reportJson(report));
  std::cout << text;
  // Only the chip's limits fail the build; a budget exceeded is in the
  // report above and in the test of the shipped images.
  if (!limitViolations(report).empty()) {
    std::cerr << "db_imagetool: " << report.image << " cannot work on the chip: "
              << limitViolations(report).front() << "\n";
    return 1;
  }
  if (o.count("stamp") != 0) writeFile(o.at("stamp"), "ok\n");
  return 0;
}

void usage() {
  std::cerr << "usage: db_imagetool finalize --elf IMG.elf [--hex OUT.hex] [--cyacd OUT.cyacd]\n"
               "                             [--silicon-id ID] [--silicon-rev REV]\n"
               "       db_imagetool size --elf IMG.elf --ci IMG.ci --entry FUNCTION\n"
               "                         --flash-budget N --static-ram-budget N --stack-budget N\n"
               "                         [--txt OUT.txt] [--json OUT.json] [--stamp OUT]\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  const std::string command = argv[1];
  try {
    if (command == "finalize") {
      return finalize(parseOptions(argc, argv, {"elf", "hex", "cyacd", "silicon-id", "silicon-rev"}));
    }
    if (command == "size") {
      return size(parseOptions(argc, argv,
                               {"elf", "ci", "entry", "flash-budget", "static-ram-budget", "stack-budget",
                                "txt", "json", "stamp"}));
    }
    usage();
    return 2;
  } catch (const UsageError& e) {
    std::cerr << "db_imagetool: " << e.what() << '\n';
    usage();
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "db_imagetool " << command << ": " << e.what() << '\n';
    return 1;
  }
}
