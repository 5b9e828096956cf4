// Link events on the host side: the event types themselves are in
// link_event.h (the host board includes only that); here are the sinks that
// fan them out and record them.
#ifndef SIM_LINK_LINK_H
#define SIM_LINK_LINK_H

#include <cstdint>
#include <vector>

#include "sim/link/link_event.h"

namespace sim {

using panel_link::Cycles;
using panel_link::kCpuHz;
using panel_link::kCyclesPerBit;
using panel_link::kCyclesPerByte;
using panel_link::kCyclesPerMs;
using panel_link::kSpiBitsPerSecond;
using panel_link::Line;
using panel_link::LinkEvent;
using panel_link::LinkSink;
using panel_link::toNanoseconds;
using panel_link::toSeconds;

// Hands every event to several sinks, in the order they were added.
class LinkFanout final : public LinkSink {
 public:
  void add(LinkSink* s) { sinks_.push_back(s); }
  void onEvent(const LinkEvent& e) override {
    for (LinkSink* s : sinks_) s->onEvent(e);
  }

 private:
  std::vector<LinkSink*> sinks_;
};

// Keeps every event; the recording board of the tests.
class LinkRecorder final : public LinkSink {
 public:
  void onEvent(const LinkEvent& e) override { events.push_back(e); }
  std::vector<LinkEvent> events;
};

}  // namespace sim

#endif  // SIM_LINK_LINK_H
