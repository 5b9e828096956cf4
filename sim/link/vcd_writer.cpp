#include "sim/link/vcd_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ostream>

namespace sim {
namespace {

// Identifier codes and reference names, in Signal order. The names are what
// GTKWave lists and what sigrok maps to its decoder channels (clk=SCK ...).
constexpr char kCode[] = {'!', '"', '#', '$', '%', '&'};
constexpr const char* kName[] = {"CS", "D_C", "SCK", "MOSI", "RES", "LED"};

// Half a bit: MOSI changes at the start of a bit cell, SCK rises in its middle.
constexpr Cycles kHalfBit = kCyclesPerBit / 2;
static_assert(kCyclesPerBit == 4 && kHalfBit == 2, "the link runs at a quarter of the CPU clock");

// Text buffer: handed to the stream when less than one line's room is left.
constexpr std::size_t kTextBuffer = std::size_t{1} << 14;
constexpr std::size_t kLineRoom = 40;  // '#', the 24-byte stamp copy, '\n', level, code, '\n'
static_assert(kLineRoom < kTextBuffer, "a line fits the text buffer");
// Written changes are dropped from the front of the queue in batches.
constexpr std::size_t kCompactAfter = 4096;

}  // namespace

VcdWriter::VcdWriter(std::ostream& out, VcdInitialLevels initial) : out_(out), text_(kTextBuffer) {
  stamp_[0] = '0';
  level_[kCs] = initial.cs;
  level_[kDc] = initial.dc;
  level_[kSck] = false;
  level_[kMosi] = false;
  level_[kRes] = initial.res;
  level_[kLed] = initial.led;
  out_ << "$version displayboard panel link $end\n"
          "$comment 48 MHz CPU cycles, 1 cycle = 20.833 ns, times rounded down to the ns;"
          " SPI mode 0, MSB first, 12 Mbit/s $end\n"
          "$timescale 1 ns $end\n"
          "$scope module panel_link $end\n";
  for (int s = 0; s < kSignalCount; ++s) {
    out_ << "$var wire 1 " << kCode[s] << ' ' << kName[s] << " $end\n";
  }
  out_ << "$upscope $end\n"
          "$enddefinitions $end\n"
          "#0\n"
          "$dumpvars\n";
  for (int s = 0; s < kSignalCount; ++s) out_ << (level_[s] ? '1' : '0') << kCode[s] << '\n';
  out_ << "$end\n";
}

VcdWriter::~VcdWriter() {
  if (!finished_) finish(last_time_);
}

void VcdWriter::add(Cycles time, Signal signal, bool level) {
  if (pending_.size() > pending_head_ && time < pending_.back().time) pending_sorted_ = false;
  pending_.push_back(Change{time, signal, level});
}

void VcdWriter::onEvent(const LinkEvent& e) {
  if (finished_) return;
  switch (e.kind) {
    case LinkEvent::Kind::Byte: {
      // The byte's bits fill the byte time that ends at e.time; a byte
      // reported earlier than one byte time after 0 is squeezed against 0.
      const Cycles start = e.time >= kCyclesPerByte ? e.time - kCyclesPerByte : 0;
      for (int bit = 0; bit < 8; ++bit) {
        const Cycles cell = start + static_cast<Cycles>(bit) * kCyclesPerBit;
        add(cell, kMosi, ((e.byte >> (7 - bit)) & 1U) != 0);
        add(cell + kHalfBit, kSck, true);
        add(cell + kCyclesPerBit, kSck, false);
      }
      break;
    }
    case LinkEvent::Kind::Line: {
      static constexpr Signal kLineSignal[] = {kDc, kCs, kRes, kLed};
      const auto index = static_cast<std::size_t>(e.line);
      if (index < std::size(kLineSignal)) add(e.time, kLineSignal[index], e.level);
      break;
    }
    case LinkEvent::Kind::SpiStart:
    case LinkEvent::Kind::Delay:
      break;  // nothing changes on the wire
  }
  last_time_ = std::max(last_time_, e.time);
  // No later event can reach back more than one byte time before its own
  // time, so everything up to there is final.
  if (e.time >= kCyclesPerByte) flushBefore(e.time - kCyclesPerByte);
}

void VcdWriter::flushBefore(Cycles limit) {
  const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(pending_head_);
  if (first == pending_.end()) return;
  if (!pending_sorted_) {
    // Ties keep their arrival order: a CS rise queued after a byte stays
    // after that byte's last clock edge.
    std::stable_sort(first, pending_.end(), [](const Change& a, const Change& b) { return a.time < b.time; });
    pending_sorted_ = true;
  }
  auto it = first;
  for (; it != pending_.end() && it->time <= limit; ++it) write(*it);
  if (it == pending_.end()) {
    pending_.clear();
    pending_head_ = 0;
    return;
  }
  pending_head_ = static_cast<std::size_t>(it - pending_.begin());
  if (pending_head_ >= kCompactAfter) {
    pending_.erase(pending_.begin(), it);
    pending_head_ = 0;
  }
}

void VcdWriter::drainText() {
  if (text_used_ != 0) out_.write(text_.data(), static_cast<std::streamsize>(text_used_));
  text_used_ = 0;
}

// Successive stamps are a few tens of nanoseconds apart: adding the step to
// the decimal digits of the last stamp is cheaper than converting each one.
// out holds a copy of the last stamp's digits and gets the same update; ns
// is the new stamp, for the rare step that adds a digit.
void VcdWriter::advanceStamp(std::uint64_t delta, std::uint64_t ns, char* out) {
  unsigned carry = 0;
  std::size_t i = stamp_len_;
  while (i > 0 && (delta != 0 || carry != 0)) {
    --i;
    unsigned d = static_cast<unsigned>(stamp_[i] - '0') + static_cast<unsigned>(delta % 10) + carry;
    delta /= 10;
    carry = d >= 10 ? 1U : 0U;
    if (carry != 0) d -= 10;
    stamp_[i] = static_cast<char>('0' + d);
    out[i] = stamp_[i];
  }
  if (delta != 0 || carry != 0) {
    stamp_len_ = static_cast<std::size_t>(std::to_chars(stamp_, stamp_ + sizeof stamp_, ns).ptr - stamp_);
    std::memcpy(out, stamp_, sizeof stamp_);
  }
}

void VcdWriter::write(const Change& c) {
  if (level_[c.signal] == c.level) return;
  level_[c.signal] = c.level;
  if (text_.size() - text_used_ < kLineRoom) drainText();
  char* const line = text_.data() + text_used_;
  char* p = line;
  // A stream whose time went backwards is written at the last time stamp:
  // a VCD's times may never decrease.
  const std::uint64_t ns = std::max(toNanoseconds(c.time), written_ns_);
  if (ns != written_ns_) {
    *p++ = '#';
    // The last stamp first (its digits were stored lines ago), then the step
    // applied to both: no wide read of freshly written bytes.
    static_assert(1 + sizeof stamp_ + 4 <= kLineRoom, "the stamp copy fits the line's room");
    std::memcpy(p, stamp_, sizeof stamp_);  // fixed size: the line has the room
    advanceStamp(ns - written_ns_, ns, p);
    written_ns_ = ns;
    p += stamp_len_;
    *p++ = '\n';
  }
  *p++ = c.level ? '1' : '0';
  *p++ = kCode[c.signal];
  *p++ = '\n';
  text_used_ += static_cast<std::size_t>(p - line);
}

void VcdWriter::finish(Cycles end_time) {
  if (finished_) return;
  finished_ = true;
  flushBefore(~Cycles{0});
  drainText();
  const std::uint64_t end_ns = std::max(toNanoseconds(end_time), written_ns_);
  if (end_ns != written_ns_) out_ << '#' << end_ns << '\n';
  out_.flush();
}

}  // namespace sim
