// Link events: what the panel link carries, whoever produced it.
//
// The host board and the emulated SPI master both turn firmware activity into
// this one stream; the trace writers, the panel model and the timing report
// all read it. Time is counted in CPU cycles of the 48 MHz system clock, so a
// byte on the 12 Mbit/s wire is exactly 32 cycles.
#ifndef SIM_LINK_LINK_H
#define SIM_LINK_LINK_H

#include <cstdint>
#include <vector>

namespace sim {

using Cycles = std::uint64_t;

inline constexpr std::uint64_t kCpuHz = 48'000'000;
inline constexpr std::uint64_t kSpiBitsPerSecond = 12'000'000;
inline constexpr Cycles kCyclesPerBit = kCpuHz / kSpiBitsPerSecond;  // 4
inline constexpr Cycles kCyclesPerByte = 8 * kCyclesPerBit;          // 32
inline constexpr Cycles kCyclesPerMs = kCpuHz / 1000;

// 48 MHz cycles to nanoseconds, rounded down (1 cycle = 20.83 ns).
constexpr std::uint64_t toNanoseconds(Cycles c) { return c * 125 / 6; }
constexpr double toSeconds(Cycles c) { return static_cast<double>(c) / kCpuHz; }

enum class Line : std::uint8_t { DC, CS, RES, LED };

struct LinkEvent {
  enum class Kind : std::uint8_t {
    Byte,      // a byte whose last bit has just been shifted into the panel
    Line,      // a line was written (level may be unchanged)
    SpiStart,  // SPIM_Start
    Delay,     // a busy wait begins (time = its start)
  };
  Kind kind = Kind::Byte;
  Cycles time = 0;
  // Byte
  std::uint8_t byte = 0;
  bool dc = false;          // D/C level under which the panel took the byte
  bool cs = false;          // chip-select level (false = selected)
  std::uint32_t frame = 0;  // chip-select frame: 0 for the first, +1 per falling edge
  // Line
  Line line = Line::DC;
  bool level = false;
  // Delay
  std::uint32_t delay_ms = 0;

  static LinkEvent makeByte(Cycles t, std::uint8_t b, bool dc, bool cs, std::uint32_t frame) {
    LinkEvent e;
    e.kind = Kind::Byte;
    e.time = t;
    e.byte = b;
    e.dc = dc;
    e.cs = cs;
    e.frame = frame;
    return e;
  }
  static LinkEvent makeLine(Cycles t, Line l, bool level) {
    LinkEvent e;
    e.kind = Kind::Line;
    e.time = t;
    e.line = l;
    e.level = level;
    return e;
  }
  static LinkEvent makeSpiStart(Cycles t) {
    LinkEvent e;
    e.kind = Kind::SpiStart;
    e.time = t;
    return e;
  }
  static LinkEvent makeDelay(Cycles t, std::uint32_t ms) {
    LinkEvent e;
    e.kind = Kind::Delay;
    e.time = t;
    e.delay_ms = ms;
    return e;
  }
};

class LinkSink {
 public:
  virtual ~LinkSink() = default;
  virtual void onEvent(const LinkEvent& e) = 0;
};

// Hands every event to several sinks, in the order they were added.
class LinkFanout final : public LinkSink {
 public:
  void add(LinkSink* s) { sinks_.push_back(s); }
  void onEvent(const LinkEvent& e) override {
    for (LinkSink* s : sinks_) s->onEvent(e);
  }

 private:
  std::vector<LinkSink*> sinks_;
};

// Keeps every event; the recording board of the tests.
class LinkRecorder final : public LinkSink {
 public:
  void onEvent(const LinkEvent& e) override { events.push_back(e); }
  std::vector<LinkEvent> events;
};

}  // namespace sim

#endif  // SIM_LINK_LINK_H
