/*
 * Turns link events into values a test can compare. LogicalScreen replays the bytes into a pixel
 * array, CommandLog condenses them into entries while it counts breaches of the link rules, and
 * the free functions write streams as text. Both sinks carry state from one event to the next, so
 * they must be fed in link order. Expected and recorded streams share one token form (C:xx, D:xx,
 * |n), so plain string equality compares them.
 */
#include "tests/textdemo/tft_fixtures.h"

#include "tests/support/startup_list.h"

#include <cstdio>

namespace tftcheck {
namespace {

constexpr std::uint8_t kColumnAddressSet = 0x2A;
constexpr std::uint8_t kPageAddressSet = 0x2B;
constexpr std::uint8_t kMemoryWrite = 0x2C;

// %02X pads to two digits but does not cut larger values, so callers pass one byte at a time.
std::string hex(const char* prefix, unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%02X", prefix, v);
  return buf;
}

std::string token(const sim::LinkEvent& e) { return hex(e.dc ? "D:" : "C:", e.byte); }

void appendToken(std::string& out, const std::string& t) {
  if (!out.empty()) out += ' ';
  out += t;
}

bool isCsLine(const sim::LinkEvent& e) {
  return e.kind == sim::LinkEvent::Kind::Line && e.line == sim::Line::CS;
}

bool isDcLine(const sim::LinkEvent& e) {
  return e.kind == sim::LinkEvent::Kind::Line && e.line == sim::Line::DC;
}

std::uint16_t word(std::uint8_t high, std::uint8_t low) {
  return static_cast<std::uint16_t>(high << 8 | low);
}

}  // namespace

// ---- LogicalScreen -------------------------------------------------------

LogicalScreen::LogicalScreen(int width, int height)
    : width_(width),
      height_(height),
      memory_(static_cast<std::size_t>(width) * height),
      writes_(static_cast<std::size_t>(width) * height) {}

// Assigning a fresh object also resets the current command, the counters and any half-received
// pixel.
void LogicalScreen::clear() {
  *this = LogicalScreen(width_, height_);
}

std::vector<std::pair<int, int>> LogicalScreen::written() const {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      if (writes(x, y) != 0) out.emplace_back(x, y);
    }
  }
  return out;
}

void LogicalScreen::onEvent(const sim::LinkEvent& e) {
  if (e.kind != sim::LinkEvent::Kind::Byte) return;
  if (!e.dc) {
    command_ = e.byte;
    params_.clear();
    // An unpaired high byte is dropped here; otherwise it would join the first byte of the next
    // memory write.
    high_.reset();
    writing_ = command_ == kMemoryWrite;
    if (writing_) {
      x_ = col_[0];
      y_ = page_[0];
    }
    return;
  }
  if (writing_) {
    if (!high_) {
      high_ = e.byte;
      return;
    }
    const std::uint16_t value = word(*high_, e.byte);
    high_.reset();
    // Counts off-screen pairs too, so pixels_ minus offscreen_ is the number of stored writes.
    ++pixels_;
    if (inside(x_, y_)) {
      memory_[index(x_, y_)] = value;
      ++writes_[index(x_, y_)];
    } else {
      ++offscreen_;
    }
    // Row by row through the window, and from its last cell back to the first.
    if (++x_ > col_[1]) {
      // With columns 5..6 and pages 2..3 the order is (5,2), (6,2), (5,3), (6,3), then (5,2)
      // again.
      x_ = col_[0];
      if (++y_ > page_[1]) y_ = page_[0];
    }
    return;
  }
  params_.push_back(e.byte);
  // The range changes only on the fourth byte: 00 05 01 3F gives 5..319. A shorter list leaves the
  // old range, and further bytes have no effect.
  if (params_.size() == 4 && (command_ == kColumnAddressSet || command_ == kPageAddressSet)) {
    std::uint16_t* range = command_ == kColumnAddressSet ? col_ : page_;
    range[0] = word(params_[0], params_[1]);
    range[1] = word(params_[2], params_[3]);
  }
}

// ---- CommandLog ----------------------------------------------------------

void CommandLog::onEvent(const sim::LinkEvent& e) {
  if (first_events.size() < 16) first_events.push_back(e);
  // Returns without touching pending_dc_, which is what allows a CS edge between the D/C write and
  // its byte.
  if (isCsLine(e)) {
    ++cs_events;
    return;
  }
  if (isDcLine(e)) {
    pending_dc_ = e.level;
    return;
  }
  if (e.kind == sim::LinkEvent::Kind::Delay) {
    LogEntry d;
    d.kind = LogEntry::Kind::Delay;
    d.delay_ms = e.delay_ms;
    entries.push_back(d);
    // A D/C write made before a pause does not count for the byte after it.
    pending_dc_.reset();
    return;
  }
  if (e.kind != sim::LinkEvent::Kind::Byte) {
    pending_dc_.reset();
    return;
  }
  ++bytes;
  if (!pending_dc_ || *pending_dc_ != e.dc) ++bytes_without_dc_write;
  pending_dc_.reset();
  if (e.cs) ++bytes_deselected;

  if (!e.dc) {
    LogEntry c;
    c.code = e.byte;
    entries.push_back(c);
    high_.reset();
    return;
  }
  // A delay entry also ends the command before it, so data after a pause starts a new entry even
  // during a memory write.
  if (entries.empty() || entries.back().kind != LogEntry::Kind::Command) {
    // Data with no command before it: logged as a command 0x00 so it shows.
    entries.push_back(LogEntry{});
  }
  // Taken after the possible push_back, which could reallocate and leave an earlier reference
  // dangling.
  LogEntry& c = entries.back();
  if (c.code != kMemoryWrite) {
    c.params.push_back(e.byte);
    return;
  }
  if (!high_) {
    high_ = e.byte;
    return;
  }
  const std::uint16_t value = word(*high_, e.byte);
  high_.reset();
  // Must run before the increment below. Pairs 001F, 001F, F800 end as pixels 3, first 001F, not
  // uniform, rendered as [3 x 00 1F mixed].
  if (c.pixels == 0) c.first = value;
  if (value != c.first) c.uniform = false;
  ++c.pixels;
}

std::string render(const std::vector<LogEntry>& log, std::size_t begin, std::size_t end) {
  std::string out;
  // Both bounds are checked, so the default end means the whole log and a begin past it gives an
  // empty string.
  for (std::size_t i = begin; i < log.size() && i < end; ++i) {
    const LogEntry& e = log[i];
    if (e.kind == LogEntry::Kind::Delay) {
      appendToken(out, "|" + std::to_string(e.delay_ms));
      continue;
    }
    appendToken(out, hex("C:", e.code));
    for (std::uint8_t p : e.params) appendToken(out, hex("D:", p));
    if (e.pixels != 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "[%llu x %02X %02X%s]",
                    static_cast<unsigned long long>(e.pixels), e.first >> 8, e.first & 0xFF,
                    e.uniform ? "" : " mixed");
      appendToken(out, buf);
    }
  }
  return out;
}

// ---- expected streams ----------------------------------------------------

std::string initStream(std::optional<std::uint8_t> madctl) {
  return startup::script(madctl ? hex("D:", *madctl) : std::string(),
                         [](unsigned ms) { return "|" + std::to_string(ms); });
}

// Line events are left out, so CS and D/C edges do not affect the comparison.
std::string bytesAndDelays(const std::vector<sim::LinkEvent>& events) {
  std::string out;
  for (const auto& e : events) {
    if (e.kind == sim::LinkEvent::Kind::Byte) appendToken(out, token(e));
    if (e.kind == sim::LinkEvent::Kind::Delay) appendToken(out, "|" + std::to_string(e.delay_ms));
  }
  return out;
}

::testing::AssertionResult dcWrittenBeforeEveryByte(const std::vector<sim::LinkEvent>& events) {
  std::optional<bool> pending;
  std::size_t byte_index = 0;
  for (const auto& e : events) {
    if (isCsLine(e)) continue;
    if (isDcLine(e)) {
      pending = e.level;
      continue;
    }
    if (e.kind == sim::LinkEvent::Kind::Byte) {
      if (!pending || *pending != e.dc) {
        return ::testing::AssertionFailure()
               << "byte " << byte_index << " (" << token(e) << ") has no D/C write of its level "
               << "right before it";
      }
      ++byte_index;
    }
    // Each D/C write covers one byte: a second byte without a new write fails, even at the same
    // level.
    pending.reset();
  }
  return ::testing::AssertionSuccess();
}

std::string pair(std::uint16_t value) {
  return hex("D:", value >> 8) + " " + hex("D:", value & 0xFF);
}

// Takes both columns before both rows. For 0, 319, 0, 239 the column bytes are 00 00 01 3F and the
// page bytes 00 00 00 EF.
std::string windowStream(std::uint16_t x0, std::uint16_t x1, std::uint16_t y0, std::uint16_t y1) {
  return "C:2A " + pair(x0) + " " + pair(x1) + " C:2B " + pair(y0) + " " + pair(y1) + " C:2C";
}

}  // namespace tftcheck
