// Word accesses to one block at absolute addresses, as the bus makes them.
#ifndef TESTS_BLOCKS_BLOCK_ACCESS_H
#define TESTS_BLOCKS_BLOCK_ACCESS_H

#include <cstdint>

#include "sim/board/peripheral.h"

namespace blocktest {

// Lets a test reach one peripheral by the absolute addresses firmware uses, subtracting the
// block's base before each call and turning a refused read or peek into 0xBAD0'BAD0.
struct Access {
  sim::emu::Peripheral& block;
  std::uint32_t read(std::uint32_t address, sim::Cycles t, sim::Cycles* next = nullptr) {
    sim::Cycles ignored = sim::emu::kNever;
    // Stays in v if the block accepts the read but sets no value, which tells that case from a
    // refusal.
    std::uint32_t v = 0xDEAD'BEEF;
    if (!block.read(address - block.base(), t, next != nullptr ? next : &ignored, v)) return 0xBAD0'BAD0;
    return v;
  }
  void write(std::uint32_t address, std::uint32_t value, sim::Cycles t) {
    block.write(address - block.base(), value, ~0u, t);
  }
  std::uint32_t peek(std::uint32_t address, sim::Cycles t) { return block.peek(address - block.base(), t).value_or(0xBAD0'BAD0); }
  bool answers(std::uint32_t address) { return block.peek(address - block.base(), 0).has_value(); }
};

}  // namespace blocktest

#endif  // TESTS_BLOCKS_BLOCK_ACCESS_H
