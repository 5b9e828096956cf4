// Size report of a firmware image: flash and RAM by region from the linked
// ELF, the worst-case stack from the compiler's call graph with stack usage
// (-fcallgraph-info=su), and the check against the image's budgets.
#ifndef SIM_FIRMWARE_IMAGE_SIZE_REPORT_H
#define SIM_FIRMWARE_IMAGE_SIZE_REPORT_H

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/firmware_image/elf.h"

namespace sim::firmware_image {

struct ReportError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Regions {
  std::uint32_t vectors = 0;         // flash vector table
  std::uint32_t text = 0;            // code
  std::uint32_t rodata = 0;          // constant data
  std::uint32_t dataImage = 0;       // initial values of .data, in flash
  std::uint32_t metadata = 0;        // metadata block
  std::uint32_t ramVectors = 0;      // RAM vector table
  std::uint32_t data = 0;            // .data in RAM
  std::uint32_t bss = 0;             // .bss
  std::uint32_t stackReserve = 0;    // reserved for the stack
  std::uint32_t flashRegion = 0;     // size of the application's flash region
  std::uint32_t ramRegion = 0;       // size of SRAM

  std::uint32_t flashUsed() const { return vectors + text + rodata + dataImage; }
  std::uint32_t staticRam() const { return data + bss; }
  std::uint32_t ramUsed() const { return ramVectors + data + bss + stackReserve; }
  // SRAM between the end of .bss and the top of RAM, where the stack grows.
  std::uint32_t stackRoom() const {
    const std::uint32_t below = ramVectors + data + bss;
    return ramRegion > below ? ramRegion - below : 0;
  }
};

Regions regionsOf(const ElfFile& elf);

// One function of the call graph: its own frame and whom it calls.
struct CallNode {
  std::string name;      // source-level name
  std::string symbol;    // assembler name
  std::uint32_t frame = 0;
  bool frameKnown = false;
  bool dynamic = false;  // frame not bounded at compile time
  std::vector<std::string> callees;  // assembler names
};

struct CallGraph {
  std::map<std::string, CallNode> nodes;  // by assembler name
  bool indirectCalls = false;
};

// Parses the VCG text GCC writes for -fcallgraph-info=su; merges into `graph`.
void parseCallGraph(const std::string& text, CallGraph& graph);

struct StackResult {
  std::uint32_t worstCase = 0;               // deepest chain of frames
  std::vector<std::string> path;             // that chain, outermost first
  std::vector<std::string> unknownFrames;    // called functions without a known frame
  std::vector<std::string> problems;         // recursion, indirect or unbounded frames
  std::vector<std::string> recursion;        // functions a chain reaches again (no depth bounds them)
};

// Deepest chain from `root` (assembler name); `extra` is added once on top
// (the exception frame a fault at the deepest point would push).
StackResult worstCaseStack(const CallGraph& graph, const std::string& root, std::uint32_t extra);

struct Budgets {
  std::uint32_t flash = 0;
  std::uint32_t staticRam = 0;
  std::uint32_t stack = 0;
};

struct SizeReport {
  std::string image;
  Regions regions;
  StackResult stack;
  std::uint32_t exceptionFrame = 0;
  // Library routines outside the call graph: the deepest of their frames is
  // added on top of the worst case (they call nothing of the image).
  std::map<std::string, std::uint32_t> outsideGraph;
  Budgets budgets;
};

// The budgets are goals of the shipped demo images (a test of those images
// checks them); an image of a person's own that exceeds one still builds and
// runs, and the report says by how much. Each budget that is exceeded (and
// each stack problem), as a sentence; empty when the image meets them.
std::vector<std::string> budgetViolations(const SizeReport& report);

// The chip's limits, where an image cannot work: the application's flash
// area, SRAM with the RAM vector table and the stack reserve, and a
// worst-case stack that would grow down into .bss. Each one broken, as a
// sentence; the build fails on these only.
std::vector<std::string> limitViolations(const SizeReport& report);

std::string reportText(const SizeReport& report);
std::string reportJson(const SizeReport& report);

// Stack bytes a Thumb function's prologue reserves: PUSH {..} and SUB SP, #n
// among its first instructions. For library routines that the compiler's
// call graph does not cover.
std::uint32_t thumbPrologueFrame(std::span<const std::uint8_t> code);

// Functions of the image outside the call graph (library routines, hand
// assembly other than `ignore`), with their prologue frames.
std::map<std::string, std::uint32_t> functionsOutsideGraph(const ElfFile& elf, const CallGraph& graph,
                                                           const std::vector<std::string>& ignore);

}  // namespace sim::firmware_image

#endif  // SIM_FIRMWARE_IMAGE_SIZE_REPORT_H
