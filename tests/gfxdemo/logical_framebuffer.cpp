/*
 * Replays link events as a small state machine: onEvent passes each selected byte to command() or
 * data(), which share the current command, its parameters and the write cursor. A new window takes
 * effect only when 0x2C copies its start into the cursor, so byte order matters. Each completed
 * pixel enters the write log and, if it lies inside the array, the cells that at() and the set
 * queries read.
 */
#include "tests/gfxdemo/logical_framebuffer.h"

namespace gfxtest {
namespace {

constexpr std::uint8_t kColumnAddressSet = 0x2A;
constexpr std::uint8_t kPageAddressSet = 0x2B;
constexpr std::uint8_t kMemoryWrite = 0x2C;

int word(const std::vector<std::uint8_t>& p, std::size_t at) { return (p[at] << 8) | p[at + 1]; }

}  // namespace

LogicalFramebuffer::LogicalFramebuffer(int width, int height)
    : width_(width), height_(height), cells_(static_cast<std::size_t>(width * height), -1) {}

// Assigning a fresh object also resets the window, both logs and any half-received pixel; only the
// size survives.
void LogicalFramebuffer::clear() { *this = LogicalFramebuffer(width_, height_); }

void LogicalFramebuffer::feed(const std::vector<sim::LinkEvent>& events, std::size_t from) {
  for (std::size_t i = from; i < events.size(); ++i) onEvent(events[i]);
}

void LogicalFramebuffer::onEvent(const sim::LinkEvent& e) {
  if (e.kind != sim::LinkEvent::Kind::Byte || e.cs) return;  // deselected bytes are ignored
  if (e.dc) {
    data(e.byte);
  } else {
    command(e.byte);
  }
}

void LogicalFramebuffer::command(std::uint8_t code) {
  cmd_ = code;
  params_.clear();
  writing_ = false;
  // Drops an unpaired high byte, which would otherwise join the first byte of the next write and
  // shift every colour after it.
  high_.reset();
  if (code == kMemoryWrite) {
    writing_ = true;
    cx_ = xs_;
    cy_ = ys_;
    windows_.push_back(Window{xs_, ys_, xe_, ye_, 0});
  }
}

void LogicalFramebuffer::data(std::uint8_t byte) {
  if (!writing_) {
    params_.push_back(byte);
    // The pair of corners applies on exactly the fourth byte; later bytes are collected but change
    // nothing. D:00 D:00 D:01 D:3F gives columns 0 to 319.
    if (params_.size() == 4 && cmd_ == kColumnAddressSet) {
      xs_ = word(params_, 0);
      xe_ = word(params_, 2);
    } else if (params_.size() == 4 && cmd_ == kPageAddressSet) {
      ys_ = word(params_, 0);
      ye_ = word(params_, 2);
    }
    return;
  }
  if (!high_) {
    high_ = byte;
    return;
  }
  const auto color = static_cast<std::uint16_t>((*high_ << 8) | byte);
  high_.reset();
  writes_.push_back(PixelWrite{cx_, cy_, color});
  ++windows_.back().pixels;
  // A pixel outside the array is already in the log and its window's count; here it only raises
  // the off-panel count.
  if (cx_ >= 0 && cx_ < width_ && cy_ >= 0 && cy_ < height_) {
    cells_[static_cast<std::size_t>(cy_ * width_ + cx_)] = color;
  } else {
    ++off_panel_;
  }
  // Row by row inside the window, wrapping to its start.
  if (cx_ < xe_) {
    ++cx_;
  } else {
    cx_ = xs_;
    cy_ = cy_ < ye_ ? cy_ + 1 : ys_;
  }
}

std::optional<std::uint16_t> LogicalFramebuffer::at(int x, int y) const {
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return std::nullopt;
  const std::int32_t v = cells_[static_cast<std::size_t>(y * width_ + x)];
  if (v < 0) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

std::set<Point> LogicalFramebuffer::writtenSet() const {
  std::set<Point> out;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      if (written(x, y)) out.insert({x, y});
    }
  }
  return out;
}

std::set<Point> LogicalFramebuffer::pixelsOfColor(std::uint16_t color) const {
  std::set<Point> out;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      if (at(x, y) == color) out.insert({x, y});
    }
  }
  return out;
}

}  // namespace gfxtest
