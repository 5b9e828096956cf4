// The ILI9341 start-up both drivers send, step by step as the controller's
// data sheet names the commands: the one table every test that expects the
// start-up reads, written from the protocol, never from a driver's source.
#ifndef TESTS_SUPPORT_STARTUP_LIST_H
#define TESTS_SUPPORT_STARTUP_LIST_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace startup {

struct Step {
  const char* name;
  std::uint8_t command;
  std::vector<std::uint8_t> params;  // for memory access control: the drivers' own byte, see script()
  unsigned pause_ms = 0;             // busy wait after the step
};

const std::vector<Step>& steps();

// The steps as a test's notation: bytes as "C:xx" and "D:xx"; the memory
// access control parameter written as `madctl_param` (a token such as
// "D:E8", or "" for none); a pause after a step as pause(ms).
std::string script(const std::string& madctl_param, const std::function<std::string(unsigned)>& pause);

}  // namespace startup

#endif  // TESTS_SUPPORT_STARTUP_LIST_H
