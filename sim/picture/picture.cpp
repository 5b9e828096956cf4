/*
 * Keeps a picture as RGB byte triples, row after row, with bounds-checked access to single pixels;
 * scaled() builds its result through filled(), at() and set().
 */
#include "sim/picture/picture.h"

#include <cstddef>

namespace sim {

namespace {
std::size_t offset(const Picture& img, int x, int y) {
  return (static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) + static_cast<std::size_t>(x)) * 3;
}
}  // namespace

Rgb Picture::at(int x, int y) const {
  // Reads outside the picture give a default colour and writes there are dropped, so callers need
  // no clipping.
  if (!contains(x, y)) return Rgb{};
  const std::size_t o = offset(*this, x, y);
  return Rgb{rgb[o], rgb[o + 1], rgb[o + 2]};
}

void Picture::set(int x, int y, Rgb c) {
  if (!contains(x, y)) return;
  const std::size_t o = offset(*this, x, y);
  rgb[o] = c.r;
  rgb[o + 1] = c.g;
  rgb[o + 2] = c.b;
}

Picture Picture::filled(int w, int h, Rgb c) {
  Picture img;
  if (w <= 0 || h <= 0) return img;
  img.width = w;
  img.height = h;
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  img.rgb.resize(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    img.rgb[3 * i] = c.r;
    img.rgb[3 * i + 1] = c.g;
    img.rgb[3 * i + 2] = c.b;
  }
  return img;
}

Picture scaled(const Picture& src, int factor) {
  // Factors below 1 act as 1, which also keeps the divisions below from dividing by zero.
  if (factor < 1) factor = 1;
  Picture out = Picture::filled(src.width * factor, src.height * factor, Rgb{});
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) out.set(x, y, src.at(x / factor, y / factor));
  }
  return out;
}

}  // namespace sim
