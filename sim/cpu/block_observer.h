// The emulator's report of every block it starts, to one observer (the
// profiler, sim/run/profiler.h): where the block starts, the time, and how
// the block before it ended.
#ifndef SIM_CPU_BLOCK_OBSERVER_H
#define SIM_CPU_BLOCK_OBSERVER_H

#include <cstdint>

#include "sim/cpu/thumb_decoder.h"
#include "sim/link/link.h"

namespace sim::emu {

// What the emulator tells an observer at the start of every block.
class BlockObserver {
 public:
  virtual ~BlockObserver() = default;
  // `now`: cycles before this block runs (everything earlier is done).
  // `prev_flow`, `prev_fallthrough`: how the block before ended; `lr`: the
  // link register, read only after an indirect branch.
  virtual void onBlockStart(std::uint32_t address, Cycles now, Flow prev_flow, std::uint32_t prev_fallthrough,
                            std::uint32_t lr) = 0;
};

}  // namespace sim::emu

#endif  // SIM_CPU_BLOCK_OBSERVER_H
