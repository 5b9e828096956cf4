// Model of the ILI9341 controller and the glass in front of it, fed from the
// link event stream (write-only 4-line serial interface: D/C, CS, RES, LED).
//
// Frame memory. The module's columns x rows of RGB565, a value the panel
// is built with (geometry(), panel_geometry.h): the board's ILI9341 module
// is 240 x 320 (kIli9341Geometry), a 240 x 240 module of the same
// controller is PanelGeometry{240, 240}; the figures below are the 240 x 320
// module's. The controller's memory is random at power-up and
// neither reset clears it (data sheet p.114, 228); here it starts as a fixed
// pseudo-random pattern (powerOnValue), the same on every run, so a picture
// of memory never written is noise, and repeatable. gram(col, row) uses the
// physical, unmirrored addresses: col 0..239, row 0..319.
//
// Reset. Power-up is "in hardware reset": RES is low until the board first
// drives it high. While RES is low every byte is ignored; the rising edge
// loads the register defaults: MADCTL 0x00, pixel format 0x66 (18 bit),
// sleep in, display off, inversion off, column 0..239, page 0..319, no memory
// write in progress. A later RES pulse resets only if it lasts: under 5 us
// it is rejected (noted, nothing changes), 5 to 10 us is noted and taken.
// A software reset (0x01) loads the same defaults but keeps MADCTL and the
// pixel format, and the window's end follows the kept MV bit (0..319 columns
// and 0..239 pages with MV).
//
// Bytes. A byte counts only when CS was low (selected) while it was shifted
// in; its D/C level says command (low) or parameter / pixel data (high).
// Every command byte ends a memory write in progress, 0x00 (NOP) included.
// Implemented: 0x01 software reset, 0x10/0x11 sleep in/out, 0x20/0x21
// inversion off/on (every bit inverted to the glass), 0x28/0x29 display
// off/on, 0x2A column address set, 0x2B page address set (4 parameters: start
// high, start low, end high, end low; the range takes effect with its 4th
// parameter), 0x2C memory write, 0x3C memory write continue, 0x36 memory
// access control (MADCTL), 0x3A pixel format, 0x33/0x37/0x12/0x13 vertical
// scrolling (below), 0xF6 interface control's first parameter (MY/MX/MV_EOR
// turn the write's addressing, BGR_EOR the colour order, WEMODE the wrap
// below). Every other command is accepted
// and its parameters ignored; for the write commands whose parameter count
// the data sheet gives, surplus parameters are counted and noted.
//
// Pixel data. The DBI field of the pixel format (bits 2..0) selects 5 =
// 16 bit (two bytes, RRRRRGGG GGGBBBBB, high byte first) or 6 = 18 bit (three
// bytes, R, G, B, 6 significant bits each in bits 7..2, stored here reduced to
// RGB565). Any other value: pixel bytes are ignored and noted. 0x2C puts the
// write pointer at (SC, SP); each pixel goes to the pointer, which then steps
// along the column range SC..EC, then to the next page, and from the window's
// last cell back to (SC, SP) (with F6h's WEMODE 0: the pixels after the last
// cell are ignored). 0x3C continues from wherever the pointer is; it is
// refused in sleep in, and after a CASET, PASET or MADCTL without a RAMWR it
// is noted (the controller writes to undefined addresses; modelled as going
// on from the pointer).
//
// Address mapping (MADCTL: MY 0x80, MX 0x40, MV 0x20, ML 0x10, BGR 0x08,
// MH 0x04). The window counters hold a logical (column c, page p). With MV
// the two are exchanged: c addresses the memory row and p the memory column,
// so the logical column range is 0..319 and the page range 0..239; without
// MV c is the memory column (0..239) and p the memory row (0..319). Then MX
// mirrors the memory column (239 - col) and MY the memory row (319 - row).
// A logical address outside the range (including any window with start >
// end, which the controller does not define) writes nothing and counts as a
// dropped pixel; the pointer still advances. ML and MH only change the
// refresh direction and are stored, not modelled.
//
// Vertical scrolling (0x33, 0x37, 0x12/0x13). 0x33 sets the top fixed area, the
// scrolling area and the bottom fixed area in gate lines (memory rows; the
// three must add up to 320, else the definition is noted and ignored); 0x37
// gives the memory row shown on the first line of the scrolling area and
// enters the scrolling mode; 0x13 (normal display mode), 0x12 (partial mode)
// and either reset leave it. In the mode, gate line r of the scrolling area shows memory row
// top + (r - top + start - top) mod lines; the fixed areas show their own
// rows. A start outside the area is noted (the data sheet leaves it
// undefined) and taken modulo the area. The frame memory is not changed:
// only the glass shows the rows turned. ML (bottom-to-top refresh, which
// the data sheet says also swaps the fixed areas) is not modelled.
//
// The glass. The module is mounted so that MADCTL 0x48 (MX, BGR) draws
// upright in portrait: the person in front sees memory column 239 on the
// left and row 0 at the top. glass(view) presents that one physical picture
// turned to one of the four ways a firmware can hold the board:
//   MV and MY of view pick it: 0x48 portrait, 0x88 portrait upside down,
//   0x28 landscape, 0xE8 landscape turned half a turn (240x320 without MV,
//   320x240 with MV).
// For those four values, view pixel (x, y) is the memory cell that logical
// (x, y) lands in under the same MADCTL, so a screenshot in the firmware's
// own orientation shows its logical drawing upright. MX in view is ignored
// on purpose: a firmware that runs with a mirrored MADCTL (0x08, say) shows
// a mirror image on the real glass, and so it does here.
// Colours: the module's colour filter is BGR-ordered, so with the BGR bit of
// the panel's current MADCTL set an RGB565 value shows as written (0xF800
// red); with BGR clear red and blue appear exchanged. Backlight off (LED low):
// all black. Backlight on while the controller is in reset, asleep or has its
// display off: uniform white, since the panel is normally white and undriven
// liquid crystal lets the backlight through.
//
// Protocol notes: things a real controller would object to, kept as text
// (the first kMaxNotes; noteCount() counts them all). Timing uses the event
// times (48 MHz cycles):
//   - a data byte with no command since reset;
//   - a command while RES is low;
//   - pixel data after 0x2C/0x3C with a pixel format that is neither 16 nor
//     18 bit (once per memory write);
//   - surplus parameters for a command of known parameter count;
//   - a command sooner than 5 ms after a software or hardware reset (the
//     controller is loading its defaults), after sleep out or after sleep in;
//   - a RES pulse under 10 us (under 5 us rejected);
//   - RAMWRC in sleep in, or after a window or MADCTL change without RAMWR;
//   - two bytes closer than eight serial write cycles (800 ns: a bit faster
//     than the data sheet's 100 ns), once;
//   - sleep out sooner than 120 ms after a hardware reset, a software reset
//     given while out of sleep, or sleep in;
//   - sleep in sooner than 120 ms after sleep out.
#ifndef SIM_PANEL_ILI9341_PANEL_H
#define SIM_PANEL_ILI9341_PANEL_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hw/ili9341/memory.h"
#include "sim/panel/panel_geometry.h"
#include "sim/picture/picture.h"
#include "sim/link/link.h"

namespace sim {

// A panel is a value: one class for the controller, built with the module's
// frame memory (a second module size is another geometry, not another class).
class Ili9341Panel : public LinkSink {
 public:
  static constexpr std::size_t kMaxNotes = 100;

  // MADCTL bits.
  static constexpr std::uint8_t kMY = ili9341::kMadctlMY;
  static constexpr std::uint8_t kMX = ili9341::kMadctlMX;
  static constexpr std::uint8_t kMV = ili9341::kMadctlMV;
  static constexpr std::uint8_t kML = ili9341::kMadctlML;
  static constexpr std::uint8_t kBGR = ili9341::kMadctlBGR;
  static constexpr std::uint8_t kMH = ili9341::kMadctlMH;

  static constexpr std::uint8_t kPowerOnPixelFormat = ili9341::kPixelFormatPowerOn;

  struct Cell {
    int col = 0;
    int row = 0;
    bool operator==(const Cell&) const = default;
  };

  // Where logical (column c, page p) lands in memory under madctl, or nothing
  // if it is outside the memory.
  std::optional<Cell> mapLogical(std::uint8_t madctl, std::uint32_t c, std::uint32_t p) const;

  struct Counters {
    std::uint64_t bytes = 0;               // taken: selected and out of reset
    std::uint64_t bytes_deselected = 0;    // CS high: not seen by the controller
    std::uint64_t bytes_in_reset = 0;      // RES low: ignored
    std::uint64_t commands = 0;
    std::uint64_t parameters = 0;          // data bytes that were not pixel data
    std::uint64_t surplus_parameters = 0;  // beyond a known parameter count
    std::uint64_t memory_writes = 0;       // 0x2C and 0x3C
    std::uint64_t pixels_written = 0;
    std::uint64_t pixels_dropped = 0;      // address outside the memory
    std::uint64_t pixel_bytes_ignored = 0; // unusable pixel format
    std::uint64_t hardware_resets = 0;     // RES rising edges
    std::uint64_t software_resets = 0;
  };

  struct Window {
    std::uint16_t start_column = 0, end_column = 0;
    std::uint16_t start_page = 0, end_page = 0;
    bool operator==(const Window&) const = default;
  };

  explicit Ili9341Panel(const PanelGeometry& geometry = kIli9341Geometry);

  void onEvent(const LinkEvent& e) override;

  // The frame memory's size and MADCTL mapping.
  const PanelGeometry& geometry() const { return geometry_; }
  int columns() const { return geometry_.columns; }  // memory columns (source lines)
  int rows() const { return geometry_.rows; }        // memory rows (gate lines)

  // What a cell holds at power-on: a fixed pseudo-random pattern (the
  // controller's memory is random at power-on; a fixed one keeps runs
  // repeatable), keyed by the cell's index in row order in a memory of
  // `columns` columns. Neither reset changes the memory.
  static std::uint16_t powerOnValue(int col, int row, int columns = ili9341::kMemoryColumns);

  // Frame memory, physical addresses. Out of range reads give 0.
  std::uint16_t gram(int col, int row) const;
  const std::vector<std::uint16_t>& gramData() const { return gram_; }

  Picture glass(std::uint8_t view_madctl) const;
  // The whole memory, columns x rows, unmirrored, colours as written (no
  // BGR handling).
  Picture rawGram() const;
  // Little-endian uint16 per cell, row by row (153,600 bytes on the board's
  // module).
  bool writeRawGram(const std::string& path, std::string* error) const;

  bool displayOn() const { return display_on_; }
  bool sleeping() const { return sleeping_; }
  bool inReset() const { return in_reset_; }
  bool backlight() const { return backlight_; }
  std::uint8_t madctl() const { return madctl_; }
  bool inverted() const { return inverted_; }
  std::uint8_t interfaceControl() const { return interface_control_; }
  std::uint8_t pixelFormat() const { return pixel_format_; }
  Window window() const { return window_; }
  // Vertical scrolling: whether the mode is on, and the memory row the
  // glass shows on gate line `line`.
  bool scrolling() const { return scroll_.on; }
  int rowShownOnLine(int line) const { return shownRow(line); }
  bool inMemoryWrite() const { return writing_; }
  // The write pointer, logical (column, page).
  std::uint32_t pointerColumn() const { return ptr_c_; }
  std::uint32_t pointerPage() const { return ptr_p_; }

  const Counters& counters() const { return counters_; }
  const std::vector<std::string>& notes() const { return notes_; }
  std::uint64_t noteCount() const { return note_count_; }
  // Grows whenever anything that can change the glass changes: a pixel
  // value, a register that affects the picture, a line. A recorder compares
  // it to decide whether a new frame is needed.
  std::uint64_t generation() const { return generation_; }

 private:
  void resReleased(Cycles t);
  void hardwareReset(Cycles t);
  void loadDefaults(bool hardware);
  void noteBackwardWindow(Cycles t);
  void byteSpacing(Cycles t);
  void command(Cycles t, std::uint8_t cmd);
  void data(Cycles t, std::uint8_t b);
  void parameter(Cycles t, std::uint8_t b);
  void pixelByte(std::uint8_t b);
  void storePixel(std::uint16_t rgb565);
  void note(Cycles t, const std::string& text);
  // The memory row the glass shows on gate line `line` (scrolling applied).
  int shownRow(int line) const;

  PanelGeometry geometry_;
  std::vector<std::uint16_t> gram_;

  // Lines.
  bool res_high_ = false;
  bool backlight_ = false;
  bool in_reset_ = true;

  // Registers.
  std::uint8_t madctl_ = 0;
  std::uint8_t pixel_format_ = kPowerOnPixelFormat;
  bool sleeping_ = true;
  bool display_on_ = false;
  bool inverted_ = false;
  std::uint8_t interface_control_ = 0x01;  // F6h, first parameter
  Window window_;
  struct Scroll {
    bool on = false;
    int top = 0;
    int lines = 0;  // the whole memory's rows once the defaults are loaded
    int start = 0;
  };
  Scroll scroll_;

  // Command decoding.
  bool have_command_ = false;
  std::uint8_t cmd_ = 0;
  unsigned param_index_ = 0;
  std::uint8_t params_[6] = {};
  bool writing_ = false;
  bool write_ended_ = false;     // WEMODE 0: the window's last cell was written
  bool window_changed_ = false;  // CASET, PASET or MADCTL since the last RAMWR
  bool format_noted_ = false;
  std::uint32_t ptr_c_ = 0, ptr_p_ = 0;
  std::uint8_t pixel_bytes_[3] = {};
  unsigned pixel_byte_count_ = 0;

  // Timing rules (times of the events that armed them).
  std::optional<Cycles> reset_at_;              // 5 ms command hold-off
  std::optional<Cycles> sleep_out_at_;          // 120 ms before sleep in
  std::optional<Cycles> holdoff_at_;            // 5 ms command hold-off after sleep out or sleep in
  const char* holdoff_by_ = "";
  std::optional<Cycles> res_low_at_;            // RES fell (after power-on)
  std::optional<Cycles> last_byte_at_;          // the last taken byte
  bool fast_link_noted_ = false;
  std::optional<Cycles> sleep_out_blocked_at_;  // 120 ms before sleep out
  const char* sleep_out_blocked_by_ = "";

  Counters counters_;
  std::vector<std::string> notes_;
  std::uint64_t note_count_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace sim

#endif  // SIM_PANEL_ILI9341_PANEL_H
