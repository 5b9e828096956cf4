// Any bytes as a boardsim --input script: the parser gives events or one
// line naming the line it refused; every event it gives is one the board
// takes (a known button, a hold above 0, a serial event with bytes), and the
// board brought up past the last of them has applied them all.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "sim/board/board_model.h"
#include "sim/board/input_script.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > sim::emu::kMaxInputScriptBytes) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto events = sim::emu::parseInputScript(text, &error);
  if (!events) {
    if (error.empty() || error.find(": ") == std::string::npos) fuzz::fail("a refusal without its line: '" + error + "'");
    return 0;
  }
  sim::emu::BoardModel board(nullptr);
  sim::Cycles last = 0;
  for (const sim::emu::InputEvent& e : *events) {
    if (e.kind == sim::emu::InputEvent::Kind::Uart) {
      if (e.bytes.empty()) fuzz::fail("a serial event with no bytes");
      board.scheduleSerial(board.serialPort(), e.at, e.bytes);
    } else {
      if (!board.scheduleButton(e.button, e.kind == sim::emu::InputEvent::Kind::Press, e.at)) {
        fuzz::fail("the parser gave an unknown button '" + e.button + "'");
      }
      if (e.hold && *e.hold == 0) fuzz::fail("a hold of 0");
      if (e.hold) board.scheduleButton(e.button, false, e.at + *e.hold);
    }
    last = std::max(last, e.at + e.hold.value_or(0));
  }
  board.interruptsAt(last);
  if (board.nextInterruptEvent() <= last) fuzz::fail("an input at or before the board's time was not applied");
  return 0;
}
