// The fonts the project's firmware carries, decoded for host tools and tests.
#ifndef SIM_FONTS_PROJECT_FONTS_H
#define SIM_FONTS_PROJECT_FONTS_H

#include <cstdint>
#include <span>
#include <vector>

#include "sim/fonts/font_decode.h"

namespace sim::fonts {

// The stored bytes, exactly as flashed.
std::span<const std::uint8_t> system5x7Bytes();
std::span<const std::uint8_t> arial14Bytes();
std::span<const std::uint8_t> font16x16Bytes();

// Decoded views: System5x7 and Arial_14 (gfxdemo), Font16x16 (textdemo).
FontView system5x7();
FontView arial14();
FontView font16x16();

// All of them, in the order above. A new font is one more function above and
// one more line in this list.
std::vector<FontView> projectFonts();

}  // namespace sim::fonts

#endif  // SIM_FONTS_PROJECT_FONTS_H
