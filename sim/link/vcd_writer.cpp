#include "sim/link/vcd_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <ostream>

#include "hw/psoc4/clocks.h"
#include "hw/psoc4/registers.h"

namespace sim {
namespace {

// Identifier codes and reference names, in Signal order. The names are what
// GTKWave lists and what sigrok maps to its decoder channels (clk=SCK ...).
constexpr char kCode[] = {'!', '"', '#', '$', '%', '&'};
constexpr const char* kName[] = {"CS", "D_C", "SCK", "MOSI", "RES", "LED"};

// Half a bit: MOSI changes at the start of a bit cell, SCK rises in its
// middle. The fast path of writeByteEdges is for this one, the default
// divider's.
constexpr Cycles kHalfBit = kCyclesPerBit / 2;
static_assert(kCyclesPerBit == 4 && kHalfBit == 2, "the link runs at a quarter of the CPU clock");

// The longest byte the SPI master shifts: 16 clocks at its 8-bit divider's
// largest value. How far back a byte event is waited for, at most, so that a
// stream of line changes with no byte (a firmware toggling pins) is held
// back no longer than that; a bit-banged byte slower than it may have its
// first edges written at a later time stamp.
constexpr Cycles kMaxReach = psoc4::spimCyclesPerByte(psoc4::kSpimClockDivMask);
static_assert(kMaxReach == 4096);

// A byte's half bit: its duration in 16 parts, whole cycles, at least one.
std::uint32_t halfBitOf(Cycles duration) {
  const Cycles h = duration / 16;
  return h == 0 ? 1u : h > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(h);
}

// Text buffer: handed to the stream when a line or a byte's lines might
// not fit any more.
constexpr std::size_t kTextBuffer = std::size_t{1} << 18;
constexpr std::size_t kLineRoom = 40;  // '#', the 24-byte thousands copy, 3 digits, '\n', level, code, '\n'
static_assert(24 * kLineRoom < kTextBuffer, "a byte's lines fit the text buffer");
// Written items are dropped from the front of the queue in batches.
constexpr std::size_t kCompactAfter = 4096;

// "000" to "999": the last three digits of a time stamp, four bytes apart
// (one word copied, three kept).
constexpr auto kThreeDigits = [] {
  std::array<char, 4000> t{};
  for (int i = 0; i < 1000; ++i) {
    t[static_cast<std::size_t>(4 * i)] = static_cast<char>('0' + i / 100);
    t[static_cast<std::size_t>(4 * i + 1)] = static_cast<char>('0' + i / 10 % 10);
    t[static_cast<std::size_t>(4 * i + 2)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

}  // namespace

VcdWriter::VcdWriter(std::ostream& out, VcdInitialLevels initial) : out_(out), text_(kTextBuffer) {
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

void VcdWriter::add(Item item) {
  if (pending_.size() > pending_head_ && item.time < lastTime(pending_.back())) pending_sorted_ = false;
  pending_.push_back(item);
}

void VcdWriter::onEvent(const LinkEvent& e) {
  if (finished_) return;
  switch (e.kind) {
    case LinkEvent::Kind::Byte: {
      // The byte's bits fill its duration that ends at e.time; a byte
      // reported earlier than that after 0 is squeezed against 0.
      const std::uint32_t half = halfBitOf(e.duration);
      const Cycles span = Cycles{16} * half;
      const Cycles start = e.time >= span ? e.time - span : 0;
      add(Item{start, true, e.byte, kMosi, 0, half});
      reach_ = std::min(kMaxReach, std::max(reach_, span));
      last_byte_end_ = std::max(last_byte_end_, e.time);
      break;
    }
    case LinkEvent::Kind::Line: {
      static constexpr Signal kLineSignal[] = {kDc, kCs, kRes, kLed};
      const auto index = static_cast<std::size_t>(e.line);
      if (index < std::size(kLineSignal)) add(Item{e.time, false, e.level ? std::uint8_t{1} : std::uint8_t{0}, kLineSignal[index], 0, 0});
      break;
    }
    case LinkEvent::Kind::SpiStart:
    case LinkEvent::Kind::Delay:
      break;  // nothing changes on the wire
  }
  last_time_ = std::max(last_time_, e.time);
  // No later event reaches back more than the longest byte before its own
  // time. A byte after a slower divider reaches further back than any seen
  // so far, but no later byte starts before the latest byte's end: after a
  // line change, what lies past that end is held back (up to kMaxReach).
  if (e.time >= reach_) {
    Cycles limit = e.time - reach_;
    if (e.kind != LinkEvent::Kind::Byte) {
      limit = std::min(limit, std::max(last_byte_end_, e.time >= kMaxReach ? e.time - kMaxReach : 0));
    }
    flushBefore(limit);
  }
}

// A change landed among a byte's edges (or before them): the held bytes
// become their single edges, in the order the byte gives them, so that the
// stable sort puts the change where its time says.
void VcdWriter::expandBytes() {
  std::vector<Item> flat;
  flat.reserve((pending_.size() - pending_head_) * 4);
  for (std::size_t i = pending_head_; i < pending_.size(); ++i) {
    const Item& it = pending_[i];
    if (!it.byte) {
      flat.push_back(it);
      continue;
    }
    for (unsigned k = it.done; k < kByteEdges; ++k) {
      const unsigned bit = k / 3, phase = k % 3;
      const bool level = phase == 0 ? ((it.value >> (7 - bit)) & 1U) != 0 : phase == 1;
      flat.push_back(Item{edgeTime(it, k), false, level ? std::uint8_t{1} : std::uint8_t{0}, phase == 0 ? kMosi : kSck, 0, 0});
    }
  }
  pending_ = std::move(flat);
  pending_head_ = 0;
}

void VcdWriter::flushBefore(Cycles limit) {
  if (pending_head_ == pending_.size()) return;
  if (!pending_sorted_) {
    expandBytes();
    // Ties keep their arrival order: a CS rise queued after a byte stays
    // after that byte's last clock edge.
    std::stable_sort(pending_.begin(), pending_.end(), [](const Item& a, const Item& b) { return a.time < b.time; });
    pending_sorted_ = true;
  }
  std::size_t i = pending_head_;
  for (; i < pending_.size(); ++i) {
    Item& it = pending_[i];
    if (!it.byte) {
      if (it.time > limit) break;
      room(kLineRoom);
      write(it.time, it.signal, it.value != 0);
      continue;
    }
    room(kByteEdges * kLineRoom);
    if (writeByteEdges(it, limit)) {
      if (it.done < kByteEdges) break;
      continue;
    }
    unsigned k = it.done;
    for (; k < kByteEdges; ++k) {
      const Cycles t = edgeTime(it, k);
      if (t > limit) break;
      const unsigned bit = k / 3, phase = k % 3;
      if (phase == 0) {
        write(t, kMosi, ((it.value >> (7 - bit)) & 1U) != 0);
      } else {
        write(t, kSck, phase == 1);
      }
    }
    it.done = static_cast<std::uint8_t>(k);
    if (k < kByteEdges) break;  // the rest of it is later than limit, and so is everything after it
  }
  if (i == pending_.size()) {
    pending_.clear();
    pending_head_ = 0;
    return;
  }
  pending_head_ = i;
  if (pending_head_ >= kCompactAfter) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
    pending_head_ = 0;
  }
}

void VcdWriter::room(std::size_t bytes) {
  if (text_.size() - text_used_ < bytes) drainText();
}

void VcdWriter::drainText() {
  if (text_used_ != 0) out_.write(text_.data(), static_cast<std::streamsize>(text_used_));
  text_used_ = 0;
}

// A byte's 24 edges fall on 17 time points 2 cycles apart. With A = start
// * 125 (the nanoseconds times 6), point j is at (A + 250 j) / 6 ns, rounded
// down: the quotient of the start plus an offset that depends only on A mod
// 6. So a byte needs one conversion; when its stamps share their thousands
// (all but one byte in 25) the lines are made from the thousands' digits and
// a table of three digits. Writes the edges not yet written up to limit.
// False: not that case, nothing written.
bool VcdWriter::writeByteEdges(Item& b, Cycles limit) {
  static constexpr auto kOffsets = [] {
    std::array<std::array<std::uint16_t, 17>, 6> t{};
    for (unsigned rem = 0; rem < 6; ++rem)
      for (unsigned j = 0; j < 17; ++j) t[rem][j] = static_cast<std::uint16_t>((rem + 250 * j) / 6);
    return t;
  }();
  const std::uint64_t a = b.time * 125;
  const std::uint64_t base = a / 6;
  const auto& off = kOffsets[a % 6];
  const std::uint64_t thousands = base / 1000;
  // Time stamps that would have to be held at the last one (a stream whose
  // time went backwards) take the general path.
  const unsigned first_point = 2 * (b.done / 3u) + b.done % 3u;
  if (b.half != kHalfBit || b.done >= kByteEdges || base + off[first_point] < written_ns_ || thousands == 0) return false;
  // Two thirds of the bytes reach into the next thousand.
  const Digits& low = digits(thousands);
  const Digits& high = (base + off[16]) / 1000 != thousands ? digits(thousands + 1) : low;
  const auto units = static_cast<unsigned>(base % 1000);
  char* p = text_.data() + text_used_;
  // Edge k: bit k / 3; MOSI, SCK up, SCK down; time point 2 (k / 3) + k % 3.
  const Cycles span = limit >= b.time ? limit - b.time : 0;
  const unsigned last_point = span >= kCyclesPerByte ? 16u : static_cast<unsigned>(span / (kCyclesPerBit / 2));
  unsigned k = b.done;
  if (k == 0 && last_point == 16) {
    // The first edge, MOSI taking bit 7, then the rest as below.
    const bool level = (b.value & 0x80U) != 0;
    if (level_[kMosi] != level) {
      level_[kMosi] = level;
      if (base != written_ns_) {
        written_ns_ = base;
        *p++ = '#';
        std::memcpy(p, low.text, sizeof low.text);
        p += low.len;
        std::memcpy(p, &kThreeDigits[4 * units], 4);
        p += 3;
        *p++ = '\n';
      }
      *p++ = level ? '1' : '0';
      *p++ = kCode[kMosi];
      *p++ = '\n';
    }
    k = 1;
  }
  if (k == 1 && last_point == 16 && !level_[kSck] && base + off[1] > written_ns_) {
    // The common case, the rest of a byte at once: every point from 1 on
    // has a clock edge (so a stamp); the even ones up to 14 may add MOSI,
    // written always and kept only if it changes the line.
    static constexpr char kClockUp[4] = {'\n', '1', kCode[kSck], '\n'};
    static constexpr char kClockDown[4] = {'\n', '0', kCode[kSck], '\n'};
    static constexpr char kDataHigh[4] = {'1', kCode[kMosi], '\n', '#'};  // 3 bytes kept at most
    static constexpr char kDataLow[4] = {'0', kCode[kMosi], '\n', '#'};
    bool mosi = level_[kMosi];
    // Copies in locals: the loop then reads no memory it also writes.
    char low_text[24], high_text[24];
    std::memcpy(low_text, low.text, sizeof low_text);
    std::memcpy(high_text, high.text, sizeof high_text);
    const std::size_t low_len = low.len, high_len = high.len;
    for (unsigned j = 1; j <= 16; ++j) {
      unsigned u = units + off[j];
      const bool carry = u >= 1000;
      u -= carry ? 1000u : 0u;
      *p++ = '#';
      std::memcpy(p, carry ? high_text : low_text, sizeof low_text);
      p += carry ? high_len : low_len;
      std::memcpy(p, &kThreeDigits[4 * u], 4);
      p += 3;
      std::memcpy(p, (j & 1U) != 0 ? kClockUp : kClockDown, 4);
      p += 4;
      if ((j & 1U) == 0 && j <= 14) {
        const bool v = ((b.value >> (7 - j / 2)) & 1U) != 0;
        std::memcpy(p, v ? kDataHigh : kDataLow, 4);
        p += v != mosi ? 3 : 0;
        mosi = v;
      }
    }
    level_[kMosi] = mosi;
    written_ns_ = base + off[16];
    b.done = kByteEdges;
    text_used_ = static_cast<std::size_t>(p - text_.data());
    return true;
  }
  for (; k < kByteEdges; ++k) {
    const unsigned bit = k / 3, phase = k % 3, j = 2 * bit + phase;
    if (j > last_point) break;
    const Signal signal = phase == 0 ? kMosi : kSck;
    const bool level = phase == 0 ? ((b.value >> (7 - bit)) & 1U) != 0 : phase == 1;
    if (level_[signal] == level) continue;
    level_[signal] = level;
    const std::uint64_t ns = base + off[j];
    if (ns != written_ns_) {
      written_ns_ = ns;
      *p++ = '#';
      unsigned u = units + off[j];
      const Digits& d = u >= 1000 ? high : low;
      if (u >= 1000) u -= 1000;
      std::memcpy(p, d.text, sizeof d.text);  // the caller made a byte's room
      p += d.len;
      std::memcpy(p, &kThreeDigits[4 * u], 4);
      p += 3;
      *p++ = '\n';
    }
    *p++ = level ? '1' : '0';
    *p++ = kCode[signal];
    *p++ = '\n';
  }
  b.done = static_cast<std::uint8_t>(k);
  text_used_ = static_cast<std::size_t>(p - text_.data());
  return true;
}

const VcdWriter::Digits& VcdWriter::digits(std::uint64_t thousands) {
  for (const Digits& d : digits_) {
    if (d.len != 0 && d.value == thousands) return d;
  }
  Digits& d = digits_[digits_next_];
  digits_next_ ^= 1u;
  d.value = thousands;
  d.len = static_cast<std::size_t>(std::to_chars(d.text, d.text + sizeof d.text, thousands).ptr - d.text);
  return d;
}

// The caller has made kLineRoom free.
void VcdWriter::write(Cycles time, Signal signal, bool level) {
  if (level_[signal] == level) return;
  level_[signal] = level;
  char* p = text_.data() + text_used_;
  // A stream whose time went backwards is written at the last time stamp:
  // a VCD's times may never decrease.
  const std::uint64_t ns = std::max(toNanoseconds(time), written_ns_);
  if (ns != written_ns_) {
    written_ns_ = ns;
    *p++ = '#';
    // Successive stamps are some 40 ns apart: the thousands stay the same
    // for about 24 of them and are converted only when they change.
    const std::uint64_t thousands = ns / 1000;
    const auto units = static_cast<std::size_t>(ns % 1000);
    if (thousands == 0) {
      p = std::to_chars(p, p + 4, units).ptr;
    } else {
      const Digits& d = digits(thousands);
      std::memcpy(p, d.text, sizeof d.text);  // fixed size: the line has the room
      p += d.len;
      std::memcpy(p, &kThreeDigits[4 * units], 4);
      p += 3;
    }
    *p++ = '\n';
  }
  *p++ = level ? '1' : '0';
  *p++ = kCode[signal];
  *p++ = '\n';
  text_used_ = static_cast<std::size_t>(p - text_.data());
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
