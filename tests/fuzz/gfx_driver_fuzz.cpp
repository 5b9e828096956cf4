// Any bytes as a sequence of calls to every public operation of gfxdemo's
// ILI9341_ driver, on the host recording board and into the panel model:
// any coordinates, sizes, colours, orientations, strings, command lists and
// fonts, the built-in ones and fonts built from the input, malformed ones
// included (glyphs wider than the panel, glyphs starting beyond 65535).
//
// Every call is metered: it may send no more bytes than a bound derived from
// its arguments (so no call loops forever), and where the count follows from
// the arguments it must be exact. Every pixel transfer is checked: window,
// then exactly the pixels its operation owes, in the colours it owes; the
// clipped operations write only on the panel.
//
// A font buffer is exactly as long as the format lets the driver read for
// the glyphs the font declares, offsets reduced modulo 65536 as the driver
// computes them; the sanitizers report any read beyond it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ILI9341.h"
#include "board/board.h"
#include "board/host/host_board.h"
#include "fonts/Arial14.h"
#include "fonts/SystemFont5x7.h"
#include "sim/panel/ili9341_panel.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::Sent;

// Per input, the link bytes the calls may cost together: calls whose bound
// exceeds what is left are skipped, so an input runs in well under 100 ms
// (about 1 us per byte under the sanitizers and coverage). A full-screen
// fill of the real panel (153,611 bytes) does not fit: it is fuzzed on the
// smaller panels, where the same code sends fewer pixels.
constexpr std::uint64_t kInputByteBudget = 1U << 17;
constexpr std::uint64_t kWindow = 11;  // bytes of an address window

std::uint16_t u16(std::uint32_t v) { return static_cast<std::uint16_t>(v); }

// ---- pixel transfers as the link shows them ---------------------------------

struct Transfer {
  std::uint16_t x0, y0, x1, y1;
  std::vector<std::uint16_t> pixels;
  bool single_form;  // two single data transfers (drawPixel) instead of a run
  // Owed transfers only: the other pixels a glyph of a font beyond the
  // format's limits may show (see GlyphRef).
  std::vector<std::uint16_t> alt_pixels = {};
};

// Splits a drawing call's chip-select frames into window + pixels transfers;
// anything else on the link breaks the invariant.
std::vector<Transfer> transfers(const std::vector<std::vector<Sent>>& frames, const char* op) {
  std::vector<Transfer> out;
  std::size_t i = 0;
  auto single = [&](std::size_t k, bool dc) {
    return k < frames.size() && frames[k].size() == 1 && frames[k][0].dc == dc;
  };
  while (i < frames.size()) {
    if (!(i + kWindow <= frames.size()))
      fuzz::fail(std::string(op) + ": frames that are not an address window");
    static constexpr std::uint8_t kCommands[3] = {0x2A, 0x2B, 0x2C};
    std::uint16_t v[4];
    for (int k = 0; k < 3; ++k) {
      if (!(single(i + 5 * k, false) && frames[i + 5 * k][0].byte == kCommands[k]))
        fuzz::fail(std::string(op) + ": expected the window command " + std::to_string(kCommands[k]) +
                   ", got " + fuzz::describe(frames[i + 5 * k]));
    }
    for (int k = 0; k < 4; ++k) {
      const std::size_t at = i + 1 + (k / 2) * 5 + (k % 2) * 2;
      if (!(single(at, true) && single(at + 1, true)))
        fuzz::fail(std::string(op) + ": window parameter not a single data transfer");
      v[k] = static_cast<std::uint16_t>(frames[at][0].byte << 8 | frames[at + 1][0].byte);
    }
    Transfer t{v[0], v[2], v[1], v[3], {}, false};
    i += kWindow;
    if (single(i, true)) {
      if (!(single(i + 1, true))) fuzz::fail(std::string(op) + ": single-pixel form with one byte");
      t.pixels.push_back(static_cast<std::uint16_t>(frames[i][0].byte << 8 | frames[i + 1][0].byte));
      t.single_form = true;
      i += 2;
    } else {
      if (!(i < frames.size())) fuzz::fail(std::string(op) + ": window without its pixels");
      const auto& run = frames[i];
      if (!(run.size() % 2 == 0)) fuzz::fail(std::string(op) + ": pixel run of an odd number of bytes");
      for (std::size_t b = 0; b < run.size(); b += 2) {
        if (!(run[b].dc && run[b + 1].dc)) fuzz::fail(std::string(op) + ": command byte inside a pixel run");
        t.pixels.push_back(static_cast<std::uint16_t>(run[b].byte << 8 | run[b + 1].byte));
      }
      ++i;
    }
    out.push_back(std::move(t));
  }
  return out;
}

// The pixels of a transfer land in raster order from the window's first
// corner; a clipped operation must keep every one of them on the panel.
void checkOnPanel(const Transfer& t, const char* op) {
  if (t.pixels.empty()) return;
  const std::string where = std::string(op) + ": window (" + std::to_string(t.x0) + "," +
                            std::to_string(t.y0) + ")-(" + std::to_string(t.x1) + "," + std::to_string(t.y1) +
                            ") with " + std::to_string(t.pixels.size()) + " pixels";
  if (!(t.x1 >= t.x0 && t.y1 >= t.y0)) fuzz::fail(where + " is empty but gets pixels");
  const std::uint64_t width = std::uint64_t{t.x1} - t.x0 + 1;
  const std::uint64_t n = t.pixels.size();
  if (!(n <= width * (std::uint64_t{t.y1} - t.y0 + 1)))
    fuzz::fail(where + ": more pixels than the window holds");
  const std::uint64_t last_col = n >= width ? t.x1 : t.x0 + n - 1;
  const std::uint64_t last_row = t.y0 + (n - 1) / width;
  if (!(last_col < _width && last_row < _height)) fuzz::fail(where + " writes off the panel");
}

void checkColor(const Transfer& t, std::uint16_t color, const char* op) {
  for (std::uint16_t p : t.pixels)
    if (!(p == color)) fuzz::fail(std::string(op) + ": pixel in a colour it was not given");
}

// ---- fonts ------------------------------------------------------------------

unsigned pagesOf(unsigned height) { return (height + 7) / 8; }

// Where a glyph starts. The format computes the offset in 16 bits, and a
// font keeps every glyph within its first 65536 bytes; for a font beyond
// that limit the treatment is the driver's choice: the reduced offset, or
// the full one (as if the font really were that long). The harness accepts
// either, so a font's buffer covers both and any read beyond them is a fault.
struct GlyphRef {
  unsigned width;
  std::uint16_t start;     // offset of page 0, reduced modulo 65536
  std::uint32_t full = 0;  // the same without the reduction
};

// The glyph of c as the format locates it, or nothing (no glyph for c).
bool locate(const std::uint8_t* font, std::uint8_t c, GlyphRef& g) {
  if (font == nullptr || c < 0x20) return false;
  const unsigned first = font[4], count = font[5];
  if (c < first || c >= first + count) return false;
  const unsigned k = c - first, pages = pagesOf(font[3]);
  if (font[0] == 0 && font[1] == 0) {
    g.width = font[2];
    g.full = 6 + k * pages * g.width;
  } else {
    std::uint32_t sum = 0;
    for (unsigned j = 0; j < k; ++j) sum += font[6 + j];
    g.width = font[6 + k];
    g.full = 6 + count + pages * sum;
  }
  g.start = u16(g.full);
  return true;
}

// The bytes a font needs so that every read the format allows stays inside it.
std::size_t neededSize(const std::uint8_t header[6], const std::vector<std::uint8_t>& widths) {
  const bool fixed = header[0] == 0 && header[1] == 0;
  const unsigned count = header[5], pages = pagesOf(header[3]);
  std::size_t need = 6 + (fixed ? 0 : count);
  std::uint32_t sum = 0;
  for (unsigned k = 0; k < count; ++k) {
    const unsigned w = fixed ? header[2] : widths[k];
    const std::uint32_t full = fixed ? 6 + k * pages * w : 6 + count + pages * sum;
    need = std::max<std::size_t>(need, std::size_t{u16(full)} + pages * w);
    need = std::max<std::size_t>(need, std::size_t{full} + pages * w);
    sum += w;
  }
  return need;
}

std::vector<std::uint8_t> buildFont(fuzz::Reader& in) {
  std::uint8_t header[6];
  const std::uint8_t shape = in.u8();
  header[0] = (shape & 1U) ? in.u8() : 0;  // mostly fixed width
  header[1] = (shape & 1U) ? in.u8() : 0;
  header[2] = (shape & 2U) ? in.u8() : static_cast<std::uint8_t>(in.u8() % 12);
  header[3] = (shape & 4U) ? in.u8() : static_cast<std::uint8_t>(in.u8() % 24);
  header[4] = in.u8();
  header[5] = in.u8();
  std::vector<std::uint8_t> widths(header[5]);
  const bool fixed = header[0] == 0 && header[1] == 0;
  if (!fixed) {
    for (auto& w : widths) w = (shape & 8U) ? in.u8() : static_cast<std::uint8_t>(in.u8() % 16);
  }
  std::vector<std::uint8_t> font(neededSize(header, widths));
  std::memcpy(font.data(), header, 6);
  if (!widths.empty() && !fixed) std::memcpy(font.data() + 6, widths.data(), widths.size());
  // Glyph bits: as many of the input's next bytes as it says, then a
  // pattern seeded by it.
  std::uint8_t seed = in.u8();
  const std::size_t from_input = in.u8();
  std::size_t i = 6 + (fixed ? 0 : widths.size());
  for (std::size_t n = 0; n < from_input && i < font.size(); ++n) font[i++] = in.u8();
  for (; i < font.size(); ++i) font[i] = seed = static_cast<std::uint8_t>(seed * 167 + 13);
  return font;
}

// The pixels putChar owes for a glyph: rows from the top, each row left to
// right; a short last page keeps its rows in the top bits (H > 8) or in bits
// 7 - H to 6 (H < 8).
std::vector<std::uint16_t> glyphPixels(const std::uint8_t* font, const GlyphRef& g, std::size_t start,
                                       std::uint16_t color, std::uint16_t background) {
  const unsigned height = font[3], pages = pagesOf(height);
  std::vector<std::uint16_t> out;
  out.reserve(std::size_t{g.width} * height);
  for (unsigned row = 0; row < height; ++row) {
    const unsigned page = row / 8;
    unsigned bit = row % 8;
    if (page == pages - 1 && height % 8 != 0) {
      const unsigned rows = height - 8 * page;
      bit = height > 8 ? 8 - rows + row % 8 : 7 - height + row % 8;
    }
    for (unsigned col = 0; col < g.width; ++col) {
      const std::uint8_t column = font[start + page * g.width + col];
      out.push_back(((column >> bit) & 1U) ? color : background);
    }
  }
  return out;
}

// ---- the harness ------------------------------------------------------------

struct Harness {
  fuzz::CallMeter* meter;
  std::uint64_t left = kInputByteBudget;

  // Starts metering a call, or says to skip it when it may cost more than is left.
  bool begin(const char* op, std::uint64_t bound) {
    if (bound > left) return false;
    left -= bound;
    meter->begin(op, bound);
    return true;
  }
  std::vector<std::vector<Sent>> frames() const {
    return fuzz::csFrames(meter->events(), meter->operation());
  }
  void expectBytes(const std::vector<Sent>& want) const {
    const auto got = fuzz::sentBytes(meter->events());
    if (!(got == want))
      fuzz::fail(std::string(meter->operation()) + " sent " + fuzz::describe(got) + ", expected " +
                 fuzz::describe(want));
  }
  void expectNothing() const {
    if (!(meter->bytes() == 0)) fuzz::fail(std::string(meter->operation()) + " sent bytes");
  }
  std::vector<Transfer> drawn() const { return transfers(frames(), meter->operation()); }
};

std::uint64_t area() { return std::uint64_t{_width} * _height; }
std::uint64_t span() { return std::max<std::uint64_t>(_width, _height); }

// One clipped line (its start and length as given): nothing when the line
// across is off the panel, else one run in its window. The run may end on
// the last row (column) or one before it, never beyond the panel nor longer
// than asked.
void checkClippedLine(const std::vector<Transfer>& t, bool vertical, std::uint16_t x, std::uint16_t y,
                      std::uint16_t length, std::uint16_t color, const char* op) {
  const std::uint16_t along = vertical ? y : x, across = vertical ? x : y;
  const std::uint16_t limit = vertical ? _height : _width, cross_limit = vertical ? _width : _height;
  if (across >= cross_limit || along >= limit) {
    if (!(t.empty())) fuzz::fail(std::string(op) + ": a line off the panel was sent");
    return;
  }
  if (!(t.size() == 1 && !t[0].single_form))
    fuzz::fail(std::string(op) + ": a clipped line is not one pixel run");
  const std::uint64_t n = t[0].pixels.size();
  const std::uint64_t room = std::uint64_t{limit} - along;  // pixels up to the far edge
  if (!(t[0].x0 == x && t[0].y0 == y)) fuzz::fail(std::string(op) + ": run not at the line's start");
  if (!(n <= length && n <= room))
    fuzz::fail(std::string(op) + ": clipped line longer than asked or than the panel");
  if (std::uint64_t{along} + length < limit) {
    if (!(n == length)) fuzz::fail(std::string(op) + ": unclipped line shortened");
  } else {
    if (!(n + 1 >= room)) fuzz::fail(std::string(op) + ": clipped line stops short of the edge");
  }
  checkColor(t[0], color, op);
}

// putChar as the format and the right-edge rule define it: returns the
// result and appends the transfer it owes (none when nothing is drawn).
std::uint16_t modelPutChar(std::uint16_t x, std::uint16_t y, std::uint8_t c, std::uint16_t color,
                           std::vector<Transfer>& owed) {
  GlyphRef g;
  if (!locate(Font, c, g) || g.width > _width) return x;
  const unsigned height = Font[3];
  if (std::uint32_t{x} + g.width >= _width) x = u16(_width - g.width);
  owed.push_back(Transfer{x, y, u16(x + g.width - 1), u16(y + height - 1),
                          glyphPixels(Font, g, g.start, color, _backgroundColor), false});
  if (g.full != g.start) owed.back().alt_pixels = glyphPixels(Font, g, g.full, color, _backgroundColor);
  return u16(x + g.width);
}

void checkTransfersEqual(const std::vector<Transfer>& got, const std::vector<Transfer>& want,
                         const char* op) {
  if (!(got.size() == want.size()))
    fuzz::fail(std::string(op) + ": " + std::to_string(got.size()) + " transfers, expected " +
               std::to_string(want.size()));
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Transfer &a = got[i], &b = want[i];
    if (!(a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1))
      fuzz::fail(std::string(op) + ": window of transfer " + std::to_string(i) + " differs");
    if (!(a.pixels.size() == b.pixels.size()))
      fuzz::fail(std::string(op) + ": transfer " + std::to_string(i) + " sent " +
                 std::to_string(a.pixels.size()) + " pixels, owes " + std::to_string(b.pixels.size()));
    if (!(a.pixels == b.pixels || (!b.alt_pixels.empty() && a.pixels == b.alt_pixels)))
      fuzz::fail(std::string(op) + ": pixels of transfer " + std::to_string(i) + " differ");
  }
}


// ---- shapes by their geometry -----------------------------------------------
// Expectations from what the shapes are, not from the driver's loops: a
// line's points, a circle's radius and symmetry, a rounded rectangle's
// corners and edges, on the pixels the transfers actually cover.

using Pixel = std::pair<std::int64_t, std::int64_t>;

std::set<Pixel> covered(const std::vector<Transfer>& ts) {
  std::set<Pixel> out;
  for (const Transfer& t : ts) {
    const std::uint64_t width = std::uint64_t{t.x1} - t.x0 + 1;  // checkOnPanel ran first
    for (std::size_t i = 0; i < t.pixels.size(); ++i)
      out.insert({std::int64_t{t.x0} + static_cast<std::int64_t>(i % width),
                  std::int64_t{t.y0} + static_cast<std::int64_t>(i / width)});
  }
  return out;
}

std::string at(const Pixel& p) { return "(" + std::to_string(p.first) + ", " + std::to_string(p.second) + ")"; }

// Every point of a line from (x0, y0) to (x1, y1): one per column (or row,
// when steep) between the ends, each within half a pixel of the true line
// across it; with both ends on the panel every point and both ends are there.
// On panels up to 32768 wide and high, so a drawn point's coordinates are its
// true ones (a negative one wraps beyond the panel).
void checkLineGeometry(const std::vector<Transfer>& ts, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                       std::int64_t y1) {
  if (_width > 32768 || _height > 32768) return;
  const bool steep = std::llabs(y1 - y0) > std::llabs(x1 - x0);
  const std::int64_t m0 = steep ? y0 : x0, n0 = steep ? x0 : y0, m1 = steep ? y1 : x1, n1 = steep ? x1 : y1;
  const std::int64_t dm = m1 - m0, dn = n1 - n0;
  std::set<std::int64_t> majors;
  for (const Transfer& t : ts) {
    const Pixel p{t.x0, t.y0};
    const std::int64_t m = steep ? p.second : p.first, n = steep ? p.first : p.second;
    if (!(m >= std::min(m0, m1) && m <= std::max(m0, m1))) fuzz::fail("ILI9341_drawLine: point " + at(p) + " beyond the ends");
    if (!majors.insert(m).second) fuzz::fail("ILI9341_drawLine: two points on one step, the second " + at(p));
    if (!(std::llabs(2 * (n - n0) * dm - 2 * (m - m0) * dn) <= std::llabs(dm)))
      fuzz::fail("ILI9341_drawLine: point " + at(p) + " more than half a pixel off the line");
  }
  const bool ends_on = x0 >= 0 && y0 >= 0 && x1 >= 0 && y1 >= 0 && x0 < _width && x1 < _width && y0 < _height &&
                       y1 < _height;
  if (ends_on) {
    if (!(majors.size() == static_cast<std::size_t>(std::llabs(dm) + 1)))
      fuzz::fail("ILI9341_drawLine: a line on the panel with a gap (" + std::to_string(majors.size()) + " points for " +
                 std::to_string(std::llabs(dm) + 1) + " steps)");
    bool first = false, last = false;
    for (const Transfer& t : ts) {
      first = first || (t.x0 == x0 && t.y0 == y0);
      last = last || (t.x0 == x1 && t.y0 == y1);
    }
    if (!(first && last)) fuzz::fail("ILI9341_drawLine: an end point is missing");
  }
}

// A circle of radius r about (cx, cy) that lies on the panel with a row to
// spare (a span reaching the last row is shortened): symmetric in all eight
// octants, its four extreme points drawn, nothing beyond r*r + r and, filled,
// nothing missing within r*r - r (the integer walk stays within half a pixel).
void checkCircleGeometry(const std::set<Pixel>& px, std::int64_t cx, std::int64_t cy, std::int64_t r, bool filled,
                         const char* op) {
  if (!(r >= 0 && cx >= r && cy >= r && cx + r < _width && cy + r + 1 < _height)) return;
  for (const Pixel& p : px) {
    const std::int64_t a = p.first - cx, b = p.second - cy, d = a * a + b * b - r * r;
    if (!(d <= r)) fuzz::fail(std::string(op) + ": " + at(p) + " lies outside the radius");
    if (!filled && !(d >= -r)) fuzz::fail(std::string(op) + ": " + at(p) + " lies inside the outline");
    for (const Pixel& q : {Pixel{cx - a, cy + b}, Pixel{cx + a, cy - b}, Pixel{cx + b, cy + a}})
      if (!px.count(q)) fuzz::fail(std::string(op) + ": " + at(p) + " drawn but not its mirror " + at(q));
  }
  for (const Pixel& e : {Pixel{cx + r, cy}, Pixel{cx - r, cy}, Pixel{cx, cy + r}, Pixel{cx, cy - r}})
    if (!px.count(e)) fuzz::fail(std::string(op) + ": the extreme point " + at(e) + " is missing");
  if (filled) {
    for (std::int64_t a = -r; a <= r; ++a)
      for (std::int64_t b = -r; b <= r; ++b)
        if (a * a + b * b <= r * r - r && !px.count({cx + a, cy + b}))
          fuzz::fail(std::string(op) + ": a hole at " + at({cx + a, cy + b}));
  }
}

// A rounded rectangle over columns x..x+w and rows y..y+h with corner radius
// r, on the panel with a row to spare: inside its box, symmetric about both
// of its centre lines, its four straight edges whole, and every other pixel
// on a corner arc within r of r*r from that corner's centre.
void checkRoundRectGeometry(const std::set<Pixel>& px, std::int64_t x, std::int64_t y, std::int64_t w,
                            std::int64_t h, std::int64_t r) {
  if (!(r >= 0 && 2 * r <= w && 2 * r <= h && x + w < _width && y + h + 1 < _height)) return;
  const char* op = "ILI9341_drawRoundRect";
  const std::int64_t xl = x + r, xr = x + w - r, yt = y + r, yb = y + h - r;
  for (const Pixel& p : px) {
    const auto [px_, py] = p;
    if (!(px_ >= x && px_ <= x + w && py >= y && py <= y + h)) fuzz::fail(std::string(op) + ": " + at(p) + " outside its box");
    for (const Pixel& q : {Pixel{2 * x + w - px_, py}, Pixel{px_, 2 * y + h - py}})
      if (!px.count(q)) fuzz::fail(std::string(op) + ": " + at(p) + " drawn but not its mirror " + at(q));
    const bool corner_x = px_ < xl || px_ > xr, corner_y = py < yt || py > yb;
    if (corner_x && corner_y) {
      const std::int64_t a = px_ - (px_ < xl ? xl : xr), b = py - (py < yt ? yt : yb), d = a * a + b * b - r * r;
      if (!(d <= r && d >= -r)) fuzz::fail(std::string(op) + ": " + at(p) + " is off its corner's arc");
    } else if (!(px_ == x || px_ == x + w || py == y || py == y + h)) {
      fuzz::fail(std::string(op) + ": " + at(p) + " lies inside the outline");
    }
  }
  for (std::int64_t c = xl; c <= xr; ++c)
    for (const Pixel& e : {Pixel{c, y}, Pixel{c, y + h}})
      if (!px.count(e)) fuzz::fail(std::string(op) + ": a gap in a straight edge at " + at(e));
  for (std::int64_t rr = yt; rr <= yb; ++rr)
    for (const Pixel& e : {Pixel{x, rr}, Pixel{x + w, rr}})
      if (!px.count(e)) fuzz::fail(std::string(op) + ": a gap in a straight edge at " + at(e));
}

// The width the format gives a glyph (0 without one, or wider than the panel).
unsigned modelCharWidth(std::uint8_t c) {
  GlyphRef g;
  return locate(Font, c, g) && g.width <= _width ? g.width : 0;
}

std::string takeString(fuzz::Reader& in) {
  const unsigned length = in.u8() % 40;
  std::string s;
  for (unsigned i = 0; i < length; ++i) {
    const std::uint8_t b = in.u8();
    s.push_back(static_cast<char>(b == 0 ? 'A' : b));
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Driver state as at power-up, for every input alike.
  madctl = 0;
  _backgroundColor = 0;
  _width = 0;
  _height = 0;
  Font = nullptr;
  sim::Ili9341Panel& panel = fuzz::freshPanel();
  fuzz::LineTracker fed(&panel);
  static fuzz::CallMeter meter(nullptr);  // kept across inputs for its storage
  meter.restart(&fed);
  hostboard::Config config;
  config.chip_select = hostboard::ChipSelect::Firmware;
  hostboard::reset(config, &meter);
  SPIM_Start();
  LED_Write(1);
  RES_Write(1);

  fuzz::Reader in(data, size);
  Harness h{&meter};
  std::vector<std::vector<std::uint8_t>> fonts;  // alive while selected
  fonts.reserve(8);

  // The first byte picks the panel size: the real panel in one of its four
  // orientations, a small one (the same code paths for far fewer bytes), or
  // any size at all.
  {
    const std::uint8_t pick = in.u8();
    const std::uint8_t orient = static_cast<std::uint8_t>(pick & 3U);
    const bool landscape = (orient & 1U) != 0;
    std::uint16_t w = landscape ? 320 : 240, ht = landscape ? 240 : 320;
    if (pick & 0x80U) {
      w = in.u16();
      ht = in.u16();
    } else if (pick & 0x40U) {
      w = static_cast<std::uint16_t>(in.u8() % 64 + 1);
      ht = static_cast<std::uint16_t>(in.u8() % 64 + 1);
    }
    if (h.begin("ILI9341_initR", 82)) ILI9341_initR(w, ht, orient);
  }

  for (unsigned calls = 0; !in.empty() && calls < 200; ++calls) {
    const std::uint8_t op = in.u8() % 23;
    switch (op) {
      case 0: {
        const std::uint8_t b = in.u8();
        if (!h.begin("writecommand", 1)) break;
        writecommand(b);
        h.expectBytes({{false, b}});
        if (!(h.frames().size() == 1)) fuzz::fail("writecommand: not one frame");
        break;
      }
      case 1: {
        const std::uint8_t b = in.u8();
        if (!h.begin("writedata", 1)) break;
        writedata(b);
        h.expectBytes({{true, b}});
        if (!(h.frames().size() == 1)) fuzz::fail("writedata: not one frame");
        break;
      }
      case 2: {  // a well-formed command list of up to 7 entries
        std::vector<std::uint8_t> list;
        std::vector<Sent> want;
        std::vector<std::uint32_t> pauses;
        const unsigned n = in.u8() % 8;
        list.push_back(static_cast<std::uint8_t>(n));
        for (unsigned e = 0; e < n; ++e) {
          const std::uint8_t cmd = in.u8();
          const std::uint8_t second = static_cast<std::uint8_t>(in.u8() & 0x8F);
          list.push_back(cmd);
          list.push_back(second);
          want.push_back({false, cmd});
          for (unsigned k = 0; k < (second & 0x7FU); ++k) {
            list.push_back(in.u8());
            want.push_back({true, list.back()});
          }
          if (second & 0x80U) {
            list.push_back(static_cast<std::uint8_t>(in.u8() % 4));
            pauses.push_back(list.back());
          }
        }
        if (!h.begin("ILI9341_commandList", want.size())) break;
        ILI9341_commandList(list.data());
        h.expectBytes(want);
        if (!(h.frames().size() == want.size())) fuzz::fail("ILI9341_commandList: not one frame per byte");
        std::vector<std::uint32_t> got;
        for (const auto& e : meter.events()) {
          if (e.kind == sim::LinkEvent::Kind::Delay) got.push_back(e.delay_ms);
        }
        if (!(got == pauses)) fuzz::fail("ILI9341_commandList: pauses differ from the list's");
        break;
      }
      case 3: {
        const std::uint16_t w = in.u16(), ht = in.u16();
        const std::uint8_t orient = in.u8();
        if (!h.begin("ILI9341_initR", 82)) break;
        ILI9341_initR(w, ht, orient);
        if (!(meter.bytes() == (orient <= 3 ? 82U : 81U)))
          fuzz::fail("ILI9341_initR: wrong number of transfers");
        if (!(h.frames().size() == meter.bytes())) fuzz::fail("ILI9341_initR: not one frame per byte");
        if (!(_width == w && _height == ht && madctl == orient))
          fuzz::fail("ILI9341_initR: state not as given");
        break;
      }
      case 4: {
        static constexpr std::uint8_t kMadctl[4] = {0x48, 0x28, 0x88, 0xE8};
        const std::uint8_t orient = in.u8();
        if (!h.begin("ILI9341_setRotation", 2)) break;
        ILI9341_setRotation(orient);
        if (orient <= 3) {
          h.expectBytes({{false, 0x36}, {true, kMadctl[orient]}});
        } else {
          h.expectBytes({{false, 0x36}});
        }
        if (!(madctl == orient)) fuzz::fail("ILI9341_setRotation: madctl not as given");
        break;
      }
      case 5: {
        const std::uint16_t x0 = in.u16(), y0 = in.u16(), x1 = in.u16(), y1 = in.u16();
        if (!h.begin("ILI9341_setAddrWindow", kWindow)) break;
        ILI9341_setAddrWindow(x0, y0, x1, y1);
        h.expectBytes(fuzz::windowBytes(x0, y0, x1, y1));
        if (!(h.frames().size() == kWindow)) fuzz::fail("ILI9341_setAddrWindow: not one frame per byte");
        break;
      }
      case 6: {
        const std::uint16_t c = in.u16();
        if (!h.begin("ILI9341_setBackgroundColor", 0)) break;
        ILI9341_setBackgroundColor(c);
        h.expectNothing();
        if (!(_backgroundColor == c)) fuzz::fail("ILI9341_setBackgroundColor: not stored");
        break;
      }
      case 7: {
        const std::uint16_t c = in.u16();
        if (!h.begin("ILI9341_fillScreen", kWindow + 2 * area())) break;
        ILI9341_fillScreen(c);
        const auto t = h.drawn();
        if (!(t.size() == 1 && !t[0].single_form)) fuzz::fail("ILI9341_fillScreen: not one pixel run");
        checkTransfersEqual(t,
                            {Transfer{0, 0, u16(_width - 1U), u16(_height - 1U),
                                      std::vector<std::uint16_t>(area(), c), false}},
                            "ILI9341_fillScreen");
        break;
      }
      case 8: {  // the read-only queries
        const std::uint8_t c = in.u8();
        const std::string s = takeString(in);
        if (!h.begin("ILI9341 queries", 0)) break;
        if (!(ILI9341_width() == _width && ILI9341_height() == _height))
          fuzz::fail("ILI9341_width/height differ from the state");
        if (!(ILI9341_backgroundColor() == _backgroundColor))
          fuzz::fail("ILI9341_backgroundColor differs from the state");
        if (!(ILI9341_getRotation() == madctl)) fuzz::fail("ILI9341_getRotation differs from the state");
        const std::uint8_t fixed = ILI9341_isFixedWidthFont();
        if (!(fixed == (Font != nullptr && Font[0] == 0 && Font[1] == 0 ? 1 : 0)))
          fuzz::fail("ILI9341_isFixedWidthFont differs from the size field");
        if (!(ILI9341_getFontHeight() == (Font != nullptr ? Font[3] : 0)))
          fuzz::fail("ILI9341_getFontHeight differs from the font");
        if (!(ILI9341_charWidth(c) == modelCharWidth(c)))
          fuzz::fail("ILI9341_charWidth is not the glyph's width in the font");
        std::uint32_t width = 0;
        for (std::size_t i = 0; i < s.size(); ++i) width += (i > 0 ? 1U : 0U) + modelCharWidth(static_cast<std::uint8_t>(s[i]));
        if (!(ILI9341_stringWidth(s.c_str()) == (Font == nullptr ? 0 : u16(width))))
          fuzz::fail("ILI9341_stringWidth is not the sum of the glyph widths and the gap columns");
        h.expectNothing();
        break;
      }
      case 9: {
        const std::uint16_t c = in.u16();
        if (!h.begin("ILI9341_miscScreen", 4 * (kWindow + 2 * area()) + 8 * (kWindow + 2 * span()))) break;
        ILI9341_miscScreen(c);
        for (const Transfer& t : h.drawn()) {
          for (std::uint16_t p : t.pixels) {
            if (!(p == c || p == u16(~c)))
              fuzz::fail("ILI9341_miscScreen: pixel neither the colour nor its complement");
          }
        }
        break;
      }
      case 10: {
        const std::uint16_t x = in.u16(), y = in.u16(), c = in.u16();
        if (!h.begin("ILI9341_drawPixel", 13)) break;
        ILI9341_drawPixel(x, y, c);
        const auto t = h.drawn();
        if (x < _width && y < _height) {
          checkTransfersEqual(t, {Transfer{x, y, u16(x + 1U), u16(y + 1U), {c}, true}}, "ILI9341_drawPixel");
          if (!(t[0].single_form)) fuzz::fail("ILI9341_drawPixel: not the single-pixel form");
        } else {
          if (!(t.empty())) fuzz::fail("ILI9341_drawPixel: a pixel off the panel was sent");
        }
        break;
      }
      case 11: {
        const std::uint16_t x = in.u16(), y = in.u16(), w = in.u16(), ht = in.u16(), c = in.u16();
        const std::uint64_t n = std::uint64_t{w} * ht;
        if (!h.begin("ILI9341_fillRect", kWindow + 2 * n)) break;
        ILI9341_fillRect(x, y, w, ht, c);
        const auto t = h.drawn();
        if (!(t.size() == 1 && !t[0].single_form)) fuzz::fail("ILI9341_fillRect: not one pixel run");
        checkTransfersEqual(
            t, {Transfer{x, y, u16(x + w - 1U), u16(y + ht - 1U), std::vector<std::uint16_t>(n, c), false}},
            "ILI9341_fillRect");
        break;
      }
      case 12: {
        const std::uint16_t x = in.u16(), y = in.u16(), len = in.u16(), c = in.u16();
        const std::uint8_t rot = in.u8();
        if (!h.begin("ILI9341_drawFastLine", kWindow + 2 * std::uint64_t{len})) break;
        ILI9341_drawFastLine(x, y, len, c, rot);
        const Transfer want =
            rot != 0 ? Transfer{x, y, x, u16(y + len), std::vector<std::uint16_t>(len, c), false}
                     : Transfer{x, y, u16(x + len), u16(y + 1U), std::vector<std::uint16_t>(len, c), false};
        checkTransfersEqual(h.drawn(), {want}, "ILI9341_drawFastLine");
        break;
      }
      case 13:
      case 14: {
        const bool vertical = op == 13;
        const char* name = vertical ? "ILI9341_drawVerticalLine" : "ILI9341_drawHorizontalLine";
        const std::uint16_t x = in.u16(), y = in.u16(), len = in.u16(), c = in.u16();
        if (!h.begin(name, kWindow + 2 * std::uint64_t{len})) break;
        if (vertical) {
          ILI9341_drawVerticalLine(x, y, len, c);
        } else {
          ILI9341_drawHorizontalLine(x, y, len, c);
        }
        checkClippedLine(h.drawn(), vertical, x, y, len, c, name);
        break;
      }
      case 15: {
        const std::int16_t x0 = in.i16(), y0 = in.i16(), x1 = in.i16(), y1 = in.i16();
        const std::uint16_t c = in.u16();
        const std::uint64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
        if (!h.begin("ILI9341_drawLine", 13 * (std::max(dx, dy) + 1))) break;
        ILI9341_drawLine(x0, y0, x1, y1, c);
        const auto t = h.drawn();
        for (const Transfer& tr : t) {
          if (!(tr.single_form)) fuzz::fail("ILI9341_drawLine: a point not in the single-pixel form");
          checkOnPanel(tr, "ILI9341_drawLine");
          checkColor(tr, c, "ILI9341_drawLine");
        }
        checkLineGeometry(t, x0, y0, x1, y1);
        break;
      }
      case 16: {
        const std::uint16_t x = in.u16(), y = in.u16(), w = in.u16(), ht = in.u16(), c = in.u16();
        if (!h.begin("ILI9341_drawRect", 8 * 13 + 4 * (kWindow + 2 * span()))) break;
        ILI9341_drawRect(x, y, w, ht, c);
        const auto t = h.drawn();
        if (w == 0 || ht == 0)
          if (!(t.empty())) fuzz::fail("ILI9341_drawRect: an empty rectangle was drawn");
        for (const Transfer& tr : t) {
          checkOnPanel(tr, "ILI9341_drawRect");
          checkColor(tr, c, "ILI9341_drawRect");
        }
        break;
      }
      case 17:
      case 18: {
        const bool filled = op == 17;
        const char* name = filled ? "ILI9341_fillCircle" : "ILI9341_drawCircle";
        const std::uint16_t x0 = in.u16(), y0 = in.u16(), c = in.u16();
        const std::uint16_t r = (in.u8() & 1U) ? in.u16() : static_cast<std::uint16_t>(in.u8());
        // The loops walk the signed 16-bit radius: steps <= r, none when it is negative.
        const std::uint64_t steps = static_cast<std::int16_t>(r) > 0 ? r : 0;
        const std::uint64_t bound =
            filled ? (1 + 4 * (steps + 1)) * (kWindow + 2 * std::uint64_t{_height}) : 13 * 8 * (steps + 2);
        if (!h.begin(name, bound)) break;
        if (filled) {
          ILI9341_fillCircle(x0, y0, r, c);
        } else {
          ILI9341_drawCircle(x0, y0, r, c);
        }
        const auto t = h.drawn();
        for (const Transfer& tr : t) {
          checkOnPanel(tr, name);
          checkColor(tr, c, name);
        }
        checkCircleGeometry(covered(t), x0, y0, static_cast<std::int16_t>(r), filled, name);
        break;
      }
      case 19: {
        const std::uint16_t x = in.u16(), y = in.u16(), w = in.u16(), ht = in.u16(), c = in.u16();
        const std::uint16_t radius = (in.u8() & 1U) ? in.u16() : static_cast<std::uint16_t>(in.u8());
        const std::uint64_t steps = static_cast<std::int16_t>(radius) >= 0 ? radius + 1U : 0;
        if (!h.begin("ILI9341_drawRoundRect", 8 * 13 * steps + 4 * (kWindow + 2 * span()))) break;
        ILI9341_drawRoundRect(x, y, w, ht, radius, c);
        const auto t = h.drawn();
        for (const Transfer& tr : t) {
          checkOnPanel(tr, "ILI9341_drawRoundRect");
          checkColor(tr, c, "ILI9341_drawRoundRect");
        }
        checkRoundRectGeometry(covered(t), x, y, w, ht, static_cast<std::int16_t>(radius));
        break;
      }
      case 20: {
        const std::uint8_t which = in.u8() % 4;
        const std::uint8_t* font = nullptr;
        if (which == 1) font = System5x7;
        if (which == 2) font = Arial_14;
        if (which == 3 && fonts.size() < fonts.capacity()) {
          fonts.push_back(buildFont(in));
          font = fonts.back().data();
        }
        if (!h.begin("ILI9341_selectFont", 0)) break;
        ILI9341_selectFont(font);
        h.expectNothing();
        if (!(Font == font)) fuzz::fail("ILI9341_selectFont: not selected");
        break;
      }
      case 21: {
        const std::uint16_t x = in.u16(), y = in.u16(), color = in.u16();
        const std::uint8_t c = in.u8();
        std::vector<Transfer> owed;
        const std::uint16_t want = modelPutChar(x, y, c, color, owed);
        const std::uint64_t cost = owed.empty() ? 0 : kWindow + 2 * owed[0].pixels.size();
        if (!h.begin("ILI9341_putChar", cost)) break;
        const std::uint16_t got = ILI9341_putChar(x, y, c, color);
        if (!(got == want))
          fuzz::fail("ILI9341_putChar returned " + std::to_string(got) + ", expected " +
                     std::to_string(want));
        checkTransfersEqual(h.drawn(), owed, "ILI9341_putChar");
        if (!owed.empty() && std::uint32_t{x} + (owed[0].x1 - owed[0].x0 + 1U) < _width) {
          if (!(ILI9341_charWidth(c) == u16(got - x)))
            fuzz::fail("ILI9341_charWidth differs from what putChar advanced");
        }
        break;
      }
      case 22: {
        const std::uint16_t x = in.u16(), y = in.u16(), color = in.u16();
        const std::string s = takeString(in);
        if (Font == nullptr) {
          if (!h.begin("ILI9341_putS", 0)) break;
          if (!(ILI9341_putS(x, y, s.c_str(), color) == x)) fuzz::fail("ILI9341_putS without a font moved");
          break;
        }
        // Bound: every character a gap column and its glyph.
        std::uint64_t bound = 0;
        for (char ch : s) {
          GlyphRef g;
          bound += kWindow + 2 * std::uint64_t{Font[3]};
          if (locate(Font, static_cast<std::uint8_t>(ch), g))
            bound += kWindow + 2 * std::uint64_t{g.width} * Font[3];
        }
        if (!h.begin("ILI9341_putS", bound)) break;
        const std::uint16_t got = ILI9341_putS(x, y, s.c_str(), color);
        // Walk the string as putS does, matching its transfers one by one.
        const auto t = h.drawn();
        std::size_t at = 0;
        std::uint16_t cx = x;
        const std::uint16_t height = Font[3];
        for (std::size_t i = 0; i < s.size(); ++i) {
          if (i > 0) {
            std::vector<Transfer> gap;
            const bool drawn_gap = cx < _width && y < _height;
            if (drawn_gap) {
              if (!(at < t.size())) fuzz::fail("ILI9341_putS: gap column missing");
              gap.push_back(t[at++]);
            }
            checkClippedLine(gap, true, cx, y, height, _backgroundColor, "ILI9341_putS gap column");
            cx = u16(cx + 1U);
          }
          std::vector<Transfer> owed;
          cx = modelPutChar(cx, y, static_cast<std::uint8_t>(s[i]), color, owed);
          if (!owed.empty()) {
            if (!(at < t.size())) fuzz::fail("ILI9341_putS: glyph missing");
            checkTransfersEqual({t[at++]}, owed, "ILI9341_putS glyph");
          }
        }
        if (!(at == t.size())) fuzz::fail("ILI9341_putS: more transfers than its characters owe");
        if (!(got == cx))
          fuzz::fail("ILI9341_putS returned " + std::to_string(got) + ", expected " + std::to_string(cx));
        break;
      }
      default:
        break;
    }
  }
  fuzz::checkPanel(panel, fed.bytes, fed.res_rises, fed.res, fed.led);
  hostboard::reset(hostboard::Config{}, nullptr);
  Font = nullptr;
  return 0;
}
