/*
 * Puts display traffic into text, one token per byte, so that expected and recorded streams can be
 * compared as strings. The window, run and pixel builders compose these tokens from coordinates
 * and colours, and transcript produces the same tokens from link events. The start-up text is
 * built from a separate list and ends with the orientation command.
 */
#include "tests/gfxdemo/driver_fixture.h"

#include "tests/support/startup_list.h"

#include <cstdio>

namespace gfxtest {

std::string cmd(std::uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "C:%02X", b);
  return buf;
}

std::string dat(std::uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "D:%02X", b);
  return buf;
}

static std::uint8_t hi(int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }
static std::uint8_t lo(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Coordinates go high byte first: x1 = 319 becomes D:01 D:3F.
std::vector<std::string> windowFrames(int x0, int y0, int x1, int y1) {
  return {cmd(0x2A), dat(hi(x0)), dat(lo(x0)), dat(hi(x1)), dat(lo(x1)),
          cmd(0x2B), dat(hi(y0)), dat(lo(y0)), dat(hi(y1)), dat(lo(y1)), cmd(0x2C)};
}

std::string runFrame(std::uint16_t color, std::size_t n) {
  return linktext::repeat(dat(hi(color)) + " " + dat(lo(color)), n);
}

std::vector<std::string> pixelFrames(int x, int y, std::uint16_t color) {
  // The end coordinates are inclusive, so x = 5 covers columns 5 and 6.
  auto f = windowFrames(x, y, x + 1, y + 1);
  f.push_back(dat(hi(color)));
  f.push_back(dat(lo(color)));
  return f;
}

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string transcript(const std::vector<sim::LinkEvent>& events) {
  std::string out;
  for (const auto& e : events) {
    std::string t;
    if (e.kind == sim::LinkEvent::Kind::Byte) {
      t = e.dc ? dat(e.byte) : cmd(e.byte);
    } else if (e.kind == sim::LinkEvent::Kind::Delay) {
      t = "P:" + std::to_string(e.delay_ms);
    } else {
      // Skipping before the separator is added keeps other event kinds from leaving a double
      // space.
      continue;
    }
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

std::string initTranscript(std::uint8_t final_madctl_byte, bool with_param) {
  // The list itself sets landscape (0xE8); initR then sends its own
  // orientation's memory access control.
  std::string s = startup::script("D:E8", [](unsigned ms) { return "P:" + std::to_string(ms); }) + " C:36";
  // Without the parameter the text stops at the bare C:36.
  if (with_param) s += " " + dat(final_madctl_byte);
  return s;
}

}  // namespace gfxtest
