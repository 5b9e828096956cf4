/*
 * Turns recorded link events into short strings that tests can compare whole. Each byte becomes
 * one token, and tokens are joined by single blanks, either across the entire recording or per
 * chip-select period; small filters pull out the bytes or the delays alone.
 */
#include "tests/support/link_text.h"

#include <cstdio>

namespace linktext {
namespace {

std::string token(const sim::LinkEvent& e) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%c:%02X", e.dc ? 'D' : 'C', e.byte);
  return buf;
}

}  // namespace

std::string bytes(const std::vector<sim::LinkEvent>& events) {
  std::string out;
  for (const auto& e : events) {
    if (e.kind != sim::LinkEvent::Kind::Byte) continue;
    if (!out.empty()) out += ' ';
    out += token(e);
  }
  return out;
}

// CS falling opens a frame and CS rising closes it; a second low while one is open starts nothing
// new. CS low, 2A as command, 00 as data, CS high gives "C:2A D:00". A period without bytes stays
// in the result as an empty string, which join() skips.
std::vector<std::string> frames(const std::vector<sim::LinkEvent>& events) {
  std::vector<std::string> out;
  bool open = false;
  for (const auto& e : events) {
    if (e.kind == sim::LinkEvent::Kind::Line && e.line == sim::Line::CS) {
      if (!e.level && !open) {
        out.emplace_back();
        open = true;
      } else if (e.level) {
        open = false;
      }
      continue;
    }
    if (e.kind != sim::LinkEvent::Kind::Byte) continue;
    if (!open || e.cs) {
      // A byte outside any chip-select frame: the panel would ignore it.
      std::string loose = "!";
      loose += token(e);
      out.push_back(loose);
      continue;
    }
    if (!out.back().empty()) out.back() += ' ';
    out.back() += token(e);
  }
  return out;
}

std::vector<sim::LinkEvent> byteEvents(const std::vector<sim::LinkEvent>& events) {
  std::vector<sim::LinkEvent> out;
  for (const auto& e : events) {
    if (e.kind == sim::LinkEvent::Kind::Byte) out.push_back(e);
  }
  return out;
}

std::vector<std::uint32_t> delays(const std::vector<sim::LinkEvent>& events) {
  std::vector<std::uint32_t> out;
  for (const auto& e : events) {
    if (e.kind == sim::LinkEvent::Kind::Delay) out.push_back(e.delay_ms);
  }
  return out;
}

std::string repeat(const std::string& unit, std::size_t n) {
  std::string out;
  // Room for one blank per unit: "C:2A" three times reserves 15 and uses 14.
  out.reserve((unit.size() + 1) * n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) out += ' ';
    out += unit;
  }
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

}  // namespace linktext
