#include "board/host/host_board.h"

#include "board/board.h"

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
};

State state;

void emit(const panel_link::LinkEvent& e) {
  if (state.sink != nullptr) state.sink->onEvent(e);
}

bool csLevel() {
  return state.config.chip_select == ChipSelect::Firmware ? state.cs_pin : state.master_select;
}

void setCs(bool level) {
  if (csLevel() && !level) ++state.falling_edges;
  if (state.config.chip_select == ChipSelect::Firmware) {
    state.cs_pin = level;
  } else {
    state.master_select = level;
  }
  emit(panel_link::LinkEvent::makeLine(state.clock, panel_link::Line::CS, level));
}

std::uint32_t frameIndex() { return state.falling_edges == 0 ? 0 : state.falling_edges - 1; }

}  // namespace

void reset(const Config& config, panel_link::LinkSink* sink) {
  state = State{};
  state.config = config;
  state.sink = sink;
}

panel_link::Cycles now() { return state.clock; }
std::uint64_t delaysCompleted() { return state.delays; }
std::uint64_t bytesSent() { return state.bytes; }
void requestStop() { state.stop_requested = true; }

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
    hostboard::setCs(false);
  }
  // The host never queues: the byte is on the wire at once and its last bit
  // lands one byte time later, under the levels in force now.
  state.clock += panel_link::kCyclesPerByte;
  ++state.bytes;
  hostboard::emit(panel_link::LinkEvent::makeByte(state.clock, txData, state.dc, hostboard::csLevel(),
                                           hostboard::frameIndex()));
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
    hostboard::setCs(true);
  }
  const panel_link::Cycles end = state.clock + panel_link::Cycles{milliseconds} * panel_link::kCyclesPerMs;
  if (state.config.stop_at != 0 && end > state.config.stop_at) {
    throw hostboard::Stop{state.clock};
  }
  hostboard::emit(panel_link::LinkEvent::makeDelay(state.clock, milliseconds));
  state.clock = end;
  ++state.delays;
  if (state.stop_requested ||
      (state.config.stop_after_delays != 0 && state.delays >= state.config.stop_after_delays)) {
    throw hostboard::Stop{state.clock};
  }
}

}  // extern "C"
