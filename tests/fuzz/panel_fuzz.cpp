// Any bytes as a stream of link events into the panel model: bytes under any
// D/C and chip-select levels, line changes, resets, backlight, time jumps.
// The model must stay inside its memory (the sanitizers watch every access)
// and its counters must agree with what it was fed.
#include <cstdint>

#include "sim/panel/ili9341_panel.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Views a screenshot may be taken in: the four orientations and any other value.
void lookAtGlass(const sim::Ili9341Panel& panel, std::uint8_t view) {
  const sim::Image image = panel.glass(view);
  const bool landscape = (view & sim::Ili9341Panel::kMV) != 0;
  if (!(image.width == (landscape ? 320 : 240) && image.height == (landscape ? 240 : 320)))
    fuzz::fail("glass image of the wrong size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::Ili9341Panel panel;
  fuzz::LineTracker fed(&panel);
  fuzz::Reader in(data, size);
  sim::Cycles now = 0;
  bool dc = true;
  bool cs = true;
  std::uint32_t frame = 0;
  // Most opcodes are plain bytes, so pixel runs and parameter lists happen.
  while (!in.empty()) {
    const std::uint8_t op = in.u8();
    if (op < 0xC0) {
      // A run of bytes under the current levels, one byte time apart.
      const unsigned count = 1U + (op & 0x1F);
      for (unsigned i = 0; i < count && !in.empty(); ++i) {
        now += sim::kCyclesPerByte;
        fed.onEvent(sim::LinkEvent::makeByte(now, in.u8(), dc, cs, frame));
      }
      continue;
    }
    switch (op & 0x0F) {
      case 0:
        dc = !dc;
        fed.onEvent(sim::LinkEvent::makeLine(now, sim::Line::DC, dc));
        break;
      case 1:
        if (cs) ++frame;
        cs = !cs;
        fed.onEvent(sim::LinkEvent::makeLine(now, sim::Line::CS, cs));
        break;
      case 2:
        fed.onEvent(sim::LinkEvent::makeLine(now, sim::Line::RES, in.flag()));
        break;
      case 3:
        fed.onEvent(sim::LinkEvent::makeLine(now, sim::Line::LED, in.flag()));
        break;
      case 4: {  // a pause, as the firmware's busy wait
        const std::uint32_t ms = in.u8();
        fed.onEvent(sim::LinkEvent::makeDelay(now, ms));
        now += sim::Cycles{ms} * sim::kCyclesPerMs;
        break;
      }
      case 5:  // time moves on by any amount, up to about 90 s
        now += in.u32();
        break;
      case 6:  // a byte whose levels contradict the lines (as a faulty source might report)
        now += sim::kCyclesPerByte;
        fed.onEvent(sim::LinkEvent::makeByte(now, in.u8(), in.flag(), in.flag(), frame));
        break;
      case 7:
        fed.onEvent(sim::LinkEvent::makeSpiStart(now));
        break;
      case 8:
        lookAtGlass(panel, in.u8());
        break;
      case 9: {
        const sim::Image raw = panel.rawGram();
        if (!(raw.width == 240 && raw.height == 320)) fuzz::fail("raw memory image of the wrong size");
        break;
      }
      default: {  // a whole pixel run: window, memory write, pixels
        const std::uint16_t v[4] = {in.u16(), in.u16(), in.u16(), in.u16()};
        auto put = [&](bool level, std::uint8_t b) {
          now += sim::kCyclesPerByte;
          fed.onEvent(sim::LinkEvent::makeByte(now, b, level, false, frame));
        };
        for (int k = 0; k < 2; ++k) {
          put(false, static_cast<std::uint8_t>(0x2A + k));
          for (int j = 0; j < 2; ++j) {
            put(true, static_cast<std::uint8_t>(v[2 * k + j] >> 8));
            put(true, static_cast<std::uint8_t>(v[2 * k + j] & 0xFF));
          }
        }
        put(false, (op & 1U) ? 0x2C : 0x3C);
        const unsigned pixels = in.u8();
        const std::uint16_t color = in.u16();
        for (unsigned p = 0; p < 2 * pixels; ++p) {
          put(true, static_cast<std::uint8_t>(p % 2 == 0 ? color >> 8 : color & 0xFF));
        }
        break;
      }
    }
  }
  fuzz::checkPanel(panel, fed.bytes, fed.res_rises, fed.res, fed.led);
  return 0;
}
