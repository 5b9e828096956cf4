// Every output of a boardsim run of the real images, byte for byte:
// link.csv, link.vcd, the screenshots, run.gif and report.json (without its
// "emulator" object, the host's own time and counters) against the
// fingerprints of a reference run kept in golden/<image>.outputs. A change
// that only makes the emulator or its writers faster must leave every
// fingerprint as it is; a change that moves the link on purpose (a timing
// fix, new firmware) updates the file (./test.sh --accept).
//
// The same run without the VCD must give the other files unchanged: the
// waveform is a reader of the event stream, never a part of the run.
//
// Every run is made with each CPU engine against the same reference: the
// interpreter and Unicorn give the same bytes.
//
// Skipped until the firmware build has run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "sim/boardsim/boardsim.h"
#include "sim/cpu/cpu_engine.h"
#include "tests/support/golden.h"

namespace {

namespace fs = std::filesystem;

struct ImageCase {
  const char* name;  // golden file stem
  const char* elf;   // under the source tree
};

const sim::emu::EngineKind kEngines[] = {sim::emu::EngineKind::Interp, sim::emu::EngineKind::Unicorn};

// 64-bit FNV-1a: a fingerprint for spotting any changed byte, not a defence
// against a forger.
std::uint64_t fingerprint(const std::string& bytes) {
  std::uint64_t h = 0xCBF2'9CE4'8422'2325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x0000'0100'0000'01B3ull;
  }
  return h;
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// report.json without the lines of its "emulator" object: host seconds,
// real-time factor and the emulator's counters differ from run to run and
// from one emulator version to the next; every other figure is the run's.
std::string withoutEmulatorFigures(const std::string& json) {
  std::istringstream in(json);
  std::string out, line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside && line.find("\"emulator\":") != std::string::npos) inside = true;
    if (!inside) out += line + "\n";
    if (inside && line.find('}') != std::string::npos) inside = false;
  }
  return out;
}

// The image's path is where this checkout keeps it, not a figure of the run.
std::string withoutPath(std::string text, const std::string& path) {
  for (auto at = text.find(path); at != std::string::npos; at = text.find(path, at)) text.replace(at, path.size(), "IMAGE");
  return text;
}

// "name size fingerprint" per file, sorted by name.
std::map<std::string, std::string> fingerprints(const fs::path& dir, const std::string& image) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    std::string bytes = readAll(e.path());
    if (name == "report.json") bytes = withoutPath(withoutEmulatorFigures(bytes), image);
    if (name == "report.html") bytes = withoutPath(bytes, image);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fingerprint(bytes)));
    m[name] = std::to_string(bytes.size()) + " " + hex;
  }
  return m;
}

std::string asText(const std::map<std::string, std::string>& m) {
  std::string s;
  for (const auto& [name, value] : m) s += name + " " + value + "\n";
  return s;
}

class OutputIdentityTest : public ::testing::TestWithParam<std::tuple<ImageCase, sim::emu::EngineKind>> {
 protected:
  const ImageCase& image() const { return std::get<0>(GetParam()); }
  sim::emu::EngineKind engine() const { return std::get<1>(GetParam()); }
  void SetUp() override {
    elf_ = fs::path(DB_SOURCE_DIR) / image().elf;
    if (!fs::exists(elf_)) GTEST_SKIP() << elf_ << " is not built (./scripts/build-firmware.sh)";
    dir_ = fs::temp_directory_path() / ("output_identity_" + std::to_string(::getpid()) + "_" + image().name + "_" +
                                        sim::emu::engineName(engine()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path run(const std::string& sub, std::vector<std::string> extra) {
    const fs::path out = dir_ / sub;
    std::vector<std::string> args = {"--image", elf_.string(), "--out", out.string(), "--cycles", "1",
                                     "--engine", sim::emu::engineName(engine())};
    args.insert(args.end(), extra.begin(), extra.end());
    std::ostringstream o, e;
    EXPECT_EQ(sim::emu::boardsimMain(args, o, e), sim::emu::kExitOk) << e.str();
    return out;
  }

  fs::path elf_, dir_;
};

TEST_P(OutputIdentityTest, EveryOutputAsTheReferenceRun) {
  const auto all = fingerprints(run("all", {"--vcd"}), elf_.string());
  ASSERT_TRUE(all.count("link.vcd")) << "--vcd wrote no waveform";
  const fs::path golden = fs::path(DB_SOURCE_DIR) / "tests/emu/golden" / (std::string(image().name) + ".outputs");
  // report.html is built from the files above and the page's own template:
  // the reference holds that it is written, the light run below that it is
  // the same bytes; a change of the page alone changes no reference.
  auto reference = all;
  if (reference.count("report.html")) reference["report.html"] = "written";
  EXPECT_TRUE(golden::matchesText(asText(reference), golden, ACTUAL_DIR));

  auto light = fingerprints(run("light", {}), elf_.string());
  EXPECT_FALSE(light.count("link.vcd")) << "a waveform written without --vcd";
  auto rest = all;
  rest.erase("link.vcd");
  EXPECT_EQ(asText(light), asText(rest)) << "the outputs depend on whether the VCD is written";
}

// The value changes of a VCD after its initial values, each time stamp's
// lines sorted (an FST file keeps the changes of one time stamp in signal
// order, the VCD writer in the order they happened).
std::vector<std::string> changesByStamp(const std::string& vcd) {
  std::istringstream in(vcd);
  std::string line;
  bool body = false, dump = false;
  std::vector<std::string> out, group;
  auto flush = [&] {
    std::sort(group.begin(), group.end());
    out.insert(out.end(), group.begin(), group.end());
    group.clear();
  };
  while (std::getline(in, line)) {
    if (!body) {
      if (line == "$dumpvars") dump = true;
      if (dump && line == "$end") body = true;
      continue;
    }
    if (!line.empty() && line[0] == '#') {
      flush();
      out.push_back(line);
    } else {
      group.push_back(line);
    }
  }
  flush();
  return out;
}

std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  std::string d;
  while (std::getline(dirs, d, ':')) {
    const fs::path candidate = fs::path(d) / name;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate.string();
  }
  return {};
}

// --fst streams the same waveform through vcd2fst: read back with fst2vcd
// (the same gtkwave package) it has every change of link.vcd.
TEST_P(OutputIdentityTest, FstHoldsTheWaveformOfTheVcd) {
  const std::string fst2vcd = findOnPath("fst2vcd");
  if (fst2vcd.empty() || findOnPath("vcd2fst").empty()) GTEST_SKIP() << "vcd2fst/fst2vcd not on PATH (Debian package gtkwave)";
  const fs::path out = run("fst", {"--vcd", "--fst", "--time-ms", "130", "--no-gif", "--no-html"});
  ASSERT_TRUE(fs::exists(out / "link.fst"));
  const std::string command = "'" + fst2vcd + "' '" + (out / "link.fst").string() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr) << command;
  std::string back;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) back.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0) << command;
  const auto want = changesByStamp(readAll(out / "link.vcd"));
  EXPECT_GT(want.size(), 1000u) << "130 ms of the demo carry the start-up list";
  EXPECT_EQ(changesByStamp(back), want);
}

const ImageCase kImages[] = {
    {"gfxdemo", "build/firmware/gfxdemo/gfxdemo.elf"},
    {"textdemo", "build/firmware/textdemo/textdemo.elf"},
};

INSTANTIATE_TEST_SUITE_P(Images, OutputIdentityTest, ::testing::Combine(::testing::ValuesIn(kImages), ::testing::ValuesIn(kEngines)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) + "_" + sim::emu::engineName(std::get<1>(p.param));
                         });

// The hostile programs (tests/hostile/programs), 150 ms of each with every
// output: faults, storms and floods must come out the same bytes as well.
// The time limit ends each run at the same emulated instant, before any
// output limit (those stop at a writer's pace, not at a point of the run).
class HostileOutputIdentityTest : public ::testing::TestWithParam<std::tuple<const char*, sim::emu::EngineKind>> {};

TEST_P(HostileOutputIdentityTest, EveryOutputAsTheReferenceRun) {
  const std::string name = std::get<0>(GetParam());
  const char* engine = sim::emu::engineName(std::get<1>(GetParam()));
  const fs::path elf = fs::path(DB_HOSTILE_DIR) / (name + ".elf");
  if (!fs::exists(elf)) GTEST_SKIP() << elf << " is not built (the hostile-program suite needs binutils-arm-none-eabi)";
  const fs::path dir =
      fs::temp_directory_path() / ("hostile_identity_" + std::to_string(::getpid()) + "_" + name + "_" + engine);
  fs::remove_all(dir);
  std::ostringstream o, e;
  const int rc = sim::emu::boardsimMain(
      {"--image", elf.string(), "--out", dir.string(), "--time-ms", "150", "--vcd", "--engine", engine}, o, e);
  const std::string got = "exit " + std::to_string(rc) + "\n" + asText(fingerprints(dir, elf.string()));
  fs::remove_all(dir);
  const fs::path golden = fs::path(DB_SOURCE_DIR) / "tests/emu/golden/hostile" / (name + ".outputs");
  EXPECT_TRUE(golden::matchesText(got, golden, ACTUAL_DIR));
}

const char* const kHostile[] = {"fifo_overflow", "flash_write",  "flood",           "framing",         "jump_even",
                                "jump_past_flash", "jump_peripheral", "jump_ram",    "jump_unmapped",   "pause_storm",
                                "pin_storm",     "self_branch",  "stack_overflow",  "unaligned"};

INSTANTIATE_TEST_SUITE_P(Programs, HostileOutputIdentityTest,
                         ::testing::Combine(::testing::ValuesIn(kHostile), ::testing::ValuesIn(kEngines)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param)) + "_" + sim::emu::engineName(std::get<1>(p.param));
                         });

}  // namespace
