// Any bytes as a CSV trace file: the reader either gives rows that hold the
// trace's rules or names the line it stopped at, and what it read survives
// being written out and read again.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "sim/link/csv_trace.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  const sim::TraceReadResult result = sim::readCsvTrace(in);

  std::size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  if (!result.ok()) {
    // "line N: why", N within the file.
    if (!(result.error.rfind("line ", 0) == 0)) fuzz::fail("error does not name a line: " + result.error);
    const auto colon = result.error.find(": ");
    if (!(colon != std::string::npos && colon + 2 < result.error.size()))
      fuzz::fail("error gives no reason: " + result.error);
    const std::string number = result.error.substr(5, colon - 5);
    if (!(!number.empty() && number.find_first_not_of("0123456789") == std::string::npos))
      fuzz::fail("error line number is not a number: " + result.error);
    if (!(std::stoull(number) >= 1 && std::stoull(number) <= lines))
      fuzz::fail("error names a line beyond the file: " + result.error);
  }
  for (std::size_t i = 0; i < result.rows.size(); ++i) {
    if (!(result.rows[i].dc <= 1)) fuzz::fail("a row with dc other than 0 or 1");
    if (i > 0)
      if (!(result.rows[i].time_ns >= result.rows[i - 1].time_ns)) fuzz::fail("time_ns goes backwards");
  }
  if (!(result.rows.size() < lines)) fuzz::fail("more rows than data lines");

  // The rows read, written in the trace's own form, read back the same.
  std::string again = std::string(sim::kCsvTraceHeader) + "\n";
  for (const sim::TraceRow& r : result.rows) {
    char line[96];
    std::snprintf(line, sizeof line, "%llu,%lu,%u,%02X", static_cast<unsigned long long>(r.time_ns),
                  static_cast<unsigned long>(r.frame), static_cast<unsigned>(r.dc),
                  static_cast<unsigned>(r.byte));
    again += line;
    // A byte that did not take the default 32 cycles carries its time on
    // the wire as a fifth field; a default byte is the four-field row.
    if (r.byte_ns != sim::kDefaultByteNs) again += "," + std::to_string(r.byte_ns);
    again += "\n";
  }
  std::istringstream in_again(again);
  const sim::TraceReadResult reread = sim::readCsvTrace(in_again);
  if (!(reread.ok())) fuzz::fail("rows the reader gave do not read back: " + reread.error);
  if (!(reread.rows == result.rows)) fuzz::fail("rows the reader gave read back different");
  return 0;
}
