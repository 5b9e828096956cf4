// Link events: what the panel link carries, whoever produced it.
//
// The host board and the emulated SPI master both turn firmware activity into
// this one stream; the trace writers, the panel model and the timing report
// all read it. Time is counted in CPU cycles of the system clock, so a byte
// on the wire is exactly psoc4::kCyclesPerByte cycles.
//
// These are the types below every board: board/host produces them, sim/
// consumes them, and neither includes the other.
#ifndef HW_LINK_LINK_EVENT_H
#define HW_LINK_LINK_EVENT_H

#include <stdint.h>

#include "hw/psoc4/clocks.h"

namespace panel_link {

using Cycles = uint64_t;

inline constexpr uint64_t kCpuHz = psoc4::kSystemClockHz;
inline constexpr uint64_t kSpiBitsPerSecond = psoc4::kSpiBitsPerSecond;
inline constexpr Cycles kCyclesPerBit = psoc4::kCyclesPerBit;    // 4
inline constexpr Cycles kCyclesPerByte = psoc4::kCyclesPerByte;  // 32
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
  // Line
  Line line = Line::DC;
  bool level = false;
  // Delay
  uint32_t delay_ms = 0;

  static LinkEvent makeByte(Cycles t, uint8_t b, bool dc, bool cs, uint32_t frame) {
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

#endif  // HW_LINK_LINK_EVENT_H
