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
// Framing and timing faults (the first is kept; bytes go on being received):
//   - CS rising after 1 to 7 edges of a byte: the controller drops the bits;
//   - D/C changing after the first and up to the eighth edge of a byte: the
//     level the byte is taken under is not the one it was started with;
//   - two rising edges within a frame closer than the serial write cycle
//     (66 ns);
//   - MOSI changing within the data setup or hold time around a rising edge
//     (10 ns each; at the CPU's 20.8 ns resolution: at the same instant). A
//     master that launches its data on the rising edge (SPI mode 1) does
//     exactly that: the edge samples the previous bit, and the fault says so.
#ifndef SIM_LINK_SPI_PIN_RECEIVER_H
#define SIM_LINK_SPI_PIN_RECEIVER_H

#include <cstdint>
#include <optional>
#include <string>

#include "sim/link/link.h"

namespace sim {

// ILI9341 serial write interface timing (data sheet, 4-line serial, write).
inline constexpr std::uint64_t kSerialWriteCycleMinNs = 66;  // SCK period
inline constexpr std::uint64_t kSerialDataSetupNs = 10;      // MOSI stable before the rising edge
inline constexpr std::uint64_t kSerialDataHoldNs = 10;       // and after it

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
  Cycles first_edge_ = 0;
  Cycles byte_first_edge_ = 0;
  Cycles last_mosi_change_ = 0;
  bool mosi_changed_ever_ = false;
  std::uint64_t bytes_ = 0;
  std::uint64_t frames_ = 0;
};

}  // namespace sim

#endif  // SIM_LINK_SPI_PIN_RECEIVER_H
