// The panel's notes other than the one every run at the board's 12 Mbit/s
// carries: the link's 83 ns a bit against the data sheet's 100 ns serial
// write cycle, noted once. A test of a driver's stream asserts that nothing
// else shows up.
#ifndef TESTS_SUPPORT_PANEL_NOTES_H
#define TESTS_SUPPORT_PANEL_NOTES_H

#include <string>
#include <vector>

#include "sim/panel/ili9341_panel.h"

namespace panelnotes {

inline bool isLinkSpeedNote(const std::string& note) {
  return note.find("(83 ns a bit): faster than the data sheet's serial write cycle of 100 ns") != std::string::npos;
}

// Every note but the link-speed one, one a line ("" when none).
inline std::string otherNotes(const sim::Ili9341Panel& panel) {
  std::string out;
  for (const std::string& n : panel.notes())
    if (!isLinkSpeedNote(n)) out += n + "\n";
  return out;
}

}  // namespace panelnotes

#endif  // TESTS_SUPPORT_PANEL_NOTES_H
