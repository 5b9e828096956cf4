/*
 * Joins the exception model's register blocks and interrupt lines to the board, and gives
 * exception entry and return aligned word access to the core's memory.
 */
#include "sim/cpu/core_exceptions.h"

#include "hw/psoc4/memory_map.h"

namespace sim::emu {

CoreExceptions::CoreExceptions(cpu::Armv6mCore* core, BoardModel* board, FaultLatch* faults)
    : core_(core), nvic_(&model_, this, faults), scb_(&model_, this, faults) {
  board->attachCoreBlock(nvic_, {armv6m::kNvicIser, Nvic::kWindowSize});
  board->attachCoreBlock(scb_, {armv6m::kScbCpuid, Scb::kWindowSize});
  board->connectInterrupts(this);
}

void CoreExceptions::reset() {
  model_.reset();
  reset_pending_ = false;
  changed_ = true;
}

bool CoreExceptions::readWord(std::uint32_t address, std::uint32_t* value) {
  if ((address & 3u) != 0) return false;
  return core_->peek(address, value, 4);
}

bool CoreExceptions::writeWord(std::uint32_t address, std::uint32_t value) {
  // The unsigned subtraction wraps to a large value for an address below kSramBase, so one compare
  // rejects both sides of SRAM.
  if ((address & 3u) != 0 || address - psoc4::kSramBase >= psoc4::kSramSize) return false;
  return core_->poke(address, &value, 4);
}

}  // namespace sim::emu
