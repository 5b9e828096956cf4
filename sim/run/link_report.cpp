/*
 * Sorts the link's bytes into phases separated by pauses and into drawing operations, and adds up
 * their counts, wire time and elapsed time. onEvent() follows the commands 0x2A, 0x2B and 0x2C
 * with win_ as its state; closeOperation() files what was drawn and resets that state. The last
 * three bytes are kept as well, to measure the spacing of single transfers. finish() is needed at
 * the end, because the last operation and pause are still open.
 */
#include "sim/run/link_report.h"

#include <algorithm>
#include <cstdio>

namespace sim::emu {
namespace {

constexpr Cycles kPauseMin = Cycles{kPauseMinMs} * kCyclesPerMs;
constexpr std::size_t kLabelBytes = 3;

}  // namespace

void LinkReport::addOperation(OperationFigures& op, std::uint64_t bytes, Cycles wire, Cycles elapsed) {
  // 1.0 means the link was busy throughout; 150 cycles elapsed for 100 on the wire give 1.5.
  const double ratio = wire == 0 ? 0.0 : static_cast<double>(elapsed) / static_cast<double>(wire);
  if (op.count == 0) {
    op.best_ratio = op.worst_ratio = ratio;
  } else {
    op.best_ratio = std::min(op.best_ratio, ratio);
    op.worst_ratio = std::max(op.worst_ratio, ratio);
  }
  ++op.count;
  op.bytes += bytes;
  op.wire += wire;
  op.elapsed += elapsed;
}

void LinkReport::closeOperation() {
  if (win_ == Win::Write && pixel_bytes_ > 0) {
    // Window ends are inclusive: 0 to 239 is 240 columns. The mask keeps reversed ends in 16 bits,
    // so 5 to 4 gives 0 and 5 to 3 gives 65,535.
    const std::uint64_t w = (x1_ - x0_ + 1) & 0xFFFFu;
    const std::uint64_t h = (y1_ - y0_ + 1) & 0xFFFFu;
    // 11 is the overhead of opening a window: three command bytes and two sets of four parameter
    // bytes.
    const std::uint64_t bytes = 11 + pixel_bytes_;
    const Cycles elapsed = run_end_ - win_start_;
    // A whole-screen window counts as a fill only when every pixel was sent, two bytes each; a
    // partly written one is filed under windows_.
    if (panel_.wholeScreen(w, h) && pixel_bytes_ == 2 * w * h) {
      addOperation(fills_, bytes, win_wire_, elapsed);
    } else if (pixel_bytes_ == 2 && w >= 1 && w <= 2 && h >= 1 && h <= 2) {
      // One pixel: TFT_SetPixel opens a 1 x 1 window, ILI9341_drawPixel a
      // 2 x 2 one and writes only its first cell.
      addOperation(pixels_, bytes, win_wire_, elapsed);
    } else {
      addOperation(windows_, bytes, win_wire_, elapsed);
    }
  }
  win_ = Win::None;
  params_ = 0;
  pixel_bytes_ = 0;
}

void LinkReport::onEvent(const LinkEvent& e) {
  if (finished_ || e.kind != LinkEvent::Kind::Byte) return;
  const Cycles start = e.byteStart();
  const bool gap = bytes_ == 0 || start >= last_byte_ + kPauseMin;
  // An operation starts where the link finished the byte before it: the
  // CPU's work between two operations counts against the later one (the
  // same rule as the performance report's, sim/perf/perf_figures.h).
  const Cycles op_start = gap ? start : last_byte_;
  if (gap) {
    // An operation never spans a pause. Pixel bytes that carry on after one still count in the new
    // phase, but belong to no operation.
    closeOperation();
    if (!phases_.empty()) phases_.back().pause_after = start - phases_.back().end;
    phases_.push_back(PhaseFigures{start, e.time, 0, 0, 0, "", 0});
  }
  PhaseFigures& ph = phases_.back();
  ++ph.bytes;
  ph.wire += e.duration;
  ph.end = e.time;
  if (ph.bytes <= kLabelBytes) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%s%c:%02X", ph.first_bytes.empty() ? "" : " ", e.dc ? 'D' : 'C', e.byte);
    ph.first_bytes += buf;
  }
  ++bytes_;
  wire_busy_ += e.duration;
  if (e.cs) ++deselected_;
  if (!have_frame_ || e.frame != last_frame_) ++frames_;
  have_frame_ = true;
  last_frame_ = e.frame;
  last_byte_ = e.time;
  end_time_ = std::max(end_time_, e.time);

  if (!e.dc) {
    ++commands_;
    ++ph.commands;
    // The sequence holds only if exactly four parameters came before. 0x2B after three of them
    // closes the operation, and nothing is filed.
    const bool continues = (e.byte == 0x2B && win_ == Win::Col && params_ == 4) ||
                           (e.byte == 0x2C && win_ == Win::Page && params_ == 4);
    if (e.byte == 0x2A) {
      closeOperation();
      win_ = Win::Col;
      win_start_ = op_start;
      win_wire_ = e.duration;
    } else if (continues) {
      win_ = e.byte == 0x2B ? Win::Page : Win::Write;
      params_ = 0;
      run_end_ = e.time;
      win_wire_ += e.duration;
    } else {
      closeOperation();
    }
  } else if (win_ == Win::Col || win_ == Win::Page) {
    if (params_ < 4) {
      // Coordinates arrive high byte first, the start before the end: 0x01 then 0x3F gives 0x013F,
      // 319. Even positions clear the old value before adding their byte.
      const std::uint32_t shift = (params_ & 1u) != 0 ? 0u : 8u;
      std::uint32_t& v = win_ == Win::Col ? (params_ < 2 ? x0_ : x1_) : (params_ < 2 ? y0_ : y1_);
      if ((params_ & 1u) == 0) v = 0;
      v |= std::uint32_t{e.byte} << shift;
      ++params_;
      win_wire_ += e.duration;
    } else {
      closeOperation();
    }
  } else if (win_ == Win::Write) {
    ++pixel_bytes_;
    run_end_ = e.time;
    win_wire_ += e.duration;
  }

  // Single transfers: byte i-1 stands alone when its frame differs from both
  // neighbours'.
  if (recent_count_ == 3) {
    // With frames 1, 2, 3, 4 for a, b, c and e, both b and c stand alone and their end-to-end
    // spacing is counted. Only e can show that c was alone, so each pair is judged one byte late.
    const Recent& a = recent_[0];
    const Recent& b = recent_[1];
    const Recent& c = recent_[2];
    const bool b_alone = a.frame != b.frame && b.frame != c.frame;
    const bool c_alone = b.frame != c.frame && c.frame != e.frame;
    if (b_alone && c_alone && c.time - b.time < kPauseMin) {
      ++single_pairs_;
      single_spacing_ += c.time - b.time;
      single_wire_ += c.duration;
    }
  }
  if (recent_count_ == 3) {
    recent_[0] = recent_[1];
    recent_[1] = recent_[2];
    recent_[2] = Recent{e.time, e.frame, e.duration};
  } else {
    recent_[recent_count_++] = Recent{e.time, e.frame, e.duration};
  }
}

void LinkReport::finish(Cycles end_time) {
  if (finished_) return;
  closeOperation();
  end_time_ = std::max(end_time_, end_time);
  if (!phases_.empty()) phases_.back().pause_after = end_time_ - phases_.back().end;
  finished_ = true;
}

Cycles LinkReport::activeTime() const {
  Cycles t = 0;
  // Gaps shorter than a pause lie inside a phase and count as active; the pauses between phases do
  // not.
  for (const PhaseFigures& p : phases_) t += p.end - p.start;
  return t;
}

// Average spacing of single transfers relative to their wire time: 1.0 is back to back, and 60
// cycles apart for 40 on the wire gives 1.5. 0.0 means no pair was measured.
double LinkReport::singleTransferRatio() const {
  if (single_pairs_ == 0 || single_wire_ == 0) return 0.0;
  return static_cast<double>(single_spacing_) / static_cast<double>(single_wire_);
}

}  // namespace sim::emu
