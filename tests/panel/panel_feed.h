// Feeds the panel model from a script written the way the data sheet writes
// byte sequences, with the board's lines and the clock in the same text:
//   C:2A   command byte (D/C low)        D:05    data byte (D/C high)
//   RES:1  reset line level              LED:1   backlight level
//   CS:1   chip select for the following bytes (0 = selected, the default)
//   WAIT:120  let 120 ms pass
//   AT:120    the next byte ends exactly 120 ms after the last byte or line
//             change; AT:120- one cycle sooner (the two sides of a timing rule)
// Each byte takes eight of the data sheet's shortest serial write cycles
// (100 ns: 39 cycles at 48 MHz, 812 ns), unless a test sets another byte time
// (the board's 12 Mbit/s are 32 cycles, which the panel notes as faster).
#ifndef TESTS_PANEL_PANEL_FEED_H
#define TESTS_PANEL_PANEL_FEED_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>

#include "sim/link/link.h"

class PanelFeed {
 public:
  explicit PanelFeed(sim::LinkSink* sink) : sink_(sink) {}

  void send(const std::string& script) {
    std::istringstream in(script);
    std::string tok;
    while (in >> tok) step(tok);
  }

  // One pixel per value, two bytes each, high byte first.
  void pixels16(std::initializer_list<std::uint16_t> values) {
    for (std::uint16_t v : values) {
      byte(static_cast<std::uint8_t>(v >> 8), true);
      byte(static_cast<std::uint8_t>(v & 0xFF), true);
    }
  }
  void pixels16(std::uint16_t value, int count) {
    for (int i = 0; i < count; ++i) pixels16({value});
  }

  // At 48 MHz: 8 x 100 ns = 38.4 cycles, rounded up.
  static constexpr sim::Cycles kDataSheetByte = 39;
  void setCyclesPerByte(sim::Cycles c) { cycles_per_byte_ = c; }

  void byte(std::uint8_t b, bool dc) {
    t_ += cycles_per_byte_;
    last_ = t_;
    sink_->onEvent(sim::LinkEvent::makeByte(t_, b, dc, cs_, frame_, cycles_per_byte_));
  }
  void line(sim::Line l, bool level) {
    if (l == sim::Line::CS) {
      if (cs_ && !level) ++frame_;
      cs_ = level;
    }
    last_ = t_;
    sink_->onEvent(sim::LinkEvent::makeLine(t_, l, level));
  }
  void waitMs(std::uint64_t ms) { t_ += ms * sim::kCyclesPerMs; }
  void waitCycles(sim::Cycles c) { t_ += c; }
  sim::Cycles now() const { return t_; }

 private:
  void step(const std::string& tok) {
    const auto colon = tok.find(':');
    ASSERT_NE(colon, std::string::npos) << "bad token " << tok;
    const std::string key = tok.substr(0, colon);
    const std::string val = tok.substr(colon + 1);
    if (key == "C" || key == "D") {
      byte(static_cast<std::uint8_t>(std::stoul(val, nullptr, 16)), key == "D");
    } else if (key == "RES") {
      line(sim::Line::RES, val == "1");
    } else if (key == "LED") {
      line(sim::Line::LED, val == "1");
    } else if (key == "CS") {
      line(sim::Line::CS, val == "1");
    } else if (key == "WAIT") {
      waitMs(std::stoull(val));
    } else if (key == "AT") {
      const bool sooner = !val.empty() && val.back() == '-';
      const sim::Cycles end = last_ + std::stoull(val) * sim::kCyclesPerMs - (sooner ? 1 : 0);
      ASSERT_GE(end, t_ + cycles_per_byte_) << tok << " lies before the next byte can end";
      t_ = end - cycles_per_byte_;
    } else {
      FAIL() << "unknown token " << tok;
    }
  }

  sim::LinkSink* sink_;
  sim::Cycles t_ = 0;
  sim::Cycles cycles_per_byte_ = kDataSheetByte;
  sim::Cycles last_ = 0;  // time of the last byte or line change
  bool cs_ = false;
  std::uint32_t frame_ = 0;
};

// "C:2A D:hi D:lo D:hi D:lo C:2B ... C:2C" for a window, as the drivers send it.
inline std::string windowScript(unsigned sc, unsigned ec, unsigned sp, unsigned ep) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "C:2A D:%02X D:%02X D:%02X D:%02X C:2B D:%02X D:%02X D:%02X D:%02X C:2C",
                sc >> 8, sc & 0xFF, ec >> 8, ec & 0xFF, sp >> 8, sp & 0xFF, ep >> 8, ep & 0xFF);
  return buf;
}

// Release from reset, wake and switch on, respecting the controller's timing
// (5 ms after reset, 120 ms before sleep out, 5 ms after it), 16-bit pixels.
inline constexpr const char* kPowerUp = "LED:1 RES:1 WAIT:120 C:11 WAIT:5 C:29 C:3A D:05";

#endif  // TESTS_PANEL_PANEL_FEED_H
