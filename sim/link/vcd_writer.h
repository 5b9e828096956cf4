// The panel link as a waveform: a Value Change Dump of CS, D_C, SCK, MOSI,
// RES and LED that GTKWave and PulseView open and sigrok's SPI decoder reads
// back into the link's bytes.
//
// The event stream carries bytes, not wire edges, so the clock and data lines
// are rebuilt from each Byte event: its 8 bits fill the 32 cycles (4 per bit)
// that end at the event's time, most significant bit first, in SPI mode 0.
// Each bit cell starts with MOSI taking the bit while SCK is low, SCK rises
// half a bit (2 cycles) later, when the panel samples MOSI, and falls at the
// end of the cell; SCK idles low, MOSI keeps its last bit between bytes. The
// last falling edge of a byte is therefore at the byte's own time, the time
// the CSV trace gives it.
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
  struct Change {
    Cycles time;
    Signal signal;
    bool level;
  };

  void add(Cycles time, Signal signal, bool level);
  void flushBefore(Cycles limit);  // writes the held changes with time <= limit
  void write(const Change& c);
  void drainText();  // hands the formatted text to the stream
  void advanceStamp(std::uint64_t delta, std::uint64_t ns, char* out);  // stamp_ += delta, giving ns

  std::ostream& out_;
  // Changes not yet written, in arrival order from pending_head_ on. A Byte
  // event reaches back 32 cycles before its own time, so a change can only be
  // written once the stream has moved more than one byte time past it.
  std::vector<Change> pending_;
  std::size_t pending_head_ = 0;  // changes before it are written
  bool pending_sorted_ = true;
  // Formatted lines not yet handed to the stream: a demo cycle is tens of
  // megabytes of short lines, written in large pieces.
  std::vector<char> text_;
  std::size_t text_used_ = 0;
  bool level_[kSignalCount] = {};  // as written so far
  std::uint64_t written_ns_ = 0;  // time stamp of the last change written
  // written_ns_ in decimal: the first stamp_len_ characters (at most 20).
  char stamp_[24] = {};
  std::size_t stamp_len_ = 1;
  Cycles last_time_ = 0;
  bool finished_ = false;
};

}  // namespace sim

#endif  // SIM_LINK_VCD_WRITER_H
