// Any bytes as a scenario file: the loader either gives steps or one line
// naming the file and a line within it; a scenario it gives is decided to
// the end on a small link stream; link byte notation survives a round trip.
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/link/link.h"
#include "sim/scenario/engine.h"
#include "sim/scenario/scenario.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace sc = sim::scenario;

// Start-up, a pause, a 2 x 2 window of pixels, a pause, one more byte.
std::vector<sim::LinkEvent> stream() {
  std::vector<sim::LinkEvent> ev;
  sim::Cycles t = 0;
  auto byte = [&](bool dc, std::uint8_t b) {
    t += sim::kCyclesPerByte;
    ev.push_back(sim::LinkEvent::makeByte(t, b, dc, false, 0));
  };
  ev.push_back(sim::LinkEvent::makeLine(t, sim::Line::LED, true));
  ev.push_back(sim::LinkEvent::makeLine(t, sim::Line::RES, true));
  t += 6 * sim::kCyclesPerMs;
  for (int c : {0x11, 0x29}) byte(false, static_cast<std::uint8_t>(c));
  t += 15 * sim::kCyclesPerMs;
  byte(false, 0x2A);
  for (int d : {0, 10, 0, 11}) byte(true, static_cast<std::uint8_t>(d));
  byte(false, 0x2B);
  for (int d : {0, 20, 0, 21}) byte(true, static_cast<std::uint8_t>(d));
  byte(false, 0x2C);
  for (int i = 0; i < 8; ++i) byte(true, static_cast<std::uint8_t>(i % 2 ? 0x00 : 0xF8));
  t += 50 * sim::kCyclesPerMs;
  byte(false, 0x00);
  return ev;
}

void checkLinkBytes(std::string_view text) {
  std::string err;
  const auto bytes = sc::parseLinkBytes(text, &err);
  if (!bytes) {
    if (err.empty()) fuzz::fail("link bytes refused without a reason");
    return;
  }
  if (bytes->empty()) fuzz::fail("link bytes accepted with no byte");
  std::string again;
  for (const sc::LinkByte& b : *bytes) again += sc::formatLinkByte(b) + " ";
  const auto back = sc::parseLinkBytes(again, &err);
  if (!back || *back != *bytes) fuzz::fail("link bytes do not survive formatting: " + again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkLinkBytes(text);

  sc::ScenarioError error;
  const auto scenario = sc::parseScenario(text, "fuzz.yaml", &error);
  if (!scenario) {
    if (error.message.rfind("fuzz.yaml:", 0) != 0) fuzz::fail("error does not name the file: " + error.message);
    if (error.message.find('\n') != std::string::npos) fuzz::fail("error is not one line: " + error.message);
    return 0;
  }
  if (scenario->steps.empty()) fuzz::fail("a scenario without steps was accepted");
  for (const sc::Step& st : scenario->steps) {
    if (st.line < 1 || st.label.empty()) fuzz::fail("a step without its line or label: " + st.label);
    // Reference pictures are files: the engine is not run on those.
    if (st.kind == sc::StepKind::ExpectScreen) return 0;
  }
  sc::Engine engine(*scenario, {});  // no output folder: nothing is written
  if (!engine.prepare(&error)) fuzz::fail("prepare refused a scenario without references: " + error.message);
  sim::Cycles end = 0;
  for (const sim::LinkEvent& e : stream()) {
    engine.onEvent(e);
    end = e.time;
  }
  engine.finish(end + 5 * sim::kCyclesPerMs, std::nullopt, "the end of the stream");
  if (!engine.done()) fuzz::fail("steps left undecided at the end of the run");
  for (const sc::StepResult& r : engine.results()) {
    if (r.status == sc::Status::Pending) fuzz::fail("a step left pending");
    if (r.figure.empty()) fuzz::fail("a step decided without a figure");
  }
  return 0;
}
