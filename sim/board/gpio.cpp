/*
 * Models the pin selection and GPIO port registers as two register blocks that report their
 * effects to the board through Pads. Handlers that change what a pad carries first sync the pads
 * to the access time, then store the new value, then notify Pads, so that earlier time runs under
 * the old setting. In the other direction, the board passes pad movements to inputsChanged, which
 * latches the configured edges as pending bits. Those bits alone determine a port's interrupt
 * line, and Pads is told when that line changes level, not on each edge.
 */
#include "sim/board/gpio.h"

#include <cstdio>

#include "hw/psoc4/gpio_input.h"

#include "hw/psoc4/pins.h"

namespace sim::emu {
namespace {

using namespace psoc4;

constexpr std::uint32_t kPortSelStride = hsiomPortSel(1) - hsiomPortSel(0);

// Every pin starts as GPIO (select 0), except the debug port's two pins,
// which are SWDIO and SWDCK from power-up.
constexpr std::uint32_t powerOnSelect(unsigned port) {
  std::uint32_t v = 0;
  // Two separate tests rather than an else, because both pins can share a port: on port 3, pins 2
  // and 3 fill the 4-bit fields at bits 8 and 12.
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

Hsiom::Hsiom(FaultLatch* faults, Pads* pads, std::uint32_t base)
    : RegisterBlock(base, "HSIOM", table(), faults), pads_(pads) {}

void Hsiom::writeSelect(RegisterWrite& w) {
  // Must come before the store below, so the pads reach w.t with the old selection still in force.
  pads_->sync(w.t);
  const PinId debug_pins[2] = {kPinSwdio, kPinSwdck};
  for (unsigned i = 0; i < 2; ++i) {
    const PinId p = debug_pins[i];
    if (w.index != p.port || state_.taken[i]) continue;
    const std::uint32_t shift = kHsiomBitsPerPin * p.pin;
    // Compares the old field with the new one, so it has to run before w.stored is overwritten.
    // Setting taken keeps a pin that returns to the debug port and leaves again from adding a
    // second warning.
    const bool was_debug = ((w.stored >> shift) & kHsiomPinMask) == kHsiomSwd;
    if (was_debug && ((w.merged >> shift) & kHsiomPinMask) != kHsiomSwd) {
      state_.taken[i] = true;
      char when[32];
      std::snprintf(when, sizeof when, "%.3f ms", static_cast<double>(w.t) / static_cast<double>(kCyclesPerMs));
      state_.warnings.push_back("P" + std::to_string(p.port) + "[" + std::to_string(p.pin) +
                                "] taken from the debug port at " + when + ": a debugger can no longer attach");
    }
  }
  w.stored = w.merged;
  pads_->routingChanged(w.t);
}

// ---- GPIO -----------------------------------------------------------------------

RegisterTable<Gpio> Gpio::table() {
  // PS and INTSTAT have separate read and peek handlers: the read syncs the pads first, while the
  // const peek shows them as they stand. PC and PC2 share one write handler, since both affect the
  // routing of a pad.
  static constexpr Register<Gpio> k[] = {
      {.offset = kGpioDr, .name = "GPIO_PRT%_DR", .reserved = ~kGpioDrMask, .count = kGpioPortCount,
       .stride = kGpioPortStride, .write = &Gpio::writeData},
      // The level on each pad is the board's wiring.
      {.offset = kGpioPs, .name = "GPIO_PRT%_PS", .access = Access::ReadOnly, .count = kGpioPortCount,
       .stride = kGpioPortStride, .read = &Gpio::readPinState, .peek = &Gpio::pinState},
      {.offset = kGpioPc, .name = "GPIO_PRT%_PC", .reserved = ~kGpioPcMask, .count = kGpioPortCount,
       .stride = kGpioPortStride, .write = &Gpio::writeDriveMode},
      {.offset = kGpioIntcfg, .name = "GPIO_PRT%_INTCFG", .reserved = ~kGpioIntcfgMask, .count = kGpioPortCount,
       .stride = kGpioPortStride, .write = &Gpio::writeIntcfg},
      // Holds the pending bits; PS is mirrored into [23:16] as it is read.
      {.offset = kGpioIntstat, .name = "GPIO_PRT%_INTSTAT", .reserved = ~kGpioIntstatPendingMask,
       .count = kGpioPortCount, .stride = kGpioPortStride, .read = &Gpio::readIntstat, .peek = &Gpio::intstat,
       .write = &Gpio::clearIntstat},
      {.offset = kGpioPc2, .name = "GPIO_PRT%_PC2", .reserved = ~kGpioPc2Mask, .count = kGpioPortCount,
       .stride = kGpioPortStride, .write = &Gpio::writeDriveMode},
  };
  static_assert(validRegisterTable<Gpio>(k));
  return k;
}

Gpio::Gpio(FaultLatch* faults, Pads* pads, std::uint32_t base)
    : RegisterBlock(base, "GPIO", table(), faults), pads_(pads) {}

std::uint32_t Gpio::pinState(const RegisterRead& r) const { return pads_->padStates(r.index); }

std::uint32_t Gpio::readPinState(const RegisterRead& r) {
  pads_->sync(r.t);
  return pads_->padStates(r.index);
}

void Gpio::writeData(RegisterWrite& w) {
  pads_->sync(w.t);
  // Taken before the store, while the old value is still there: 0101 overwritten by 0110 gives
  // 0011. A write of the same value still notifies the board, with changed 0.
  const std::uint32_t changed = w.stored ^ w.merged;
  w.stored = w.merged;
  pads_->outputsChanged(w.t, w.index, changed);
}

void Gpio::writeDriveMode(RegisterWrite& w) {
  pads_->sync(w.t);
  w.stored = w.merged;
  pads_->routingChanged(w.t);
}

void Gpio::writeIntcfg(RegisterWrite& w) {
  pads_->sync(w.t);
  w.stored = w.merged;
  bool any = false;
  // Scans every port, not just the one written, so that clearing one port's configuration leaves
  // the flag set while another port still has one. The store above must come first for the scan to
  // see the new value.
  for (std::uint32_t p = 0; p < kGpioPortCount; ++p) any = any || intcfg_[p] != 0;
  state_.edges = any;
  pads_->edgesConfigured(w.t);
}

std::uint32_t Gpio::intstat(const RegisterRead& r) const {
  // Uses the pads without a sync, so a peek does not advance the link.
  return r.stored | (pads_->padStates(r.index) << kGpioIntstatPsShift);
}

std::uint32_t Gpio::readIntstat(const RegisterRead& r) {
  pads_->sync(r.t);
  // Pending bits are fetched after the sync, from the register copy rather than r.stored, so an
  // edge latched during the sync is included.
  return intstat_[r.index] | (pads_->padStates(r.index) << kGpioIntstatPsShift);
}

// Write 1 to clear; the PS mirror is read-only.
void Gpio::clearIntstat(RegisterWrite& w) {
  // The line level is sampled before the bits change, because updateLine needs the old level to
  // detect a transition.
  const bool was = portLine(w.index);
  // Bits outside the written lanes are not cleared. With 0110 pending, writing 0010 leaves 0100,
  // so the line stays high and Pads hears nothing.
  w.stored &= ~(w.value & w.lane_mask);
  updateLine(w.t, w.index, was);
}

void Gpio::inputsChanged(Cycles t, std::uint32_t port, std::uint32_t before, std::uint32_t after) {
  const std::uint32_t moved = (before ^ after) & kGpioDrMask;
  const std::uint32_t cfg = intcfg_[port];
  // A port with no configuration latches nothing, so enabling a detector later does not bring back
  // movements that came before it.
  if (moved == 0 || cfg == 0) return;
  const bool was = portLine(port);
  // A reference into the register's storage, so bits set in the loop are visible to portLine when
  // updateLine runs.
  std::uint32_t& pending = stored(kGpioIntstat, port);
  for (std::uint32_t pin = 0; pin < kGpioPinsPerPort; ++pin) {
    if (((moved >> pin) & 1u) == 0) continue;
    const std::uint32_t type = (cfg >> (kGpioIntcfgBitsPerPin * pin)) & kGpioIntcfgPinMask;
    // The pin is known to have moved, so its new level alone gives the direction. With before 01
    // and after 10, pin 0 fell and pin 1 rose.
    const bool rose = ((after >> pin) & 1u) != 0;
    if (type == kGpioIntBoth || (type == kGpioIntRising && rose) || (type == kGpioIntFalling && !rose)) {
      pending |= 1u << pin;
    }
  }
  updateLine(t, port, was);
}

void Gpio::updateLine(Cycles t, std::uint32_t port, bool before) {
  // An edge on a port that already has one pending leaves the line high, so no second notice is
  // sent until the pending bits have been cleared.
  const bool now = portLine(port);
  if (now != before) pads_->portLine(port, now, t);
}

}  // namespace sim::emu
