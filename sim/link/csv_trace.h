// The link trace in CSV: one row per byte as the panel received it.
//
//   time_ns,frame,dc,byte
//   1234,0,0,2A
//   5678,1,1,00,1333
//
// time_ns is when the byte's last bit was shifted, frame the chip-select frame
// (0 for the first, +1 at every falling edge of CS), dc 0 or 1, byte two
// upper-case hex digits. Other tools read this file, so the form is fixed.
// A fifth field, byte_ns, is on the rows of the bytes that did not take the
// default divider's 32 cycles (666 ns): the byte's time on the wire, so its
// first bit began at time_ns - byte_ns. A row without it took 666 ns; a trace
// of the default divider is the four-field file it always was.
#ifndef SIM_LINK_CSV_TRACE_H
#define SIM_LINK_CSV_TRACE_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "sim/link/link.h"

namespace sim {

// 32 cycles at 48 MHz, rounded down as every time of the trace is.
inline constexpr std::uint64_t kDefaultByteNs = toNanoseconds(kCyclesPerByte);

struct TraceRow {
  std::uint64_t time_ns = 0;
  std::uint32_t frame = 0;
  std::uint8_t dc = 0;
  std::uint8_t byte = 0;
  std::uint64_t byte_ns = kDefaultByteNs;  // time on the wire
  bool operator==(const TraceRow&) const = default;
  std::uint64_t startNs() const { return time_ns >= byte_ns ? time_ns - byte_ns : 0; }
};

// A Byte event as the trace gives it: its times rounded down to the
// nanosecond, its duration their difference (a default byte: kDefaultByteNs).
TraceRow traceRow(const LinkEvent& e);

inline constexpr const char* kCsvTraceHeader = "time_ns,frame,dc,byte";

// Writes the header at construction and a row per Byte event.
class CsvTraceWriter final : public LinkSink {
 public:
  explicit CsvTraceWriter(std::ostream& out);
  void onEvent(const LinkEvent& e) override;

 private:
  std::ostream& out_;
};

struct TraceReadResult {
  std::vector<TraceRow> rows;
  std::string error;  // empty when the whole file was read
  bool ok() const { return error.empty(); }
};

// Reads a trace written by CsvTraceWriter; on the first malformed line it
// stops and says which line and why.
TraceReadResult readCsvTrace(std::istream& in);

}  // namespace sim

#endif  // SIM_LINK_CSV_TRACE_H
