// boardsim --scenario: run a firmware image on the emulated board against a
// scenario file and report every step.
//
// Exit codes (boardsim's): 0 every step passed; 1 a step failed; 2 bad
// options, an image or scenario that cannot be used (YAML error, unknown step
// or key, missing or wrong-size reference, a wait the run ended before);
// 3 an output could not be written.
#ifndef SIM_SCENARIO_SCENARIO_CLI_H
#define SIM_SCENARIO_SCENARIO_CLI_H

#include <iosfwd>
#include <string>
#include <vector>

namespace sim::scenario {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitOutput = 3;

int scenarioMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The console line of a decided step.
std::string resultLine(std::size_t index, std::size_t count, const char* status, double ms, const std::string& label,
                       const std::string& figure);

}  // namespace sim::scenario

#endif  // SIM_SCENARIO_SCENARIO_CLI_H
