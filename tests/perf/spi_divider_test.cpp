// A firmware that sets another SPI divider than the start-up code's: the
// master at CLOCK_DIV 2 shifts at 48 MHz / 3 = 16 MHz, two clocks a bit,
// so a byte is 16 x 3 = 48 CPU cycles (1 us) instead of 32. Every reader of
// the link follows the byte's own duration: the events, the waveform (its
// edges 3 cycles apart), the trace's fifth field, the link report's wire
// time and the performance figures' ratios, each against the values worked
// out by hand from the divider.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "../emu/thumb_asm.h"
#include "hw/psoc4/clocks.h"
#include "hw/psoc4/pins.h"
#include "hw/psoc4/registers.h"
#include "sim/link/csv_trace.h"
#include "sim/link/vcd_writer.h"
#include "sim/perf/perf_figures.h"
#include "sim/run/link_report.h"

namespace {

using emutest::ThumbAsm;
using sim::Cycles;
using sim::LinkEvent;
using Label = ThumbAsm::Label;

constexpr std::uint32_t kDivider = 2;
constexpr Cycles kByte = 48;  // 16 shifter clocks of 3 CPU cycles
static_assert(psoc4::spimCyclesPerByte(kDivider) == kByte);

// D/C driven low, CS routed to the master's select, the master enabled at
// CLOCK_DIV 2; then 0x2A, 0x2B, 0x2C and 0x00, each sent alone: the program waits
// for the master to go idle (its select rises) before the next, so each
// byte is a chip-select frame of its own, a single transfer.
emutest::Snippet program(Label* end_label, ThumbAsm& a) {
  a.ldrLit(0, psoc4::kSpimBase);                      // ldr r0, =SPIM
  a.ldrLit(4, psoc4::gpioPort(psoc4::kPinDc.port));   // ldr r4, =GPIO port 3
  a.movs(1, 6);                                       // movs r1, #6: strong drive on pin 0
  a.str(1, 4, 8);                                     // str r1, [r4, #8]: PC
  a.movs(1, 0);                                       // movs r1, #0
  a.str(1, 4, 0);                                     // str r1, [r4]: DR, D/C low
  a.ldrLit(5, psoc4::hsiomPortSel(psoc4::kPinCs.port));  // ldr r5, =HSIOM port 0
  a.ldrLit(1, psoc4::kHsiomDsiGpio << (psoc4::kHsiomBitsPerPin * psoc4::kPinCs.pin));
  a.str(1, 5, 0);                                     // str r1, [r5]: CS from the master
  a.movs(1, 1);                                       // movs r1, #1
  a.str(1, 0, 8);                                     // str r1, [r0, #8]: CONTROL enable
  a.movs(1, kDivider);                                // movs r1, #2
  a.str(1, 0, 12);                                    // str r1, [r0, #12]: CLOCK_DIV
  for (unsigned b : {0x2Au, 0x2Bu, 0x2Cu, 0x00u}) {
    a.movs(1, b);                                     // movs r1, #b
    a.str(1, 0, 0);                                   // str r1, [r0]: TX_DATA
    a.bind(a.label());
    a.ldr(3, 0, 4);                                   // ldr r3, [r0, #4]: TX_STATUS
    a.lsls(3, 3, 27);                                 // lsls r3, r3, #27: IDLE into N
    a.raw(0xD5FC);                                    // bpl wait (back 4 halfwords from pc + 4)
  }
  *end_label = a.label();
  a.bind(*end_label);
  a.nop();
  return a.finish();
}

struct DividerRun {
  std::vector<LinkEvent> events;
  std::vector<LinkEvent> bytes;
  Cycles end = 0;
};

DividerRun runProgram() {
  ThumbAsm a;
  Label end;
  const emutest::Snippet s = program(&end, a);
  sim::LinkRecorder rec;
  const auto run = emutest::runSnippet(s, a.offset(end), &rec);
  DividerRun r;
  if (run.result.fault) ADD_FAILURE() << run.result.fault->message;
  r.events = rec.events;
  for (const LinkEvent& e : r.events)
    if (e.kind == LinkEvent::Kind::Byte) r.bytes.push_back(e);
  r.end = run.result.end_time;
  return r;
}

TEST(SpiDividerTest, EachByteCarriesTheDividersDuration) {
  const DividerRun r = runProgram();
  ASSERT_EQ(r.bytes.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.bytes[i].duration, kByte);
    EXPECT_EQ(r.bytes[i].frame, i) << "each byte alone in its frame";
  }
  // The master's select falls as each byte starts shifting: 48 cycles
  // before the byte's last bit.
  std::vector<Cycles> falls;
  for (const LinkEvent& e : r.events)
    if (e.kind == LinkEvent::Kind::Line && e.line == sim::Line::CS && !e.level) falls.push_back(e.time);
  ASSERT_EQ(falls.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(r.bytes[i].time - falls[i], kByte) << i;
}

// The waveform: for bit k of a byte starting at S, MOSI takes the bit at
// S + 6k, SCK rises at S + 6k + 3 and falls at S + 6k + 6, each rounded down
// to the nanosecond (125/6 ns a cycle); the eighth fall is the byte's time.
TEST(SpiDividerTest, TheWaveformsEdgesAreThreeCyclesApart) {
  const DividerRun r = runProgram();
  ASSERT_EQ(r.bytes.size(), 4u);
  std::ostringstream out;
  {
    sim::VcdWriter w(out);
    for (const LinkEvent& e : r.events) w.onEvent(e);
    w.finish(r.end);
  }
  const std::string text = out.str();
  // SCK's edges ('#' is its code) in file order, each with its stamp.
  std::vector<std::pair<std::uint64_t, bool>> sck;
  std::istringstream in(text.substr(text.find("$enddefinitions")));
  std::string token;
  std::uint64_t now = 0;
  bool dumpvars = false;
  while (in >> token) {
    if (token == "$dumpvars") dumpvars = true;
    if (token == "$end") dumpvars = false;
    if (token[0] == '#') now = std::stoull(token.substr(1));
    if (!dumpvars && token.size() == 2 && token[1] == '#') sck.emplace_back(now, token[0] == '1');
  }
  std::vector<std::pair<std::uint64_t, bool>> expected;
  for (const LinkEvent& b : r.bytes) {
    const Cycles s = b.time - kByte;
    for (Cycles k = 0; k < 8; ++k) {
      expected.emplace_back(sim::toNanoseconds(s + 6 * k + 3), true);
      expected.emplace_back(sim::toNanoseconds(s + 6 * k + 6), false);
    }
    EXPECT_EQ(sim::toNanoseconds(s + 48), sim::toNanoseconds(b.time));
  }
  EXPECT_EQ(sck, expected);
}

TEST(SpiDividerTest, TheTraceSaysEachBytesTimeOnTheWire) {
  const DividerRun r = runProgram();
  ASSERT_EQ(r.bytes.size(), 4u);
  std::ostringstream out;
  {
    sim::CsvTraceWriter w(out);
    for (const LinkEvent& e : r.events) w.onEvent(e);
  }
  std::istringstream in(out.str());
  const sim::TraceReadResult t = sim::readCsvTrace(in);
  ASSERT_TRUE(t.ok()) << t.error;
  ASSERT_EQ(t.rows.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // 48 cycles are 1000 ns; the row's field is the difference of the two
    // rounded times, so its start is the first bit's own rounded time.
    EXPECT_EQ(t.rows[i].startNs(), sim::toNanoseconds(r.bytes[i].time - kByte)) << i;
    EXPECT_NEAR(static_cast<double>(t.rows[i].byte_ns), 1000.0, 1.0) << i;
  }
}

// The link report's wire time is 4 x 48 cycles; a phase of the four bytes
// (no pause between them) spans from the first bit to the last, and each
// single transfer's spacing is held against 48 cycles, not 32.
TEST(SpiDividerTest, TheFiguresHoldTheTimeAgainstTheseBytes) {
  const DividerRun r = runProgram();
  ASSERT_EQ(r.bytes.size(), 4u);
  sim::emu::LinkReport report;
  sim::perf::ByteLog log;
  for (const LinkEvent& e : r.events) {
    report.onEvent(e);
    log.onEvent(e);
  }
  report.finish(r.end);
  EXPECT_EQ(report.wireBusy(), 4 * kByte);
  ASSERT_EQ(report.phases().size(), 1u);
  const sim::emu::PhaseFigures& p = report.phases()[0];
  EXPECT_EQ(p.wire, 4 * kByte);
  EXPECT_EQ(p.end - p.start, r.bytes[3].time - (r.bytes[0].time - kByte));

  Cycles gap[3];
  for (std::size_t i = 0; i < 3; ++i) gap[i] = r.bytes[i + 1].time - r.bytes[i].time;
  // The report counts a pair once both its bytes have a neighbour on each
  // side: bytes 1 and 2 of the four.
  ASSERT_EQ(report.singleTransferPairs(), 1u);
  EXPECT_DOUBLE_EQ(report.singleTransferRatio(), static_cast<double>(gap[1]) / 48.0);

  const sim::perf::LinkFigures f = sim::perf::measure(log.bytes(), r.end);
  ASSERT_EQ(f.single_transfer.count, 3u);
  EXPECT_EQ(f.single_transfer.wire(), 3 * kByte);
  EXPECT_DOUBLE_EQ(f.single_transfer.ratio(), static_cast<double>(gap[0] + gap[1] + gap[2]) / 144.0);
  EXPECT_DOUBLE_EQ(f.single_transfer.best, static_cast<double>(std::min({gap[0], gap[1], gap[2]})) / 48.0);
  EXPECT_DOUBLE_EQ(f.single_transfer.worst, static_cast<double>(std::max({gap[0], gap[1], gap[2]})) / 48.0);
}

}  // namespace
