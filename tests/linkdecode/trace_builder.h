// Hand-built traces for the decoder's tests: command and data bytes back to
// back on the wire (each ending one byte time after the last), with idle
// time where asked.
#ifndef TESTS_LINKDECODE_TRACE_BUILDER_H
#define TESTS_LINKDECODE_TRACE_BUILDER_H

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "sim/linkdecode/link_decode.h"

namespace linkdecodetest {

class Trace {
 public:
  Trace& c(std::uint8_t b) { return put(0, b); }
  Trace& d(std::initializer_list<std::uint8_t> bytes) {
    for (auto b : bytes) put(1, b);
    return *this;
  }
  Trace& pixels(std::uint16_t colour, unsigned n) {
    for (unsigned i = 0; i < n; ++i) d({hi(colour), lo(colour)});
    return *this;
  }
  // CASET and PASET with their four parameters each.
  Trace& window(unsigned x0, unsigned x1, unsigned y0, unsigned y1) {
    c(0x2A).d({hi(x0), lo(x0), hi(x1), lo(x1)});
    return c(0x2B).d({hi(y0), lo(y0), hi(y1), lo(y1)});
  }
  Trace& idleMs(double ms) {
    t_ += static_cast<std::uint64_t>(ms * 1e6);
    return *this;
  }
  Trace& idleNs(std::uint64_t ns) {
    t_ += ns;
    return *this;
  }
  sim::linkdecode::Decoded decode() const { return sim::linkdecode::decode(rows_); }
  const std::vector<sim::TraceRow>& rows() const { return rows_; }

 private:
  static std::uint8_t hi(unsigned v) { return static_cast<std::uint8_t>(v >> 8); }
  static std::uint8_t lo(unsigned v) { return static_cast<std::uint8_t>(v); }
  Trace& put(std::uint8_t dc, std::uint8_t b) {
    t_ += sim::linkdecode::kByteNs;
    rows_.push_back(sim::TraceRow{t_, 0, dc, b});
    return *this;
  }
  std::uint64_t t_ = 1000;
  std::vector<sim::TraceRow> rows_;
};

}  // namespace linkdecodetest

#endif  // TESTS_LINKDECODE_TRACE_BUILDER_H
