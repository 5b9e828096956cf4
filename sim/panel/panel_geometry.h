// The panel's frame memory as a value: its columns and rows, how a MADCTL
// setting maps the controller's logical (column, page) address onto a memory
// cell, and which window is the whole screen. The panel model, the link
// report, the perf figures, linkdecode and the report page's script all take
// the mapping from here (the page as the coefficients of mappings()), so a
// panel of another size is one value.
//
// Mapping (MADCTL MY 0x80, MX 0x40, MV 0x20): with MV the two logical axes
// are exchanged, so the logical column range spans the memory rows and the
// page range the memory columns; then MX mirrors the memory column and MY
// the memory row.
#ifndef SIM_PANEL_PANEL_GEOMETRY_H
#define SIM_PANEL_PANEL_GEOMETRY_H

#include <array>
#include <cstdint>
#include <optional>

#include "hw/ili9341/memory.h"

namespace sim {

struct PanelGeometry {
  int columns = ili9341::kMemoryColumns;  // memory columns (source lines)
  int rows = ili9341::kMemoryRows;        // memory rows (gate lines)

  struct Cell {
    int col;
    int row;
  };

  // The logical extent under a MADCTL: columns x pages.
  constexpr int logicalColumns(std::uint8_t madctl) const { return exchanged(madctl) ? rows : columns; }
  constexpr int logicalPages(std::uint8_t madctl) const { return exchanged(madctl) ? columns : rows; }

  // memory col = col0 + col_c * c + col_p * p, row likewise, for logical
  // (c, p) inside the logical extent.
  struct Mapping {
    int logical_columns, logical_pages;
    int col0, col_c, col_p;
    int row0, row_c, row_p;
  };
  constexpr Mapping mapping(std::uint8_t madctl) const {
    const bool mv = exchanged(madctl);
    const bool mx = (madctl & ili9341::kMadctlMX) != 0;
    const bool my = (madctl & ili9341::kMadctlMY) != 0;
    // Before the mirrors: col = mv ? p : c, row = mv ? c : p.
    int col_c = mv ? 0 : 1, col_p = mv ? 1 : 0, row_c = mv ? 1 : 0, row_p = mv ? 0 : 1;
    int col0 = 0, row0 = 0;
    if (mx) col0 = columns - 1, col_c = -col_c, col_p = -col_p;
    if (my) row0 = rows - 1, row_c = -row_c, row_p = -row_p;
    return Mapping{logicalColumns(madctl), logicalPages(madctl), col0, col_c, col_p, row0, row_c, row_p};
  }
  // The eight mappings MY, MX and MV give, indexed by madctl >> 5.
  constexpr std::array<Mapping, 8> mappings() const {
    std::array<Mapping, 8> m{};
    for (unsigned i = 0; i < 8; ++i) m[i] = mapping(static_cast<std::uint8_t>(i << 5));
    return m;
  }

  // The memory cell logical (c, p) lands in; nullopt outside the range
  // (such a pixel is dropped).
  constexpr std::optional<Cell> map(std::uint8_t madctl, std::uint32_t c, std::uint32_t p) const {
    const Mapping m = mapping(madctl);
    if (c >= static_cast<std::uint32_t>(m.logical_columns) || p >= static_cast<std::uint32_t>(m.logical_pages)) {
      return std::nullopt;
    }
    const int ci = static_cast<int>(c), pi = static_cast<int>(p);
    return Cell{m.col0 + m.col_c * ci + m.col_p * pi, m.row0 + m.row_c * ci + m.row_p * pi};
  }

  // A window of w x h logical pixels that covers the whole frame memory (in
  // either orientation): a full-screen fill.
  constexpr bool wholeScreen(std::uint64_t w, std::uint64_t h) const {
    const auto c = static_cast<std::uint64_t>(columns), r = static_cast<std::uint64_t>(rows);
    return (w == c && h == r) || (w == r && h == c);
  }
  constexpr std::uint64_t cells() const { return static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows); }

 private:
  static constexpr bool exchanged(std::uint8_t madctl) { return (madctl & ili9341::kMadctlMV) != 0; }
};

// The board's module: the ILI9341's 240 x 320 frame memory.
inline constexpr PanelGeometry kIli9341Geometry{};

}  // namespace sim

#endif  // SIM_PANEL_PANEL_GEOMETRY_H
