// Cycles per function of an emulated run, from the symbol table and the
// program's call and return flow: every block's cycles (with its wait states
// and the busy-wait periods skipped inside it) go to the function the block
// lies in ("self") and to every function on the call stack above it
// ("total"). A BL (or a BLX) pushes a frame with its return address; arriving
// at the return address of a frame pops it; a branch into another function
// without a call (a tail call) replaces the top frame.
//
// Outputs: a table sorted by self cycles, and collapsed stacks
// ("board_start;ILI9341_putS;ILI9341_putChar 123456" per line), the input
// format of flame-graph viewers (flamegraph.pl, speedscope, inferno).
#ifndef SIM_RUN_PROFILER_H
#define SIM_RUN_PROFILER_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/run/symbolizer.h"
#include "sim/cpu/block_observer.h"
#include "sim/link/link.h"

namespace sim::emu {

struct FunctionProfile {
  std::string name;
  Cycles self = 0;
  Cycles total = 0;
  std::uint64_t calls = 0;
};

class Profiler final : public BlockObserver {
 public:
  explicit Profiler(const Symbolizer& symbols);
  void onBlockStart(std::uint32_t address, Cycles now, Flow prev_flow, std::uint32_t prev_fallthrough,
                    std::uint32_t lr) override;
  // The cycles up to the end of the run go to where it stopped.
  void finish(Cycles end);

  // Sorted by self cycles, largest first.
  std::vector<FunctionProfile> functions() const;
  Cycles cycles() const { return counted_; }
  std::string table(std::size_t rows = 0) const;  // 0: all
  std::string collapsed() const;

 private:
  struct Node {
    int function;  // index into names_
    int parent;    // -1 for a root
    Cycles self = 0;
    std::vector<int> children;
  };
  struct Frame {
    std::uint32_t return_address;
    int caller;  // node to go back to
  };
  int functionOf(std::uint32_t address);
  int child(int parent, int function);

  const Symbolizer& symbols_;
  std::vector<std::string> names_;
  std::vector<std::int32_t> by_halfword_;  // flash address / 2 -> function + 1 (0: not looked up)
  std::vector<Node> nodes_;
  std::vector<Frame> frames_;
  std::vector<std::uint64_t> calls_;
  int current_ = -1;
  Cycles last_ = 0;
  Cycles counted_ = 0;
};

}  // namespace sim::emu

#endif  // SIM_RUN_PROFILER_H
