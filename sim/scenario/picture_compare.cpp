/*
 * Compares two pictures inside a rectangle and presents the outcome for people. compareImages
 * yields the counts and the first mismatch, diffPicture draws the mismatches over a dimmed copy of
 * the actual picture, and describeColour puts a colour into words for a message. The functions
 * share no state, and the callers must keep the rectangle within both pictures.
 */
#include "sim/scenario/picture_compare.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace sim::scenario {

Comparison compareImages(const Picture& expected, const Picture& actual, PixelRect r) {
  Comparison c;
  for (int y = r.y; y < r.y + r.h; ++y) {
    for (int x = r.x; x < r.x + r.w; ++x) {
      ++c.compared;
      const Rgb e = expected.at(x, y);
      const Rgb a = actual.at(x, y);
      if (e == a) continue;
      // Tested before the increment below, so only the first mismatch in scan order is recorded.
      // Without one, first_x and first_y stay -1.
      if (c.differing == 0) {
        c.first_x = x;
        c.first_y = y;
        c.expected = e;
        c.actual = a;
      }
      ++c.differing;
    }
  }
  return c;
}

Picture diffPicture(const Picture& expected, const Picture& actual, PixelRect r) {
  Picture d = Picture::filled(actual.width, actual.height, Rgb{});
  // A separate mask remembers the mismatches, since the colours in d change as the later passes
  // draw.
  std::vector<std::uint8_t> differs(static_cast<std::size_t>(actual.width) * static_cast<std::size_t>(actual.height), 0);
  auto cell = [&](int x, int y) -> std::uint8_t& {
    return differs[static_cast<std::size_t>(y) * static_cast<std::size_t>(actual.width) + static_cast<std::size_t>(x)];
  };
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      const Rgb a = actual.at(x, y);
      const bool inside = x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
      // The order of the tests keeps expected from being read outside the region.
      if (inside && !(expected.at(x, y) == a)) {
        cell(x, y) = 1;
        continue;
      }
      // The weights add up to 256, so white gives grey 255: 125 inside the region, 51 outside.
      // Black gives 40 and 0, which keeps the region visible on a dark picture.
      const unsigned grey = (a.r * 77u + a.g * 150u + a.b * 29u) >> 8;
      const auto v = static_cast<std::uint8_t>(inside ? 40 + grey / 3 : grey / 5);
      d.set(x, y, Rgb{v, v, v});
    }
  }
  // A single pixel is easy to miss in a whole screen: a yellow square of
  // radius kRing around each differing pixel leads the eye to it.
  constexpr int kRing = 4;
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      if (!cell(x, y)) continue;
      for (int k = -kRing; k <= kRing; ++k) {
        for (const auto& [px, py] : {std::pair{x + k, y - kRing}, std::pair{x + k, y + kRing}, std::pair{x - kRing, y + k},
                                    std::pair{x + kRing, y + k}}) {
          // contains must come first, because cell indexes the mask without a bounds check.
          if (d.contains(px, py) && !cell(px, py)) d.set(px, py, Rgb{255, 255, 0});
        }
      }
    }
  }
  for (int y = 0; y < actual.height; ++y)
    for (int x = 0; x < actual.width; ++x)
      if (cell(x, y)) d.set(x, y, Rgb{255, 0, 0});
  return d;
}

std::string describeColour(Rgb c) {
  char buf[32];
  const auto r5 = static_cast<unsigned>(c.r >> 3), g6 = static_cast<unsigned>(c.g >> 2),
             b5 = static_cast<unsigned>(c.b >> 3);
  // Packing drops low bits, so the value is shown only if expanding it gives the same colour back.
  // #00FFFF packs to 63 << 5 | 31 = 0x07FF; #010000 packs to 0 and is shown without a value.
  const auto v = static_cast<std::uint16_t>((r5 << 11) | (g6 << 5) | b5);
  if (rgb565ToRgb(v) == c) {
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X (0x%04X)", c.r, c.g, c.b, v);
  } else {
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
  }
  return buf;
}

}  // namespace sim::scenario
