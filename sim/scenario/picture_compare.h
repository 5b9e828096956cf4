// Comparing what the glass shows with what it should show, pixel by pixel.
#ifndef SIM_SCENARIO_PICTURE_COMPARE_H
#define SIM_SCENARIO_PICTURE_COMPARE_H

#include <cstdint>
#include <string>

#include "sim/picture/picture.h"

namespace sim::scenario {

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
};

struct Comparison {
  std::uint64_t compared = 0;
  std::uint64_t differing = 0;
  // The first differing pixel in reading order (top row first), when any.
  int first_x = -1, first_y = -1;
  Rgb expected, actual;
};

// Both images the same size; r lies inside them.
Comparison compareImages(const Picture& expected, const Picture& actual, PixelRect r);

// The actual picture greyed and darkened, the region a little brighter than
// the rest, every differing pixel of the region in pure red inside a yellow
// square, so a person finds the differences at a glance.
Picture diffPicture(const Picture& expected, const Picture& actual, PixelRect r);

// "#00FFFF (0x07FF)": the RGB565 value too when the colour is one.
std::string describeColour(Rgb c);

}  // namespace sim::scenario

#endif  // SIM_SCENARIO_PICTURE_COMPARE_H
