// Timing figures of a run, read from the link events alone (so a host run and
// an emulated run can be measured the same way).
//
// Phases: the link's activity split at pauses, a pause being a gap of at
// least kPauseMinMs between the end of one byte and the start of the next.
// Per phase: bytes, elapsed time from the first byte's first bit to the last
// byte's last bit, the wire's busy time, their ratio and CPU cycles per byte.
//
// Operations, recognised in the byte stream by their address window
// (C:2A + 4 data, C:2B + 4 data, C:2C, then pixel data up to the next command):
//   full-screen fill   a window of the whole panel (either way round) and
//                      all its pixels
//   single pixel       one pixel into a 1 x 1 (TFT_SetPixel) or 2 x 2 window (ILI9341_drawPixel)
//   other windows      every other window and its pixels
// measured from the end of the byte before C:2A (so the CPU's set-up counts
// against the operation; after a pause, from the first bit of C:2A) to the
// last bit of the last pixel byte: the rule of the performance report.
// Single transfers: consecutive bytes that are each alone in a chip-select
// frame; their spacing against one byte time is the framing overhead.
#ifndef SIM_RUN_LINK_REPORT_H
#define SIM_RUN_LINK_REPORT_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "sim/link/link.h"
#include "sim/panel/panel_geometry.h"

namespace sim::emu {

inline constexpr std::uint32_t kPauseMinMs = 10;

struct PhaseFigures {
  Cycles start = 0;  // first bit of the first byte
  Cycles end = 0;    // last bit of the last byte
  std::uint64_t bytes = 0;
  Cycles wire = 0;  // the bytes' durations added up
  std::uint64_t commands = 0;
  std::string first_bytes;  // "C:01", "C:2A D:00 D:00 ..."
  Cycles pause_after = 0;   // idle time up to the next phase or the end of the run
};

struct OperationFigures {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  Cycles wire = 0;  // the bytes' durations added up
  Cycles elapsed = 0;
  double best_ratio = 0, worst_ratio = 0;
  double ratio() const { return wire == 0 ? 0.0 : static_cast<double>(elapsed) / static_cast<double>(wire); }
};

class LinkReport final : public LinkSink {
 public:
  // panel: the module whose whole screen is a full-screen fill.
  explicit LinkReport(const PanelGeometry& panel = kIli9341Geometry) : panel_(panel) {}
  void onEvent(const LinkEvent& e) override;
  // Closes the last phase and operation at the end of the run.
  void finish(Cycles end_time);

  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t commands() const { return commands_; }
  std::uint64_t frames() const { return frames_; }
  std::uint64_t bytesDeselected() const { return deselected_; }
  // The bytes' durations added up: each at the divider it was shifted at.
  Cycles wireBusy() const { return wire_busy_; }
  Cycles endTime() const { return end_time_; }
  // Time with the link in use: the phases' elapsed times added up.
  Cycles activeTime() const;
  const std::vector<PhaseFigures>& phases() const { return phases_; }
  const OperationFigures& fullScreenFills() const { return fills_; }
  const OperationFigures& singlePixels() const { return pixels_; }
  const OperationFigures& otherWindows() const { return windows_; }
  // Spacing of consecutive single transfers, as a sum over `count` pairs.
  std::uint64_t singleTransferPairs() const { return single_pairs_; }
  Cycles singleTransferSpacing() const { return single_spacing_; }
  double singleTransferRatio() const;

 private:
  struct Recent {
    Cycles time;
    std::uint32_t frame;
    Cycles duration;
  };
  void closeOperation();
  void addOperation(OperationFigures& op, std::uint64_t bytes, Cycles wire, Cycles elapsed);

  PanelGeometry panel_;
  std::uint64_t bytes_ = 0, commands_ = 0, frames_ = 0, deselected_ = 0;
  Cycles wire_busy_ = 0;
  bool have_frame_ = false;
  std::uint32_t last_frame_ = 0;
  Cycles last_byte_ = 0;
  Cycles end_time_ = 0;
  bool finished_ = false;
  std::vector<PhaseFigures> phases_;

  // Window recogniser.
  enum class Win { None, Col, Page, Write };
  Win win_ = Win::None;
  unsigned params_ = 0;
  std::uint32_t x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
  Cycles win_start_ = 0;
  Cycles run_end_ = 0;
  Cycles win_wire_ = 0;  // the window's bytes' durations, from its C:2A on
  std::uint64_t pixel_bytes_ = 0;
  OperationFigures fills_, pixels_, windows_;

  // Single transfers: the last three bytes.
  Recent recent_[3] = {};
  unsigned recent_count_ = 0;
  std::uint64_t single_pairs_ = 0;
  Cycles single_spacing_ = 0;
  Cycles single_wire_ = 0;  // the later byte of each pair: its duration
};

}  // namespace sim::emu

#endif  // SIM_RUN_LINK_REPORT_H
