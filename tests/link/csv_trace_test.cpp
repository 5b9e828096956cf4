// The link trace reader against traces written by hand from the format
// (a header "time_ns,frame,dc,byte", then one row per byte: decimal time in
// ns, decimal frame, 0 or 1, two hex digits), not only against the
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
    {"ThreeFields", "time_ns,frame,dc,byte\n10,0,0\n", {}, "line 2: expected 4 comma-separated fields"},
    {"FiveFields", "time_ns,frame,dc,byte\n10,0,0,00,1\n", {}, "line 2: expected 4 comma-separated fields"},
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

}  // namespace
