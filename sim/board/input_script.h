// The outside's timed inputs to the board, as a person writes them in a file
// for boardsim --input FILE: one event a line, its emulated time first.
//
//   # comments and blank lines are skipped
//   1500 press A 50       button A down at 1500 ms, up again 50 ms later
//   3000 press B          down until a release
//   3100 release B
//   4000 uart "t\r\n"     bytes onto SCB1's RX line (C escapes \r \n \t \\ \" \xNN)
//
// Times are milliseconds (decimals allowed) from power-on, in any order;
// button names are the display board's (board_description.h).
#ifndef SIM_BOARD_INPUT_SCRIPT_H
#define SIM_BOARD_INPUT_SCRIPT_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/link/link.h"

namespace sim::emu {

struct InputEvent {
  enum class Kind { Press, Release, Uart } kind = Kind::Press;
  Cycles at = 0;
  std::string button;
  std::optional<Cycles> hold;  // press: released after this long
  std::string bytes;           // uart
};

inline constexpr std::size_t kMaxInputScriptBytes = 1u << 20;

// The events of a script's text; nullopt with "LINE: what is wrong" in error.
std::optional<std::vector<InputEvent>> parseInputScript(std::string_view text, std::string* error);

}  // namespace sim::emu

#endif  // SIM_BOARD_INPUT_SCRIPT_H
