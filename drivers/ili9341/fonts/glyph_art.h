// Glyph art to column-byte font data, at compile time.
//
// The fonts are drawn in the source as rows of '#' (ink) and '.' (paper), one
// string per row, so a person can read and edit them. The functions here turn
// that art into the byte layout the driver reads: a 6-byte header, for a
// proportional font a width table, then each glyph page by page (a page is a
// band of 8 rows), one byte per column, bit 0 the page's top row.
//
// Everything is constexpr and freestanding: no heap, no iostreams, nothing
// left for run time. Included by the font headers only.
#ifndef GFXDEMO_FONTS_GLYPH_ART_H
#define GFXDEMO_FONTS_GLYPH_ART_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace glyph_art {

// One glyph as drawn: its character code and one string per row.
template <std::size_t Rows>
struct Glyph {
  std::uint8_t code;
  const char* rows[Rows];
};

constexpr std::size_t rowLength(const char* row) {
  std::size_t n = 0;
  while (row[n] != '\0') ++n;
  return n;
}

template <std::size_t Rows>
constexpr std::size_t widthOf(const Glyph<Rows>& g) {
  return rowLength(g.rows[0]);
}

// Every row as wide as the first, drawn with '#' and '.' only.
template <std::size_t Rows>
constexpr bool wellFormed(const Glyph<Rows>& g) {
  const std::size_t w = widthOf(g);
  for (const char* row : g.rows) {
    if (rowLength(row) != w) return false;
    for (std::size_t x = 0; x < w; ++x)
      if (row[x] != '#' && row[x] != '.') return false;
  }
  return true;
}

template <std::size_t Rows>
constexpr bool ink(const Glyph<Rows>& g, std::size_t x, std::size_t y) {
  return g.rows[y][x] == '#';
}

template <std::size_t Rows>
constexpr bool columnHasInk(const Glyph<Rows>& g, std::size_t x) {
  for (std::size_t y = 0; y < Rows; ++y)
    if (ink(g, x, y)) return true;
  return false;
}

template <std::size_t Rows>
constexpr bool blank(const Glyph<Rows>& g) {
  for (std::size_t x = 0; x < widthOf(g); ++x)
    if (columnHasInk(g, x)) return false;
  return true;
}

// A table of glyphs that runs from `first` in code order, every glyph well
// formed: a glyph pasted in the wrong place does not compile.
template <std::size_t Rows, std::size_t Count>
constexpr bool inCodeOrder(const std::array<Glyph<Rows>, Count>& glyphs, std::uint8_t first) {
  for (std::size_t k = 0; k < Count; ++k) {
    if (glyphs[k].code != first + k) return false;
    if (!wellFormed(glyphs[k])) return false;
  }
  return true;
}

constexpr std::size_t pagesFor(std::size_t height) { return (height + 7) / 8; }

// The bit that carries glyph row `row` in its page's column byte. Full pages
// use bits 0..7. A short last page of a font taller than 8 rows keeps its rows
// in the top bits, so bit 7 is always the bottom row; a font shorter than 8
// rows puts its rows in bits 7-H..6 (a 7-row font: bits 0..6, bit 7 unused).
constexpr unsigned bitForRow(std::size_t row, std::size_t height) {
  const std::size_t pages = pagesFor(height);
  const std::size_t page = row / 8;
  const std::size_t inPage = row % 8;
  if (page == pages - 1 && height % 8 != 0) {
    if (height > 8) {
      const std::size_t rowsInPage = height - 8 * (pages - 1);
      return static_cast<unsigned>(8 - rowsInPage + inPage);
    }
    return static_cast<unsigned>(7 - height + inPage);
  }
  return static_cast<unsigned>(inPage);
}

template <std::size_t Rows>
constexpr std::uint8_t columnByte(const Glyph<Rows>& g, std::size_t page, std::size_t x) {
  unsigned byte = 0;
  for (std::size_t y = page * 8; y < page * 8 + 8 && y < Rows; ++y)
    if (ink(g, x, y)) byte |= 1u << bitForRow(y, Rows);
  return static_cast<std::uint8_t>(byte);
}

// Appends the glyph's bytes, page 0 first, each page left column first.
template <std::size_t Rows, std::size_t N>
constexpr std::size_t emitGlyph(const Glyph<Rows>& g, std::array<std::uint8_t, N>& out,
                                std::size_t at) {
  const std::size_t w = widthOf(g);
  for (std::size_t page = 0; page < pagesFor(Rows); ++page)
    for (std::size_t x = 0; x < w; ++x) out[at++] = columnByte(g, page, x);
  return at;
}

template <std::size_t Count>
constexpr std::size_t sum(const std::array<std::uint8_t, Count>& widths) {
  std::size_t s = 0;
  for (std::uint8_t w : widths) s += w;
  return s;
}

constexpr std::size_t kHeaderBytes = 6;

constexpr std::size_t fixedFontSize(std::size_t width, std::size_t rows, std::size_t count) {
  return kHeaderBytes + count * pagesFor(rows) * width;
}

constexpr std::size_t proportionalFontSize(std::size_t widthSum, std::size_t rows,
                                           std::size_t count) {
  return kHeaderBytes + count + pagesFor(rows) * widthSum;
}

// Fixed width: size field 00 00, width, height, first code, count, glyphs.
template <std::size_t Size, std::size_t Rows, std::size_t Count>
constexpr std::array<std::uint8_t, Size> fixedFont(const std::array<Glyph<Rows>, Count>& glyphs,
                                                   std::uint8_t width) {
  std::array<std::uint8_t, Size> out{};
  out[0] = 0;
  out[1] = 0;
  out[2] = width;
  out[3] = static_cast<std::uint8_t>(Rows);
  out[4] = glyphs[0].code;
  out[5] = static_cast<std::uint8_t>(Count);
  std::size_t at = kHeaderBytes;
  for (const auto& g : glyphs) at = emitGlyph(g, out, at);
  return out;
}

// Proportional: a nonzero size field, nominal width, height, first code,
// count, the width table, glyphs.
template <std::size_t Size, std::size_t Rows, std::size_t Count>
constexpr std::array<std::uint8_t, Size> proportionalFont(
    const std::array<Glyph<Rows>, Count>& glyphs, const std::array<std::uint8_t, Count>& widths,
    std::uint8_t sizeHigh, std::uint8_t sizeLow, std::uint8_t nominalWidth) {
  std::array<std::uint8_t, Size> out{};
  out[0] = sizeHigh;
  out[1] = sizeLow;
  out[2] = nominalWidth;
  out[3] = static_cast<std::uint8_t>(Rows);
  out[4] = glyphs[0].code;
  out[5] = static_cast<std::uint8_t>(Count);
  std::size_t at = kHeaderBytes;
  for (std::uint8_t w : widths) out[at++] = w;
  for (const auto& g : glyphs) at = emitGlyph(g, out, at);
  return out;
}

// The bytes as a plain array in flash, so a font is passed to the driver as
// an ordinary `const uint8_t*` and sizeof gives its length.
template <std::size_t N>
struct FlashBytes {
  std::uint8_t data[N];
};

template <std::size_t N>
constexpr FlashBytes<N> inFlash(const std::array<std::uint8_t, N>& bytes) {
  FlashBytes<N> out{};
  for (std::size_t i = 0; i < N; ++i) out.data[i] = bytes[i];
  return out;
}

// Checks on finished font bytes, for the fonts' static_asserts.
template <std::size_t N, std::size_t M>
constexpr bool startsWith(const std::array<std::uint8_t, N>& font, std::size_t at,
                          const std::array<std::uint8_t, M>& expected) {
  if (at + M > N) return false;
  for (std::size_t k = 0; k < M; ++k)
    if (font[at + k] != expected[k]) return false;
  return true;
}

}  // namespace glyph_art

#endif  // GFXDEMO_FONTS_GLYPH_ART_H
