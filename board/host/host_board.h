// Host implementation of the board services, for host runs and tests.
//
// Every board call becomes a link event for one sink. Time is virtual: a byte
// advances the clock by its wire time at 12 Mbit/s (32 cycles of 48 MHz),
// CyDelay by the milliseconds asked; nothing really sleeps. The firmware's
// main never returns, so a run is ended by a stop condition: CyDelay throws
// hostboard::Stop once it is reached, and the runner catches it.
#ifndef BOARD_HOST_HOST_BOARD_H
#define BOARD_HOST_HOST_BOARD_H

#include <cstdint>
#include <string>

#include "sim/link/link_event.h"

namespace hostboard {

// Where the panel's chip select comes from.
// The two board variants, named as the firmware build names them
// (BOARD_CS_BY_FIRMWARE, BOARD_CS_BY_SPI_MASTER).
enum class ChipSelect : std::uint8_t {
  Firmware,   // the CS pin follows CS_Write (gfxdemo)
  SpiMaster,  // the SPI master's own select: low while bytes are shifted out,
              // high again once the link goes idle in a delay (textdemo)
};

struct Config {
  ChipSelect chip_select = ChipSelect::Firmware;
  // Stop once this many delays have completed (0: no limit).
  std::uint64_t stop_after_delays = 0;
  // Stop at the first delay that would end past this time (0: no limit).
  panel_link::Cycles stop_at = 0;
};

// Thrown from CyDelay when the stop condition is reached.
struct Stop {
  panel_link::Cycles time;
};

// Power-up: lines at the levels the generated configuration leaves before
// main (D/C high, CS high, RES low, LED low), clock 0, frame counter reset,
// SPI master stopped. The sink may be null (events are dropped).
void reset(const Config& config, panel_link::LinkSink* sink);

panel_link::Cycles now();
std::uint64_t delaysCompleted();
std::uint64_t bytesSent();

// Stops at the end of the current delay: for a runner that decides while
// handling a Delay event.
void requestStop();

// The serial console: every byte board_uart_write and board_uart_print
// queued since reset, and the bytes board_uart_read hands out next.
const std::string& uartOutput();
void uartInput(const std::string& bytes);

// A button held down (true) or let go; a press (up to down) is latched for
// board_button_pressed.
void setButton(unsigned button, bool down);

// The tick: board_tick_start's rate, 0 before it. Ticks count whole tick
// periods of the virtual clock since it was called, and
// board_wait_for_interrupt moves the clock to the next tick (a run that
// sleeps in a loop ends by the stop_at time, as a delay does).
std::uint32_t tickHz();

}  // namespace hostboard

#endif  // BOARD_HOST_HOST_BOARD_H
