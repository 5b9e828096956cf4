// The PSoC 4's pins: the GPIO ports' registers and the high-speed I/O
// matrix (HSIOM) that chooses who drives each pin. The register tables are in
// gpio.cpp:
//
//   HSIOM_PORT_SELn  4 bytes apart, 4 bits a pin: 0 GPIO (the pin follows
//                    DR), 2 and 3 the programmable digital logic's output
//                    (DSI), 1 DR with the logic's output enable; at reset
//                    P3[2]/P3[3] are the debug port (SWD), every other pin 0
//   GPIO_PRTn_DR     output data, one bit a pin (no set/clear registers:
//                    a pin write is a read-modify-write)
//   GPIO_PRTn_PS     pin state, read-only: the level on each pad
//   GPIO_PRTn_PC     drive mode, 3 bits a pin
//   GPIO_PRTn_INTCFG edge detector a pin, 2 bits (0 off, 1 rising, 2
//                    falling, 3 both; hw/psoc4/gpio_input.h); the glitch
//                    filter's fields are stored, the filter is not modelled
//   GPIO_PRTn_INTSTAT the pending edges, write 1 to clear; PS mirrored in
//                    [23:16]. The port's one interrupt line (IRQ n) is high
//                    while an edge is pending.
//   GPIO_PRTn_PC2    INP_DIS: a pin's input buffer off (PS reads 0)
//
// These blocks hold the registers; what a pad then carries (DR, a drive
// mode, a DSI signal or a pull on the panel module) is the board's wiring,
// behind Pads.
#ifndef SIM_BOARD_GPIO_H
#define SIM_BOARD_GPIO_H

#include "hw/psoc4/gpio_input.h"
#include "hw/psoc4/registers.h"
#include "sim/board/register_block.h"

namespace sim::emu {

// The board side of the pads.
class Pads {
 public:
  virtual ~Pads() = default;
  // Brings the link up to t before a pad may change or be read.
  virtual void sync(Cycles t) = 0;
  // DR bits of a port moved at t (changed: the bits that moved, maybe none).
  virtual void outputsChanged(Cycles t, std::uint32_t port, std::uint32_t changed) = 0;
  // A drive mode or an HSIOM selection was written at t.
  virtual void routingChanged(Cycles t) = 0;
  // The level on each pad of a port, one bit a pin.
  virtual std::uint32_t padStates(std::uint32_t port) const = 0;
  // A port's interrupt line (IRQ n for port n) changed at t.
  virtual void portLine(std::uint32_t, bool, Cycles) {}
  // INTCFG was written at t: the edge detectors start from the pads as they are.
  virtual void edgesConfigured(Cycles) {}
};

// The debug port's pins taken by the firmware: one warning a pin, the first
// time its selection leaves the debug port (a debugger can no longer attach).
struct HsiomState {
  std::vector<std::string> warnings;
  bool taken[2] = {false, false};  // SWDIO, SWDCK
};

class Hsiom final : public RegisterBlock<Hsiom, HsiomState> {
 public:
  // base: where the board description places the block (the part's is
  // kHsiomBase).
  Hsiom(FaultLatch* faults, Pads* pads, std::uint32_t base = psoc4::kHsiomBase);

  // "P3[2] taken from the debug port at 0.012 ms: a debugger can no longer attach"
  const std::vector<std::string>& debugPortWarnings() const { return state_.warnings; }

  // The selection of one pin (psoc4::kHsiomGpio, kHsiomDsiGpio, ...).
  std::uint32_t select(std::uint32_t port, std::uint32_t pin) const {
    return (sel_[port] >> (psoc4::kHsiomBitsPerPin * pin)) & psoc4::kHsiomPinMask;
  }

 private:
  static constexpr std::uint32_t kPortSel = psoc4::hsiomPortSel(0) - psoc4::kHsiomBase;
  static RegisterTable<Hsiom> table();
  void writeSelect(RegisterWrite& w);

  Pads* pads_;
  const std::uint32_t* sel_ = copies(kPortSel);
};

// Whether any pin of the board has an edge detector on: the DR writes of
// the panel link check it before they look at the pads.
struct GpioState {
  bool edges = false;
};

class Gpio final : public RegisterBlock<Gpio, GpioState> {
 public:
  Gpio(FaultLatch* faults, Pads* pads, std::uint32_t base = psoc4::kGpioBase);

  bool dr(std::uint32_t port, std::uint32_t pin) const { return ((dr_[port] >> pin) & 1u) != 0; }
  std::uint32_t driveMode(std::uint32_t port, std::uint32_t pin) const {
    return (pc_[port] >> (psoc4::kGpioPcBitsPerPin * pin)) & psoc4::kGpioPcPinMask;
  }
  // PC2.INP_DIS: the pin's input buffer is off (PS reads 0).
  bool inputDisabled(std::uint32_t port, std::uint32_t pin) const { return ((pc2_[port] >> pin) & 1u) != 0; }
  bool edgesEnabled() const { return state_.edges; }
  // The pads of a port moved from `before` to `after` at t: the edges
  // INTCFG asks for become pending in INTSTAT, and the port's line follows.
  void inputsChanged(Cycles t, std::uint32_t port, std::uint32_t before, std::uint32_t after);
  bool portLine(std::uint32_t port) const { return (intstat_[port] & psoc4::kGpioIntstatPendingMask) != 0; }

 private:
  static RegisterTable<Gpio> table();
  void writeData(RegisterWrite& w);
  void writeDriveMode(RegisterWrite& w);
  std::uint32_t readPinState(const RegisterRead& r);
  std::uint32_t pinState(const RegisterRead& r) const;
  void writeIntcfg(RegisterWrite& w);
  std::uint32_t readIntstat(const RegisterRead& r);
  std::uint32_t intstat(const RegisterRead& r) const;
  void clearIntstat(RegisterWrite& w);
  void updateLine(Cycles t, std::uint32_t port, bool before);

  Pads* pads_;
  const std::uint32_t* dr_ = copies(psoc4::kGpioDr);
  const std::uint32_t* pc_ = copies(psoc4::kGpioPc);
  const std::uint32_t* intcfg_ = copies(psoc4::kGpioIntcfg);
  const std::uint32_t* intstat_ = copies(psoc4::kGpioIntstat);  // the pending bits
  const std::uint32_t* pc2_ = copies(psoc4::kGpioPc2);
};

}  // namespace sim::emu

#endif  // SIM_BOARD_GPIO_H
