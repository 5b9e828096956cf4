#include "sim/board/gpio.h"

#include "hw/psoc4/pins.h"

namespace sim::emu {
namespace {

using namespace psoc4;

constexpr std::uint32_t kPortSelStride = hsiomPortSel(1) - hsiomPortSel(0);

// Every pin starts as GPIO (select 0), except the debug port's two pins,
// which are SWDIO and SWDCK from power-up.
constexpr std::uint32_t powerOnSelect(unsigned port) {
  std::uint32_t v = 0;
  if (port == kPinSwdio.port) v |= kHsiomSwd << (kHsiomBitsPerPin * kPinSwdio.pin);
  if (port == kPinSwdck.port) v |= kHsiomSwd << (kHsiomBitsPerPin * kPinSwdck.pin);
  return v;
}

}  // namespace

// ---- HSIOM ----------------------------------------------------------------------

RegisterTable<Hsiom> Hsiom::table() {
  static constexpr Register<Hsiom> k[] = {
      {.offset = kPortSel, .name = "HSIOM_PORT_SEL%", .count = kGpioPortCount, .stride = kPortSelStride,
       .reset_copy = &powerOnSelect, .write = &Hsiom::writeSelect},
  };
  static_assert(validRegisterTable<Hsiom>(k));
  return k;
}

Hsiom::Hsiom(FaultLatch* faults, Pads* pads) : RegisterBlock(kHsiomBase, "HSIOM", table(), faults), pads_(pads) {}

void Hsiom::writeSelect(RegisterWrite& w) {
  pads_->sync(w.t);
  w.stored = w.merged;
  pads_->routingChanged(w.t);
}

// ---- GPIO -----------------------------------------------------------------------

RegisterTable<Gpio> Gpio::table() {
  static constexpr Register<Gpio> k[] = {
      {.offset = kGpioDr, .name = "GPIO_PRT%_DR", .reserved = ~kGpioDrMask, .count = kGpioPortCount,
       .stride = kGpioPortStride, .write = &Gpio::writeData},
      // The level on each pad is the board's wiring.
      {.offset = kGpioPs, .name = "GPIO_PRT%_PS", .access = Access::ReadOnly, .count = kGpioPortCount,
       .stride = kGpioPortStride, .read = &Gpio::readPinState, .peek = &Gpio::pinState},
      {.offset = kGpioPc, .name = "GPIO_PRT%_PC", .reserved = ~kGpioPcMask, .count = kGpioPortCount,
       .stride = kGpioPortStride, .write = &Gpio::writeDriveMode},
  };
  static_assert(validRegisterTable<Gpio>(k));
  return k;
}

Gpio::Gpio(FaultLatch* faults, Pads* pads) : RegisterBlock(kGpioBase, "GPIO", table(), faults), pads_(pads) {}

std::uint32_t Gpio::pinState(const RegisterRead& r) const { return pads_->padStates(r.index); }

std::uint32_t Gpio::readPinState(const RegisterRead& r) {
  pads_->sync(r.t);
  return pads_->padStates(r.index);
}

void Gpio::writeData(RegisterWrite& w) {
  pads_->sync(w.t);
  const std::uint32_t changed = w.stored ^ w.merged;
  w.stored = w.merged;
  pads_->outputsChanged(w.t, w.index, changed);
}

void Gpio::writeDriveMode(RegisterWrite& w) {
  pads_->sync(w.t);
  w.stored = w.merged;
  pads_->routingChanged(w.t);
}

}  // namespace sim::emu
