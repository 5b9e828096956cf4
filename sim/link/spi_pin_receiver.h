// The panel's end of the serial link at pin level: the ILI9341's 4-line
// serial write interface, fed with the levels of CS, SCK, MOSI and D/C as
// whatever drives the pins leaves them (an SPI master, or firmware toggling
// GPIO), and turned into the same Byte events the rest of the tools read.
//
// What the controller does with the pins, and so what this class does:
//   - a falling CS starts a frame and the bit counter at 0; while CS is high
//     the interface ignores SCK and MOSI;
//   - every rising SCK edge with CS low shifts MOSI in, most significant bit
//     first (mode 0: clock idle low, data sampled on the rising edge);
//   - at the eighth rising edge the byte is complete and D/C is taken: low
//     for a command, high for data. The Byte event carries the time of that
//     edge, the byte, that D/C level and the frame (0 for the first falling
//     CS, +1 per falling edge).
//
// Framing and timing faults (the first is kept; bytes go on being received),
// against the data sheet's 4-line serial write timing (hw/ili9341/timing.h):
//   - CS rising after 1 to 7 edges of a byte: the controller drops the bits;
//   - D/C changing after the first and up to the eighth edge of a byte: the
//     level the byte is taken under is not the one it was started with (the
//     data sheet's 10 ns D/C setup and hold, at the CPU's resolution);
//   - SCK high or low for less than 40 ns within a frame;
//   - MOSI changing within the data setup or hold time around a rising edge
//     (30 ns each; at the CPU's 20.8 ns resolution: one cycle away or at the
//     same instant). A master that launches its data on the rising edge (SPI
//     mode 1) does exactly that: the edge samples the previous bit, and the
//     fault says so.
// A clock period below the serial write cycle (100 ns) with high and low
// times the controller takes is a note, not a fault: faster than the data
// sheet promises, which many panels still take (the SPI master's 12 Mbit/s
// are 83 ns a bit). The first note is kept, all are counted.
#ifndef SIM_LINK_SPI_PIN_RECEIVER_H
#define SIM_LINK_SPI_PIN_RECEIVER_H

#include <cstdint>
#include <optional>
#include <string>

#include "hw/ili9341/timing.h"
#include "sim/link/link.h"

namespace sim {

struct SpiPins {
  bool cs = true;  // high: deselected
  bool sck = false;
  bool mosi = false;
  bool dc = true;
};

struct PinLinkFault {
  enum class Kind : std::uint8_t { CsInsideByte, DcInsideByte, ClockTooFast, DataTiming };
  Kind kind = Kind::CsInsideByte;
  Cycles time = 0;
  std::string message;
};

class SpiPinReceiver {
 public:
  // sink may be null (then only the counts and faults are kept).
  explicit SpiPinReceiver(LinkSink* sink, SpiPins initial = {});

  // The pins' levels from time t on. Calls come in time order; several pins
  // may change in one call (one port write), and calls with no change are
  // ignored.
  void update(Cycles t, SpiPins pins);

  const SpiPins& pins() const { return pins_; }
  const std::optional<PinLinkFault>& fault() const { return fault_; }
  // The first clock period below the serial write cycle, as text ("" if
  // none), and how many periods were.
  const std::string& fastClockNote() const { return fast_clock_note_; }
  std::uint64_t fastClockPeriods() const { return fast_clock_periods_; }
  Cycles shortestPeriod() const { return shortest_period_; }  // kNoPeriod until two edges in a frame
  static constexpr Cycles kNoPeriod = ~Cycles{0};
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t frames() const { return frames_; }
  unsigned edgesInByte() const { return edges_; }  // 0..7: rising edges of the byte being received
  Cycles lastByteFirstEdge() const { return byte_first_edge_; }  // of the last byte received

 private:
  void setFault(PinLinkFault::Kind kind, Cycles t, std::string message);
  void risingEdge(Cycles t, const SpiPins& now, bool mosi_changed);

  LinkSink* sink_;
  SpiPins pins_;
  std::optional<PinLinkFault> fault_;
  unsigned edges_ = 0;
  std::uint8_t shift_ = 0;
  bool have_edge_ = false;  // a rising edge seen in this frame
  Cycles last_edge_ = 0;
  bool have_fall_ = false;  // a falling edge seen in this frame
  Cycles last_fall_ = 0;
  std::string fast_clock_note_;
  std::uint64_t fast_clock_periods_ = 0;
  Cycles shortest_period_ = kNoPeriod;
  Cycles first_edge_ = 0;
  Cycles byte_first_edge_ = 0;
  Cycles last_mosi_change_ = 0;
  bool mosi_changed_ever_ = false;
  std::uint64_t bytes_ = 0;
  std::uint64_t frames_ = 0;
};

}  // namespace sim

#endif  // SIM_LINK_SPI_PIN_RECEIVER_H
