// Any bytes as a stream of link events into the panel model: bytes under any
// D/C and chip-select levels, line changes, resets, backlight, time jumps.
// The model must stay inside its memory (the sanitizers watch every access),
// its counters must agree with what it was fed, and its memory must hold
// exactly what a small reference of the controller's addressing writes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/panel/ili9341_panel.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Views a screenshot may be taken in: the four orientations and any other value.
void lookAtGlass(const sim::Ili9341Panel& panel, std::uint8_t view) {
  const sim::Picture image = panel.glass(view);
  const bool landscape = (view & sim::Ili9341Panel::kMV) != 0;
  if (!(image.width == (landscape ? 320 : 240) && image.height == (landscape ? 240 : 320)))
    fuzz::fail("glass image of the wrong size");
}

// The controller's frame memory as the data sheet's addressing rules fill
// it, kept as small as the rules: the memory's power-on content, column and
// page address set, memory write and continue (refused in sleep in), the
// address-control bits and F6h's EOR bits and WEMODE, the 16- and 18-bit
// pixel formats, both resets (a software reset keeps MADCTL and the pixel
// format; a RES pulse under 5 us is rejected). Other protocol timing and the
// glass are not its business.
class ReferenceMemory final : public sim::LinkSink {
 public:
  static constexpr int kCols = 240, kRowCount = 320;
  std::vector<std::uint16_t> cells = powerOn();

  static std::vector<std::uint16_t> powerOn() {
    std::vector<std::uint16_t> c(kCols * kRowCount);
    for (int row = 0; row < kRowCount; ++row)
      for (int col = 0; col < kCols; ++col) c[static_cast<std::size_t>(row * kCols + col)] = sim::Ili9341Panel::powerOnValue(col, row);
    return c;
  }

  void onEvent(const sim::LinkEvent& e) override {
    if (e.kind == sim::LinkEvent::Kind::Line && e.line == sim::Line::RES) {
      if (!e.level) {
        if (!held_) low_at_ = e.time;
        held_ = true;
      } else if (held_) {
        held_ = false;
        if (low_at_ && e.time - *low_at_ < 240) return;  // under 5 us: rejected
        low_at_.reset();
        defaults(true);
        cmd_.reset();  // data before the first command goes nowhere
      }
      return;
    }
    if (e.kind != sim::LinkEvent::Kind::Byte || e.cs || held_) return;
    if (!e.dc) return command(e.byte);
    if (!cmd_) return;
    if (writing_) return pixelByte(e.byte);
    // Parameters past the count a command takes are ignored.
    const unsigned i = params_++;
    if ((*cmd_ == 0x2A || *cmd_ == 0x2B) && i < 4) {
      p_[i] = e.byte;
      if (i == 3) {
        const int lo = p_[0] << 8 | p_[1], hi = p_[2] << 8 | p_[3];
        (*cmd_ == 0x2A ? sc_ : sp_) = lo;
        (*cmd_ == 0x2A ? ec_ : ep_) = hi;
      }
    } else if (*cmd_ == 0x36 && i == 0) {
      madctl_ = e.byte;
    } else if (*cmd_ == 0x3A && i == 0) {
      format_ = e.byte;
    } else if (*cmd_ == 0xF6 && i == 0) {
      ifc_ = e.byte;
    }
  }

 private:
  void defaults(bool hardware) {
    if (hardware) {
      madctl_ = 0;
      format_ = 0x66;  // 18 bit after a hardware reset
    }
    const bool mv = madctl_ & 0x20;
    sc_ = 0, ec_ = (mv ? kRowCount : kCols) - 1, sp_ = 0, ep_ = (mv ? kCols : kRowCount) - 1;
    c_ = 0, pg_ = 0;
    writing_ = false;
    ended_ = false;
    asleep_ = true;
    ifc_ = 0x01;
  }
  void command(std::uint8_t b) {
    cmd_ = b;
    params_ = 0;
    got_ = 0;
    writing_ = b == 0x2C || (b == 0x3C && !asleep_);
    if (b == 0x2C) c_ = sc_, pg_ = sp_, ended_ = false;
    if (b == 0x10) asleep_ = true;
    if (b == 0x11) asleep_ = false;
    if (b == 0x01) defaults(false);
  }
  void pixelByte(std::uint8_t b) {
    const unsigned dbi = format_ & 7u;
    if (dbi != 5 && dbi != 6) return;
    bytes_[got_++] = b;
    if (got_ < (dbi == 5 ? 2u : 3u)) return;
    got_ = 0;
    const std::uint16_t v = dbi == 5 ? static_cast<std::uint16_t>(bytes_[0] << 8 | bytes_[1])
                                     : static_cast<std::uint16_t>((bytes_[0] >> 3) << 11 | (bytes_[1] >> 2) << 5 |
                                                                  bytes_[2] >> 3);
    if (sc_ > ec_ || sp_ > ep_ || ended_) return;  // no defined cell to write
    // Address control: MV exchanges the column and page counters, MX then
    // reverses the memory column, MY the memory row; F6h's EOR bits (7..5)
    // turn each for the write.
    const unsigned m = madctl_ ^ (ifc_ & 0xE0u);
    const bool mv = m & 0x20, mx = m & 0x40, my = m & 0x80;
    int col = mv ? pg_ : c_, row = mv ? c_ : pg_;
    if (col < kCols && row < kRowCount) {
      if (mx) col = kCols - 1 - col;
      if (my) row = kRowCount - 1 - row;
      cells[static_cast<std::size_t>(row) * kCols + static_cast<std::size_t>(col)] = v;
    }
    // Column first; past the window's last column back to its first on the
    // next page; past its last page back to its first.
    if (c_ >= ec_) {
      c_ = sc_;
      if (pg_ >= ep_) {
        pg_ = sp_;
        if ((ifc_ & 1u) == 0) ended_ = true;  // WEMODE 0: the window's last cell ends the write
      } else {
        ++pg_;
      }
    } else {
      ++c_;
    }
  }

  bool held_ = true;
  std::optional<std::uint8_t> cmd_;
  unsigned params_ = 0;
  std::array<std::uint8_t, 4> p_{};
  std::array<std::uint8_t, 3> bytes_{};
  unsigned got_ = 0;
  std::uint8_t madctl_ = 0, format_ = 0x66;
  int sc_ = 0, ec_ = kCols - 1, sp_ = 0, ep_ = kRowCount - 1, c_ = 0, pg_ = 0;
  bool writing_ = false;
  bool ended_ = false;
  bool asleep_ = true;
  std::uint8_t ifc_ = 0x01;
  std::optional<sim::Cycles> low_at_;
};

void compareMemory(const sim::Ili9341Panel& panel, const ReferenceMemory& ref) {
  const auto& got = panel.gramData();
  if (got == ref.cells) return;  // one compare of the whole memory; the cell by cell walk only to name the first
  for (std::size_t i = 0; i < ref.cells.size(); ++i) {
    if (!(got[i] == ref.cells[i]))
      fuzz::fail("panel memory column " + std::to_string(i % ReferenceMemory::kCols) + " row " +
                 std::to_string(i / ReferenceMemory::kCols) + " differs from the reference addressing");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::Ili9341Panel& panel = fuzz::freshPanel();
  // Kept across inputs like the panel, set back to a copy of its power-on state.
  static const ReferenceMemory powered_on;
  static ReferenceMemory reference;
  reference = powered_on;
  sim::LinkFanout both;
  both.add(&panel);
  both.add(&reference);
  fuzz::LineTracker fed(&both);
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
        const sim::Picture raw = panel.rawGram();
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
  compareMemory(panel, reference);
  return 0;
}
