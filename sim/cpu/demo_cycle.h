// Demo cycles as the program itself marks them: BOARD_DEMO_CYCLE_START() as
// the first statement of the endless loop or BOARD_DEMO_CYCLE_END() as its
// last (board/board.h) leave their code addresses in the ELF sections
// .demo_cycle_start and .demo_cycle_end, which are never loaded. Execution
// passing a mark is a cycle boundary, whatever the cycle does in between:
// however many pauses, of whatever length.
#ifndef SIM_CPU_DEMO_CYCLE_H
#define SIM_CPU_DEMO_CYCLE_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim::emu {

struct DemoCycleMarks {
  std::vector<std::uint32_t> start;  // code addresses (Thumb bit clear)
  std::vector<std::uint32_t> end;
  bool empty() const { return start.empty() && end.empty(); }
};

// The marks of an ELF file; none when the file has no such section (an image
// built without them, a test snippet). Never throws: a file the emulator's
// loader accepts but whose sections cannot be read has no marks.
DemoCycleMarks readDemoCycleMarks(const std::string& elf_path);

// The run's stop rule by the marks: after `cycles` complete cycles (0: the
// rule is off). A start mark ends cycle N when it is passed the (N+1)-th
// time; an end mark when it is passed the N-th time.
struct DemoCycleStop {
  DemoCycleMarks marks;
  std::uint64_t cycles = 0;
};

}  // namespace sim::emu

#endif  // SIM_CPU_DEMO_CYCLE_H
