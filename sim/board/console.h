// The board's console: one output the run connects (the terminal,
// console.txt, the scenarios' console waits), written by the serial port's
// transmitter, a byte at the end of its stop bit, and by the program's
// semihosting calls (sim/cpu/semihosting.h), with the emulated time of each
// write.
#ifndef SIM_BOARD_CONSOLE_H
#define SIM_BOARD_CONSOLE_H

#include <string_view>

#include "sim/link/link.h"

namespace sim::emu {

class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  // false: the console has reached its limit; a semihosting write ends the
  // run after that call (StopReason::Requested).
  virtual bool write(Cycles at, std::string_view text) = 0;
};

}  // namespace sim::emu

#endif  // SIM_BOARD_CONSOLE_H
