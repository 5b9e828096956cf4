#include "sim/perf/perf_figures.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>

#include "hw/ili9341/commands.h"

namespace sim::perf {

namespace {

using ili9341::kColumnAddressSet;
using ili9341::kMemoryWrite;
using ili9341::kPageAddressSet;
// C:2A, its 4 data bytes, C:2B, its 4 data bytes, C:2C.
constexpr std::size_t kWindowBytes = 1 + ili9341::findCommand(kColumnAddressSet)->parameters + 1 +
                                     ili9341::findCommand(kPageAddressSet)->parameters + 1;
static_assert(kWindowBytes == 11);

constexpr Cycles kPauseCycles = kPauseMinMs * kCyclesPerMs;
constexpr Cycles kDemoPauseCycles = kDemoPauseMinMs * kCyclesPerMs;

Cycles firstBit(const ByteRecord& b) { return b.end >= b.duration ? b.end - b.duration : 0; }

// The idle link before byte i (from the previous byte's last bit to this
// one's first); before the first byte, none.
Cycles gapBefore(const std::vector<ByteRecord>& v, std::size_t i) {
  if (i == 0) return 0;
  const Cycles start = firstBit(v[i]);
  return start > v[i - 1].end ? start - v[i - 1].end : 0;
}

class Measurer {
 public:
  Measurer(const std::vector<ByteRecord>& v, const PanelGeometry& panel) : v_(v), panel_(panel) {
    wire_before_.reserve(v_.size() + 1);
    wire_before_.push_back(0);
    for (const ByteRecord& b : v_) {
      ++frame_sizes_[b.frame];
      wire_before_.push_back(wire_before_.back() + b.duration);
    }
  }

  // The wire time of bytes [from, to).
  Cycles wire(std::size_t from, std::size_t to) const { return wire_before_[to] - wire_before_[from]; }

  bool pauseBefore(std::size_t i) const { return i != 0 && gapBefore(v_, i) >= kPauseCycles; }
  bool alone(std::size_t i) const { return frame_sizes_.at(v_[i].frame) == 1; }

  // Within a busy stretch an operation starts where the previous byte ended, so the short gap
  // before it counts as its own time; after a pause, or at the start of the log, it starts at its
  // own first bit.
  Cycles opStart(std::size_t i) const {
    return i == 0 || pauseBefore(i) ? firstBit(v_[i]) : v_[i - 1].end;
  }

  bool isCommand(std::size_t i, std::uint8_t code) const {
    return i < v_.size() && !v_[i].dc && v_[i].byte == code;
  }
  bool dataRun(std::size_t i, std::size_t n) const {
    if (i + n > v_.size()) return false;
    for (std::size_t k = i; k < i + n; ++k)
      if (!v_[k].dc) return false;
    return true;
  }
  bool oneFrame(std::size_t from, std::size_t to) const {
    for (std::size_t k = from; k < to; ++k)
      if (v_[k].frame != v_[from].frame) return false;
    return true;
  }
  bool oneColour(std::size_t from, std::size_t to) const {
    for (std::size_t k = from + 2; k + 1 < to; k += 2)
      if (v_[k].byte != v_[from].byte || v_[k + 1].byte != v_[from + 1].byte) return false;
    return true;
  }
  std::uint32_t word(std::size_t i) const { return std::uint32_t{v_[i].byte} << 8 | v_[i + 1].byte; }

  // An address window starting at i: its column and row ranges.
  bool window(std::size_t i, std::uint32_t* x0, std::uint32_t* x1, std::uint32_t* y0, std::uint32_t* y1) const {
    if (!isCommand(i, kColumnAddressSet) || !dataRun(i + 1, 4) || !isCommand(i + 5, kPageAddressSet) ||
        !dataRun(i + 6, 4) || !isCommand(i + 10, kMemoryWrite))
      return false;
    *x0 = word(i + 1);
    *x1 = word(i + 3);
    *y0 = word(i + 6);
    *y1 = word(i + 8);
    return true;
  }

  void operations(LinkFigures& f) const {
    std::size_t i = 0;
    while (i < v_.size()) {
      std::uint32_t x0, x1, y0, y1;
      if (!window(i, &x0, &x1, &y0, &y1)) {
        ++i;
        continue;
      }
      // Pixel data: the data bytes after C:2C up to the next command or pause.
      std::size_t end = i + kWindowBytes;
      while (end < v_.size() && v_[end].dc && !pauseBefore(end)) ++end;
      const std::uint64_t pixel_bytes = end - (i + kWindowBytes);
      const std::uint64_t op_bytes = end - i;
      const Cycles elapsed = v_[end - 1].end - opStart(i);
      const std::uint64_t w = x1 >= x0 ? x1 - x0 + 1 : 0;
      const std::uint64_t h = y1 >= y0 ? y1 - y0 + 1 : 0;
      const bool whole = panel_.wholeScreen(w, h);
      if (whole && x0 == 0 && y0 == 0 && pixel_bytes == 2 * w * h) f.full_screen_fill.add(op_bytes, wire(i, end), elapsed);
      if (w * h >= kBitmapMinPixels && pixel_bytes == 2 * w * h && oneFrame(i + kWindowBytes, end) &&
          !oneColour(i + kWindowBytes, end)) {
        // The pixels alone: from the end of C:2C to the last pixel byte.
        f.bitmap_run.add(pixel_bytes, wire(i + kWindowBytes, end), v_[end - 1].end - v_[i + kWindowBytes - 1].end);
      }
      if (x1 == x0 + 1 && y1 == y0 + 1 && pixel_bytes == 2) {
        bool all_alone = true;
        for (std::size_t k = i; k < end; ++k) all_alone = all_alone && alone(k);
        if (all_alone) f.single_pixel.add(op_bytes, wire(i, end), elapsed);
      }
      i = end;
    }
  }

  void singleTransfers(LinkFigures& f) const {
    for (std::size_t i = 1; i < v_.size(); ++i) {
      if (alone(i) && alone(i - 1) && !pauseBefore(i)) f.single_transfer.add(1, v_[i].duration, v_[i].end - v_[i - 1].end);
    }
  }

  // Demo pauses: the indices of the bytes that follow one, and the end of
  // the run if the link was idle that long before it.
  void demoCycles(LinkFigures& f, Cycles run_end) const {
    std::vector<std::size_t> after_pause;
    for (std::size_t i = 1; i < v_.size(); ++i)
      if (gapBefore(v_, i) >= kDemoPauseCycles) after_pause.push_back(i);
    if (!v_.empty() && run_end > v_.back().end && run_end - v_.back().end >= kDemoPauseCycles)
      after_pause.push_back(v_.size());
    f.demo_pauses = static_cast<std::uint32_t>(after_pause.size());
    f.cycles_complete = f.demo_pauses / 2;
    if (f.cycles_complete == 0) return;
    // The last complete cycle: from the byte after demo pause 2k-2 (the
    // first byte for k = 1) to the byte before demo pause 2k.
    const std::size_t k = f.cycles_complete;
    const std::size_t first = k == 1 ? 0 : after_pause[2 * k - 3];
    const std::size_t last = after_pause[2 * k - 1];  // one past
    Span cycle;
    Cycles phase_start = firstBit(v_[first]);
    std::uint64_t bytes = 0;
    for (std::size_t i = first; i < last; ++i) {
      if (i != first && pauseBefore(i)) {
        cycle.elapsed += v_[i - 1].end - phase_start;
        phase_start = firstBit(v_[i]);
      }
      ++bytes;
    }
    cycle.elapsed += v_[last - 1].end - phase_start;
    cycle.bytes = bytes;
    cycle.wire_cycles = wire(first, last);
    cycle.count = 1;
    cycle.best = cycle.worst = cycle.ratio();
    f.demo_cycle = cycle;
  }

 private:
  const std::vector<ByteRecord>& v_;
  const PanelGeometry panel_;
  std::unordered_map<std::uint32_t, std::uint32_t> frame_sizes_;
  std::vector<Cycles> wire_before_;  // durations of the bytes before each index, added up
};

}  // namespace

void ByteLog::onEvent(const LinkEvent& e) {
  if (e.kind != LinkEvent::Kind::Byte) return;
  bytes_.push_back(ByteRecord{e.time, e.byte, e.dc, e.frame, e.duration});
}

void Span::add(std::uint64_t op_bytes, Cycles op_wire, Cycles op_elapsed) {
  const double r = op_wire == 0 ? 0.0 : static_cast<double>(op_elapsed) / static_cast<double>(op_wire);
  best = count == 0 ? r : std::min(best, r);
  worst = count == 0 ? r : std::max(worst, r);
  ++count;
  bytes += op_bytes;
  wire_cycles += op_wire;
  elapsed += op_elapsed;
}

LinkFigures measure(const std::vector<ByteRecord>& bytes, Cycles run_end, const PanelGeometry& panel) {
  LinkFigures f;
  f.bytes = bytes.size();
  if (bytes.empty()) return f;
  const Measurer m(bytes, panel);
  m.operations(f);
  m.singleTransfers(f);
  m.demoCycles(f, run_end);
  return f;
}

}  // namespace sim::perf
