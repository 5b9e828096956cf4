// Shared pieces of the fuzz harnesses: reading the fuzzer's bytes as values,
// failing loudly, metering what each driver call puts on the link, and the
// panel model's own invariants.
//
// A harness fails by printing what broke and aborting: libFuzzer keeps the
// input as a crash, the replay runner stops on it with the file's name.
#ifndef TESTS_FUZZ_FUZZ_SUPPORT_H
#define TESTS_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/link/link.h"
#include "sim/panel/ili9341_panel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Checks are written `if (!(condition)) fuzz::fail(message);` so that the
// message is only built when the check fails: the harnesses check every
// pixel, and a string per pixel would cost more than the drivers do.

// The input as a stream of values; past its end every read gives 0, so any
// input decodes to some sequence of calls.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::size_t left() const { return empty() ? 0 : size_ - pos_; }
  std::uint8_t u8() { return empty() ? 0 : data_[pos_++]; }
  std::uint16_t u16() {
    const std::uint16_t hi = u8();
    return static_cast<std::uint16_t>(hi << 8 | u8());
  }
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
  std::uint32_t u32() {
    const std::uint32_t hi = u16();
    return hi << 16 | u16();
  }
  bool flag() { return (u8() & 1U) != 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Sits between the host board and the panel model and watches one driver
// call at a time: it keeps the call's events, and aborts the moment the call
// sends more bytes than the bound derived from its arguments, so a call that
// would loop forever is caught at its first byte too many.
class CallMeter final : public sim::LinkSink {
 public:
  explicit CallMeter(sim::LinkSink* next) : next_(next) {}

  // A new meter's state, feeding next; the events' storage is kept. A driver
  // input's fill of the whole screen is some 150,000 events: a meter made per
  // input grew that storage anew for every input, copying what it held.
  void restart(sim::LinkSink* next) {
    next_ = next;
    operation_ = "";
    bound_ = 0;
    bytes_ = 0;
    total_bytes_ = 0;
    events_.clear();
  }

  void begin(const char* operation, std::uint64_t bound) {
    // FUZZ_TRACE=1 lists the calls an input decodes to, with their bytes.
    static const bool trace = std::getenv("FUZZ_TRACE") != nullptr;
    if (trace && operation_[0] != '\0')
      std::fprintf(stderr, "  %s: %llu bytes\n", operation_, static_cast<unsigned long long>(bytes_));
    operation_ = operation;
    bound_ = bound;
    bytes_ = 0;
    events_.clear();
  }
  void onEvent(const sim::LinkEvent& e) override {
    if (e.kind == sim::LinkEvent::Kind::Byte) {
      ++bytes_;
      ++total_bytes_;
      if (bytes_ > bound_) {
        fail(std::string(operation_) + " sent more than the " + std::to_string(bound_) +
             " bytes its arguments allow");
      }
    }
    events_.push_back(e);
    if (next_ != nullptr) next_->onEvent(e);
  }

  const char* operation() const { return operation_; }
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t totalBytes() const { return total_bytes_; }
  const std::vector<sim::LinkEvent>& events() const { return events_; }

 private:
  sim::LinkSink* next_;
  const char* operation_ = "";
  std::uint64_t bound_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t total_bytes_ = 0;
  std::vector<sim::LinkEvent> events_;
};

// A byte as the panel took it.
struct Sent {
  bool dc;
  std::uint8_t byte;
  bool operator==(const Sent&) const = default;
};

inline std::vector<Sent> sentBytes(const std::vector<sim::LinkEvent>& events) {
  std::vector<Sent> out;
  out.reserve(events.size());  // nearly all of a drawing call's events are bytes
  for (const sim::LinkEvent& e : events) {
    if (e.kind == sim::LinkEvent::Kind::Byte) out.push_back(Sent{e.dc, e.byte});
  }
  return out;
}

// The bytes of every chip-select-low period of a call, empty ones included,
// as CS Line events delimit them. Fails on a byte sent while CS is high.
inline std::vector<std::vector<Sent>> csFrames(const std::vector<sim::LinkEvent>& events,
                                               const char* operation) {
  std::vector<std::vector<Sent>> frames;
  bool selected = false;
  for (const sim::LinkEvent& e : events) {
    if (e.kind == sim::LinkEvent::Kind::Line && e.line == sim::Line::CS) {
      if (!e.level && !selected) frames.emplace_back();
      selected = !e.level;
    } else if (e.kind == sim::LinkEvent::Kind::Byte) {
      if (!(selected && !e.cs)) fuzz::fail(std::string(operation) + " sent a byte with chip select high");
      frames.back().push_back(Sent{e.dc, e.byte});
    }
  }
  if (!(!selected)) fuzz::fail(std::string(operation) + " left chip select low");
  return frames;
}

inline std::string describe(const std::vector<Sent>& bytes, std::size_t max = 24) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < bytes.size() && i < max; ++i) {
    if (!s.empty()) s += ' ';
    s += bytes[i].dc ? "D:" : "C:";
    s += kHex[bytes[i].byte >> 4];
    s += kHex[bytes[i].byte & 0xF];
  }
  if (bytes.size() > max) s += " ... (" + std::to_string(bytes.size()) + " bytes)";
  return s;
}

// The window bytes every pixel transfer starts with: C:2A x0 x1, C:2B y0 y1, C:2C.
inline std::vector<Sent> windowBytes(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1) {
  auto hi = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
  auto lo = [](std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
  return {{false, 0x2A},  {true, hi(x0)}, {true, lo(x0)}, {true, hi(x1)}, {true, lo(x1)}, {false, 0x2B},
          {true, hi(y0)}, {true, lo(y0)}, {true, hi(y1)}, {true, lo(y1)}, {false, 0x2C}};
}

// The panel an input starts from: one panel kept across inputs and set back
// to a copy of a powered-on one. The constructor fills the frame memory cell
// by cell, which under the fuzzer's comparison hooks costs more than most
// inputs; an assignment copies the whole value (memory, registers, counters,
// notes), so nothing of an earlier input survives, and keeps the memory's
// storage, so no input allocates it anew.
inline sim::Ili9341Panel& freshPanel() {
  static const sim::Ili9341Panel powered_on;
  static sim::Ili9341Panel panel;
  panel = powered_on;
  return panel;
}

// What the panel model must hold whatever it was fed. `bytes_fed` counts the
// Byte events given to it, `res_rises` the low-to-high edges of RES.
inline void checkPanel(const sim::Ili9341Panel& panel, std::uint64_t bytes_fed, std::uint64_t res_rises,
                       bool res_high, bool led_high) {
  const auto& c = panel.counters();
  if (!(panel.gramData().size() ==
        static_cast<std::size_t>(panel.geometry().cells())))
    fuzz::fail("panel memory changed size");
  if (!(c.bytes + c.bytes_deselected + c.bytes_in_reset == bytes_fed))
    fuzz::fail("panel byte counters do not add up to the bytes fed (" + std::to_string(c.bytes) + " + " +
               std::to_string(c.bytes_deselected) + " + " + std::to_string(c.bytes_in_reset) +
               " != " + std::to_string(bytes_fed) + ")");
  if (!(c.commands + c.parameters <= c.bytes))
    fuzz::fail("panel counts more commands and parameters than bytes");
  if (!(c.memory_writes + c.software_resets <= c.commands))
    fuzz::fail("panel counts more memory writes and software resets than commands");
  if (!(2 * (c.pixels_written + c.pixels_dropped) <= c.bytes - c.commands - c.parameters))
    fuzz::fail("panel counts more pixels than its pixel bytes can carry");
  if (!(c.hardware_resets == res_rises)) fuzz::fail("panel hardware resets differ from the RES rising edges");
  if (!(panel.inReset() == !res_high)) fuzz::fail("panel reset state differs from the RES line");
  if (!(panel.backlight() == led_high)) fuzz::fail("panel backlight differs from the LED line");
  if (!(panel.notes().size() <= sim::Ili9341Panel::kMaxNotes && panel.notes().size() <= panel.noteCount()))
    fuzz::fail("panel keeps more notes than it counted or may keep");
  if (!(panel.gram(-1, 0) == 0 && panel.gram(0, panel.rows()) == 0 && panel.gram(panel.columns(), 0) == 0))
    fuzz::fail("panel memory read outside its bounds gives a value");
}

// Counts what is fed to the panel model, for checkPanel.
class LineTracker final : public sim::LinkSink {
 public:
  explicit LineTracker(sim::LinkSink* next) : next_(next) {}
  void onEvent(const sim::LinkEvent& e) override {
    if (e.kind == sim::LinkEvent::Kind::Byte) ++bytes;
    if (e.kind == sim::LinkEvent::Kind::Line) {
      if (e.line == sim::Line::RES) {
        // A rise resets the controller after the power-on low time or a low
        // pulse of 5 us (240 cycles) or more; a shorter pulse is rejected.
        if (e.level && !res && (!was_high || e.time - low_at >= 240)) ++res_rises;
        if (!e.level && res) low_at = e.time;
        if (e.level) was_high = true;
        res = e.level;
      } else if (e.line == sim::Line::LED) {
        led = e.level;
      }
    }
    next_->onEvent(e);
  }
  std::uint64_t bytes = 0;
  std::uint64_t res_rises = 0;
  bool res = false;  // power-up: panel held in reset
  bool led = false;
  bool was_high = false;  // RES has been high since power-up
  sim::Cycles low_at = 0;  // RES fell (after power-up)

 private:
  sim::LinkSink* next_;
};

}  // namespace fuzz

#endif  // TESTS_FUZZ_FUZZ_SUPPORT_H
