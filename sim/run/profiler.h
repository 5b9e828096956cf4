// Cycles per function of an emulated run, from the symbol table and the
// program's call and return flow: every block's cycles (with its wait states
// and the busy-wait periods skipped inside it) go to the function the block
// lies in ("self") and to every function on the call stack above it
// ("total"). A BL (or a BLX) pushes a frame with its return address; arriving
// at the return address of a frame pops it; a branch into another function
// without a call (a tail call) replaces the top frame.
//
// Code the compiler inlined counts as the inlined function's own: within a
// function, each block's cycles go to the innermost function inlined where
// the block starts (a block that runs on into another inlined function
// counts whole where it began) (the image's DWARF inline information, Symbolizer::
// inlineChain), which sits on the stack under the functions it was inlined
// into ("board_start;main;drawDemoScene;ILI9341_drawLine;pixel"), and a
// call made from inlined code hangs under it. An inlined function's calls
// are the times the code entered it from outside it.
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
    std::vector<int> inlined;  // the caller's inline chain at the call
  };
  int functionOf(std::uint32_t address);
  int nameIndex(const std::string& name);
  int child(int parent, int function);
  // The functions inlined at address (below the symbol's own), as indices.
  const std::vector<int>& inlinedAt(std::uint32_t address);
  // The leaf node under current_ for the inlined functions, counting entries
  // into those not in `before`.
  void enterInlined(const std::vector<int>& before, std::uint32_t address);

  const Symbolizer& symbols_;
  std::vector<std::string> names_;
  std::vector<std::int32_t> by_halfword_;  // flash address / 2 -> function + 1 (0: not looked up)
  std::vector<Node> nodes_;
  std::vector<Frame> frames_;
  std::vector<std::uint64_t> calls_;
  std::vector<std::vector<int>> inlined_chains_;  // distinct chains of function indices
  std::vector<std::int32_t> inlined_of_halfword_;  // flash address / 2 -> chain + 1 (0: not looked up)
  std::vector<int> inlined_;  // the chain the current block is in
  int current_ = -1;  // the node of the function (of the symbol table) the CPU is in
  int leaf_ = -1;     // the node its cycles go to: current_ or an inlined function under it
  Cycles last_ = 0;
  Cycles counted_ = 0;
};

}  // namespace sim::emu

#endif  // SIM_RUN_PROFILER_H
