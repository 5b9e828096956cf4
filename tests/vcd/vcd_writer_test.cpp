// The VCD writer: the text GTKWave and PulseView read, the waveform rebuilt
// from byte events, and sigrok's SPI decoder reading the trace's bytes back.
#include "sim/link/vcd_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/host/host_board.h"
#include "sim/link/csv_trace.h"
#include "sim/link/link.h"

namespace {

// A value change as the file states it.
struct Change {
  std::uint64_t ns;
  std::string name;
  bool level;
};

// What a viewer reads out of a VCD: names by identifier code, the initial
// values and the changes in file order. Fails the test on anything that is
// not plain 1-bit VCD or on a time stamp that goes backwards.
struct ParsedVcd {
  std::string timescale;
  std::vector<std::string> names;  // in declaration order
  std::map<std::string, bool> initial;
  std::vector<Change> changes;
  std::uint64_t last_stamp = 0;
};

ParsedVcd parseVcd(const std::string& text) {
  ParsedVcd vcd;
  std::map<char, std::string> by_code;
  std::istringstream in(text);
  std::string token;
  bool in_dumpvars = false;
  bool defs_done = false;
  bool have_stamp = false;
  std::uint64_t now = 0;
  while (in >> token) {
    if (!defs_done) {
      if (token == "$timescale") {
        std::string part;
        while (in >> part && part != "$end") vcd.timescale += (vcd.timescale.empty() ? "" : " ") + part;
      } else if (token == "$var") {
        std::string type, width, code, name, end;
        in >> type >> width >> code >> name >> end;
        EXPECT_EQ(type, "wire");
        EXPECT_EQ(width, "1");
        EXPECT_EQ(code.size(), 1U);
        EXPECT_EQ(end, "$end");
        by_code[code[0]] = name;
        vcd.names.push_back(name);
      } else if (token == "$enddefinitions") {
        in >> token;
        defs_done = true;
      } else if (token[0] == '$') {
        while (in >> token && token != "$end") {
        }
      }
      continue;
    }
    if (token == "$dumpvars") {
      in_dumpvars = true;
    } else if (token == "$end") {
      in_dumpvars = false;
    } else if (token[0] == '#') {
      const std::uint64_t t = std::stoull(token.substr(1));
      if (have_stamp) {
        EXPECT_GT(t, now) << "time stamps must increase";
      }
      now = t;
      have_stamp = true;
      vcd.last_stamp = t;
    } else {
      EXPECT_EQ(token.size(), 2U) << token;
      EXPECT_TRUE(token[0] == '0' || token[0] == '1') << token;
      EXPECT_TRUE(by_code.count(token[1])) << token;
      const std::string& name = by_code[token[1]];
      if (in_dumpvars) {
        vcd.initial[name] = token[0] == '1';
      } else {
        vcd.changes.push_back(Change{now, name, token[0] == '1'});
      }
    }
  }
  EXPECT_TRUE(defs_done) << "no $enddefinitions";
  return vcd;
}

// A byte as the panel takes it off the rebuilt waveform: MOSI at the rising
// SCK edges while CS is low, D/C at the last of the eight edges.
struct WireByte {
  std::uint8_t byte;
  bool dc;
  std::uint64_t last_fall_ns;  // the falling SCK edge that ends the byte
  bool operator==(const WireByte&) const = default;
};

std::vector<WireByte> sampleBytes(const ParsedVcd& vcd) {
  std::map<std::string, bool> level = vcd.initial;
  std::vector<WireByte> out;
  unsigned bits = 0;
  unsigned value = 0;
  bool dc_at_last = false;
  for (const Change& c : vcd.changes) {
    const bool was = level[c.name];
    level[c.name] = c.level;
    if (c.name == "CS" && c.level && bits != 0) {
      ADD_FAILURE() << "CS rose after " << bits << " bits of a byte at " << c.ns << " ns";
      bits = 0;
    }
    if (c.name != "SCK" || was == c.level) continue;
    if (c.level) {
      EXPECT_FALSE(level["CS"]) << "clock edge with CS high at " << c.ns << " ns";
      value = (value << 1) | (level["MOSI"] ? 1U : 0U);
      ++bits;
      dc_at_last = level["D_C"];
    } else if (bits == 8) {
      out.push_back(WireByte{static_cast<std::uint8_t>(value), dc_at_last, c.ns});
      bits = 0;
      value = 0;
    }
  }
  EXPECT_EQ(bits, 0U) << "a byte was cut short";
  return out;
}

std::vector<WireByte> expectedBytes(const std::vector<sim::LinkEvent>& events) {
  std::vector<WireByte> out;
  for (const sim::LinkEvent& e : events) {
    if (e.kind == sim::LinkEvent::Kind::Byte) {
      out.push_back(WireByte{e.byte, e.dc, sim::toNanoseconds(e.time)});
    }
  }
  return out;
}

// Host board runs that put bytes on the link, written to a VCD, a CSV trace
// and a recorder at once.
struct LinkRun {
  const char* name;
  hostboard::ChipSelect chip_select;
  void (*drive)();
};

// Command and parameter bytes each in a chip-select frame of its own, as the
// graphics driver frames them.
void singleTransfers() {
  const std::uint8_t bytes[] = {0x2A, 0x00, 0x05, 0x01, 0x3F, 0x2C, 0xA5, 0x5A, 0x80, 0x01, 0xFF, 0x00};
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    D_C_Write(static_cast<uint8>(i % 3 == 0 ? 0 : 1));
    CS_Write(0);
    SPIM_WriteTxData(bytes[i]);
    CS_Write(1);
  }
}

// A window and one pixel run: bytes back to back under a single CS-low period.
void pixelRun() {
  const std::uint8_t window[] = {0x2A, 0x00, 0x00, 0x00, 0x03, 0x2B, 0x00, 0x00, 0x00, 0x01, 0x2C};
  for (std::uint8_t b : window) {
    D_C_Write(b == 0x2A || b == 0x2B || b == 0x2C ? 0 : 1);
    CS_Write(0);
    SPIM_WriteTxData(b);
    CS_Write(1);
  }
  D_C_Write(1);
  CS_Write(0);
  for (int i = 0; i < 8; ++i) {
    SPIM_WriteTxData(0xF8);
    SPIM_WriteTxData(0x1F);
  }
  CS_Write(1);
}

// Every byte value in one run, with idle gaps between bursts.
void everyValueWithPauses() {
  D_C_Write(1);
  for (int burst = 0; burst < 4; ++burst) {
    CS_Write(0);
    for (int v = burst * 64; v < (burst + 1) * 64; ++v) SPIM_WriteTxData(static_cast<uint8>(v));
    CS_Write(1);
    CyDelay(1);
  }
}

// The text driver's link: D/C written before every byte, the chip select
// the master's own, low over each burst and high again when the link idles.
void masterSelect() {
  const std::uint8_t bytes[] = {0x01, 0xCB, 0x39, 0x2C, 0x00, 0x34, 0x02, 0x36, 0xE8};
  for (std::uint8_t b : bytes) {
    D_C_Write(b == 0x01 || b == 0xCB || b == 0x36 ? 0 : 1);
    SPIM_WriteTxData(b);
  }
  CyDelay(2);
  D_C_Write(0);
  SPIM_WriteTxData(0x29);
  CyDelay(1);
}

// The emulated master at every divider a firmware may set, one burst each
// (CLOCK_DIV 0: 16 cycles a byte, one a half bit; 2: 48; 255: 4096) and the
// default's 32 between them, back to back under one chip select: the
// host board knows only the default byte, so the events are made here as
// the master gives them.
std::vector<sim::LinkEvent> dividerEvents() {
  using sim::LinkEvent;
  std::vector<LinkEvent> v;
  sim::Cycles t = 100;
  v.push_back(LinkEvent::makeLine(t, sim::Line::CS, false));
  std::uint8_t value = 0x3C;
  bool dc = true;
  for (const sim::Cycles duration : {16u, 32u, 48u, 4096u, 32u, 16u}) {
    for (int i = 0; i < 3; ++i) {
      t += duration;
      v.push_back(LinkEvent::makeByte(t, value, dc, false, 0, duration));
      value = static_cast<std::uint8_t>(value * 5 + 1);
    }
    dc = !dc;
    v.push_back(LinkEvent::makeLine(t + 1, sim::Line::DC, dc));  // between bursts, the link idle
    t += 64;
  }
  v.push_back(LinkEvent::makeLine(t, sim::Line::CS, true));
  return v;
}

void everyDivider() {}

const LinkRun kRuns[] = {
    {"SingleTransfers", hostboard::ChipSelect::Firmware, singleTransfers},
    {"PixelRun", hostboard::ChipSelect::Firmware, pixelRun},
    {"EveryValueWithPauses", hostboard::ChipSelect::Firmware, everyValueWithPauses},
    {"MasterSelect", hostboard::ChipSelect::SpiMaster, masterSelect},
    {"EveryDivider", hostboard::ChipSelect::Firmware, everyDivider},
};

struct Written {
  std::string vcd;
  std::string csv;
  std::vector<sim::LinkEvent> events;
  sim::Cycles end = 0;
};

Written writeRun(const LinkRun& run) {
  Written w;
  std::ostringstream vcd;
  std::ostringstream csv;
  sim::VcdWriter vcd_writer(vcd);
  sim::CsvTraceWriter csv_writer(csv);
  sim::LinkRecorder recorder;
  sim::LinkFanout fanout;
  fanout.add(&vcd_writer);
  fanout.add(&csv_writer);
  fanout.add(&recorder);
  if (run.drive == everyDivider) {
    for (const sim::LinkEvent& e : dividerEvents()) fanout.onEvent(e);
    w.end = dividerEvents().back().time + 1000;
    vcd_writer.finish(w.end);
    w.vcd = vcd.str();
    w.csv = csv.str();
    w.events = std::move(recorder.events);
    return w;
  }
  hostboard::Config config;
  config.chip_select = run.chip_select;
  hostboard::reset(config, &fanout);
  SPIM_Start();
  LED_Write(1);
  RES_Write(1);
  run.drive();
  w.end = hostboard::now();
  vcd_writer.finish(w.end);
  hostboard::reset(hostboard::Config{}, nullptr);
  w.vcd = vcd.str();
  w.csv = csv.str();
  w.events = std::move(recorder.events);
  return w;
}

// ---- the text itself --------------------------------------------------------

TEST(VcdText, HeaderDeclaresTheSixLinesAtTheirPowerUpLevels) {
  std::ostringstream out;
  { sim::VcdWriter w(out); }
  const ParsedVcd vcd = parseVcd(out.str());
  EXPECT_EQ(vcd.timescale, "1 ns");
  EXPECT_EQ(vcd.names, (std::vector<std::string>{"CS", "D_C", "SCK", "MOSI", "RES", "LED"}));
  const std::map<std::string, bool> power_up = {{"CS", true},   {"D_C", true}, {"SCK", false},
                                                {"MOSI", false}, {"RES", false}, {"LED", false}};
  EXPECT_EQ(vcd.initial, power_up);
  EXPECT_TRUE(vcd.changes.empty());
  EXPECT_NE(out.str().find("$scope module panel_link $end"), std::string::npos);
}

TEST(VcdText, InitialLevelsCanBeGiven) {
  std::ostringstream out;
  sim::VcdInitialLevels levels;
  levels.dc = false;
  levels.cs = false;
  levels.res = true;
  levels.led = true;
  { sim::VcdWriter w(out, levels); }
  const ParsedVcd vcd = parseVcd(out.str());
  EXPECT_FALSE(vcd.initial.at("CS"));
  EXPECT_FALSE(vcd.initial.at("D_C"));
  EXPECT_TRUE(vcd.initial.at("RES"));
  EXPECT_TRUE(vcd.initial.at("LED"));
}

// One single transfer of 0xA5 at cycle 0: CS falls and MOSI takes bit 7 at
// once, SCK rises 2 cycles (41.67 ns) later and falls at the end of the bit
// (83.33 ns); the eighth fall is the byte's time, cycle 32 = 666 ns, and CS
// rises after it in the same time step.
TEST(VcdText, FirstByteEdgesAreAtTheirCycleTimesRoundedDown) {
  std::ostringstream out;
  {
    sim::VcdWriter w(out);
    hostboard::reset(hostboard::Config{}, &w);
    CS_Write(0);
    SPIM_WriteTxData(0xA5);  // 1010 0101
    CS_Write(1);
    w.finish(hostboard::now());
    hostboard::reset(hostboard::Config{}, nullptr);
  }
  const std::string text = out.str();
  const std::string body = text.substr(text.find("$dumpvars"));
  EXPECT_EQ(body,
            "$dumpvars\n1!\n1\"\n0#\n0$\n0%\n0&\n$end\n"
            "0!\n1$\n"         // cycle 0: CS low, bit 7 = 1
            "#41\n1#\n"        // cycle 2
            "#83\n0#\n0$\n"    // cycle 4: bit 6 = 0
            "#125\n1#\n"       // cycle 6
            "#166\n0#\n1$\n"   // cycle 8: bit 5 = 1
            "#208\n1#\n"       // cycle 10
            "#250\n0#\n0$\n"   // cycle 12: bit 4 = 0
            "#291\n1#\n"       // cycle 14
            "#333\n0#\n"       // cycle 16: bit 3 = 0, MOSI stays
            "#375\n1#\n"       // cycle 18
            "#416\n0#\n1$\n"   // cycle 20: bit 2 = 1
            "#458\n1#\n"       // cycle 22
            "#500\n0#\n0$\n"   // cycle 24: bit 1 = 0
            "#541\n1#\n"       // cycle 26
            "#583\n0#\n1$\n"   // cycle 28: bit 0 = 1
            "#625\n1#\n"       // cycle 30
            "#666\n0#\n1!\n"); // cycle 32: last fall, then CS high
}

TEST(VcdText, BoardLinesChangeAtTheirTimesAndRepeatsAreNotWritten) {
  std::ostringstream out;
  sim::VcdWriter w(out);
  using sim::Line;
  using sim::LinkEvent;
  w.onEvent(LinkEvent::makeLine(0, Line::LED, true));
  w.onEvent(LinkEvent::makeLine(480, Line::RES, true));   // 10 us
  w.onEvent(LinkEvent::makeLine(960, Line::RES, true));   // unchanged level
  w.onEvent(LinkEvent::makeLine(4800, Line::DC, false));  // 100 us
  w.onEvent(LinkEvent::makeDelay(4800, 5));
  w.finish(4800 + 5 * sim::kCyclesPerMs);
  const ParsedVcd vcd = parseVcd(out.str());
  ASSERT_EQ(vcd.changes.size(), 3U);
  EXPECT_EQ(vcd.changes[0].ns, 0U);
  EXPECT_EQ(vcd.changes[0].name, "LED");
  EXPECT_EQ(vcd.changes[1].ns, 10'000U);
  EXPECT_EQ(vcd.changes[1].name, "RES");
  EXPECT_EQ(vcd.changes[2].ns, 100'000U);
  EXPECT_EQ(vcd.changes[2].name, "D_C");
  EXPECT_FALSE(vcd.changes[2].level);
  EXPECT_EQ(vcd.last_stamp, 5'100'000U) << "the closing stamp is the end of the run";
}

// A D/C change that arrives in the stream after a byte but at a time inside
// it (a framing fault the emulator reports) lands among that byte's edges,
// where the panel would have seen it.
TEST(VcdText, ChangesAreWrittenInTimeOrderNotArrivalOrder) {
  std::ostringstream out;
  sim::VcdWriter w(out);
  w.onEvent(sim::LinkEvent::makeLine(0, sim::Line::CS, false));
  w.onEvent(sim::LinkEvent::makeByte(32, 0xFF, true, false, 0));
  w.onEvent(sim::LinkEvent::makeLine(16, sim::Line::DC, false));  // mid-byte
  w.finish(64);
  const ParsedVcd vcd = parseVcd(out.str());
  std::map<std::string, bool> level = vcd.initial;
  unsigned rising = 0;
  std::vector<bool> dc_at_rise;
  for (const Change& c : vcd.changes) {
    level[c.name] = c.level;
    if (c.name == "SCK" && c.level) {
      ++rising;
      dc_at_rise.push_back(level["D_C"]);
    }
  }
  EXPECT_EQ(rising, 8U);
  EXPECT_EQ(dc_at_rise, (std::vector<bool>{true, true, true, true, false, false, false, false}));
}

// A byte whose edges a change splits keeps its bit order, MSB first as
// every other byte (0xC1 read LSB first would be 0x83).
TEST(VcdText, AByteSplitByAChangeKeepsItsBitsMsbFirst) {
  std::ostringstream out;
  sim::VcdWriter w(out);
  w.onEvent(sim::LinkEvent::makeLine(0, sim::Line::CS, false));
  w.onEvent(sim::LinkEvent::makeByte(32, 0xC1, true, false, 0));
  w.onEvent(sim::LinkEvent::makeLine(16, sim::Line::DC, false));  // among its edges
  w.finish(64);
  const auto bytes = sampleBytes(parseVcd(out.str()));
  ASSERT_EQ(bytes.size(), 1U);
  EXPECT_EQ(bytes[0].byte, 0xC1);
  EXPECT_FALSE(bytes[0].dc) << "D/C went low before the last rising edge";
}

// Times that run backwards, and a byte reported before one byte time has
// passed, still give a file with non-decreasing time stamps.
TEST(VcdText, MalformedTimesNeverMakeTimeStampsDecrease) {
  std::ostringstream out;
  sim::VcdWriter w(out);
  w.onEvent(sim::LinkEvent::makeByte(10, 0x81, true, false, 0));
  w.onEvent(sim::LinkEvent::makeByte(5000, 0x55, true, false, 0));
  w.onEvent(sim::LinkEvent::makeByte(100, 0xAA, true, false, 0));
  w.onEvent(sim::LinkEvent::makeLine(3, sim::Line::CS, false));
  w.finish(0);
  const ParsedVcd vcd = parseVcd(out.str());  // fails on a decreasing stamp
  EXPECT_FALSE(vcd.changes.empty());
  EXPECT_GE(vcd.last_stamp, sim::toNanoseconds(5000));
}

TEST(VcdText, FinishIsFinalAndTheDestructorFinishesAForgottenFile) {
  sim::VcdInitialLevels selected;
  selected.cs = false;
  std::ostringstream finished;
  {
    sim::VcdWriter w(finished, selected);
    w.onEvent(sim::LinkEvent::makeByte(32, 0xFF, true, false, 0));
    w.finish(100);
    w.onEvent(sim::LinkEvent::makeByte(200, 0xFF, true, false, 0));  // ignored
  }
  EXPECT_EQ(sampleBytes(parseVcd(finished.str())).size(), 1U);

  std::ostringstream forgotten;
  {
    sim::VcdWriter w(forgotten, selected);
    w.onEvent(sim::LinkEvent::makeByte(32, 0x3C, true, false, 0));
  }
  const auto bytes = sampleBytes(parseVcd(forgotten.str()));
  ASSERT_EQ(bytes.size(), 1U);
  EXPECT_EQ(bytes[0].byte, 0x3C);
}

// ---- the waveform carries the link's bytes ---------------------------------

void PrintTo(const LinkRun& run, std::ostream* os) { *os << run.name; }

class VcdRun : public ::testing::TestWithParam<LinkRun> {};

TEST_P(VcdRun, WaveformCarriesEveryByteWithItsDcLevelAndTime) {
  const Written w = writeRun(GetParam());
  const ParsedVcd vcd = parseVcd(w.vcd);
  const auto expected = expectedBytes(w.events);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(sampleBytes(vcd), expected);
  EXPECT_EQ(vcd.last_stamp, sim::toNanoseconds(w.end)) << "the file runs to the end of the run";
}

// sigrok's SPI decoder (the one PulseView runs) reading the file back.
std::string findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(dir) / program;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
  }
  return {};
}

TEST_P(VcdRun, SigrokSpiDecoderReadsBackTheTraceBytes) {
  const std::string sigrok = findOnPath("sigrok-cli");
  if (sigrok.empty()) GTEST_SKIP() << "sigrok-cli is not on PATH (Debian package sigrok-cli)";
  const Written w = writeRun(GetParam());

  const std::filesystem::path file =
      std::filesystem::path(::testing::TempDir()) / (std::string("vcd_") + GetParam().name + ".vcd");
  {
    std::ofstream f(file, std::ios::binary);
    f << w.vcd;
    ASSERT_TRUE(f.good()) << "cannot write " << file;
  }
  const std::string command = "'" + sigrok + "' -I vcd -i '" + file.string() +
                              "' -P spi:clk=SCK:mosi=MOSI:cs=CS:cpol=0:cpha=0:bitorder=msb-first"
                              " -A spi=mosi-data 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr) << command;
  std::string output;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  ASSERT_EQ(status, 0) << command << "\n" << output;

  // "spi-1: A5" per byte.
  std::vector<std::uint8_t> decoded;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(": ");
    ASSERT_NE(colon, std::string::npos) << "unexpected sigrok output: " << line;
    decoded.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(colon + 2), nullptr, 16)));
  }

  std::istringstream csv(w.csv);
  const sim::TraceReadResult trace = sim::readCsvTrace(csv);
  ASSERT_TRUE(trace.ok()) << trace.error;
  std::vector<std::uint8_t> traced;
  for (const sim::TraceRow& row : trace.rows) traced.push_back(row.byte);
  ASSERT_FALSE(traced.empty());
  EXPECT_EQ(decoded, traced);
  std::filesystem::remove(file);
}

std::string runName(const ::testing::TestParamInfo<LinkRun>& run) { return run.param.name; }

INSTANTIATE_TEST_SUITE_P(Links, VcdRun, ::testing::ValuesIn(kRuns), runName);

}  // namespace
