// The board's interrupt requests as its blocks raise them: one level line
// an NVIC interrupt (the part's map is hw/psoc4/interrupts.h), and the
// SysTick timer's request, which is the core's own exception 15. The core's
// exception model (sim/cpu/exception_model.h) listens; a block never
// reaches it otherwise.
//
// The blocks are evaluated lazily: a block drives its line whenever it is
// brought up to a time (a register access, the board's advance), and says
// when its line could next change by itself, so the run brings it up to
// that time at the instruction boundary where the change happens.
#ifndef SIM_BOARD_INTERRUPT_LINES_H
#define SIM_BOARD_INTERRUPT_LINES_H

#include <cstdint>

namespace sim::emu {

class InterruptLines {
 public:
  virtual ~InterruptLines() = default;
  // NVIC line irq (0..31) high or low; high keeps the interrupt pending.
  virtual void setLine(std::uint32_t irq, bool high) = 0;
  // The SysTick counter stepped from 1 to 0 with TICKINT set.
  virtual void pendSysTick() = 0;
};

}  // namespace sim::emu

#endif  // SIM_BOARD_INTERRUPT_LINES_H
