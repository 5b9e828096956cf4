// The link trace reader against traces written by hand from the format
// (a header "time_ns,frame,dc,byte", then one row per byte: decimal time in
// ns, decimal frame, 0 or 1, two hex digits, and on a byte that did not
// take the default 666 ns its time on the wire in ns), not only against the
// project's own writer: the line endings, letter case and blank lines that
// other tools write are read, each broken rule is refused naming its line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/link/csv_trace.h"

namespace {

using sim::TraceRow;

struct ReadCase {
  const char* name;
  const char* text;
  std::vector<TraceRow> rows;  // when read
  const char* error;           // when refused: the whole message
};

class CsvTraceReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CsvTraceReadTest, ReadsWhatTheFormatAllowsAndNamesTheLineOfWhatItDoesNot) {
  const ReadCase& c = GetParam();
  std::istringstream in(c.text);
  const sim::TraceReadResult r = sim::readCsvTrace(in);
  if (c.error == nullptr) {
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.rows, c.rows);
  } else {
    EXPECT_EQ(r.error, c.error);
  }
}

const std::vector<TraceRow> kTwo{{666, 0, 0, 0x2A}, {1332, 1, 1, 0xF8}};

const ReadCase kReadCases[] = {
    {"Plain", "time_ns,frame,dc,byte\n666,0,0,2A\n1332,1,1,F8\n", kTwo, nullptr},
    {"CrLfLineEndings", "time_ns,frame,dc,byte\r\n666,0,0,2A\r\n1332,1,1,F8\r\n", kTwo, nullptr},
    {"NoNewlineAtTheEnd", "time_ns,frame,dc,byte\n666,0,0,2A\n1332,1,1,F8", kTwo, nullptr},
    {"LowerCaseHex", "time_ns,frame,dc,byte\n666,0,0,2a\n1332,1,1,f8\n", kTwo, nullptr},
    {"BlankLines", "time_ns,frame,dc,byte\n\n666,0,0,2A\n\n1332,1,1,F8\n\n", kTwo, nullptr},
    {"EqualTimes", "time_ns,frame,dc,byte\n5,0,0,00\n5,0,1,FF\n", {{5, 0, 0, 0x00}, {5, 0, 1, 0xFF}}, nullptr},
    {"HeaderOnly", "time_ns,frame,dc,byte\n", {}, nullptr},
    {"LargestTime", "time_ns,frame,dc,byte\n18446744073709551615,4294967295,1,00\n",
     {{18446744073709551615ull, 4294967295u, 1, 0x00}}, nullptr},
    {"Empty", "", {}, "line 1: empty file, expected the header \"time_ns,frame,dc,byte\""},
    {"WrongHeader", "time,frame,dc,byte\n", {}, "line 1: expected the header \"time_ns,frame,dc,byte\""},
    {"TimeGoesBackwards", "time_ns,frame,dc,byte\n10,0,0,00\n9,0,0,00\n", {}, "line 3: time_ns goes backwards"},
    // A byte at another divider says how long it took; the rows without
    // the field took the default divider's 666 ns.
    {"FiveFields", "time_ns,frame,dc,byte\n1333,0,0,2A,1333\n2000,0,1,F8\n",
     {{1333, 0, 0, 0x2A, 1333}, {2000, 0, 1, 0xF8, 666}}, nullptr},
    {"ShortestByte", "time_ns,frame,dc,byte\n10,0,0,00,1\n", {{10, 0, 0, 0x00, 1}}, nullptr},
    {"ThreeFields", "time_ns,frame,dc,byte\n10,0,0\n", {}, "line 2: expected 4 or 5 comma-separated fields"},
    {"SixFields", "time_ns,frame,dc,byte\n10,0,0,00,1,2\n", {}, "line 2: expected 4 or 5 comma-separated fields"},
    {"ByteNsZero", "time_ns,frame,dc,byte\n10,0,0,00,0\n", {}, "line 2: byte_ns is not a decimal number above 0"},
    {"ByteNsEmpty", "time_ns,frame,dc,byte\n10,0,0,00,\n", {}, "line 2: byte_ns is not a decimal number above 0"},
    {"ByteNsNotDecimal", "time_ns,frame,dc,byte\n10,0,0,00,1e3\n", {}, "line 2: byte_ns is not a decimal number above 0"},
    {"DcTwo", "time_ns,frame,dc,byte\n10,0,2,00\n", {}, "line 2: dc must be 0 or 1"},
    {"OneHexDigit", "time_ns,frame,dc,byte\n10,0,0,A\n", {}, "line 2: byte must be two hex digits"},
    {"ThreeHexDigits", "time_ns,frame,dc,byte\n10,0,0,0AB\n", {}, "line 2: byte must be two hex digits"},
    {"NotHex", "time_ns,frame,dc,byte\n10,0,0,G0\n", {}, "line 2: byte must be two hex digits"},
    {"NegativeTime", "time_ns,frame,dc,byte\n-1,0,0,00\n", {}, "line 2: time_ns is not a decimal number"},
    {"TimePastSixtyFourBits", "time_ns,frame,dc,byte\n18446744073709551616,0,0,00\n", {},
     "line 2: time_ns is not a decimal number"},
    {"FramePastThirtyTwoBits", "time_ns,frame,dc,byte\n1,4294967296,0,00\n", {}, "line 2: frame is not a decimal number"},
    {"EmptyTime", "time_ns,frame,dc,byte\n,0,0,00\n", {}, "line 2: time_ns is not a decimal number"},
};

INSTANTIATE_TEST_SUITE_P(Traces, CsvTraceReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A byte at CLOCK_DIV 3 (64 cycles) from cycle 64 to 128, then one at the
// default 32 cycles to 160: 128 cycles are 2666.7 ns, 64 are 1333.3 ns, 160
// are 3333.3 ns, each rounded down; the slow byte's field is the difference
// of its two rounded times, so its start reads back as cycle 64's 1333 ns.
TEST(CsvTraceWriteTest, ABytesDurationIsWrittenOnlyWhereItIsNotTheDefault) {
  std::ostringstream out;
  {
    sim::CsvTraceWriter w(out);
    w.onEvent(sim::LinkEvent::makeByte(128, 0x2A, false, false, 0, 64));
    w.onEvent(sim::LinkEvent::makeByte(160, 0xF8, true, false, 0, 32));
  }
  EXPECT_EQ(out.str(), "time_ns,frame,dc,byte\n2666,0,0,2A,1333\n3333,0,1,F8\n");
  std::istringstream in(out.str());
  const sim::TraceReadResult r = sim::readCsvTrace(in);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0].startNs(), 1333u);
  EXPECT_EQ(r.rows[1].startNs(), 3333u - 666u);
}

}  // namespace
