// A peripheral block of the emulated PSoC 4 as the CPU's bus sees it.
//
// Each block decodes only its own registers, as word offsets from its base
// address in the register map (hw/psoc4/registers.h); the bus (bus.h) finds
// the block for an address, narrows byte and halfword accesses and reports
// an access where the block has no register. A block's reset() puts its
// registers in their power-on state.
//
// Time is passed in with every access, in CPU cycles since reset; a block
// that changes by itself (the SPI shifter, the SysTick counter) is
// evaluated lazily at the time of the access.
#ifndef SIM_BOARD_PERIPHERAL_H
#define SIM_BOARD_PERIPHERAL_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/link/link.h"
#include "sim/common/fault_kind.h"

namespace sim::emu {

inline constexpr Cycles kNever = ~Cycles{0};

struct ModelFault {
  FaultKind kind = FaultKind::Register;
  std::string message;  // what happened, with the register address
  std::uint32_t address = 0;
};

// The first fault any block of the board reports; later ones are dropped
// (the run stops at the first). The emulator adds the PC.
class FaultLatch {
 public:
  void set(FaultKind kind, std::string message, std::uint32_t address) {
    if (!fault_) fault_ = ModelFault{kind, std::move(message), address};
  }
  const std::optional<ModelFault>& fault() const { return fault_; }
  explicit operator bool() const { return fault_.has_value(); }

 private:
  std::optional<ModelFault> fault_;
};

// How the CPU may use a register.
enum class Access : std::uint8_t { ReadWrite, ReadOnly, WriteOnly };

constexpr const char* accessName(Access a) {
  switch (a) {
    case Access::ReadWrite: return "rw";
    case Access::ReadOnly: return "ro";
    case Access::WriteOnly: return "wo";
  }
  return "?";
}

// One register of a block as a debugger lists it.
struct RegisterInfo {
  std::uint32_t address = 0;
  std::string name;  // as the data sheet names it
  Access access = Access::ReadWrite;
};

// A block that changes by itself with time (a shifter, a counter, a serial
// port): the board keeps these in one list, brings each up to a time and
// asks each when it next changes by itself (an interrupt line, a byte on the
// console), so a new such block is one entry in that list.
class TimedBlock {
 public:
  virtual ~TimedBlock() = default;
  // Brings the block up to t: what happened by then has happened.
  virtual void advanceTo(Cycles t) = 0;
  // The earliest time its outputs could change without a register access
  // (kNever: none).
  virtual Cycles nextChange() const = 0;
};

// The widths of access a block's registers take: any (the bus narrows a
// byte or halfword to its lanes of the word), or whole words only (the
// Cortex-M0's System Control Space: ARMv6-M allows no byte or halfword
// access there), where the bus refuses a narrower access as a register
// fault and the block never sees it.
enum class AccessWidth : std::uint8_t { Any, WordOnly };

class Peripheral {
 public:
  explicit Peripheral(std::uint32_t base, AccessWidth width = AccessWidth::Any) : base_(base), width_(width) {}
  virtual ~Peripheral() = default;
  Peripheral(const Peripheral&) = delete;
  Peripheral& operator=(const Peripheral&) = delete;

  // The block's base address: register offsets count from here.
  std::uint32_t base() const { return base_; }
  AccessWidth width() const { return width_; }

  // The word register at offset (word-aligned). false: no register there.
  // next_change (never null) starts at kNever; a register that changes by
  // itself sets the earliest time the same read could give another value.
  virtual bool read(std::uint32_t offset, Cycles t, Cycles* next_change, std::uint32_t& value) = 0;
  // lane_mask marks the bytes the access writes; value is already in place.
  // false: no register there.
  virtual bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lane_mask, Cycles t) = 0;
  // The register as a debugger shows it, without a read's side effects.
  virtual std::optional<std::uint32_t> peek(std::uint32_t offset, Cycles t) const = 0;
  // Power-on state (each block's constructor starts from it).
  virtual void reset() = 0;
  // What the block is called in messages ("SPI master").
  virtual const char* title() const { return "block"; }
  // Its registers in address order, for a debugger: a block on a register
  // table (register_block.h) lists them; one decoding by hand lists none.
  virtual std::vector<RegisterInfo> registers() const { return {}; }

 protected:
  static std::uint32_t merge(std::uint32_t old, std::uint32_t value, std::uint32_t lane_mask) {
    return (old & ~lane_mask) | (value & lane_mask);
  }

 private:
  std::uint32_t base_;
  AccessWidth width_;
};

}  // namespace sim::emu

#endif  // SIM_BOARD_PERIPHERAL_H
