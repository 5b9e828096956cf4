// The decoder reads a trace as the controller would: hand-built traces for
// every kind of command and every protocol error, then the demos' own
// streams against the start-up lists their drivers must send.
#include "sim/linkdecode/link_decode.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/hostrun/hostrun.h"
#include "sim/link/csv_trace.h"
#include "sim/linkdecode/linkdecode_tool.h"
#include "tests/linkdecode/trace_builder.h"

namespace {

using sim::TraceRow;
using sim::linkdecode::Decoded;
using sim::linkdecode::Item;
using sim::linkdecode::kByteNs;

using linkdecodetest::Trace;

// Picks out the commands so that a test can index them without counting pauses or other items. The
// pointers lead into d.items, so the Decoded must outlive the result and stay unchanged; do not
// pass a temporary.
std::vector<const Item*> commands(const Decoded& d) {
  std::vector<const Item*> v;
  for (const Item& it : d.items)
    if (it.kind == Item::Kind::Command) v.push_back(&it);
  return v;
}

// One command sent alone, and how it must be decoded. The byte list must not be empty, as the test
// takes bytes[0] for the command.
struct KindCase {
  const char* name;
  std::vector<std::uint8_t> bytes;  // first the command, then its data
  const char* mnemonic;
  const char* text;  // what the line says of the parameters
};

class CommandKindTest : public ::testing::TestWithParam<KindCase> {};

// Nothing follows the command, so the end of the trace has to complete the item, including a
// memory write without a single pixel.
TEST_P(CommandKindTest, DecodedAsAPersonReadsIt) {
  const KindCase& k = GetParam();
  Trace t;
  t.c(k.bytes[0]);
  for (std::size_t i = 1; i < k.bytes.size(); ++i) t.d({k.bytes[i]});
  const Decoded d = t.decode();
  ASSERT_EQ(d.items.size(), 1u);
  const Item& it = d.items[0];
  ASSERT_NE(it.info, nullptr);
  EXPECT_STREQ(it.info->mnemonic, k.mnemonic);
  EXPECT_EQ(it.text, k.text);
  // The message is evaluated only when the check fails, that is when there is a problem to print,
  // so indexing [0] does not touch an empty list.
  EXPECT_TRUE(it.problems.empty()) << it.problems[0];
  EXPECT_EQ(it.rows, k.bytes.size());
  // The stamps of n back-to-back bytes lie only n - 1 byte times apart. The item must be n byte
  // times long, so its start is one byte time before its first stamp: a lone command lasts
  // kByteNs, not 0.
  EXPECT_EQ(it.end_ns - it.start_ns, kByteNs * k.bytes.size());
}

// Ranges are two 16-bit numbers, high byte first: 01 3F is 256 + 63 = 319. The MADCTL bits add up
// as 0x80 MY, 0x40 MX, 0x20 MV and 0x08 BGR, so 0xE8 has the four of them and 0x48 is MX and BGR.
// ColumnRange reaches 319 although the power-on window ends at 239, and must still raise no
// problem. EmptyMemoryWrite sets no window and so shows the power-on one.
const KindCase kKinds[] = {
    {"SoftwareReset", {0x01}, "SWRESET", ""},
    {"SleepOut", {0x11}, "SLPOUT", ""},
    {"DisplayOn", {0x29}, "DISPON", ""},
    {"ColumnRange", {0x2A, 0x00, 0x00, 0x01, 0x3F}, "CASET", "x 0..319"},
    {"PageRange", {0x2B, 0x01, 0x2C, 0x01, 0x2C}, "PASET", "y 300..300"},
    {"MadctlLandscapeUpsideDown", {0x36, 0xE8}, "MADCTL", "0xE8: MY MX MV BGR; landscape upside down, 320x240"},
    {"MadctlPortrait", {0x36, 0x48}, "MADCTL", "0x48: MX BGR; portrait, 240x320"},
    {"MadctlMirroredRgb", {0x36, 0x00}, "MADCTL",
     "0x00: no bits; portrait mirrored left to right, 240x320; red and blue exchanged (RGB order)"},
    {"PixelFormat16", {0x3A, 0x05}, "PIXSET", "0x05: 16 bits per pixel (RGB565, 2 bytes)"},
    {"PixelFormat18", {0x3A, 0x66}, "PIXSET", "0x66: 18 bits per pixel (RGB666, 3 bytes)"},
    {"GammaSet", {0x26, 0x01}, "GAMSET", "0x01: gamma curve 1"},
    {"PowerControlA", {0xCB, 0x39, 0x2C, 0x00, 0x34, 0x02}, "PWCTRA", "39 2C 00 34 02"},
    {"PositiveGamma",
     {0xE0, 0x0F, 0x31, 0x2B, 0x0C, 0x0E, 0x08, 0x4E, 0xF1, 0x37, 0x07, 0x10, 0x03, 0x0E, 0x09, 0x00},
     "PGAMCTRL", "0F 31 2B 0C 0E 08 4E F1 37 07 10 03 0E 09 00"},
    {"EmptyMemoryWrite", {0x2C}, "RAMWR", "0 px into x 0..239 y 0..319"},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Kinds, CommandKindTest, ::testing::ValuesIn(kKinds),
                         [](const auto& p) { return std::string(p.param.name); });

// The window is 3 columns by 2 rows, so 6 pixels fill it exactly. The second write sends 6 more
// and must not be flagged: each 0x2C starts again at the window's first pixel.
TEST(LinkDecodeTest, WindowAndItsColourRuns) {
  Trace t;
  t.c(0x3A).d({0x05});
  t.c(0x2A).d({0x00, 0x0A, 0x00, 0x0C});  // x 10..12
  t.c(0x2B).d({0x00, 0x14, 0x00, 0x15});  // y 20..21
  t.c(0x2C).pixels(0x07FF, 4).pixels(0xF800, 1).pixels(0x07FF, 1);
  t.c(0x2C).pixels(0x001F, 6);
  const Decoded d = t.decode();
  const auto cmds = commands(d);
  ASSERT_EQ(cmds.size(), 5u);
  const Item& w = *cmds[3];
  EXPECT_TRUE(w.isMemoryWrite());
  EXPECT_EQ(w.window, (sim::linkdecode::Window{10, 12, 20, 21}));
  EXPECT_EQ(w.start_column, 10u);
  EXPECT_EQ(w.start_page, 20u);
  EXPECT_EQ(w.pixels, 6u);
  // Runs follow the order of sending and are not totals per colour: 0x07FF comes back after the
  // red pixel and gets a run of its own.
  EXPECT_EQ(w.runs, (std::vector<sim::linkdecode::ColourRun>{{0x07FF, 4}, {0xF800, 1}, {0x07FF, 1}}));
  EXPECT_EQ(w.text, "6 px into x 10..12 y 20..21, 0x07FF x4, 0xF800 x1, 0x07FF x1");
  EXPECT_TRUE(w.problems.empty());
  EXPECT_EQ(cmds[4]->text, "6 px into x 10..12 y 20..21, all 0x001F");
  EXPECT_EQ(d.pixels, 12u);
  EXPECT_EQ(d.memory_writes, 2u);
  EXPECT_EQ(d.problems, 0u);
}

// Four pixels in a window 3 wide fill columns 0 to 2 of row 0 and column 0 of row 1. The continued
// write must therefore start at column 1, page 1, not at the window's corner as 0x2C would.
TEST(LinkDecodeTest, MemoryWriteContinueGoesOnWhereThePointerStands) {
  Trace t;
  t.c(0x3A).d({0x05});
  t.c(0x2A).d({0x00, 0x00, 0x00, 0x02});  // 3 wide
  t.c(0x2B).d({0x00, 0x00, 0x00, 0x01});
  t.c(0x2C).pixels(0x1111, 4);   // row 0, then column 0 of row 1
  t.c(0x3C).pixels(0x2222, 1);
  const Decoded d = t.decode();
  const auto cmds = commands(d);
  ASSERT_EQ(cmds.size(), 5u);
  EXPECT_STREQ(cmds[4]->info->mnemonic, "RAMWRC");
  EXPECT_EQ(cmds[4]->start_column, 1u);
  EXPECT_EQ(cmds[4]->start_page, 1u);
}

// A software reset keeps MADCTL and the pixel format; the window's end
// follows the kept MV bit (the controller's data sheet, p.95, 110, 112, 134).
TEST(LinkDecodeTest, SoftwareResetKeepsMadctlAndThePixelFormat) {
  Trace t;
  t.c(0x3A).d({0x05});
  t.c(0x36).d({0xE8});  // MV set
  t.c(0x01).idleMs(5);
  t.c(0x2C).pixels(0xF800, 2);  // 16 bit: two pixels of two bytes
  t.c(0x36).d({0x48}).c(0x01).idleMs(5);
  t.c(0x2C).pixels(0x001F, 1);
  const Decoded d = t.decode();
  const auto cmds = commands(d);
  ASSERT_EQ(cmds.size(), 7u);
  EXPECT_EQ(cmds[3]->madctl, 0xE8);
  EXPECT_EQ(cmds[3]->window, (sim::linkdecode::Window{0, 319, 0, 239}));
  EXPECT_EQ(cmds[3]->pixels, 2u);
  EXPECT_EQ(cmds[6]->madctl, 0x48);
  EXPECT_EQ(cmds[6]->window, (sim::linkdecode::Window{0, 239, 0, 319}));
  EXPECT_EQ(cmds[6]->pixels, 1u);
}

TEST(LinkDecodeTest, EighteenBitPixelsAreThreeBytes) {
  Trace t;
  t.c(0x2C).d({0xFC, 0x00, 0x00, 0x00, 0x00, 0xFC});  // power-on format 0x66: red, blue
  const Decoded d = t.decode();
  const auto cmds = commands(d);
  ASSERT_EQ(cmds.size(), 1u);
  // Runs are given as RGB565 for three-byte pixels too. Red 0xFC keeps its top five bits, 0xFC >>
  // 3 = 31, and 31 << 11 is 0xF800; the same value in the blue byte gives 0x001F.
  EXPECT_EQ(cmds[0]->runs, (std::vector<sim::linkdecode::ColourRun>{{0xF800, 1}, {0x001F, 1}}));
}

// RGB666 on the wire: six bits a colour in bits 7..2 of its byte. RGB565
// keeps all six of green and the top five of red and blue.
TEST(LinkDecodeTest, EighteenBitGreenKeepsAllSixBits) {
  Trace t;
  t.c(0x2C).d({0x00, 0xFC, 0x00, 0x00, 0x04, 0x00, 0x04, 0x00, 0x04});  // power-on format 0x66
  const Decoded d = t.decode();
  const auto cmds = commands(d);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0]->runs, (std::vector<sim::linkdecode::ColourRun>{{0x07E0, 1}, {0x0020, 1}, {0x0000, 1}}));
}

// The panel's last column and page in portrait, 239 and 319, are on it: a
// window that ends there is no problem (one more is, ProtocolErrorTest).
TEST(LinkDecodeTest, AWindowEndingOnThePanelsLastCellIsNoProblem) {
  Trace t;
  t.c(0x3A).d({0x05}).c(0x2A).d({0x00, 0xEF, 0x00, 0xEF}).c(0x2B).d({0x01, 0x3F, 0x01, 0x3F});
  t.c(0x2C).pixels(0xFFFF, 1);
  const Decoded d = t.decode();
  EXPECT_EQ(d.problems, 0u);
  EXPECT_EQ(d.pixels, 1u);
}

// Counts in the text: a comma before each group of three digits from the
// right, none in front.
TEST(LinkDecodeTest, GroupedCountsHaveACommaBetweenThousands) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {100000, "100,000"}, {1234567, "1,234,567"}, {123456789, "123,456,789"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(sim::linkdecode::grouped(v), text) << v;
}

// Four commands and two pauses make the six items. The limit itself counts: exactly 10 ms is a
// pause, while 9.99 ms leaves the commands 0x11 and 0x29 next to each other as items 2 and 3.
TEST(LinkDecodeTest, PausesOfTenMillisecondsOrMoreAreTheirOwnLines) {
  Trace t;
  t.c(0x01).idleMs(100).c(0x11).idleMs(9.99).c(0x29).idleMs(10).c(0x00);
  const Decoded d = t.decode();
  ASSERT_EQ(d.items.size(), 6u);
  EXPECT_EQ(d.pauses, 2u);
  EXPECT_EQ(d.items[1].kind, Item::Kind::Pause);
  // Exactly the idle time: the byte time of the command after the pause belongs to that command,
  // not to the pause.
  EXPECT_EQ(d.items[1].end_ns - d.items[1].start_ns, 100'000'000u);
  EXPECT_EQ(d.items[1].text, "pause 100.000 ms");
  EXPECT_EQ(d.items[3].kind, Item::Kind::Command) << "9.99 ms is no pause";
  EXPECT_EQ(d.items[4].kind, Item::Kind::Pause);
  EXPECT_EQ(d.items[4].text, "pause 10.000 ms");
}

// RAMWRC is not available in sleep in (RAMWR is): the decoder takes none
// of its pixels, as the controller does, and says why.
TEST(LinkDecodeTest, RamwrcInSleepInTakesNoPixels) {
  Trace t;
  t.c(0x3A).d({0x55}).c(0x2C).pixels(0xF800, 1).c(0x3C).pixels(0x001F, 2).c(0x11).c(0x3C).pixels(0x07E0, 1);
  const Decoded d = t.decode();
  const auto cmds = commands(d);
  ASSERT_EQ(cmds.size(), 5u);
  EXPECT_EQ(cmds[1]->pixels, 1u) << "RAMWR works in sleep in";
  EXPECT_EQ(cmds[2]->pixels, 0u);
  ASSERT_EQ(cmds[2]->problems.size(), 1u);
  EXPECT_EQ(cmds[2]->problems[0], "RAMWRC (3C) in sleep in: not available, its 4 pixel byte(s) ignored");
  EXPECT_EQ(cmds[4]->pixels, 1u) << "after sleep out";
  EXPECT_EQ(d.pixels, 2u);
}

// The threshold is the gap between one byte's end and the next byte's
// start: one nanosecond short of 10 ms is no pause, 10 ms is one. (Taking
// the next byte's end instead would move the threshold by a byte time.)
TEST(LinkDecodeTest, ThePauseThresholdIsExactlyTenMillisecondsOfIdleWire) {
  Trace t;
  t.c(0x01).idleNs(sim::linkdecode::kPauseMinNs - 1).c(0x11).idleNs(sim::linkdecode::kPauseMinNs).c(0x29);
  const Decoded d = t.decode();
  EXPECT_EQ(d.pauses, 1u);
  ASSERT_EQ(d.items.size(), 4u);
  EXPECT_EQ(d.items[1].kind, Item::Kind::Command) << "10 ms less 1 ns is no pause";
  EXPECT_EQ(d.items[2].kind, Item::Kind::Pause);
  EXPECT_EQ(d.items[2].end_ns - d.items[2].start_ns, sim::linkdecode::kPauseMinNs);
}

// A trace of bytes at another divider, written by hand in the format: each
// row's byte_ns says how long its byte took, so a command starts that long
// before its command byte's time, and the pause threshold is measured to the
// slow byte's own first bit (4096 cycles = 85,333 ns at CLOCK_DIV 255).
TEST(LinkDecodeTest, ABytesOwnDurationSetsWhereItStartsAndThePauseBeforeIt) {
  std::istringstream text(
      "time_ns,frame,dc,byte\n"
      "2000,0,0,01,1333\n"                // SWRESET, 48 cycles: 667..2000 ns
      "10087333,1,0,11,85333\n"           // SLPOUT starts 10,002,000: 10 ms after 2000 ns
      "20172665,2,0,29,85333\n");         // DISPON starts 20,087,332: 1 ns short of a pause
  const sim::TraceReadResult r = sim::readCsvTrace(text);
  ASSERT_TRUE(r.ok()) << r.error;
  const Decoded d = sim::linkdecode::decode(r.rows);
  ASSERT_EQ(d.items.size(), 4u);
  EXPECT_EQ(d.items[0].start_ns, 667u);
  EXPECT_EQ(d.items[0].end_ns, 2000u);
  EXPECT_EQ(d.items[1].kind, Item::Kind::Pause);
  EXPECT_EQ(d.items[1].start_ns, 2000u);
  EXPECT_EQ(d.items[1].end_ns, 10'002'000u);
  EXPECT_EQ(d.items[2].start_ns, 10'002'000u);
  EXPECT_EQ(d.items[2].end_ns, 10'087'333u);
  EXPECT_EQ(d.items[3].start_ns, 20'087'332u) << "10 ms less 1 ns after SLPOUT's end: no pause";
  EXPECT_EQ(d.pauses, 1u);
}

// A trace with one fault in it. The builder is a plain function pointer, so the lambdas in the
// table cannot capture anything.
struct ErrorCase {
  const char* name;
  void (*build)(Trace&);
  const char* problem;  // a part of the one problem flagged
};

class ProtocolErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Checks the total and the lists of the items separately, so a problem that is counted but
// attached to no item fails, and so does one reported twice. A new case must be free of other
// faults, which is why many set the pixel format first.
TEST_P(ProtocolErrorTest, FlaggedOnce) {
  const ErrorCase& e = GetParam();
  Trace t;
  e.build(t);
  const Decoded d = t.decode();
  EXPECT_EQ(d.problems, 1u);
  std::vector<std::string> all;
  for (const Item& it : d.items) all.insert(all.end(), it.problems.begin(), it.problems.end());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_NE(all[0].find(e.problem), std::string::npos) << all[0];
}

const ErrorCase kErrors[] = {
    {"UnknownCommand", [](Trace& t) { t.c(0xFF).c(0x00); }, "unknown command 0xFF"},
    {"MissingParameter", [](Trace& t) { t.c(0x36).c(0xB1).d({0x00, 0x1B}); }, "0 of 1 parameter bytes"},
    {"ShortWindow", [](Trace& t) { t.c(0x2A).d({0x00, 0x00, 0x01}).c(0x00); }, "3 of 4 parameter bytes"},
    {"ExtraParameters", [](Trace& t) { t.c(0x29).d({0x12, 0x34}); }, "2 extra data byte(s) after 0 parameter(s)"},
    {"DataWithNoCommand", [](Trace& t) { t.d({0x07, 0xFF}).c(0x00); }, "2 data byte(s) with no command"},
    {"PixelsBeyondTheWindow",
     [](Trace& t) {
       t.c(0x3A).d({0x05}).c(0x2A).d({0, 0, 0, 1}).c(0x2B).d({0, 0, 0, 1});
       t.c(0x2C).pixels(0xFFFF, 5);
     },
     "1 px beyond the window's 4"},
    {"HalfAPixel",
     [](Trace& t) { t.c(0x3A).d({0x05}).c(0x2C).d({0x07, 0xFF, 0x07}); }, "a trailing part of a pixel (1 byte(s))"},
    {"WindowStartAfterEnd",
     [](Trace& t) { t.c(0x3A).d({0x05}).c(0x2A).d({0, 9, 0, 1}).c(0x2C).pixels(0xFFFF, 1); }, "start > end"},
    {"WindowPastThePanel",
     [](Trace& t) { t.c(0x3A).d({0x05}).c(0x2A).d({0, 0, 0xFF, 0xFF}).c(0x2C).pixels(0xFFFF, 1); },
     "past the panel (x 0..239"},
    {"WindowOneColumnPastThePanel",
     [](Trace& t) { t.c(0x3A).d({0x05}).c(0x2A).d({0, 0, 0, 240}).c(0x2C).pixels(0xFFFF, 1); },
     "past the panel (x 0..239, y 0..319"},
    {"WindowOnePagePastThePanel",
     [](Trace& t) { t.c(0x3A).d({0x05}).c(0x2B).d({0, 0, 0x01, 0x40}).c(0x2C).pixels(0xFFFF, 1); },
     "past the panel (x 0..239, y 0..319"},
    {"ReservedPixelFormat",
     [](Trace& t) { t.c(0x3A).d({0x07}).c(0x2C).d({0x07, 0xFF}); }, "neither 16 nor 18 bit: 2 pixel byte(s)"},
    {"ReadCommand", [](Trace& t) { t.c(0x04).c(0x00); }, "read command on a write-only link"},
};

INSTANTIATE_TEST_SUITE_P(Errors, ProtocolErrorTest, ::testing::ValuesIn(kErrors),
                         [](const auto& p) { return std::string(p.param.name); });

// The demos' streams, as the real drivers send them on the host board.
class RowRecorder final : public sim::LinkSink {
 public:
  void onEvent(const sim::LinkEvent& e) override {
    // Events of other kinds, such as line changes, have no row in a trace and are skipped. Times
    // are converted from cycles to the nanoseconds the decoder works in.
    if (e.kind == sim::LinkEvent::Kind::Byte) rows.push_back(TraceRow{sim::toNanoseconds(e.time), e.frame, e.dc, e.byte});
  }
  std::vector<TraceRow> rows;
};

// One command the demo must send, with its exact data bytes and the pause that must follow it.
struct Expected {
  std::uint8_t code;
  std::vector<std::uint8_t> params;
  double pause_after_ms;  // 0: none
};

// The start-up list both drivers send in landscape (orientation 3), from the
// controller's command descriptions of the two drivers.
const std::vector<Expected> kStartup = {
    {0x01, {}, 100},
    {0xCB, {0x39, 0x2C, 0x00, 0x34, 0x02}, 0},
    {0xCF, {0x00, 0xC1, 0x30}, 0},
    {0xE8, {0x85, 0x00, 0x78}, 0},
    {0xEA, {0x00, 0x00}, 0},
    {0xED, {0x64, 0x03, 0x12, 0x81}, 0},
    {0xF7, {0x20}, 0},
    {0xC0, {0x23}, 0},
    {0xC1, {0x10}, 0},
    {0xC5, {0x2B, 0x2B}, 0},
    {0x36, {0xE8}, 0},
    {0xB1, {0x00, 0x1B}, 0},
    {0xB6, {0x0A, 0x02}, 0},
    {0xF2, {0x02}, 0},
    {0x3A, {0x05}, 0},
    {0x26, {0x01}, 0},
    {0xE0, {0x0F, 0x31, 0x2B, 0x0C, 0x0E, 0x08, 0x4E, 0xF1, 0x37, 0x07, 0x10, 0x03, 0x0E, 0x09, 0x00}, 0},
    {0xE1, {0x00, 0x0E, 0x14, 0x03, 0x11, 0x07, 0x31, 0xC1, 0x48, 0x08, 0x0F, 0x0C, 0x31, 0x36, 0x0F}, 0},
    {0x11, {}, 120},
    {0x29, {}, 0},
};

struct DemoCase {
  const char* name;
  const sim::hostrun::ImageInfo* image;
  std::vector<Expected> after_startup;  // what follows the list
};

class DemoTraceTest : public ::testing::TestWithParam<DemoCase> {};

// Runs one cycle of the demo, decodes what reached the link and walks the items beside the
// expected list. Items after that list are not compared one by one; they only count towards the
// totals and the fills.
TEST_P(DemoTraceTest, CommandCountAndStartupList) {
  const DemoCase& c = GetParam();
  RowRecorder rec;
  sim::hostrun::run(*c.image, 1, &rec);
  ASSERT_FALSE(rec.rows.empty());
  const Decoded d = sim::linkdecode::decode(rec.rows);

  // Counted from the raw rows, independently of the decoder: each byte with D/C 0 must have become
  // one command.
  std::uint64_t command_bytes = 0;
  for (const TraceRow& r : rec.rows) command_bytes += r.dc == 0;
  EXPECT_EQ(d.commands, command_bytes);
  EXPECT_EQ(d.bytes, rec.rows.size());

  std::vector<Expected> want = kStartup;
  want.insert(want.end(), c.after_startup.begin(), c.after_startup.end());
  std::size_t i = 0;
  // An expected pause takes up an item of its own, so i moves on by two for such an entry. A pause
  // where none is expected fails too, because the next item must be a command. As i has already
  // moved on, the messages count items from 1.
  for (const Expected& e : want) {
    ASSERT_LT(i, d.items.size());
    const Item& it = d.items[i++];
    ASSERT_EQ(it.kind, Item::Kind::Command) << "item " << i;
    EXPECT_EQ(it.code, e.code) << "item " << i;
    EXPECT_EQ(it.params, e.params) << "item " << i;
    if (e.pause_after_ms > 0) {
      ASSERT_LT(i, d.items.size());
      const Item& p = d.items[i++];
      ASSERT_EQ(p.kind, Item::Kind::Pause) << "after item " << i - 1;
      EXPECT_NEAR(static_cast<double>(p.end_ns - p.start_ns) / 1e6, e.pause_after_ms, 0.5);
    }
  }
  // Display function control is sent with 2 of its 4 parameters: the one
  // problem of the demos' start-up.
  ASSERT_EQ(d.items[13].problems.size(), 1u);
  // B6 is entry 12 of the start-up list counting from 0, and the pause after 0x01 shifts it to
  // item 13. A change to the list or its pauses before B6 moves this index.
  EXPECT_NE(d.items[13].problems[0].find("2 of 4"), std::string::npos);
  // Then full-screen fills: the whole window written.
  std::uint64_t fills = 0;
  // 320 x 240 = 76,800 pixels, and a single run means they have one colour.
  for (const Item& it : d.items)
    if (it.isMemoryWrite() && it.pixels == 76'800 && it.runs.size() == 1) ++fills;
  EXPECT_GE(fills, 2u);
}

// After the list gfxdemo sends its 0x36 0xE8 a second time; for textdemo nothing more is
// prescribed.
INSTANTIATE_TEST_SUITE_P(
    Demos, DemoTraceTest,
    ::testing::Values(DemoCase{"gfxdemo", &sim::hostrun::kGfxdemo, {{0x36, {0xE8}, 0}}},
                      DemoCase{"textdemo", &sim::hostrun::kTextdemo, {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LinkDecodeToolTest, TextJsonAndErrors) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("linkdecode_tool_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path csv = dir / "link.csv";
  {
    // The inner block closes the file, so its contents are written out before the tool reads it.
    std::ofstream f(csv);
    // The last byte comes 29.998 ms after the one before it, well over the 10 ms limit, so the
    // listing must show a pause. 0xFF provides the unknown command.
    f << "time_ns,frame,dc,byte\n1000,0,0,36\n2000,1,1,E8\n30000000,2,0,FF\n";
  }
  // Calls the tool's main function in-process with string streams. The arguments leave out the
  // program name, and out and err are replaced on each call, so they hold the latest run only.
  auto run = [](std::vector<std::string> args, std::string* out, std::string* err, const std::string& stdin_text = "") {
    std::istringstream in(stdin_text);
    std::ostringstream o, e;
    const int rc = sim::linkdecode::linkdecodeMain(args, in, o, e);
    *out = o.str();
    *err = e.str();
    return rc;
  };
  std::string out, err;
  // The exit status is 0 although the trace holds an unknown command: a protocol problem is part
  // of the listing, not a failure of the tool.
  EXPECT_EQ(run({csv.string()}, &out, &err), 0) << err;
  EXPECT_NE(out.find("C:36 MADCTL    Memory access control: 0xE8"), std::string::npos) << out;
  EXPECT_NE(out.find("--- pause "), std::string::npos) << out;
  EXPECT_NE(out.find("!! unknown command 0xFF"), std::string::npos) << out;

  EXPECT_EQ(run({"--json", "--out", (dir / "d.json").string(), csv.string()}, &out, &err), 0) << err;
  std::ifstream j(dir / "d.json");
  std::stringstream js;
  js << j.rdbuf();
  EXPECT_NE(js.str().find("\"mnemonic\": \"MADCTL\""), std::string::npos) << js.str();
  EXPECT_NE(js.str().find("\"kind\": \"pause\""), std::string::npos);
  // No file named after the output with .tmp added may be left behind once the run has succeeded.
  EXPECT_FALSE(fs::exists(dir / "d.json.tmp"));

  EXPECT_EQ(run({"-"}, &out, &err, "time_ns,frame,dc,byte\n1000,0,0,01\n"), 0);
  EXPECT_NE(out.find("SWRESET"), std::string::npos);

  EXPECT_EQ(run({"-"}, &out, &err, "time_ns,frame,dc,byte\n1000,0,2,01\n"), 2);
  EXPECT_EQ(err, "linkdecode: -: line 2: dc must be 0 or 1\n");
  EXPECT_EQ(run({(dir / "missing.csv").string()}, &out, &err), 2);
  EXPECT_NE(err.find("cannot open the file"), std::string::npos);
  EXPECT_EQ(run({"--frob"}, &out, &err), 2);
  // The folder for the output does not exist, which is an output failure, status 3, while a
  // missing input or an unknown option gives 2.
  EXPECT_EQ(run({"--out", (dir / "no" / "such" / "x").string(), csv.string()}, &out, &err), 3);
  // Reached even after a failed check, because this test uses EXPECT and no ASSERT, which would
  // return early.
  fs::remove_all(dir);
}

}  // namespace

namespace {

// Without a limit this trace gives seven items: five commands and two pauses. With a limit of 3
// the list stops there and truncated is set, but the totals must still cover the whole trace.
TEST(LinkDecodeTest, ItemLimitKeepsCounting) {
  Trace t;
  t.c(0x01).idleMs(20).c(0x11).c(0x29).idleMs(20).c(0x00).c(0x00);
  sim::linkdecode::Decoder dec(3);
  for (const TraceRow& r : t.rows()) dec.add(r);
  // Called once the last row is in; the result with its totals is taken from here.
  const Decoded d = dec.finish();
  EXPECT_EQ(d.items.size(), 3u);
  EXPECT_TRUE(d.truncated);
  EXPECT_EQ(d.commands, 5u);
  EXPECT_EQ(d.pauses, 2u);
  EXPECT_EQ(d.bytes, 5u);
}

}  // namespace

namespace {

// A trace that is not a file, or far too large, is refused by the one input
// check with a line saying what it is, before anything is read into memory.
struct TraceInputCase {
  const char* name;
  std::vector<std::string> args;  // DIR: the test's folder
  const char* message;            // the whole line after "linkdecode: "; DIR as above
};

class TraceInputTest : public ::testing::TestWithParam<TraceInputCase> {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() / ("linkdecode_input_" + std::to_string(::getpid()) + "_" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream big(dir_ / "big.csv", std::ios::binary);
    big << "time_ns,frame,dc,byte\n";
    for (int i = 0; i < 100'000; ++i) big << 1000 + i << ",0,1,00\n";  // about 1.4 MB
    ::mkfifo((dir_ / "fifo.csv").c_str(), 0600);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string placed(std::string s) const {
    for (std::size_t at; (at = s.find("DIR")) != std::string::npos;) s.replace(at, 3, dir_.string());
    if (const std::size_t at = s.find("SIZE"); at != std::string::npos) {
      s.replace(at, 4, std::to_string(std::filesystem::file_size(dir_ / "big.csv")));
    }
    return s;
  }
  std::filesystem::path dir_;
};

TEST_P(TraceInputTest, RefusedWithOneLineAndExit2) {
  std::vector<std::string> args;
  for (const std::string& a : GetParam().args) args.push_back(placed(a));
  std::istringstream in(std::string(2u << 20, '\0'));  // standard input: 2 MB of zero bytes
  std::ostringstream out, err;
  EXPECT_EQ(sim::linkdecode::linkdecodeMain(args, in, out, err), 2);
  EXPECT_EQ(err.str(), "linkdecode: " + placed(GetParam().message) + "\n");
  EXPECT_EQ(out.str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, TraceInputTest,
    ::testing::Values(
        TraceInputCase{"DevZero", {"/dev/zero"}, "/dev/zero: is a character device, not a regular file"},
        TraceInputCase{"AFolder", {"DIR"}, "DIR: is a directory, not a regular file"},
        TraceInputCase{"AFifo", {"DIR/fifo.csv"}, "DIR/fifo.csv: is a FIFO, not a regular file"},
        TraceInputCase{"TooLarge",
                       {"--max-input-mb", "1", "DIR/big.csv"},
                       "DIR/big.csv: the file has SIZE bytes, more than the 1048576 an input of this kind may "
                       "have (raise it with --max-input-mb)"},
        TraceInputCase{"StandardInputTooLarge",
                       {"--max-input-mb", "1", "-"},
                       "-: the input has more than the 1048576 bytes a trace may have (raise it with --max-input-mb)"},
        TraceInputCase{"BadCap", {"--max-input-mb", "0", "-"},
                       "--max-input-mb needs a whole number from 1 to 1000000, not '0' (see linkdecode --help)"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
