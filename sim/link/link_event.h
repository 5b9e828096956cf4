// Link events: what the panel link carries, whoever produced it.
//
// The host board and the emulated SPI master both turn firmware activity into
// this one stream; the trace writers, the panel model and the timing report
// all read it. Time is counted in CPU cycles of the system clock. Each byte
// carries its own time on the wire: the SPI master's divider sets it (32
// cycles at the divide-by-2 the start-up code writes, 16 to 4096 over the
// 8-bit CLOCK_DIV), so no reader assumes one byte time.
//
// Software types, not hardware facts: board/host produces them, the rest of
// sim/ consumes them; this header includes nothing but the clock facts.
#ifndef SIM_LINK_LINK_EVENT_H
#define SIM_LINK_LINK_EVENT_H

#include <stdint.h>

#include "hw/psoc4/clocks.h"

namespace panel_link {

using Cycles = uint64_t;

inline constexpr uint64_t kCpuHz = psoc4::kSystemClockHz;
inline constexpr uint64_t kSpiBitsPerSecond = psoc4::kSpiBitsPerSecond;
inline constexpr Cycles kCyclesPerBit = psoc4::kCyclesPerBit;    // 4
inline constexpr Cycles kCyclesPerByte = psoc4::kCyclesPerByte;  // 32: the default divider's byte
inline constexpr Cycles kCyclesPerMs = psoc4::kCyclesPerMs;

// Cycles to nanoseconds, rounded down (1 cycle = 20.83 ns at 48 MHz).
constexpr uint64_t toNanoseconds(Cycles c) { return c * 125 / 6; }
static_assert(kCpuHz == 48'000'000, "toNanoseconds is written for 48 MHz (125/6 ns per cycle)");
constexpr double toSeconds(Cycles c) { return static_cast<double>(c) / kCpuHz; }

enum class Line : uint8_t { DC, CS, RES, LED };

struct LinkEvent {
  enum class Kind : uint8_t {
    Byte,      // a byte whose last bit has just been shifted into the panel
    Line,      // a line was written (level may be unchanged)
    SpiStart,  // SPIM_Start
    Delay,     // a busy wait begins (time = its start)
  };
  Kind kind = Kind::Byte;
  Cycles time = 0;
  // Byte
  uint8_t byte = 0;
  bool dc = false;     // D/C level under which the panel took the byte
  bool cs = false;     // chip-select level (false = selected)
  uint32_t frame = 0;  // chip-select frame: 0 for the first, +1 per falling edge
  // The byte's time on the wire, from its first bit's start to its last
  // bit's end (time): 16 clocks of the SPI master at the divider in force.
  Cycles duration = kCyclesPerByte;
  // Line
  Line line = Line::DC;
  bool level = false;
  // Delay
  uint32_t delay_ms = 0;

  static LinkEvent makeByte(Cycles t, uint8_t b, bool dc, bool cs, uint32_t frame,
                            Cycles duration = kCyclesPerByte) {
    LinkEvent e;
    e.kind = Kind::Byte;
    e.time = t;
    e.duration = duration;
    e.byte = b;
    e.dc = dc;
    e.cs = cs;
    e.frame = frame;
    return e;
  }
  // When the byte's first bit began; a byte reported earlier than its own
  // duration after 0 is squeezed against 0.
  Cycles byteStart() const { return time >= duration ? time - duration : 0; }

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
  static LinkEvent makeDelay(Cycles t, uint32_t ms) {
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

}  // namespace panel_link

#endif  // SIM_LINK_LINK_EVENT_H
