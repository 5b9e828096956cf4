// Pictures on the host: plain 8-bit RGB images, the common currency of the
// panel model, the screenshot writers and the golden-file tests.
#ifndef SIM_PICTURE_PICTURE_H
#define SIM_PICTURE_PICTURE_H

#include <cstdint>
#include <vector>

namespace sim {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Row-major, 3 bytes per pixel (r, g, b), no padding. Accesses outside the
// image are ignored by set() and read as black from at(): callers that draw
// near an edge never need their own bounds checks.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;

  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  Rgb at(int x, int y) const;
  void set(int x, int y, Rgb c);
  bool operator==(const Picture&) const = default;

  // A w x h image of one colour; negative sizes give an empty image.
  static Picture filled(int w, int h, Rgb c);
};

// RGB565 (red 15..11, green 10..5, blue 4..0) to 8 bits per channel. The top
// bits are replicated into the low ones, so 0 stays 0 and full scale becomes
// exactly 255 (0xF800 -> 255,0,0; 0xFFFF -> white).
constexpr Rgb rgb565ToRgb(std::uint16_t c) {
  const unsigned r5 = (c >> 11) & 0x1Fu;
  const unsigned g6 = (c >> 5) & 0x3Fu;
  const unsigned b5 = c & 0x1Fu;
  return Rgb{static_cast<std::uint8_t>((r5 << 3) | (r5 >> 2)),
             static_cast<std::uint8_t>((g6 << 2) | (g6 >> 4)),
             static_cast<std::uint8_t>((b5 << 3) | (b5 >> 2))};
}

// Nearest-neighbour enlargement: every pixel becomes a factor x factor block,
// so single panel pixels stay crisp in a screenshot. factor < 1 is taken as 1.
Picture scaled(const Picture& src, int factor);

}  // namespace sim

#endif  // SIM_PICTURE_PICTURE_H
