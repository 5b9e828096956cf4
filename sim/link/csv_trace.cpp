/*
 * Writes link events as CSV rows and reads such a file back into rows. Both directions share one
 * format: a header line, then time, frame, dc and byte, with a fifth field only for bytes whose
 * duration differs from kCyclesPerByte. The reader checks each field and stops at the first bad
 * line, naming its number.
 */
#include "sim/link/csv_trace.h"

#include <charconv>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string_view>

namespace sim {

TraceRow traceRow(const LinkEvent& e) {
  TraceRow r{toNanoseconds(e.time), e.frame, static_cast<std::uint8_t>(e.dc ? 1 : 0), e.byte};
  // The difference of two converted times, not the converted duration, so that time_ns minus
  // byte_ns gives exactly the converted start of the byte.
  if (e.duration != kCyclesPerByte) r.byte_ns = r.time_ns - toNanoseconds(e.byteStart());
  return r;
}

// The stream is kept by reference and must outlive the writer.
CsvTraceWriter::CsvTraceWriter(std::ostream& out) : out_(out) { out_ << kCsvTraceHeader << '\n'; }

void CsvTraceWriter::onEvent(const LinkEvent& e) {
  if (e.kind != LinkEvent::Kind::Byte) return;
  static constexpr char kHex[] = "0123456789ABCDEF";
  char line[64];
  char* p = line;
  auto put = [&p](std::uint64_t v) { p = std::to_chars(p, p + 24, v).ptr; };
  put(toNanoseconds(e.time));
  *p++ = ',';
  put(e.frame);
  *p++ = ',';
  *p++ = e.dc ? '1' : '0';
  *p++ = ',';
  *p++ = kHex[e.byte >> 4];
  *p++ = kHex[e.byte & 0xF];
  if (e.duration != kCyclesPerByte) {
    *p++ = ',';
    // Taken from traceRow so that the file and the in-memory row agree on the value.
    put(traceRow(e).byte_ns);
  }
  *p++ = '\n';
  // Straight into the stream's buffer: a demo cycle is half a million short
  // rows, and the stream's per-call guard costs more than the row itself.
  const auto n = static_cast<std::streamsize>(p - line);
  // sputn bypasses the stream's error state, so a missing buffer or a short write has to be
  // recorded by hand.
  if (out_.rdbuf() == nullptr || out_.rdbuf()->sputn(line, n) != n) out_.setstate(std::ios::badbit);
}

namespace {

// The whole field must be a number that fits T: "12a" fails because parsing stops before the end,
// and an overflow fails through the error code.
template <typename T>
bool parseDecimal(std::string_view s, T& v) {
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// On an error the result still holds the rows read before it. Blank lines are skipped but counted,
// so reported numbers match the file.
TraceReadResult readCsvTrace(std::istream& in) {
  TraceReadResult result;
  std::string line;
  std::size_t number = 0;
  auto fail = [&](const std::string& why) {
    result.error = "line " + std::to_string(number) + ": " + why;
    return result;
  };
  if (!std::getline(in, line)) {
    number = 1;
    return fail("empty file, expected the header \"" + std::string(kCsvTraceHeader) + "\"");
  }
  number = 1;
  // Accepts files with CRLF line ends, since getline removes only the '\n'.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line != kCsvTraceHeader) return fail("expected the header \"" + std::string(kCsvTraceHeader) + "\"");
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::string_view rest(line);
    // Four fields, or five with byte_ns.
    std::string_view fields[5];
    int count = 0;
    for (;;) {
      const auto comma = rest.find(',');
      // Checked before storing, so a sixth field never reaches the array. A comma after the fifth
      // field counts as a sixth, empty one.
      if (count == 5) return fail("expected 4 or 5 comma-separated fields");
      fields[count++] = rest.substr(0, comma);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (count < 4) return fail("expected 4 or 5 comma-separated fields");
    TraceRow row;
    if (!parseDecimal(fields[0], row.time_ns)) return fail("time_ns is not a decimal number");
    if (!parseDecimal(fields[1], row.frame)) return fail("frame is not a decimal number");
    if (fields[2] != "0" && fields[2] != "1") return fail("dc must be 0 or 1");
    row.dc = fields[2] == "1" ? 1 : 0;
    if (fields[3].size() != 2 || hexDigit(fields[3][0]) < 0 || hexDigit(fields[3][1]) < 0) {
      return fail("byte must be two hex digits");
    }
    // "E8" gives 14 * 16 + 8 = 232.
    row.byte = static_cast<std::uint8_t>(hexDigit(fields[3][0]) * 16 + hexDigit(fields[3][1]));
    if (count == 5 && (!parseDecimal(fields[4], row.byte_ns) || row.byte_ns == 0)) {
      return fail("byte_ns is not a decimal number above 0");
    }
    // Equal times are accepted; only a step back is refused.
    if (!result.rows.empty() && row.time_ns < result.rows.back().time_ns) {
      return fail("time_ns goes backwards");
    }
    result.rows.push_back(row);
  }
  return result;
}

}  // namespace sim
