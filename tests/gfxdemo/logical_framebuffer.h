// A logical framebuffer for driver tests: applies the column/page windows
// (0x2A, 0x2B) and memory writes (0x2C) of the link to a width x height array
// in the driver's own coordinates, with no orientation mapping, and logs
// every window and every pixel written. Pixels are paired from data bytes
// whatever their chip-select framing, as the controller pairs them; a
// command byte ends a memory write.
#ifndef TESTS_GFXDEMO_LOGICAL_FRAMEBUFFER_H
#define TESTS_GFXDEMO_LOGICAL_FRAMEBUFFER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "sim/link/link.h"

namespace gfxtest {

using Point = std::pair<int, int>;  // column, row

struct Window {
  int x0, y0, x1, y1;
  std::size_t pixels = 0;  // pixels written into it
};

struct PixelWrite {
  int x, y;
  std::uint16_t color;
};

class LogicalFramebuffer final : public sim::LinkSink {
 public:
  explicit LogicalFramebuffer(int width = 320, int height = 240);

  void onEvent(const sim::LinkEvent& e) override;
  void feed(const std::vector<sim::LinkEvent>& events, std::size_t from = 0);
  void clear();

  int width() const { return width_; }
  int height() const { return height_; }
  // The colour last written at (x, y), if any.
  std::optional<std::uint16_t> at(int x, int y) const;
  bool written(int x, int y) const { return at(x, y).has_value(); }
  // Distinct pixels written.
  std::set<Point> writtenSet() const;
  std::set<Point> pixelsOfColor(std::uint16_t color) const;

  const std::vector<Window>& windows() const { return windows_; }
  const std::vector<PixelWrite>& writes() const { return writes_; }
  // Pixel writes that landed outside width x height.
  std::size_t offPanel() const { return off_panel_; }

 private:
  void command(std::uint8_t code);
  void data(std::uint8_t byte);

  int width_, height_;
  std::vector<std::int32_t> cells_;  // -1: never written
  std::vector<Window> windows_;
  std::vector<PixelWrite> writes_;
  std::size_t off_panel_ = 0;

  std::uint8_t cmd_ = 0;
  std::vector<std::uint8_t> params_;
  int xs_ = 0, xe_ = 0, ys_ = 0, ye_ = 0;  // from 0x2A / 0x2B
  bool writing_ = false;
  int cx_ = 0, cy_ = 0;
  std::optional<std::uint8_t> high_;
};

}  // namespace gfxtest

#endif  // TESTS_GFXDEMO_LOGICAL_FRAMEBUFFER_H
