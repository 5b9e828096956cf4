/*
 * Holds the expected start-up sequence as a table and renders it as one string of tokens separated
 * by blanks. The table order is the sending order, and a step's pause follows its parameters. The
 * caller supplies the two parts that vary: the memory access control parameter and the way a pause
 * is written.
 */
#include "tests/support/startup_list.h"

#include <cstdio>

namespace startup {

const std::vector<Step>& steps() {
  static const std::vector<Step> kSteps = {
      {"software reset", 0x01, {}, 100},
      {"power control A", 0xCB, {0x39, 0x2C, 0x00, 0x34, 0x02}},
      {"power control B", 0xCF, {0x00, 0xC1, 0x30}},
      {"driver timing control A", 0xE8, {0x85, 0x00, 0x78}},
      {"driver timing control B", 0xEA, {0x00, 0x00}},
      {"power on sequence control", 0xED, {0x64, 0x03, 0x12, 0x81}},
      {"pump ratio control", 0xF7, {0x20}},
      {"power control 1", 0xC0, {0x23}},
      {"power control 2", 0xC1, {0x10}},
      {"VCOM control 1", 0xC5, {0x2B, 0x2B}},
      {"memory access control", 0x36, {}},
      {"frame rate control", 0xB1, {0x00, 0x1B}},
      {"display function control", 0xB6, {0x0A, 0x02}},
      {"3-gamma function disable", 0xF2, {0x02}},
      {"pixel format set", 0x3A, {0x05}},
      {"gamma set", 0x26, {0x01}},
      {"positive gamma correction", 0xE0,
       {0x0F, 0x31, 0x2B, 0x0C, 0x0E, 0x08, 0x4E, 0xF1, 0x37, 0x07, 0x10, 0x03, 0x0E, 0x09, 0x00}},
      {"negative gamma correction", 0xE1,
       {0x00, 0x0E, 0x14, 0x03, 0x11, 0x07, 0x31, 0xC1, 0x48, 0x08, 0x0F, 0x0C, 0x31, 0x36, 0x0F}},
      {"sleep out", 0x11, {}, 120},
      {"display on", 0x29, {}},
  };
  return kSteps;
}

std::string script(const std::string& madctl_param, const std::function<std::string(unsigned)>& pause) {
  std::string out;
  // Skips empty tokens, so an empty madctl_param or pause text leaves no double blank in the
  // result.
  auto add = [&](const std::string& t) {
    if (t.empty()) return;
    if (!out.empty()) out += ' ';
    out += t;
  };
  char buf[8];
  for (const Step& s : steps()) {
    std::snprintf(buf, sizeof buf, "C:%02X", s.command);
    add(buf);
    // The table lists no parameter for 0x36, so the caller's token fills the gap: "D:E8" gives
    // "C:36 D:E8", directly followed by "C:B1".
    if (s.command == 0x36) add(madctl_param);
    for (std::uint8_t p : s.params) {
      std::snprintf(buf, sizeof buf, "D:%02X", p);
      add(buf);
    }
    if (s.pause_ms != 0) add(pause(s.pause_ms));
  }
  return out;
}

}  // namespace startup
