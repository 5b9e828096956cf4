// The world outside a running board, looking in at steps of emulated time:
// the live view paces the run to the host's clock there, holds it while
// paused, and hands in what a person does on the page (a button pressed, a
// line typed for the serial port) at the time it is called with.
//
// The emulator calls look() on its own thread, at the first block boundary
// at or after each step (the multiples of lookEvery()), and inside a
// WFI/WFE sleep at each step the sleep passes, so that an input given there can wake the core as a button's edge
// would. The busy-wait skips stop at the next look too: a loop polling a
// pin, or spinning until an interrupt, is a loop the outside can end. Between looks the run is what it would be
// without a port.
#ifndef SIM_CPU_OUTSIDE_PORT_H
#define SIM_CPU_OUTSIDE_PORT_H

#include "sim/board/board_model.h"
#include "sim/link/link.h"

namespace sim::emu {

class OutsidePort {
 public:
  virtual ~OutsidePort() = default;
  // The step of emulated time between looks (at least 1).
  virtual Cycles lookEvery() const = 0;
  // The run stands at t (nothing of the board is later than t). The port
  // may block, and may schedule inputs on the board at t or later.
  virtual void look(Cycles t, BoardModel& board) = 0;
};

}  // namespace sim::emu

#endif  // SIM_CPU_OUTSIDE_PORT_H
