// Any bytes as a sequence of calls to every public operation of textdemo's
// TFT_ driver, on the host recording board (chip select from the SPI
// master, as textdemo is wired) and into the panel model.
//
// Every call is metered: no more bytes than a bound derived from its
// arguments, exact byte streams where the arguments decide them, and for
// every drawing call each address window followed by exactly the pixels it
// holds, clamped fills inside the limits, every colour complemented.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "TFT.h"
#include "board/board.h"
#include "board/host/host_board.h"
#include "sim/panel/ili9341_panel.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::Sent;

// Per input, the link bytes the calls may cost together: calls whose bound
// exceeds what is left are skipped. The screen is always the real one, so
// the budget leaves room for one full-screen fill (153,611 bytes).
constexpr std::uint64_t kInputByteBudget = 1U << 18;
// A window is 11 link bytes: C:2A and its four data, C:2B and its four data (5 + 5), then C:2C
// alone. A one-pixel window therefore costs 13 bytes, the 13 used in the bounds below.
constexpr std::uint64_t kWindow = 11;
constexpr std::uint64_t kGlyphBits = 128;  // 8 x 16 cell

// Integer promotion makes ~color a 32-bit value (~0x1234 is 0xFFFFEDCB), which would not compare
// equal to a 16-bit pixel; the cut to 16 bits gives 0xEDCB. The same cut wraps start + length at
// 65536, as 16-bit coordinates do.
std::uint16_t u16(std::uint32_t v) { return static_cast<std::uint16_t>(v); }
// MAX_X and MAX_Y are the last column and row, not counts, hence the + 1: 239 and 319 give 76,800
// pixels. They are read at each call because a change of orientation during the input changes
// them.
std::uint64_t screen() { return (std::uint64_t{MAX_X} + 1) * (std::uint64_t{MAX_Y} + 1); }
// Upper bound for one clamped fill. The cap matters for huge arguments: 65,536 x 65,536 pixels
// asked for still cost at most one screen, not 8 GB.
std::uint64_t fillCost(std::uint64_t pixels) { return kWindow + 2 * std::min(pixels, screen()); }

// One address window as it went over the link: both corners inclusive, and the pixels in the order
// sent, so they hold the complemented colours and not the ones passed to the driver.
struct Window {
  std::uint16_t x0, x1, y0, y1;
  std::vector<std::uint16_t> pixels;
};

// The call's bytes as windows: C:2A four data, C:2B four data, C:2C, then
// pixel data up to the next command. Each window must get exactly as many
// pixels as it holds.
std::vector<Window> windows(const std::vector<Sent>& bytes, const char* op) {
  std::vector<Window> out;
  std::size_t i = 0;
  // Joins two link bytes, high byte first: 0x01 then 0x3F is 319. It does no range check, so the
  // callers make sure that at + 1 lies within the stream.
  auto value = [&](std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at].byte << 8 | bytes[at + 1].byte);
  };
  while (i < bytes.size()) {
    // This has to come before the reads at i + 5 and i + 10 and of the parameters, which would run
    // past the end of a short tail.
    if (!(i + kWindow <= bytes.size()))
      fuzz::fail(std::string(op) + ": bytes that are not an address window");
    const Sent c[3] = {bytes[i], bytes[i + 5], bytes[i + 10]};
    if (!(c[0] == Sent{false, 0x2A} && c[1] == Sent{false, 0x2B} && c[2] == Sent{false, 0x2C}))
      fuzz::fail(std::string(op) + ": expected a window, got " +
                 fuzz::describe(std::vector<Sent>(bytes.begin() + static_cast<long>(i), bytes.end())));
    // The offsets between the three commands; 5 is left out because it is C:2B itself. Without
    // this check a command byte among the parameters would be read as part of a coordinate.
    for (std::size_t k : {1, 2, 3, 4, 6, 7, 8, 9}) {
      if (!(bytes[i + k].dc)) fuzz::fail(std::string(op) + ": window parameter sent as a command");
    }
    // The link carries both columns and then both pages, which is also the member order: x0 at
    // offset 1, x1 at 3, y0 at 6, y1 at 8.
    Window w{value(i + 1), value(i + 3), value(i + 6), value(i + 8), {}};
    i += kWindow;
    // Pixel data has no length of its own; it ends at the next command byte, where the outer loop
    // expects another window, or at the end of the call's bytes.
    while (i < bytes.size() && bytes[i].dc) {
      if (!(i + 1 < bytes.size() && bytes[i + 1].dc)) fuzz::fail(std::string(op) + ": half a pixel");
      w.pixels.push_back(value(i));
      i += 2;
    }
    // Must precede the count below: with x1 under x0 the unsigned subtraction there would wrap to
    // a huge number.
    if (!(w.x0 <= w.x1 && w.y0 <= w.y1)) fuzz::fail(std::string(op) + ": window with its bounds reversed");
    // Both ends belong to the window, so columns 10..11 by rows 20..21 hold 2 x 2 = 4 pixels.
    const std::uint64_t holds = (std::uint64_t{w.x1} - w.x0 + 1) * (std::uint64_t{w.y1} - w.y0 + 1);
    if (!(w.pixels.size() == holds))
      fuzz::fail(std::string(op) + ": window holds " + std::to_string(holds) + " pixels, sent " +
                 std::to_string(w.pixels.size()));
    out.push_back(std::move(w));
  }
  return out;
}

// A window of a clamped fill lies within the limits.
void checkClamped(const Window& w, const char* op) {
  // The far corner is enough, since windows() has already refused any window whose near corner
  // lies beyond it.
  if (!(w.x1 <= MAX_X && w.y1 <= MAX_Y)) fuzz::fail(std::string(op) + ": fill beyond MAX_X/MAX_Y");
}

// The driver sends each colour complemented, so 0x0000 must arrive as 0xFFFF. An empty list
// passes: a call that drew nothing has no wrong colour.
void checkColor(const std::vector<Window>& ws, std::uint16_t color, const char* op) {
  for (const Window& w : ws) {
    for (std::uint16_t p : w.pixels) {
      if (!(p == u16(~color))) fuzz::fail(std::string(op) + ": pixel not the complement of its colour");
    }
  }
}

// Ties the metered calls of one input to its byte budget. The order for each operation is begin(),
// the driver call, then bytes(), expectBytes() or drawn(), which look at what the meter recorded
// for that call.
struct Harness {
  fuzz::CallMeter* meter;
  std::uint64_t left = kInputByteBudget;
  // Charges the bound, not the bytes really sent, so the total for an input stays within the
  // budget whatever the calls do. A refusal charges nothing and leaves the meter on the previous
  // operation, so the caller must then skip both the driver call and its checks. A bound of 0 is
  // always accepted.
  bool begin(const char* op, std::uint64_t bound) {
    if (bound > left) return false;
    left -= bound;
    meter->begin(op, bound);
    return true;
  }
  std::vector<Sent> bytes() const { return fuzz::sentBytes(meter->events()); }
  void expectBytes(const std::vector<Sent>& want) const {
    const auto got = bytes();
    if (!(got == want))
      fuzz::fail(std::string(meter->operation()) + " sent " + fuzz::describe(got) + ", expected " +
                 fuzz::describe(want));
  }
  // Fits drawing calls only: windows() fails on bytes that are not complete windows, such as a
  // lone command.
  std::vector<Window> drawn() const { return windows(bytes(), meter->operation()); }
};

// The fill TFT_FillScreen owes: bounds ordered, then clamped.
Window owedFill(std::uint16_t xl, std::uint16_t xr, std::uint16_t yu, std::uint16_t yd, std::uint16_t color) {
  if (xl > xr) std::swap(xl, xr);
  if (yu > yd) std::swap(yu, yd);
  // Both ends are clamped, so a fill wholly off the screen still owes its last column or row:
  // 300..400 with MAX_X 239 becomes 239..239, one column and not nothing.
  xl = std::min(xl, MAX_X);
  xr = std::min(xr, MAX_X);
  yu = std::min(yu, MAX_Y);
  yd = std::min(yd, MAX_Y);
  // After the clamp this is at least 1 and at most a full screen, which also limits the vector
  // built from it.
  const std::uint64_t n = (std::uint64_t{xr} - xl + 1) * (std::uint64_t{yd} - yu + 1);
  return Window{xl, xr, yu, yd, std::vector<std::uint16_t>(n, u16(~color))};
}

void checkFill(const std::vector<Window>& got, const Window& want, const char* op) {
  // Checked first because the lines after it read got[0].
  if (!(got.size() == 1)) fuzz::fail(std::string(op) + ": not one window");
  if (!(got[0].x0 == want.x0 && got[0].x1 == want.x1 && got[0].y0 == want.y0 && got[0].y1 == want.y1))
    fuzz::fail(std::string(op) + ": window not the ordered, clamped bounds");
  if (!(got[0].pixels == want.pixels)) fuzz::fail(std::string(op) + ": pixels differ");
}

// The glyph codes that have a glyph.
bool hasGlyph(std::uint8_t c) { return (c >= 32 && c <= 127) || c >= 192; }

// Worst case with all 128 bits of the glyph set. Size 0 draws one pixel per bit, 128 x 13 = 1,664
// bytes; size s draws a square of side s + 1, so size 1 costs 128 x (11 + 2 x 4) = 2,432. The side
// is 64 bits wide because 65,536 squared does not fit in 32.
std::uint64_t charBound(std::uint8_t c, std::uint16_t size) {
  if (!hasGlyph(c)) return 0;
  if (size == 0) return kGlyphBits * (kWindow + 2);
  const std::uint64_t side = std::uint64_t{size} + 1;
  return kGlyphBits * fillCost(side * side);
}

}  // namespace

// An input is an orientation byte, then calls: an operation byte followed by its arguments.
// Arguments are read before the budget is asked, so a call skipped for its cost still consumes its
// bytes and the next operation starts where it would have. The driver's bytes pass through the
// meter, then the tracker, and end in the panel.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The limits are globals of the driver and would otherwise carry over from the previous input,
  // making a result depend on the order in which inputs are run.
  MAX_X = 0;
  MAX_Y = 0;
  sim::Ili9341Panel& panel = fuzz::freshPanel();
  fuzz::LineTracker fed(&panel);
  static fuzz::CallMeter meter(nullptr);  // kept across inputs for its storage
  // The meter outlives this call but the tracker does not, so it is pointed at this input's
  // tracker before the board can send anything.
  meter.restart(&fed);
  hostboard::Config config;
  config.chip_select = hostboard::ChipSelect::SpiMaster;
  hostboard::reset(config, &meter);
  SPIM_Start();
  LED_Write(1);
  // The panel takes bytes only out of reset, so RES goes high before the first driver call. The
  // tracker sits behind the board and sees this edge and the backlight too, for the final check.
  RES_Write(1);

  fuzz::Reader in(data, size);
  Harness h{&meter};
  // The mask keeps the first orientation within 0..3; case 7 below passes any byte. 80 bytes fit
  // into the untouched budget, so this call is never skipped and the limits are set before the
  // loop.
  if (h.begin("TFT_Init", 80)) TFT_Init(static_cast<std::uint8_t>(in.u8() & 3U));

  // The call limit is needed beside the byte budget because some operations, such as constrain,
  // cost nothing and would never use it up.
  for (unsigned calls = 0; !in.empty() && calls < 200; ++calls) {
    const std::uint8_t op = in.u8() % 23;
    switch (op) {
      case 0: {
        const std::uint8_t b = in.u8();
        if (!h.begin("TFT_SendCMD", 1)) break;
        TFT_SendCMD(b);
        h.expectBytes({{false, b}});
        break;
      }
      case 1: {
        const std::uint8_t b = in.u8();
        if (!h.begin("TFT_WriteData", 1)) break;
        TFT_WriteData(b);
        h.expectBytes({{true, b}});
        break;
      }
      case 2: {
        const std::uint16_t v = in.u16();
        if (!h.begin("TFT_SendData", 2)) break;
        TFT_SendData(v);
        h.expectBytes(
            {{true, static_cast<std::uint8_t>(v >> 8)}, {true, static_cast<std::uint8_t>(v & 0xFF)}});
        break;
      }
      case 3:
      case 4: {
        const bool col = op == 3;
        const std::uint16_t a = in.u16(), b = in.u16();
        if (!h.begin(col ? "TFT_SetCol" : "TFT_SetPage", 5)) break;
        if (col) {
          TFT_SetCol(a, b);
        } else {
          TFT_SetPage(a, b);
        }
        // windowBytes takes x0, y0, x1, y1, so this holds a..b both as columns (bytes 0 to 4) and
        // as pages (bytes 5 to 9). One half is the expected stream; the closing C:2C at index 10
        // belongs to neither call.
        const auto w = fuzz::windowBytes(a, a, b, b);
        h.expectBytes(col ? std::vector<Sent>(w.begin(), w.begin() + 5)
                          : std::vector<Sent>(w.begin() + 5, w.begin() + 10));
        break;
      }
      case 5: {
        const std::uint16_t x = in.u16(), y = in.u16();
        if (!h.begin("TFT_SetXY", kWindow)) break;
        TFT_SetXY(x, y);
        // The whole window of one pixel, C:2C included, so that pixel data can follow directly.
        h.expectBytes(fuzz::windowBytes(x, y, x, y));
        break;
      }
      case 6:
      case 7: {
        static constexpr std::uint8_t kMadctl[4] = {0x48, 0x28, 0x88, 0xE8};
        const bool init = op == 7;
        // Not masked: values above 3 are tried too. For those the command is expected without its
        // parameter, which makes the stream one byte shorter: 79 instead of 80, or 1 instead of 2.
        const std::uint8_t orient = in.u8();
        if (!h.begin(init ? "TFT_Init" : "TFT_SetOrientation", init ? 80 : 2)) break;
        if (init) {
          TFT_Init(orient);
        } else {
          TFT_SetOrientation(orient);
        }
        const auto got = h.bytes();
        const std::size_t madctl_at = init ? 32 : 0;  // C:36 after the first ten commands' 32 bytes
        // The length comes first, since the checks below index into the stream.
        if (!(got.size() == (init ? 80U : 2U) - (orient <= 3 ? 0U : 1U)))
          fuzz::fail(std::string(meter.operation()) + ": wrong length");
        if (!(got[madctl_at] == Sent{false, 0x36}))
          fuzz::fail(std::string(meter.operation()) + ": memory access control not where it belongs");
        if (orient <= 3)
          if (!(got[madctl_at + 1] == Sent{true, kMadctl[orient]}))
            fuzz::fail("wrong memory access control byte");
        // Any value other than 0 and 2, those above 3 included, must leave the landscape limits
        // 319 and 239. The bounds of later calls are computed from these limits.
        const bool portrait = orient == 0 || orient == 2;
        if (!(MAX_X == (portrait ? 239 : 319) && MAX_Y == (portrait ? 319 : 239)))
          fuzz::fail("limits not those of the orientation");
        break;
      }
      case 8: {
        const std::uint16_t a = in.u16(), b = in.u16(), c = in.u16();
        if (!h.begin("constrain", 0)) break;
        const std::uint16_t got = constrain(a, b, c);
        // The lower bound is tested first; past it the result is the smaller
        // of the value and the upper bound; with ordered bounds that is the
        // standard clamp.
        if (!(got == a || got == b || got == c)) fuzz::fail("constrain: a result that is none of its arguments");
        // This holds even when the bounds are reversed: constrain(5, 10, 3) must give 10, although
        // the upper bound is 3.
        if (a < b && !(got == b)) fuzz::fail("constrain: a value below the lower bound is not raised to it");
        if (a >= b && !(got == std::min(a, c))) fuzz::fail("constrain: not the smaller of the value and the upper bound");
        // The guard is required, as std::clamp is undefined when the lower bound exceeds the
        // upper.
        if (b <= c && !(got == std::clamp(a, b, c))) fuzz::fail("constrain: not std::clamp for ordered bounds");
        if (!(meter.bytes() == 0)) fuzz::fail("constrain sent bytes");
        break;
      }
      case 9:
      case 10: {
        const bool rect = op == 10;
        const std::uint16_t a = in.u16(), b = in.u16(), c = in.u16(), d = in.u16(), color = in.u16();
        // The rectangle's c and d are lengths added to the start in 16 bits. With a = 65530 and c
        // = 10 the far end wraps to 4, so the fill is 4..65530, clamped to 4..239 on a 240-column
        // screen.
        const Window want =
            rect ? owedFill(a, u16(a + c), b, u16(b + d), color) : owedFill(a, b, c, d, color);
        if (!h.begin(rect ? "TFT_FillRectangle" : "TFT_FillScreen", kWindow + 2 * want.pixels.size())) break;
        if (rect) {
          TFT_FillRectangle(a, b, c, d, color);
        } else {
          TFT_FillScreen(a, b, c, d, color);
        }
        checkFill(h.drawn(), want, meter.operation());
        break;
      }
      case 11: {
        const std::uint16_t x = in.u16(), y = in.u16(), color = in.u16();
        if (!h.begin("TFT_SetPixel", 13)) break;
        TFT_SetPixel(x, y, color);
        // The coordinates go out as given, without a clamp, so a pixel beyond the limits is still
        // expected on the link.
        auto want = fuzz::windowBytes(x, y, x, y);
        want.push_back({true, static_cast<std::uint8_t>(u16(~color) >> 8)});
        want.push_back({true, static_cast<std::uint8_t>(u16(~color) & 0xFF)});
        h.expectBytes(want);
        break;
      }
      case 12: {
        const std::uint8_t c = in.u8();
        const std::uint16_t x = in.u16(), y = in.u16(), color = in.u16();
        // Half of the choices are sizes 0 to 7. Of the others few can run for a code with a glyph:
        // size 30 needs 128 x 1,933 = 247,424 bytes and size 31 already exceeds the whole budget.
        const std::uint16_t s = (in.u8() & 1U) ? in.u16() : static_cast<std::uint16_t>(in.u8() % 8);
        if (!h.begin("TFT_DrawChar", charBound(c, s))) break;
        TFT_DrawChar(c, x, y, s, color);
        const auto ws = h.drawn();
        if (!(hasGlyph(c) ? ws.size() <= kGlyphBits : ws.empty()))
          fuzz::fail("TFT_DrawChar: more squares than glyph bits");
        if (!(c != ' ' || ws.empty())) fuzz::fail("TFT_DrawChar: the blank glyph drew");
        for (const Window& w : ws) {
          // Size 0 sets single pixels at unclamped coordinates, so only their count is checked;
          // larger sizes are clamped fills.
          if (s == 0) {
            if (!(w.pixels.size() == 1)) fuzz::fail("TFT_DrawChar: size 0 drew more than a pixel per bit");
          } else {
            checkClamped(w, "TFT_DrawChar");
          }
        }
        checkColor(ws, color, "TFT_DrawChar");
        break;
      }
      case 13: {
        const std::uint16_t x = in.u16(), y = in.u16(), color = in.u16();
        const std::uint16_t s = (in.u8() & 1U) ? in.u16() : static_cast<std::uint16_t>(in.u8() % 4);
        std::string text;
        const unsigned length = in.u8() % 24;
        for (unsigned i = 0; i < length; ++i) {
          const std::uint8_t b = in.u8();
          // The driver gets a C string, which a zero byte would end early; replacing it keeps all
          // characters in the call.
          text.push_back(static_cast<char>(b == 0 ? 'a' : b));
        }
        std::uint64_t bound = 0;
        for (char ch : text) bound += charBound(static_cast<std::uint8_t>(ch), s);
        if (!h.begin("TFT_DrawString", bound)) break;
        TFT_DrawString(text.c_str(), x, y, s, color);
        const auto ws = h.drawn();
        for (const Window& w : ws) {
          if (s != 0) checkClamped(w, "TFT_DrawString");
        }
        checkColor(ws, color, "TFT_DrawString");
        break;
      }
      case 14: {
        if (!h.begin("TFT_ClearScreen", fillCost(screen()))) break;
        TFT_ClearScreen();
        // The clear owes a fill of the whole screen with colour 0x0000, sent as 0xFFFF.
        checkFill(h.drawn(), owedFill(0, MAX_X, 0, MAX_Y, 0x0000), "TFT_ClearScreen");
        break;
      }
      case 15:
      case 16: {
        const bool horizontal = op == 15;
        const std::uint16_t x = in.u16(), y = in.u16(), len = in.u16(), color = in.u16();
        // The other axis has equal ends, so the fill is one pixel thick, and a line beyond the
        // limits lands on the last row or column. Length 0 still owes one pixel, and x = 10 with
        // length 5 owes columns 10..15, six pixels.
        const Window want =
            horizontal ? owedFill(x, u16(x + len), y, y, color) : owedFill(x, x, y, u16(y + len), color);
        // A line is the fill from its start to start + length (that pixel
        // included), ordered and clamped like any fill: a far end that wraps
        // past 65535 is ordered before the start.
        if (!h.begin(horizontal ? "TFT_DrawHorizontalLine" : "TFT_DrawVerticalLine",
                     kWindow + 2 * want.pixels.size()))
          break;
        if (horizontal) {
          TFT_DrawHorizontalLine(x, y, len, color);
        } else {
          TFT_DrawVerticalLine(x, y, len, color);
        }
        checkFill(h.drawn(), want, meter.operation());
        break;
      }
      case 17: {
        const std::uint16_t x0 = in.u16(), y0 = in.u16(), x1 = in.u16(), y1 = in.u16(), color = in.u16();
        // The larger difference is taken first, so neither result can be negative before it is
        // widened to 64 bits.
        const std::uint64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
        // One point per step along the longer axis, both ends included: from (0, 0) to (10, 4)
        // that is 11 points, 143 bytes.
        if (!h.begin("TFT_DrawLine", 13 * (std::max(dx, dy) + 1))) break;
        TFT_DrawLine(x0, y0, x1, y1, color);
        const auto ws = h.drawn();
        for (const Window& w : ws)
          if (!(w.pixels.size() == 1)) fuzz::fail("TFT_DrawLine: a point of more than one pixel");
        checkColor(ws, color, "TFT_DrawLine");
        break;
      }
      case 18: {
        const std::uint16_t x = in.u16(), y = in.u16(), len = in.u16(), wid = in.u16(), color = in.u16();
        // Four one-pixel-wide clamped edge fills.
        if (!h.begin("TFT_DrawRectangle", 4 * fillCost(std::uint64_t{std::max(MAX_X, MAX_Y)} + 1))) break;
        TFT_DrawRectangle(x, y, len, wid, color);
        const auto ws = h.drawn();
        if (!(ws.size() <= 4)) fuzz::fail("TFT_DrawRectangle: more than four edges");
        for (const Window& w : ws) checkClamped(w, "TFT_DrawRectangle");
        checkColor(ws, color, "TFT_DrawRectangle");
        break;
      }
      case 19:
      case 20: {
        const bool filled = op == 20;
        const int x = static_cast<int>(in.u32()), y = static_cast<int>(in.u32());
        // Half of the radii are any 32-bit value, negative ones included, which count as 0 in the
        // bound; the other half are 0..255, so that many circles fit the budget.
        const int r = (in.u8() & 1U) ? static_cast<int>(in.u32()) : static_cast<int>(in.u8());
        const std::uint16_t color = in.u16();
        // Points of a circle: at most 8 per step along an octant (r steps);
        // a disc: at most 2r + 1 row fills, each at most a screen row.
        const std::uint64_t rr = r > 0 ? static_cast<std::uint64_t>(r) : 0;
        // For radius 10 on a 240-column screen the disc may cost 21 x 491 = 10,311 bytes and the
        // circle 13 x 8 x 12 = 1,248. The + 2 leaves room for points at radius 0.
        const std::uint64_t bound =
            filled ? (2 * rr + 1) * fillCost(std::uint64_t{MAX_X} + 1) : 13 * 8 * (rr + 2);
        if (!h.begin(filled ? "TFT_FillCircle" : "TFT_DrawCircle", bound)) break;
        if (filled) {
          TFT_FillCircle(x, y, r, color);
        } else {
          TFT_DrawCircle(x, y, r, color);
        }
        const auto ws = h.drawn();
        for (const Window& w : ws) {
          // Unlike single pixels and lines, circles must leave out what lies off the screen,
          // whatever the centre.
          if (!(w.x1 <= MAX_X && w.y1 <= MAX_Y))
            fuzz::fail(std::string(meter.operation()) + ": drew off the screen");
        }
        checkColor(ws, color, meter.operation());
        break;
      }
      case 21: {
        std::uint16_t xl = in.u16(), xr = in.u16(), yu = in.u16(), yd = in.u16();
        // In three of four cases the bitmap is 1 to 40 pixels wide and high, unless the far end
        // wraps past 65535.
        if ((in.u8() & 3U) != 0) {  // mostly bitmaps of a sensible size
          xr = u16(xl + in.u8() % 40);
          yd = u16(yu + in.u8() % 40);
        }
        const std::uint64_t lo_x = std::min(xl, xr), hi_x = std::max(xl, xr);
        const std::uint64_t lo_y = std::min(yu, yd), hi_y = std::max(yu, yd);
        const std::uint64_t n = (hi_x - lo_x + 1) * (hi_y - lo_y + 1);
        // Must stand before the vector: unclamped bounds can ask for 2^32 entries. At the limit of
        // 65,536 pixels the call costs 131,083 bytes.
        if (n > (1U << 16)) break;  // the bitmap itself must fit in memory
        std::vector<std::uint16_t> bitmap(n);
        for (auto& p : bitmap) p = static_cast<std::uint16_t>(in.u16() ^ 0x5A5A);
        if (!h.begin("TFT_FillBitmap", kWindow + 2 * n)) break;
        TFT_FillBitmap(xl, xr, yu, yd, bitmap.data());
        const auto ws = h.drawn();
        if (!(ws.size() <= 1)) fuzz::fail("TFT_FillBitmap: more than one window");
        for (const Window& w : ws) {
          checkClamped(w, "TFT_FillBitmap");
          if (!(w.x0 == lo_x && w.y0 == lo_y))
            fuzz::fail("TFT_FillBitmap: window does not start at the bitmap's corner");
          // The bitmap keeps its row stride: pixel (x, y) is entry (y - top) * width + (x - left).
          std::size_t k = 0;
          // k counts the pixels sent while the index uses the full width of the bitmap. For a
          // bitmap over columns 230..249 with MAX_X 239, ten pixels go out per row, yet the second
          // row starts at entry 20, not 10.
          for (std::uint64_t row = w.y0; row <= w.y1; ++row) {
            for (std::uint64_t col = w.x0; col <= w.x1; ++col, ++k) {
              const std::uint16_t want = u16(~bitmap[(row - lo_y) * (hi_x - lo_x + 1) + (col - lo_x)]);
              if (!(w.pixels[k] == want))
                fuzz::fail("TFT_FillBitmap: pixel not the complement of its bitmap entry");
            }
          }
        }
        break;
      }
      case 22: {
        const std::uint16_t xl = in.u16(), yu = in.u16(), yd = in.u16();
        const char sample = static_cast<char>(in.u8()), last = static_cast<char>(in.u8());
        const std::uint64_t column = std::uint64_t{std::max(yu, yd)} - std::min(yu, yd) + 1;
        // Room for four fills of the column and 512 single pixels; for 100 rows that is 4 x 211 +
        // 6,656 = 7,500 bytes.
        if (!h.begin("TFT_Graf", 4 * fillCost(column) + 2 * 256 * 13)) break;
        TFT_Graf(xl, yu, yd, sample, last);
        const auto ws = h.drawn();
        for (const Window& w : ws) {
          for (std::uint16_t p : w.pixels) {
            if (!(p == 0xFFFF || p == 0x0000)) fuzz::fail("TFT_Graf: a colour other than the chart's two");
          }
        }
        // On the screen: the column is cleared over the chart's rows, then the
        // trace joins the two samples, each `sample` rows up from the bottom
        // (an unsigned byte), a sample above the chart on its top row.
        const std::uint16_t top = std::min(yu, yd), bottom = std::max(yu, yd);
        // Outside the limits only the colours are checked; the exact windows are expected only for
        // a chart that lies wholly on the screen.
        if (xl <= MAX_X && bottom <= MAX_Y) {
          auto rowOf = [&](char v) {
            // char may be signed, so the byte 200 would read as -56 and put the row below the
            // chart. With top 100 and bottom 200, level 30 gives row 170 and level 200 gives row
            // 0, raised to 100.
            const int level = static_cast<unsigned char>(v);
            return std::max<int>(top, bottom - level);
          };
          const int a = rowOf(last), b = rowOf(sample);
          if (!(ws.size() == 2)) fuzz::fail("TFT_Graf: not a clear and a trace");
          if (!(ws[0].x0 == xl && ws[0].x1 == xl && ws[0].y0 == top && ws[0].y1 == bottom))
            fuzz::fail("TFT_Graf: the clear is not the chart's column");
          if (!(std::all_of(ws[0].pixels.begin(), ws[0].pixels.end(), [](std::uint16_t p) { return p == 0xFFFF; })))
            fuzz::fail("TFT_Graf: the clear is not black on the glass");
          // The samples may rise or fall, so the ends are ordered first. Rows 170 and 165 make a
          // trace of 6 pixels, equal rows one of 1.
          if (!(ws[1].x0 == xl && ws[1].x1 == xl && ws[1].y0 == std::min(a, b) && ws[1].y1 == std::max(a, b)))
            fuzz::fail("TFT_Graf: the trace does not join the rows of the two samples");
          if (!(ws[1].pixels.size() == static_cast<std::size_t>(std::abs(a - b) + 1) &&
                std::all_of(ws[1].pixels.begin(), ws[1].pixels.end(), [](std::uint16_t p) { return p == 0x0000; })))
            fuzz::fail("TFT_Graf: the trace is not one white segment");
        }
        break;
      }
      default:
        break;
    }
  }
  // Compares the panel with what the tracker saw over the whole input, start-up included, so it
  // has to come after the last call.
  fuzz::checkPanel(panel, fed.bytes, fed.res_rises, fed.res, fed.led);
  // Detaches the meter from the board, since the tracker behind it ends with this call.
  hostboard::reset(hostboard::Config{}, nullptr);
  return 0;
}
