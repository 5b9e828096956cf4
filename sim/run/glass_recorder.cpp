/*
 * Turns the link's events into screenshots of pauses and frames of an animation. onEvent()
 * measures the silence before each byte: a long one gives a shot and a frame, otherwise a frame is
 * taken once the interval has passed. A captured picture waits in pending_ until the next capture
 * or finish() settles how long it was shown. Call finish() before writeGif(), or the last picture
 * is missing.
 */
#include "sim/run/glass_recorder.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "sim/common/shot_name.h"
#include "sim/run/link_report.h"
#include "sim/run/run_guard.h"
#include "sim/picture/png.h"

namespace sim::emu {
namespace {

constexpr Cycles kPauseMin = Cycles{kPauseMinMs} * kCyclesPerMs;

long long roundedMs(Cycles t) { return static_cast<long long>(std::llround(toSeconds(t) * 1000.0)); }

}  // namespace

GlassRecorder::GlassRecorder(const Ili9341Panel& panel, std::uint8_t view_madctl, std::string dir, bool gif,
                             Cycles gif_interval, GlassLimits limits)
    : panel_(panel),
      view_(view_madctl),
      dir_(std::move(dir)),
      gif_(gif),
      interval_(gif_interval),
      limits_(limits),
      animation_(panel.glass(view_madctl).width, panel.glass(view_madctl).height) {}

// Two digits while the run goes on; finish() renames them all if the run
// took a hundred shots or more.
std::string GlassRecorder::shotName(unsigned index) { return sim::shotName(index, 0); }

void GlassRecorder::shoot(Cycles pause_start, Cycles duration) {
  if (limits_.max_shots != 0 && shots_taken_ >= limits_.max_shots) {
    if (limits_.guard != nullptr) limits_.guard->limitReached(shotLimitText(limits_.max_shots));
    return;
  }
  // After a write error the run is ending (the emulation may be a little
  // ahead of this recorder): nothing more is written.
  if (limits_.guard != nullptr && limits_.guard->writeFailedAlready()) return;
  // Counts attempts, not successes, so a failed write leaves a gap in the indexes listed in
  // shots_.
  ++shots_taken_;
  Screenshot s;
  s.index = shots_taken_;
  s.time = pause_start;
  s.duration = duration;
  s.file = shotName(s.index);
  if (!dir_.empty()) {
    std::string err;
    const std::string path = dir_ + "/" + s.file;
    if (!writePng(path, panel_.glass(view_), &err)) {
      if (error_.empty()) error_ = err;
      if (limits_.guard != nullptr) limits_.guard->writeFailed(err);
      return;
    }
    if (limits_.guard != nullptr) {
      std::error_code ec;
      const auto bytes = std::filesystem::file_size(path, ec);
      if (!ec) limits_.guard->wrote(bytes);
    }
  }
  shots_.push_back(std::move(s));
}

void GlassRecorder::flushPending(Cycles next_time) {
  if (!have_pending_) return;
  have_pending_ = false;
  if (gif_truncated_at_) return;
  // Tested before adding, so the total can pass the budget by one frame. The time kept is the
  // start of the first picture left out, and once it is set no further picture is added.
  if (animation_.storedBytes() >= limits_.gif_budget_bytes) {
    gif_truncated_at_ = pending_time_;
    return;
  }
  // Rounding absolute times keeps errors from adding up. Pictures starting at 0, 1.4 and 2.8 ms
  // give 1 - 0 = 1 and 3 - 1 = 2 ms, 3 in all; rounding each 1.4 ms duration would give only 2.
  animation_.addFrame(pending_, static_cast<int>(roundedMs(next_time) - roundedMs(pending_time_)));
}

void GlassRecorder::capture(Cycles time) {
  if (!gif_) return;
  // An unchanged generation means the same picture, so the pending one simply runs on and the
  // glass is not copied again.
  if (panel_.generation() == captured_generation_) return;
  captured_generation_ = panel_.generation();
  // A second change at the same instant replaces the picture, since the first would have been
  // shown for no time.
  if (have_pending_ && pending_time_ == time) {
    pending_ = panel_.glass(view_);
  } else {
    flushPending(time);
    pending_ = panel_.glass(view_);
    pending_time_ = time;
    have_pending_ = true;
  }
  next_capture_ = time + interval_;
}

void GlassRecorder::onEvent(const LinkEvent& e) {
  if (finished_) return;
  if (e.kind == LinkEvent::Kind::Byte) {
    const Cycles start = e.byteStart();
    // last_byte_ is the end of the previous byte and start the beginning of this one, so a byte's
    // own transfer time never counts as a pause. The frame is dated to the start of the pause,
    // because the picture was already standing then.
    if (have_byte_ && start >= last_byte_ + kPauseMin) {
      shoot(last_byte_, start - last_byte_);
      capture(last_byte_);
    } else if (e.time >= next_capture_) {
      capture(start);
    }
    have_byte_ = true;
    last_byte_ = e.time;
  } else if (e.kind == LinkEvent::Kind::Line && (e.line == Line::LED || e.line == Line::RES)) {
    // The backlight or a reset changes the whole glass; a pin toggled faster
    // than the animation's rate shows as it stands at each interval.
    if (e.time >= next_capture_) capture(e.time);
  }
}

void GlassRecorder::finish(Cycles end_time) {
  if (finished_) return;
  end_ = end_time;
  // The end of the run takes the place of the byte that would have ended the pause.
  if (have_byte_ && end_time >= last_byte_ + kPauseMin) {
    shoot(last_byte_, end_time - last_byte_);
    capture(last_byte_);
  } else {
    capture(end_time);
  }
  // The maximum keeps the last duration from going negative if end_time lies before the pending
  // picture.
  flushPending(std::max(end_, pending_time_));
  finished_ = true;
  // The width depends on the final number of shots, so renaming has to wait until the last one is
  // in the list.
  if (shotNameDigits(shots_.size()) > 2) {
    for (Screenshot& s : shots_) {
      const std::string wide = sim::shotName(s.index, shots_.size());
      if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::rename(dir_ + "/" + s.file, dir_ + "/" + wide, ec);
        if (ec) {
          const std::string e = dir_ + "/" + s.file + ": cannot rename to " + wide + ": " + ec.message();
          if (error_.empty()) error_ = e;
          if (limits_.guard != nullptr) limits_.guard->writeFailed(e);
        }
      }
      s.file = wide;
    }
  }
}

bool GlassRecorder::writeGif(const std::string& path, std::string* error) {
  if (animation_.frameCount() == 0) {
    if (error != nullptr) *error = "no pictures to animate";
    return false;
  }
  if (!animation_.write(path, error)) return false;
  if (limits_.guard != nullptr) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    if (!ec) limits_.guard->wrote(bytes);
  }
  return true;
}

}  // namespace sim::emu
