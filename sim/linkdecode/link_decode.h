// The ILI9341 conversation on the panel link, as a person reads it: one item
// per command with its parameters decoded, a memory write as its window and
// colour runs, pauses of 10 ms or more as items of their own, and whatever
// the controller would not accept flagged as a problem of the item.
//
// Input is the byte trace (time_ns, frame, dc, byte[, byte_ns]) that boardsim and the
// host runs write as link.csv. The trace carries no RES or LED levels, so the
// decoder starts from the controller's power-on state (MADCTL 0x00, pixel
// format 0x66, asleep, display off, full window) and knows a reset only by
// the software reset command.
//
// Times: a byte's time in the trace is its last bit; a command starts its
// command byte's time on the wire (byte_ns: 8 bits, 666 ns at the default
// 12 Mbit/s) before that and ends with its last parameter or pixel byte. A pause is a gap of at least
// kPauseMinNs between the end of one byte and the start of the next.
#ifndef SIM_LINKDECODE_LINK_DECODE_H
#define SIM_LINKDECODE_LINK_DECODE_H

#include <cstdint>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "hw/ili9341/commands.h"
#include "hw/ili9341/memory.h"
#include "sim/link/csv_trace.h"
#include "sim/panel/panel_geometry.h"

namespace sim::linkdecode {

inline constexpr std::uint64_t kByteNs = kDefaultByteNs;  // a byte at the default divider
inline constexpr std::uint64_t kPauseMinNs = 10'000'000;

// The controller's command set is hw/ili9341/commands.h's table.
using DataUse = ili9341::DataUse;
using CommandInfo = ili9341::Command;

// The controller's command set; nullptr for a code it does not know.
const CommandInfo* commandInfo(std::uint8_t code);

struct ColourRun {
  std::uint16_t colour = 0;  // RGB565 as the controller stores it
  std::uint32_t count = 0;
  bool operator==(const ColourRun&) const = default;
};

struct Window {
  std::uint16_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // columns x0..x1, pages y0..y1, inclusive
  bool operator==(const Window&) const = default;
  bool ordered() const { return x0 <= x1 && y0 <= y1; }
  std::uint64_t area() const {
    return ordered() ? std::uint64_t{x1 - x0 + 1u} * std::uint64_t{y1 - y0 + 1u} : 0;
  }
};

struct Item {
  enum class Kind : std::uint8_t {
    Command,
    Pause,
    Data,  // data bytes with no command before them
  };
  Kind kind = Kind::Command;
  std::uint64_t start_ns = 0;
  std::uint64_t end_ns = 0;
  std::size_t first_row = 0;  // rows of the trace that belong to the item
  std::size_t rows = 0;
  std::uint8_t code = 0;
  const CommandInfo* info = nullptr;  // nullptr: unknown command (or not a command)
  std::vector<std::uint8_t> params;   // parameter bytes (data bytes for Kind::Data)
  std::string text;                   // the parameters as a person reads them
  // Memory writes (RAMWR, RAMWRC).
  Window window;                     // the window in force
  std::uint8_t madctl = 0;           // memory access control in force
  std::uint32_t start_column = 0;    // where the first pixel goes (logical)
  std::uint32_t start_page = 0;
  std::uint64_t pixels = 0;
  std::vector<ColourRun> runs;
  // The controller after the item: its memory access control and whether the
  // glass shows the memory (awake and display on).
  std::uint8_t madctl_after = 0;
  bool showing = false;
  std::vector<std::string> problems;

  bool isMemoryWrite() const { return kind == Kind::Command && info && info->use == DataUse::Pixels; }
};

struct Decoded {
  std::vector<Item> items;
  std::uint64_t bytes = 0;
  std::uint64_t commands = 0;
  std::uint64_t pauses = 0;
  std::uint64_t memory_writes = 0;
  std::uint64_t pixels = 0;
  std::uint64_t problems = 0;  // items' problems added up
  std::uint64_t end_ns = 0;    // last bit of the last byte
  bool truncated = false;      // items stopped at the decoder's limit; bytes, commands and pauses still counted
};

// Feeds rows one at a time (a trace being read, or a live link).
class Decoder {
 public:
  // Keeps at most max_items items (a page must stay small whatever a program
  // sends); past them only bytes, commands and pauses are counted.
  // panel: the module's frame memory (the full window after a reset, the
  // logical size under each MADCTL).
  explicit Decoder(std::size_t max_items = SIZE_MAX, const PanelGeometry& panel = kIli9341Geometry);
  void add(const TraceRow& row);
  // Closes the open command (its missing parameters, a trailing half pixel).
  Decoded finish();

 private:
  void closeCurrent();
  void startCommand(const TraceRow& row);
  void parameter(std::uint8_t b);
  void pixelByte(std::uint8_t b);
  void storePixel(std::uint16_t colour);
  void resetRegisters(bool hardware);  // false: a software reset
  void describe(Item& item) const;
  Item& current() { return out_.items[current_]; }

  bool room();

  Decoded out_;
  std::size_t max_items_;
  PanelGeometry panel_;
  bool storing_ = true;
  std::size_t row_index_ = 0;
  bool have_byte_ = false;
  std::uint64_t last_ns_ = 0;
  bool open_ = false;  // out_.items[current_] takes the next data bytes
  std::size_t current_ = 0;
  // Controller registers as the stream sets them.
  std::uint8_t madctl_ = 0;
  std::uint8_t pixel_format_ = ili9341::kPixelFormatPowerOn;
  bool sleeping_ = true;
  bool display_on_ = false;
  Window window_;
  std::uint32_t ptr_c_ = 0, ptr_p_ = 0;
  std::uint8_t pixel_bytes_[3] = {};
  unsigned pixel_byte_count_ = 0;
  bool format_usable_ = true;
  bool refused_ = false;  // a RAMWRC in sleep in: the controller takes none of its pixels
};

Decoded decode(const std::vector<TraceRow>& rows, const PanelGeometry& panel = kIli9341Geometry);

// One line per item (problems on lines of their own, marked "!!"), after a
// one-line summary.
void writeText(const Decoded& d, std::ostream& out);
// The same as one JSON object: the summary figures and "items".
void writeJson(const Decoded& d, std::ostream& out);
std::string jsonString(const std::string& s);
// 76800 -> "76,800"
std::string grouped(std::uint64_t v);

}  // namespace sim::linkdecode

#endif  // SIM_LINKDECODE_LINK_DECODE_H
