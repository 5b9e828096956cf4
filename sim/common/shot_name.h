// Names of the screenshots a run leaves: shot-01.png, shot-02.png, ... in
// the order the pauses came, zero-padded to the number of shots (at least two
// digits), so they sort by name and stay the same when the timing moves. The
// times are in report.json and the run's summary, not in the names.
#ifndef SIM_COMMON_SHOT_NAME_H
#define SIM_COMMON_SHOT_NAME_H

#include <cstddef>
#include <string>

namespace sim {

inline unsigned shotNameDigits(std::size_t count) {
  unsigned digits = 1;
  for (std::size_t n = count; n >= 10; n /= 10) ++digits;
  return digits < 2 ? 2 : digits;
}

// index from 1; count: how many shots the run has (or the digits' lower
// bound while it is still running).
inline std::string shotName(std::size_t index, std::size_t count) {
  std::string digits = std::to_string(index);
  const unsigned width = shotNameDigits(count < index ? index : count);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return "shot-" + digits + ".png";
}

}  // namespace sim

#endif  // SIM_COMMON_SHOT_NAME_H
