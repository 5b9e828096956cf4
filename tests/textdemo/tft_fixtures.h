// Test fixtures for the text driver and the text demo: a logical screen fed
// from link events, a compact command log for long runs, the start-up
// sequence as the data sheet lists it, and link-discipline checks.
#ifndef TESTS_TEXTDEMO_TFT_FIXTURES_H
#define TESTS_TEXTDEMO_TFT_FIXTURES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/link/link.h"

namespace tftcheck {

// The screen in the coordinates of the current orientation: 0x2A and 0x2B
// set the window, 0x2C starts a memory write at its first corner, and pixel
// pairs (high byte first) land row by row. Stores the memory value (the
// complement of the requested colour) and how often each pixel was written.
// A pixel addressed outside the array is counted, not stored.
class LogicalScreen final : public sim::LinkSink {
 public:
  explicit LogicalScreen(int width = 320, int height = 240);
  void onEvent(const sim::LinkEvent& e) override;

  int width() const { return width_; }
  int height() const { return height_; }
  bool inside(int x, int y) const { return x >= 0 && x < width_ && y >= 0 && y < height_; }
  std::uint16_t memory(int x, int y) const { return memory_[index(x, y)]; }
  int writes(int x, int y) const { return writes_[index(x, y)]; }
  // Coordinates written at least once, row-major.
  std::vector<std::pair<int, int>> written() const;
  std::uint64_t pixels() const { return pixels_; }
  std::uint64_t offscreen() const { return offscreen_; }
  // Starts over: nothing written, memory 0, no window.
  void clear();

 private:
  std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }

  int width_;
  int height_;
  std::vector<std::uint16_t> memory_;
  std::vector<int> writes_;
  std::uint64_t pixels_ = 0;
  std::uint64_t offscreen_ = 0;
  std::uint8_t command_ = 0;
  std::vector<std::uint8_t> params_;
  std::uint16_t col_[2] = {0, 0};
  std::uint16_t page_[2] = {0, 0};
  int x_ = 0;
  int y_ = 0;
  bool writing_ = false;
  std::optional<std::uint8_t> high_;
};

// One entry of a compact log: a command with its parameter bytes, or the
// pixel data of a memory write (count of pairs, uniform or not), or a delay.
struct LogEntry {
  enum class Kind { Command, Delay };
  Kind kind = Kind::Command;
  std::uint8_t code = 0;
  std::vector<std::uint8_t> params;  // parameters; empty for 0x2C
  std::uint64_t pixels = 0;          // 0x2C only: pixel pairs that followed
  std::uint16_t first = 0;           // 0x2C only: value of the first pair
  bool uniform = true;               // 0x2C only: every pair equal to `first`
  std::uint32_t delay_ms = 0;
  bool operator==(const LogEntry&) const = default;
};

// "C:2A D:00 D:05 ... |100 C:2C [76800 x 00 1F]" for a slice of the log.
std::string render(const std::vector<LogEntry>& log, std::size_t begin = 0,
                   std::size_t end = static_cast<std::size_t>(-1));

// Keeps a compact log of a long run and checks the link discipline on the
// fly: D/C written right before every byte with the byte's own level
// (chip-select edges of the master in between are allowed) and every byte
// inside a chip-select-low frame. Counts CS line events.
class CommandLog final : public sim::LinkSink {
 public:
  void onEvent(const sim::LinkEvent& e) override;
  std::vector<LogEntry> entries;
  std::uint64_t bytes = 0;
  std::uint64_t bytes_without_dc_write = 0;
  std::uint64_t bytes_deselected = 0;
  std::uint64_t cs_events = 0;
  std::vector<sim::LinkEvent> first_events;  // the first 16 events of the run

 private:
  std::optional<bool> pending_dc_;
  std::optional<std::uint8_t> high_;
};

// The start-up sequence of the data sheet as "C:01 |100 C:CB D:39 ..."
// (a "|n" token is a pause of n ms), with the given memory access control
// byte after C:36, or none.
std::string initStream(std::optional<std::uint8_t> madctl);

// Byte and delay events as "C:01 |100 C:CB ...".
std::string bytesAndDelays(const std::vector<sim::LinkEvent>& events);

// Every byte preceded directly by a D/C write of its own level (CS line
// events in between allowed).
::testing::AssertionResult dcWrittenBeforeEveryByte(const std::vector<sim::LinkEvent>& events);

// "C:2A D:hi D:lo D:hi D:lo C:2B ... C:2C": the bytes that open a window.
std::string windowStream(std::uint16_t x0, std::uint16_t x1, std::uint16_t y0, std::uint16_t y1);

// "D:hi D:lo" of a 16-bit value.
std::string pair(std::uint16_t value);

}  // namespace tftcheck

#endif  // TESTS_TEXTDEMO_TFT_FIXTURES_H
