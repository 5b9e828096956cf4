#include "sim/fonts/project_fonts.h"

#include <cstdlib>
#include <iostream>
#include <string>

// The firmware headers define their tables with internal linkage; this file
// is the one host translation unit that includes them.
#include "drivers/ili9341/fonts/Arial14.h"
#include "drivers/ili9341/fonts/SystemFont5x7.h"
#include "drivers/tft/fonts.h"

namespace sim::fonts {

namespace {

// Rows the letters stand on, from each font's design.
constexpr int kSystem5x7Baseline = 6;
constexpr int kArial14Baseline = 10;
constexpr int kFont16x16Baseline = 12;

FontView bitmapView(std::span<const std::uint8_t> bytes, const char* name, int baseline) {
  std::string error;
  auto font = BitmapFont::parse(bytes, &error);
  if (!font) {
    // The headers check their own layout at compile time, so this is a
    // broken build, not bad input.
    std::cerr << "built-in font " << name << " does not decode: " << error << "\n";
    std::abort();
  }
  return view(*font, name, baseline);
}

// Text driver's table order: codes 32..122, then the Windows-1251 letters
// 192..255. (Codes 123..127 reuse glyphs 91..95 and are not glyphs of their own.)
std::vector<int> font16x16Codes() {
  std::vector<int> codes;
  for (int c = font16x16::kFirstAsciiCode; c < font16x16::kFirstAsciiCode + font16x16::kAsciiGlyphs; ++c)
    codes.push_back(c);
  for (int c = font16x16::kFirstCyrillicCode; c < font16x16::kFirstCyrillicCode + font16x16::kCyrillicGlyphs; ++c)
    codes.push_back(c);
  return codes;
}

}  // namespace

std::span<const std::uint8_t> system5x7Bytes() { return {System5x7, sizeof System5x7}; }
std::span<const std::uint8_t> arial14Bytes() { return {Arial_14, sizeof Arial_14}; }
std::span<const std::uint8_t> font16x16Bytes() { return {&Font16x16[0][0], sizeof Font16x16}; }

FontView system5x7() { return bitmapView(system5x7Bytes(), "System5x7", kSystem5x7Baseline); }
FontView arial14() { return bitmapView(arial14Bytes(), "Arial_14", kArial14Baseline); }

FontView font16x16() {
  std::string error;
  auto v = viewStripFont(font16x16Bytes(), font16x16Codes(), "Font16x16", kFont16x16Baseline, &error);
  if (!v) {
    std::cerr << "built-in font Font16x16 does not decode: " << error << "\n";
    std::abort();
  }
  return *v;
}

std::vector<FontView> projectFonts() { return {system5x7(), arial14(), font16x16()}; }

}  // namespace sim::fonts
