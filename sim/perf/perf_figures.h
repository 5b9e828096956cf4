// Performance figures of one run, read from the panel link's byte events.
//
// The wire is the yardstick: a byte takes its duration on the link (32 CPU
// cycles at the default divider's 12 Mbit/s, whatever the divider the
// firmware set gives otherwise), so every figure is a ratio of emulated time
// to the wire time of the bytes it covers, their durations added up (1.00:
// the link never waited for the CPU).
//
// Time spans. A byte event carries the time its last bit left the shifter.
// An operation starts when the link finished the byte before it (the CPU's
// work between two operations is part of the later one), or, when a pause of
// at least kPauseMinMs lies before it, when its own first bit starts. It ends
// with its last byte's last bit.
//
// What is measured:
//   full-screen fill   an address window of the whole panel (either way
//                      round) and all its pixels
//   single pixel       a 2 x 2 window (ILI9341_drawPixel) followed by exactly
//                      two data bytes, each alone in its chip-select frame:
//                      13 single transfers
//   bitmap run         a window filled by one pixel run (one chip-select
//                      frame) of at least kBitmapMinPixels pixels of more
//                      than one colour (ILI9341_drawBitmap, drawBitmap1):
//                      its pixel bytes alone, from the end of C:2C to the
//                      last one (a glyph of text is smaller)
//   single transfer    two consecutive bytes, each alone in its chip-select
//                      frame and with no pause between: the later one's cost
//                      is the spacing of their last bits
//   demo cycle         the bytes between two demo pauses (link idle at least
//                      kDemoPauseMinMs), every pause of kPauseMinMs or more
//                      left out (the start-up delays included)
#ifndef SIM_PERF_PERF_FIGURES_H
#define SIM_PERF_PERF_FIGURES_H

#include <cstdint>
#include <vector>

#include "sim/link/link.h"
#include "sim/panel/panel_geometry.h"

namespace sim::perf {

inline constexpr Cycles kPauseMinMs = 10;
inline constexpr Cycles kDemoPauseMinMs = 250;
inline constexpr std::uint64_t kBitmapMinPixels = 1000;

struct ByteRecord {
  Cycles end = 0;  // last bit shifted into the panel
  std::uint8_t byte = 0;
  bool dc = false;
  std::uint32_t frame = 0;
  Cycles duration = kCyclesPerByte;  // on the wire, ending at end
};

// Keeps the byte events of a run.
class ByteLog final : public LinkSink {
 public:
  void onEvent(const LinkEvent& e) override;
  const std::vector<ByteRecord>& bytes() const { return bytes_; }

 private:
  std::vector<ByteRecord> bytes_;
};

// Elapsed emulated time against the wire time of the bytes it covered.
struct Span {
  std::uint64_t count = 0;  // operations (or transfers) added up
  std::uint64_t bytes = 0;
  Cycles wire_cycles = 0;  // the bytes' durations added up
  Cycles elapsed = 0;
  double best = 0;   // lowest ratio of one operation
  double worst = 0;  // highest ratio of one operation

  Cycles wire() const { return wire_cycles; }
  double ratio() const { return wire_cycles == 0 ? 0.0 : static_cast<double>(elapsed) / static_cast<double>(wire_cycles); }
  void add(std::uint64_t op_bytes, Cycles op_wire, Cycles op_elapsed);
};

struct LinkFigures {
  Span full_screen_fill;
  Span single_pixel;
  Span bitmap_run;
  Span single_transfer;
  Span demo_cycle;              // the last complete demo cycle
  std::uint32_t demo_pauses = 0;
  std::uint32_t cycles_complete = 0;
  std::uint64_t bytes = 0;
};

// Figures of a byte log whose run ended at run_end (an idle link from the
// last byte to run_end counts as a pause). `demo_cycle` is the last cycle
// that ends with its second demo pause; none while fewer than two are seen.
// panel: the module whose whole screen is a full-screen fill.
LinkFigures measure(const std::vector<ByteRecord>& bytes, Cycles run_end, const PanelGeometry& panel = kIli9341Geometry);

}  // namespace sim::perf

#endif  // SIM_PERF_PERF_FIGURES_H
