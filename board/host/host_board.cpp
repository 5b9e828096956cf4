/*
 * Stands in for the hardware with one global record of line levels, counters and a virtual clock.
 * Panel calls change the record and hand a timestamped event to the sink, while serial and button
 * calls only touch their own fields. The clock moves in byte writes, delays and tick waits, and
 * ticks are computed from it. A run starts with reset and ends when a delay or a wait throws Stop,
 * so firmware that loops without either is never stopped.
 */
#include "board/host/host_board.h"

#include <cstdarg>
#include <string>

#include "board/board.h"
#include "board/format.h"

namespace hostboard {
namespace {

struct State {
  Config config;
  panel_link::LinkSink* sink = nullptr;
  panel_link::Cycles clock = 0;
  std::uint64_t delays = 0;
  std::uint64_t bytes = 0;
  bool dc = true;
  bool cs_pin = true;
  bool master_select = true;  // the master's own select output (Master mode)
  bool res = false;
  bool led = false;
  bool started = false;
  bool stop_requested = false;
  std::uint32_t falling_edges = 0;
  std::string uart_out;
  std::string uart_in;
  // Read position in uart_in; consumed bytes stay in the string, so input can be appended while
  // the firmware is reading.
  std::size_t uart_in_at = 0;
  unsigned buttons_down = 0;
  unsigned buttons_pressed = 0;
  std::uint32_t tick_hz = 0;
  panel_link::Cycles tick_start = 0;
  // In clock cycles; 0 means the tick was never started.
  panel_link::Cycles tick_period = 0;
};

State state;

void emit(const panel_link::LinkEvent& e) {
  if (state.sink != nullptr) state.sink->onEvent(e);
}

bool csLevel() {
  return state.config.chip_select == ChipSelect::Firmware ? state.cs_pin : state.master_select;
}

void setCs(bool level) {
  // Must run before the level changes: only a high-to-low step counts, so writing low twice is one
  // edge, though both writes emit an event.
  if (csLevel() && !level) ++state.falling_edges;
  if (state.config.chip_select == ChipSelect::Firmware) {
    state.cs_pin = level;
  } else {
    state.master_select = level;
  }
  emit(panel_link::LinkEvent::makeLine(state.clock, panel_link::Line::CS, level));
}

// Zero-based: the first falling edge opens frame 0, the third frame 2. Before any edge it is also
// 0.
std::uint32_t frameIndex() { return state.falling_edges == 0 ? 0 : state.falling_edges - 1; }

}  // namespace

void reset(const Config& config, panel_link::LinkSink* sink) {
  state = State{};
  state.config = config;
  // Only the pointer is kept, so the sink must outlive the run.
  state.sink = sink;
}

panel_link::Cycles now() { return state.clock; }
std::uint64_t delaysCompleted() { return state.delays; }
std::uint64_t bytesSent() { return state.bytes; }
void requestStop() { state.stop_requested = true; }

const std::string& uartOutput() { return state.uart_out; }
void uartInput(const std::string& bytes) { state.uart_in += bytes; }

void setButton(unsigned button, bool down) {
  if (button >= BOARD_BUTTON_COUNT) return;
  const unsigned bit = 1u << button;
  // Repeating "down" while held latches nothing new, and letting go leaves the latched press in
  // place.
  if (down && (state.buttons_down & bit) == 0) state.buttons_pressed |= bit;
  state.buttons_down = down ? state.buttons_down | bit : state.buttons_down & ~bit;
}

std::uint32_t tickHz() { return state.tick_hz; }

}  // namespace hostboard

using hostboard::state;

extern "C" {

void SPIM_Start(void) {
  state.started = true;
  hostboard::emit(panel_link::LinkEvent::makeSpiStart(state.clock));
}

void SPIM_WriteTxData(uint8 txData) {
  // The master's select falls as the first byte of a burst starts shifting.
  if (state.config.chip_select == hostboard::ChipSelect::SpiMaster && state.master_select) {
    // Done before the clock advances, so the select event carries the burst's start and the byte
    // event its end.
    hostboard::setCs(false);
  }
  // The host never queues: the byte is on the wire at once and its last bit
  // lands one byte time later, under the levels in force now.
  state.clock += panel_link::kCyclesPerByte;
  ++state.bytes;
  hostboard::emit(panel_link::LinkEvent::makeByte(state.clock, txData, state.dc, hostboard::csLevel(),
                                                  hostboard::frameIndex(), panel_link::kCyclesPerByte));
}

void D_C_Write(uint8 value) {
  state.dc = (value & 1U) != 0;
  hostboard::emit(panel_link::LinkEvent::makeLine(state.clock, panel_link::Line::DC, state.dc));
}

void CS_Write(uint8 value) {
  const bool level = (value & 1U) != 0;
  if (state.config.chip_select == hostboard::ChipSelect::Firmware) {
    hostboard::setCs(level);
  } else {
    // The pin is routed to the master's select: the data register is written
    // but the pin does not follow it.
    state.cs_pin = level;
  }
}

void RES_Write(uint8 value) {
  state.res = (value & 1U) != 0;
  hostboard::emit(panel_link::LinkEvent::makeLine(state.clock, panel_link::Line::RES, state.res));
}

void LED_Write(uint8 value) {
  state.led = (value & 1U) != 0;
  hostboard::emit(panel_link::LinkEvent::makeLine(state.clock, panel_link::Line::LED, state.led));
}

void CyDelay(uint32 milliseconds) {
  // The link goes idle: the master's select rises once its FIFO is empty.
  if (state.config.chip_select == hostboard::ChipSelect::SpiMaster && !state.master_select) {
    // Happens even for a delay of 0 or one refused below; the next byte then opens a new frame.
    hostboard::setCs(true);
  }
  const panel_link::Cycles end = state.clock + panel_link::Cycles{milliseconds} * panel_link::kCyclesPerMs;
  // A delay ending exactly at stop_at still runs. One that would pass it leaves no event, no count
  // and the clock unmoved.
  if (state.config.stop_at != 0 && end > state.config.stop_at) {
    throw hostboard::Stop{state.clock};
  }
  // Stamped with the delay's start. The sink may call requestStop here, and the check below sees
  // it once the delay is complete.
  hostboard::emit(panel_link::LinkEvent::makeDelay(state.clock, milliseconds));
  state.clock = end;
  ++state.delays;
  if (state.stop_requested ||
      (state.config.stop_after_delays != 0 && state.delays >= state.config.stop_after_delays)) {
    throw hostboard::Stop{state.clock};
  }
}

namespace {

void putUart(char c, void*) { state.uart_out += c; }

}  // namespace

void board_uart_start(void) {}

void board_uart_write(const char* data, uint32 length) { state.uart_out.append(data, length); }

void board_uart_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  board_vformat(putUart, nullptr, format, args);
  va_end(args);
}

int board_uart_read(void) {
  if (state.uart_in_at >= state.uart_in.size()) return -1;
  // Through unsigned char, so byte 0xFF reads as 255 and not as the -1 for empty.
  return static_cast<unsigned char>(state.uart_in[state.uart_in_at++]);
}

// The same rate limits as the board's 1 MHz 16-bit counter.
void board_tick_start(uint32 hz) {
  // Also keeps a rate of 0 out of the division below.
  if (hz < 16) hz = 16;
  if (hz > 1'000'000) hz = 1'000'000;
  state.tick_hz = hz;
  state.tick_start = state.clock;
  // Cycles per microsecond times whole microseconds: 3000 Hz gives 333 us, or 15,984 cycles at 48
  // MHz.
  state.tick_period = panel_link::Cycles{panel_link::kCyclesPerMs} * 1000 / 1'000'000 * (1'000'000 / hz);
}

uint32 board_ticks(void) {
  if (state.tick_period == 0) return 0;
  return static_cast<uint32>((state.clock - state.tick_start) / state.tick_period);
}

void board_wait_for_interrupt(void) {
  if (state.tick_period == 0) {
    // Nothing can wake the board: a host run ends here.
    throw hostboard::Stop{state.clock};
  }
  // With a period of 480,000 cycles, a clock of 480,000 or 500,000 is in tick 1, so both wake at
  // 960,000.
  const panel_link::Cycles next =
      state.tick_start + (board_ticks() + panel_link::Cycles{1}) * state.tick_period;
  if (state.config.stop_at != 0 && next > state.config.stop_at) throw hostboard::Stop{state.clock};
  state.clock = next;
  if (state.stop_requested) throw hostboard::Stop{state.clock};
}

void board_buttons_start(void) {}

uint8 board_button_down(uint8 button) {
  return button < BOARD_BUTTON_COUNT && (state.buttons_down & (1u << button)) != 0 ? 1 : 0;
}

uint8 board_button_pressed(uint8 button) {
  if (button >= BOARD_BUTTON_COUNT) return 0;
  const unsigned bit = 1u << button;
  const bool pressed = (state.buttons_pressed & bit) != 0;
  // Clears this button's bit alone; several presses before one call are reported as one.
  state.buttons_pressed &= ~bit;
  return pressed ? 1 : 0;
}

}  // extern "C"
