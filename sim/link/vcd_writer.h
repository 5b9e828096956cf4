// The panel link as a waveform: a Value Change Dump of CS, D_C, SCK, MOSI,
// RES and LED that GTKWave and PulseView open and sigrok's SPI decoder reads
// back into the link's bytes.
//
// The event stream carries bytes, not wire edges, so the clock and data lines
// are rebuilt from each Byte event: its 8 bits fill the byte's duration that
// ends at the event's time (32 cycles, 4 a bit, at the default divider; 16
// shifter clocks at any other), most significant bit first, in SPI mode 0.
// Each bit cell starts with MOSI taking the bit while SCK is low, SCK rises
// half a bit (2 cycles at the default divider) later, when the panel samples
// MOSI, and falls at the end of the cell; SCK idles low, MOSI keeps its last
// bit between bytes. The last falling edge of a byte is therefore at the
// byte's own time, the time the CSV trace gives it. A byte whose duration is
// not 16 half bits of whole cycles (a bit-banged one) is spread over the
// whole cycles its duration holds, each half bit rounded down, at least one.
// The header's comment names the default divider's 12 Mbit/s; a byte at
// another rate says its own by its edges (a $comment among the changes would
// name it, but sigrok's VCD reader then decodes nothing).
//
// Time: the VCD unit is 1 ns. One 48 MHz cycle is 20.833 ns, which no VCD
// unit holds exactly (48 MHz has a factor 3), so every edge is placed at its
// cycle time rounded down to the nanosecond, the same rounding as the CSV
// trace's time_ns. A half bit is 41 or 42 ns; no two edges of one line fall
// on the same nanosecond. A picosecond unit would be no more faithful and
// makes the viewers expand a demo cycle into a thousand times more samples.
#ifndef SIM_LINK_VCD_WRITER_H
#define SIM_LINK_VCD_WRITER_H

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "sim/link/link.h"

namespace sim {

// Levels of the four board lines before the first Line event: what the
// generated pin configuration leaves before main (D/C high, CS high, panel
// in reset, backlight off), as the host board and the emulator start.
struct VcdInitialLevels {
  bool dc = true;
  bool cs = true;
  bool res = false;
  bool led = false;
};

class VcdWriter final : public LinkSink {
 public:
  // Writes the header and the initial values at time 0.
  explicit VcdWriter(std::ostream& out, VcdInitialLevels initial = {});
  // Calls finish() at the last time seen, if the owner did not.
  ~VcdWriter() override;
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  void onEvent(const LinkEvent& e) override;

  // Writes every change still held back and a closing time stamp at
  // end_time (or at the last change, if that is later), so viewers show the
  // idle lines up to the end of the run. Further events are ignored.
  void finish(Cycles end_time);

 private:
  enum Signal : std::uint8_t { kCs, kDc, kSck, kMosi, kRes, kLed, kSignalCount };
  // A held change, or a whole byte's 24 edges from its start (byte true):
  // for bit k, MOSI at start + 2hk, SCK up at + h, SCK down at + 2h, h the
  // byte's half bit. A byte is one item instead of 24 until something lands
  // among its edges.
  struct Item {
    Cycles time;       // the change's time, or the byte's start
    bool byte;
    std::uint8_t value;  // the byte, or the level of the change
    Signal signal;     // of a change
    std::uint8_t done;   // a byte's edges already written
    std::uint32_t half;  // a byte's half bit in cycles
  };
  static constexpr unsigned kByteEdges = 24;
  static Cycles edgeTime(const Item& b, unsigned k) { return b.time + Cycles{b.half} * (2 * (k / 3) + k % 3); }
  static Cycles lastTime(const Item& i) { return i.byte ? i.time + Cycles{16} * i.half : i.time; }

  void add(Item item);
  void expandBytes();              // every held byte into its single edges
  void flushBefore(Cycles limit);  // writes the held changes with time <= limit
  void write(Cycles time, Signal signal, bool level);
  bool writeByteEdges(Item& b, Cycles limit);
  void room(std::size_t bytes);  // hands the text to the stream unless that much is free
  void drainText();

  std::ostream& out_;
  // Changes not yet written, in arrival order from pending_head_ on. A Byte
  // event reaches back 32 cycles before its own time, so a change can only be
  // written once the stream has moved more than one byte time past it.
  std::vector<Item> pending_;
  std::size_t pending_head_ = 0;  // items before it are written
  bool pending_sorted_ = true;    // in time order, no item's edges among another's
  // Formatted lines not yet handed to the stream: a demo cycle is a hundred
  // megabytes of short lines, written in large pieces.
  std::vector<char> text_;
  std::size_t text_used_ = 0;
  bool level_[kSignalCount] = {};  // as written so far
  std::uint64_t written_ns_ = 0;  // time stamp of the last change written
  // Time stamps in decimal: the thousands of the last one and of the next
  // (most bytes reach into it) kept as text, the last three digits from a
  // table.
  struct Digits {
    std::uint64_t value = 0;
    char text[24] = {};
    std::size_t len = 0;  // 0: unused
  };
  const Digits& digits(std::uint64_t thousands);
  Digits digits_[2];
  unsigned digits_next_ = 0;
  Cycles last_time_ = 0;
  // The end of the latest byte: the master shifts one byte after another,
  // so no later byte starts before it.
  Cycles last_byte_end_ = 0;
  // The longest byte seen: how far back a byte event reaches.
  Cycles reach_ = kCyclesPerByte;
  bool finished_ = false;
};

}  // namespace sim

#endif  // SIM_LINK_VCD_WRITER_H
