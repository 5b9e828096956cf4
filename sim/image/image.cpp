/*
 * Stores pictures as rows of 3-byte RGB pixels, where a read outside the picture gives a default
 * colour and a write outside does nothing.
 */
#include "sim/image/image.h"

#include <cstddef>

namespace sim {

namespace {
// Does no range check, so callers test contains first. With width 320, pixel (2, 1) starts at (1 *
// 320 + 2) * 3 = 966.
std::size_t offset(const Image& img, int x, int y) {
  return (static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) + static_cast<std::size_t>(x)) * 3;
}
}  // namespace

Rgb Image::at(int x, int y) const {
  if (!contains(x, y)) return Rgb{};
  const std::size_t o = offset(*this, x, y);
  return Rgb{rgb[o], rgb[o + 1], rgb[o + 2]};
}

void Image::set(int x, int y, Rgb c) {
  if (!contains(x, y)) return;
  const std::size_t o = offset(*this, x, y);
  rgb[o] = c.r;
  rgb[o + 1] = c.g;
  rgb[o + 2] = c.b;
}

Image Image::filled(int w, int h, Rgb c) {
  Image img;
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

Image scaled(const Image& src, int factor) {
  if (factor < 1) factor = 1;
  Image out = Image::filled(src.width * factor, src.height * factor, Rgb{});
  for (int y = 0; y < out.height; ++y) {
    // Integer division repeats each source pixel over a factor by factor block: with factor 3, x
    // from 3 to 5 reads source column 1.
    for (int x = 0; x < out.width; ++x) out.set(x, y, src.at(x / factor, y / factor));
  }
  return out;
}

}  // namespace sim
