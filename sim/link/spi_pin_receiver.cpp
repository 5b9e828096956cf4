#include "sim/link/spi_pin_receiver.h"

#include <utility>

namespace sim {
namespace {

using namespace ili9341;

// Cycles of the 48 MHz clock to nanoseconds, exactly, for the comparisons:
// c cycles are shorter than n ns when c * 10^9 < n * 48 * 10^6.
bool shorterThan(Cycles c, std::uint64_t ns) { return c * 1000 < ns * (kCpuHz / 1'000'000); }

std::string nsText(Cycles c) { return std::to_string(toNanoseconds(c)) + " ns (" + std::to_string(c) + " cycles)"; }

const char* level(bool high) { return high ? "high" : "low"; }

}  // namespace

SpiPinReceiver::SpiPinReceiver(LinkSink* sink, SpiPins initial) : sink_(sink), pins_(initial) {}

void SpiPinReceiver::setFault(PinLinkFault::Kind kind, Cycles t, std::string message) {
  if (!fault_) fault_ = PinLinkFault{kind, t, std::move(message)};
}

void SpiPinReceiver::update(Cycles t, SpiPins p) {
  const SpiPins old = pins_;
  const bool mosi_changed = old.mosi != p.mosi;
  const bool dc_changed = old.dc != p.dc;
  const bool sck_rise = !old.sck && p.sck;
  const bool sck_fall = old.sck && !p.sck;
  if (!mosi_changed && !dc_changed && old.cs == p.cs && old.sck == p.sck) return;

  if (!old.cs) {
    // Selected: the rules of a byte in progress.
    if (mosi_changed && have_edge_ && shorterThan(t - last_edge_, kSerialDataHoldNs)) {
      setFault(PinLinkFault::Kind::DataTiming, t,
               "timing fault: MOSI changed " + nsText(t - last_edge_) + " after a rising SCK edge, inside the panel's " +
                   std::to_string(kSerialDataHoldNs) + " ns data hold time");
    }
    const bool eighth_now = sck_rise && !p.cs && edges_ == 7;
    // D/C setup and hold (10 ns each around the eighth edge) are shorter than
    // a CPU cycle: at this resolution they forbid a change at the very
    // instant of the eighth edge, which this rule covers.
    if (dc_changed && (edges_ >= 1 || eighth_now)) {
      setFault(PinLinkFault::Kind::DcInsideByte, t,
               std::string("framing fault: D/C changed to ") + level(p.dc) + " after " + std::to_string(edges_) +
                   " of the 8 clock edges of a byte: the panel takes D/C at the eighth, so the byte is not taken "
                   "under the level it was started with");
    }
    if (sck_fall && have_edge_ && shorterThan(t - last_edge_, kSerialClockHighMinNs)) {
      setFault(PinLinkFault::Kind::ClockTooFast, t,
               "timing fault: SCK high for " + nsText(t - last_edge_) + ", below the panel's " +
                   std::to_string(kSerialClockHighMinNs) + " ns");
    }
  }
  if (old.cs && !p.cs) {
    ++frames_;
    edges_ = 0;
    shift_ = 0;
    have_edge_ = false;
    have_fall_ = false;
  } else if (!old.cs && p.cs) {
    if (edges_ != 0) {
      setFault(PinLinkFault::Kind::CsInsideByte, t,
               "framing fault: CS rose after " + std::to_string(edges_) +
                   " of the 8 clock edges of a byte: the panel drops the byte's bits");
    }
    edges_ = 0;
    shift_ = 0;
    have_edge_ = false;
    have_fall_ = false;
  }
  pins_ = p;
  if (sck_rise && !p.cs) risingEdge(t, old, mosi_changed);
  if (sck_fall && !p.cs) {
    have_fall_ = true;
    last_fall_ = t;
  }
  if (mosi_changed) {
    last_mosi_change_ = t;
    mosi_changed_ever_ = true;
  }
}

void SpiPinReceiver::risingEdge(Cycles t, const SpiPins& before, bool mosi_changed) {
  if (have_fall_ && shorterThan(t - last_fall_, kSerialClockLowMinNs)) {
    setFault(PinLinkFault::Kind::ClockTooFast, t,
             "timing fault: SCK low for " + nsText(t - last_fall_) + ", below the panel's " +
                 std::to_string(kSerialClockLowMinNs) + " ns");
  }
  if (have_edge_) {
    const Cycles period = t - last_edge_;
    if (period < shortest_period_) shortest_period_ = period;
    if (shorterThan(period, kSerialWriteCycleMinNs)) {
      if (fast_clock_periods_++ == 0) {
        fast_clock_note_ = "SCK period " + nsText(period) + ", below the data sheet's serial write cycle of " +
                           std::to_string(kSerialWriteCycleMinNs) + " ns";
      }
    }
  }
  // The edge samples what MOSI held up to now: a change at this very instant
  // is not yet seen (a master launching data on the rising edge, SPI mode 1).
  bool bit = pins_.mosi;
  if (mosi_changed) {
    bit = before.mosi;
    setFault(PinLinkFault::Kind::DataTiming, t,
             "timing fault: MOSI changed together with a rising SCK edge (no data setup time: data launched on the "
             "rising edge, as in SPI mode 1, while the panel samples on it); the edge took the previous bit");
  } else if (mosi_changed_ever_ && shorterThan(t - last_mosi_change_, kSerialDataSetupNs)) {
    setFault(PinLinkFault::Kind::DataTiming, t,
             "timing fault: MOSI changed " + nsText(t - last_mosi_change_) + " before a rising SCK edge, inside the "
                 "panel's " + std::to_string(kSerialDataSetupNs) + " ns data setup time");
  }
  if (edges_ == 0) first_edge_ = t;
  shift_ = static_cast<std::uint8_t>((shift_ << 1) | (bit ? 1u : 0u));
  ++edges_;
  have_edge_ = true;
  last_edge_ = t;
  if (edges_ < 8) return;
  // A D/C change in the same instant as the eighth edge was reported above;
  // the level before it is the one the byte was started under.
  const bool dc = before.dc != pins_.dc ? before.dc : pins_.dc;
  edges_ = 0;
  ++bytes_;
  byte_first_edge_ = first_edge_;
  const auto frame = static_cast<std::uint32_t>(frames_ == 0 ? 0 : frames_ - 1);
  // Its time on the wire: eight bit periods at the mean of the seven between
  // its rising edges (an SPI master's 16 clocks exactly; bit-banged bits
  // need not be even).
  const Cycles duration = (t - first_edge_) * 8 / 7;
  if (sink_ != nullptr) sink_->onEvent(LinkEvent::makeByte(t, shift_, dc, false, frame, duration));
  shift_ = 0;
}

}  // namespace sim
