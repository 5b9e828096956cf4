// The FST waveform read back by GTKWave's own fst2vcd: the same lines, the
// same initial levels and the same value changes at the same nanoseconds as
// the VCD text handed in; a converter that fails leaves no file.
#include "sim/run/fst_output.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "board/board.h"
#include "board/host/host_board.h"
#include "sim/link/vcd_writer.h"

namespace {

// One scripted board run yields a VCD text that is also fed to the converter, and the file it
// produces is turned back into text. Both texts are parsed into a Wave, so the comparison does not
// depend on identifier codes or on the order of changes within one time. Tests that need the
// external tools look them up through the shell first and skip if the lookup exits non-zero.
bool onPath(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A VCD as (time, name, level) changes, with names read from $var lines
// (whatever identifier codes the writer chose), sorted within each time.
struct Wave {
  std::string timescale;
  std::vector<std::string> names;
  std::vector<std::tuple<std::uint64_t, std::string, char>> changes;
};

Wave readWave(const std::string& text) {
  Wave w;
  std::map<std::string, std::string> by_code;
  std::istringstream in(text);
  std::string tok;
  bool defs = true;
  std::uint64_t now = 0;
  while (in >> tok) {
    if (defs) {
      if (tok == "$timescale") {
        // Joining the parts makes "1 ns" and "1ns" both come out as "1ns".
        std::string part;
        while (in >> part && part != "$end") w.timescale += part;
      } else if (tok == "$var") {
        std::string type, width, code, name, end;
        in >> type >> width >> code >> name >> end;
        by_code[code] = name;
        w.names.push_back(name);
      } else if (tok == "$enddefinitions") {
        in >> tok;
        defs = false;
      }
      continue;
    }
    // Only the markers are dropped: the levels between them are recorded as ordinary changes, at
    // time 0 if no # line came before.
    if (tok == "$dumpvars" || tok == "$end") continue;
    if (tok[0] == '#') {
      now = std::stoull(tok.substr(1));
      continue;
    }
    // A scalar change is the level followed directly by the code, so "1!" means level 1 on code
    // "!". An undeclared code, a vector or an x or z level fails the test.
    if ((tok[0] == '0' || tok[0] == '1') && by_code.count(tok.substr(1))) {
      w.changes.emplace_back(now, by_code[tok.substr(1)], tok[0]);
    } else {
      ADD_FAILURE() << "unexpected token " << tok;
    }
  }
  // Tuples compare by time, then name, then level, so two changes of one signal at the same time
  // end up with 0 before 1, whatever their order in the text.
  std::stable_sort(w.changes.begin(), w.changes.end());
  return w;
}

// A window and a short pixel run from the host board, as a VCD text.
std::string hostRunVcd(std::ostream* also) {
  std::ostringstream vcd;
  {
    sim::VcdWriter writer(vcd);
    hostboard::Config config;
    hostboard::reset(config, &writer);
    SPIM_Start();
    LED_Write(1);
    RES_Write(1);
    const std::uint8_t window[] = {0x2A, 0x00, 0x00, 0x00, 0x03, 0x2B, 0x00, 0x00, 0x00, 0x01, 0x2C};
    for (std::uint8_t b : window) {
      // Picking the D/C level by value works only while no parameter byte equals one of the three
      // command codes.
      D_C_Write(b == 0x2A || b == 0x2B || b == 0x2C ? 0 : 1);
      CS_Write(0);
      SPIM_WriteTxData(b);
      CS_Write(1);
    }
    D_C_Write(1);
    CS_Write(0);
    // Eight bytes under one chip-select frame, 0x5A, 0x5B, 0x58 and so on, make four pixel pairs.
    for (int i = 0; i < 8; ++i) SPIM_WriteTxData(static_cast<uint8>(0x5A ^ i));
    CS_Write(1);
    CyDelay(2);
    writer.finish(hostboard::now());
    // Detaches the writer before it goes out of scope; the end time has to be read before this
    // reset.
    hostboard::reset(hostboard::Config{}, nullptr);
  }
  if (also) *also << vcd.str();
  return vcd.str();
}

TEST(FstOutput, Fst2vcdReadsBackEveryChangeAtItsTime) {
  if (!onPath("vcd2fst") || !onPath("fst2vcd")) GTEST_SKIP() << "vcd2fst/fst2vcd not on PATH (Debian package gtkwave)";
  const std::string path = ::testing::TempDir() + "fst_output_test_" + std::to_string(::getpid()) + ".fst";
  sim::emu::FstOutput fst;
  std::string err;
  ASSERT_TRUE(fst.start(path, &err)) << err;
  const std::string vcd = hostRunVcd(&fst.stream());
  ASSERT_TRUE(fst.finish(&err)) << err;
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_LT(std::filesystem::file_size(path), vcd.size()) << "FST is the compressed form";

  const std::string back_path = path + ".vcd";
  ASSERT_EQ(std::system(("fst2vcd '" + path + "' > '" + back_path + "' 2>/dev/null").c_str()), 0);
  std::ostringstream back;
  {
    std::FILE* f = std::fopen(back_path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) back.write(buf, static_cast<std::streamsize>(n));
    std::fclose(f);
  }
  const Wave want = readWave(vcd), got = readWave(back.str());
  EXPECT_EQ(got.timescale, "1ns");
  EXPECT_EQ(got.names, want.names);
  // Guards against a hollow pass, since two empty waves would compare equal.
  ASSERT_GT(want.changes.size(), 100u);
  EXPECT_EQ(got.changes, want.changes);
  std::remove(path.c_str());
  std::remove(back_path.c_str());
}

TEST(FstOutput, AConverterThatCannotWriteLeavesNoFileAndSaysWhy) {
  if (!onPath("vcd2fst")) GTEST_SKIP() << "vcd2fst not on PATH (Debian package gtkwave)";
  const std::string path = ::testing::TempDir() + "no-such-folder/x.fst";
  sim::emu::FstOutput fst;
  std::string err;
  // The failure may surface in start or only in finish; either way the message must contain the
  // path.
  if (fst.start(path, &err)) {
    hostRunVcd(&fst.stream());
    EXPECT_FALSE(fst.finish(&err));
  }
  EXPECT_NE(err.find(path), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
