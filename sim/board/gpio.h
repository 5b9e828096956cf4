// The PSoC 4's pins: the GPIO ports' registers and the high-speed I/O
// matrix (HSIOM) that chooses who drives each pin.
//
//   HSIOM_PORT_SELn  4 bytes apart, 4 bits a pin: 0 GPIO (the pin follows
//                    DR), 2 and 3 the programmable digital logic's output
//                    (DSI), 1 DR with the logic's output enable; at reset
//                    P3[2]/P3[3] are the debug port (SWD), every other pin 0
//   GPIO_PRTn_DR     output data, one bit a pin (no set/clear registers:
//                    a pin write is a read-modify-write)
//   GPIO_PRTn_PS     pin state, read-only: the level on each pad
//   GPIO_PRTn_PC     drive mode, 3 bits a pin
//
// These blocks hold the registers; what a pad then carries (DR, a drive
// mode, a DSI signal or a pull on the panel module) is the board's wiring,
// behind Pads.
#ifndef SIM_BOARD_GPIO_H
#define SIM_BOARD_GPIO_H

#include <array>

#include "hw/psoc4/registers.h"
#include "sim/board/peripheral.h"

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
};

class Hsiom final : public Peripheral {
 public:
  explicit Hsiom(Pads* pads);

  bool read(std::uint32_t offset, Cycles t, Cycles* next_change, std::uint32_t& value) override;
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lane_mask, Cycles t) override;
  std::optional<std::uint32_t> peek(std::uint32_t offset, Cycles t) const override;
  void reset() override;

  // The selection of one pin (psoc4::kHsiomGpio, kHsiomDsiGpio, ...).
  std::uint32_t select(std::uint32_t port, std::uint32_t pin) const {
    return (sel_[port] >> (psoc4::kHsiomBitsPerPin * pin)) & psoc4::kHsiomPinMask;
  }

 private:
  static bool portOf(std::uint32_t offset, std::uint32_t& port);

  Pads* pads_;
  std::array<std::uint32_t, psoc4::kGpioPortCount> sel_{};
};

class Gpio final : public Peripheral {
 public:
  Gpio(FaultLatch* faults, Pads* pads);

  bool read(std::uint32_t offset, Cycles t, Cycles* next_change, std::uint32_t& value) override;
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lane_mask, Cycles t) override;
  std::optional<std::uint32_t> peek(std::uint32_t offset, Cycles t) const override;
  void reset() override;

  bool dr(std::uint32_t port, std::uint32_t pin) const { return ((ports_[port].dr >> pin) & 1u) != 0; }
  std::uint32_t driveMode(std::uint32_t port, std::uint32_t pin) const {
    return (ports_[port].pc >> (psoc4::kGpioPcBitsPerPin * pin)) & psoc4::kGpioPcPinMask;
  }

 private:
  struct Port {
    std::uint32_t dr = 0;
    std::uint32_t pc = 0;
  };

  FaultLatch* faults_;
  Pads* pads_;
  std::array<Port, psoc4::kGpioPortCount> ports_{};
};

}  // namespace sim::emu

#endif  // SIM_BOARD_GPIO_H
