/*
 * Turns the event stream of the link into still pictures and GIF frames. Each byte event is
 * compared with the end of the byte before it; a long enough gap yields a screenshot and a frame
 * dated to the start of the gap, while steady traffic yields frames spaced by the interval.
 * finish() must follow the last event, since it handles a pause that no byte ended and settles the
 * file names; writeGif() then takes each frame's duration from the time of its successor.
 */
#include "sim/emu/glass_recorder.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "sim/common/shot_name.h"
#include "sim/emu/link_report.h"
#include "sim/picture/png.h"

namespace sim::emu {
namespace {

constexpr Cycles kPauseMin = Cycles{kPauseMinMs} * kCyclesPerMs;

long long roundedMs(Cycles t) { return static_cast<long long>(std::llround(toSeconds(t) * 1000.0)); }

}  // namespace

GlassRecorder::GlassRecorder(const Ili9341Panel& panel, std::uint8_t view_madctl, std::string dir, bool gif,
                             Cycles gif_interval)
    : panel_(panel), view_(view_madctl), dir_(std::move(dir)), gif_(gif), interval_(gif_interval) {}

// Two digits while the run goes on; finish() renames them all if the run
// took a hundred shots or more.
std::string GlassRecorder::shotName(unsigned index) { return sim::shotName(index, 0); }

void GlassRecorder::shoot(Cycles pause_start) {
  Screenshot s;
  s.index = static_cast<unsigned>(shots_.size()) + 1;
  s.time = pause_start;
  s.file = shotName(s.index);
  if (!dir_.empty()) {
    std::string err;
    // A failed write keeps only the first message, and the shot is still listed.
    if (!writePng(dir_ + "/" + s.file, panel_.glass(view_), &err) && error_.empty()) error_ = err;
  }
  shots_.push_back(std::move(s));
}

void GlassRecorder::capture(Cycles time) {
  if (!gif_) return;
  // An unchanged glass returns before next_capture_ moves, so once the interval is over every
  // further byte tries again until the generation differs.
  if (panel_.generation() == captured_generation_) return;
  captured_generation_ = panel_.generation();
  // A second picture for the same time replaces the first, which would otherwise last zero time.
  if (!frames_.empty() && frames_.back().time == time) {
    frames_.back().image = panel_.glass(view_);
  } else {
    frames_.push_back(Frame{time, panel_.glass(view_)});
  }
  next_capture_ = time + interval_;
}

void GlassRecorder::onEvent(const LinkEvent& e) {
  if (finished_) return;
  if (e.kind == LinkEvent::Kind::Byte) {
    // A byte event carries the time the byte ended, so its start is one byte time earlier, held at
    // 0.
    const Cycles start = e.time >= kCyclesPerByte ? e.time - kCyclesPerByte : 0;
    if (have_byte_ && start >= last_byte_ + kPauseMin) {
      shoot(last_byte_);
      shots_.back().duration = start - last_byte_;
      capture(last_byte_);
    } else if (e.time >= next_capture_) {
      capture(start);
    }
    have_byte_ = true;
    last_byte_ = e.time;
  } else if (e.kind == LinkEvent::Kind::Line && (e.line == Line::LED || e.line == Line::RES)) {
    capture(e.time);  // the backlight or a reset changes the whole glass
  }
}

void GlassRecorder::finish(Cycles end_time) {
  if (finished_) return;
  end_ = end_time;
  if (have_byte_ && end_time >= last_byte_ + kPauseMin) {
    shoot(last_byte_);
    shots_.back().duration = end_time - last_byte_;
    capture(last_byte_);
  } else {
    capture(end_time);
  }
  finished_ = true;
  if (shotNameDigits(shots_.size()) > 2) {
    for (Screenshot& s : shots_) {
      const std::string wide = sim::shotName(s.index, shots_.size());
      if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::rename(dir_ + "/" + s.file, dir_ + "/" + wide, ec);
        if (ec && error_.empty()) error_ = dir_ + "/" + s.file + ": cannot rename to " + wide + ": " + ec.message();
      }
      s.file = wide;
    }
  }
}

bool GlassRecorder::writeGif(const std::string& path, std::string* error) {
  if (frames_.empty()) {
    if (error != nullptr) *error = "no pictures to animate";
    return false;
  }
  GifAnimation gif(frames_.front().image.width, frames_.front().image.height);
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    const Cycles next = i + 1 < frames_.size() ? frames_[i + 1].time : std::max(end_, frames_[i].time);
    // Rounding the absolute times keeps errors from adding up: frames at 0, 10.4 and 20.8 ms last
    // 10 and 11 ms, 21 in total, where rounded differences would give 20.
    const long long ms = roundedMs(next) - roundedMs(frames_[i].time);
    gif.addFrame(frames_[i].image, static_cast<int>(ms));
  }
  return gif.write(path, error);
}

}  // namespace sim::emu
