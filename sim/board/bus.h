// The CPU's view of the board's peripheral space: each block attached at
// the window of addresses it answers, one line per block.
//
// The bus takes the CPU's 1-, 2- and 4-byte accesses, finds the block whose
// window holds the address and hands it the word register's offset from the
// block's base; narrow reads take their lanes out of the word, narrow writes
// pass a lane mask, and a block that takes whole words only (peripheral.h,
// AccessWidth) refuses both as a register fault. An address inside a window where the block has no
// register is a fault ("no register there"); the windows are what the
// emulator maps for the CPU, so every other peripheral address is unmapped.
#ifndef SIM_BOARD_BUS_H
#define SIM_BOARD_BUS_H

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/board/peripheral.h"

namespace sim::emu {

struct BusWindow {
  std::uint32_t start = 0;
  std::uint32_t size = 0;
};

class Bus {
 public:
  explicit Bus(FaultLatch* faults) : faults_(faults) {}

  // The block answers [window.start, window.start + window.size). A block
  // may be attached at several windows (registers on separate pages).
  void attach(Peripheral& block, BusWindow window);

  // Access of size 1, 2 or 4 bytes, addr aligned to it. next_change (may be
  // null) gets the earliest time the same read could give another value
  // without a write in between (kNever: only a write can change it).
  std::uint32_t read(std::uint32_t addr, unsigned size, Cycles t, Cycles* next_change);
  void write(std::uint32_t addr, unsigned size, std::uint32_t value, Cycles t);
  // The word register at a word-aligned address as a debugger shows it;
  // nullopt where no register is modelled.
  std::optional<std::uint32_t> peek(std::uint32_t addr, Cycles t) const;

  // The windows in address order.
  std::vector<BusWindow> windows() const;

  // Each attached block once, in attach order, with its windows.
  struct Attached {
    Peripheral* block = nullptr;
    std::vector<BusWindow> windows;
  };
  std::vector<Attached> blocks() const;
  // Whether addr lies in a block's window.
  bool maps(std::uint32_t addr) const { return find(addr) != nullptr; }

 private:
  struct Slot {
    BusWindow window;
    Peripheral* block;
  };
  const Slot* find(std::uint32_t addr) const {
    for (const Slot& s : slots_) {
      if (addr - s.window.start < s.window.size) return &s;
    }
    return nullptr;
  }

  FaultLatch* faults_;
  std::vector<Slot> slots_;  // in attach order: the busiest block first
};

}  // namespace sim::emu

#endif  // SIM_BOARD_BUS_H
