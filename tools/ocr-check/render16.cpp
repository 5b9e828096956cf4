// Renders lines of UTF-8 text with textdemo's Font16x16 into a PGM image,
// black on white, for machine reading of the glyphs (see README.md).
//
//   render16 SCALE OUT.pgm LINE...
//
// SCALE n > 0 draws every set pixel as an n x n block (the glyph art,
// enlarged); -n draws it as the driver does at size n, an (n+1) x (n+1)
// square at pitch n, so neighbouring squares overlap. Characters advance 10
// cells, as TFT_DrawString does; lines are 20 cells apart. Cyrillic А..я
// becomes Windows-1251 192..255; other characters outside ASCII draw nothing.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/tft/fonts.h"

namespace {

std::vector<unsigned> toWindows1251(const std::string& s) {
  std::vector<unsigned> out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c);
      i += 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
      const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      out.push_back(cp >= 0x410 && cp <= 0x44F ? cp - 0x410 + 0xC0 : 0);
      i += 2;
    } else {
      out.push_back(0);
      i += 1;
    }
  }
  return out;
}

int glyphForCode(unsigned code) {
  if (code >= 0xC0 && code <= 0xFF) return static_cast<int>(code) - 101;
  if (code >= 0x20 && code <= 0x7F) return static_cast<int>(code) - 0x20;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: render16 SCALE OUT.pgm LINE...\n");
    return 2;
  }
  const int arg = std::atoi(argv[1]);
  if (arg == 0 || arg < -16 || arg > 16) {
    std::fprintf(stderr, "render16: SCALE must be 1..16 or -1..-16\n");
    return 2;
  }
  const int pitch = arg > 0 ? arg : -arg;
  const int square = arg > 0 ? arg : -arg + 1;
  constexpr int kAdvance = 10, kLinePitch = 20;

  std::vector<std::vector<unsigned>> lines;
  std::size_t longest = 0;
  for (int i = 3; i < argc; ++i) {
    lines.push_back(toWindows1251(argv[i]));
    if (lines.back().size() > longest) longest = lines.back().size();
  }
  const int margin = 10 * pitch;
  const int width = static_cast<int>(longest) * kAdvance * pitch + 2 * margin;
  const int height = static_cast<int>(lines.size()) * kLinePitch * pitch + 2 * margin;
  std::vector<unsigned char> image(static_cast<std::size_t>(width) * height, 255);

  for (std::size_t l = 0; l < lines.size(); ++l) {
    for (std::size_t k = 0; k < lines[l].size(); ++k) {
      const int g = glyphForCode(lines[l][k]);
      if (g < 0) continue;
      for (int n = 0; n < 16; ++n) {
        for (int b = 0; b < 8; ++b) {
          if (!((Font16x16[g][n] >> b) & 1u)) continue;
          const int x0 = margin + (static_cast<int>(k) * kAdvance + n % 8) * pitch;
          const int y0 = margin + (static_cast<int>(l) * kLinePitch + b + (n >= 8 ? 8 : 0)) * pitch;
          for (int y = y0; y < y0 + square; ++y) {
            for (int x = x0; x < x0 + square; ++x) image[static_cast<std::size_t>(y) * width + x] = 0;
          }
        }
      }
    }
  }

  std::FILE* f = std::fopen(argv[2], "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "render16: cannot write %s\n", argv[2]);
    return 1;
  }
  std::fprintf(f, "P5\n%d %d\n255\n", width, height);
  std::fwrite(image.data(), 1, image.size(), f);
  return std::fclose(f) == 0 ? 0 : 1;
}
