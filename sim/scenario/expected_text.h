// Text as the firmware's drivers put it on the glass, drawn on the host from
// the same glyph tables, so a scenario can check what a person reads.
//
//  - System5x7 and Arial_14 (the graphics driver's putS): each glyph cell
//    painted whole, ink and paper, a one-column paper gap before every
//    character but the first, a glyph that would pass the right edge moved
//    left onto it.
//  - Font16x16 (the text driver's TFT_DrawString): every set bit drawn as a
//    (scale + 1)-pixel square at a pitch of `scale` (scale 0: one pixel),
//    clamped to the glass as the driver's fills are; a character every
//    10 x scale columns (10 at scale 0), wrapping to column 1 and 16 x scale
//    rows down once x + 10 passes the last column; clear bits left as they are.
#ifndef SIM_SCENARIO_EXPECTED_TEXT_H
#define SIM_SCENARIO_EXPECTED_TEXT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/scenario/picture_compare.h"
#include "sim/scenario/scenario.h"

namespace sim::scenario {

struct TextPicture {
  PixelRect box;  // the smallest rectangle holding every pixel the text touches
  // box.w x box.h, row-major: 0 untouched, 1 paper, 2 ink.
  std::vector<std::uint8_t> cells;
  std::uint8_t at(int x, int y) const {  // glass coordinates
    return cells[static_cast<std::size_t>(y - box.y) * static_cast<std::size_t>(box.w) + static_cast<std::size_t>(x - box.x)];
  }
};

// `codes` in the font's own byte codes; the glass is width x height. Nothing
// when no pixel of the text lands on the glass (the message says why).
std::optional<TextPicture> layoutText(TextFont font, std::string_view codes, int x, int y, int scale, int width,
                                      int height, std::string* error);

}  // namespace sim::scenario

#endif  // SIM_SCENARIO_EXPECTED_TEXT_H
