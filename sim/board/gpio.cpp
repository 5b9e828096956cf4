#include "sim/board/gpio.h"

#include "hw/psoc4/pins.h"
#include "sim/common/hex.h"

namespace sim::emu {
namespace {

using namespace psoc4;

constexpr std::uint32_t kPortSelStride = hsiomPortSel(1) - hsiomPortSel(0);

}  // namespace

// ---- HSIOM ----------------------------------------------------------------------

Hsiom::Hsiom(Pads* pads) : Peripheral(kHsiomBase), pads_(pads) { reset(); }

// Every pin starts as GPIO (select 0), except the debug port's two pins,
// which are SWDIO and SWDCK from power-up.
void Hsiom::reset() {
  sel_ = {};
  sel_[kPinSwdio.port] |= kHsiomSwd << (kHsiomBitsPerPin * kPinSwdio.pin);
  sel_[kPinSwdck.port] |= kHsiomSwd << (kHsiomBitsPerPin * kPinSwdck.pin);
}

bool Hsiom::portOf(std::uint32_t offset, std::uint32_t& port) {
  port = offset / kPortSelStride;
  return offset % kPortSelStride == 0 && port < kGpioPortCount;
}

bool Hsiom::read(std::uint32_t offset, Cycles, Cycles*, std::uint32_t& value) {
  std::uint32_t port = 0;
  if (!portOf(offset, port)) return false;
  value = sel_[port];
  return true;
}

std::optional<std::uint32_t> Hsiom::peek(std::uint32_t offset, Cycles) const {
  std::uint32_t port = 0;
  if (!portOf(offset, port)) return std::nullopt;
  return sel_[port];
}

bool Hsiom::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lane_mask, Cycles t) {
  std::uint32_t port = 0;
  if (!portOf(offset, port)) return false;
  pads_->sync(t);
  sel_[port] = merge(sel_[port], value, lane_mask);
  pads_->routingChanged(t);
  return true;
}

// ---- GPIO -----------------------------------------------------------------------

Gpio::Gpio(FaultLatch* faults, Pads* pads) : Peripheral(kGpioBase), faults_(faults), pads_(pads) { reset(); }

void Gpio::reset() { ports_ = {}; }

bool Gpio::read(std::uint32_t offset, Cycles t, Cycles*, std::uint32_t& value) {
  const std::uint32_t port = offset / kGpioPortStride;
  if (port >= kGpioPortCount) return false;
  switch (offset % kGpioPortStride) {
    case kGpioDr: value = ports_[port].dr; return true;
    case kGpioPc: value = ports_[port].pc; return true;
    case kGpioPs:
      pads_->sync(t);
      value = pads_->padStates(port);
      return true;
    default: return false;
  }
}

std::optional<std::uint32_t> Gpio::peek(std::uint32_t offset, Cycles) const {
  const std::uint32_t port = offset / kGpioPortStride;
  if (port >= kGpioPortCount) return std::nullopt;
  switch (offset % kGpioPortStride) {
    case kGpioDr: return ports_[port].dr;
    case kGpioPc: return ports_[port].pc;
    case kGpioPs: return pads_->padStates(port);
    default: return std::nullopt;
  }
}

bool Gpio::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lane_mask, Cycles t) {
  const std::uint32_t port = offset / kGpioPortStride;
  if (port >= kGpioPortCount) return false;
  Port& p = ports_[port];
  switch (offset % kGpioPortStride) {
    case kGpioDr: {
      pads_->sync(t);
      const std::uint32_t changed = p.dr ^ (merge(p.dr, value, lane_mask) & kGpioDrMask);
      p.dr ^= changed;
      pads_->outputsChanged(t, port, changed);
      return true;
    }
    case kGpioPc:
      pads_->sync(t);
      p.pc = merge(p.pc, value, lane_mask) & kGpioPcMask;
      pads_->routingChanged(t);
      return true;
    case kGpioPs:
      faults_->set(FaultKind::Register, "write to the read-only pin state register " + hex8(base() + offset),
                   base() + offset);
      return true;
    default: return false;
  }
}

}  // namespace sim::emu
