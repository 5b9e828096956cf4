// The boardsim command: run a firmware image on the emulated board and leave
// what the panel showed and what crossed the link in an output folder.
//
// Exit codes are the tools' shared ones (sim/common/exit_codes.h): 0 the run
// ended as asked; 1 the emulated program faulted or a run limit was reached
// (the message says which); 2 bad options or a bad image file; 3 the output
// folder or a file in it could not be written.
#ifndef SIM_BOARDSIM_BOARDSIM_H
#define SIM_BOARDSIM_BOARDSIM_H

#include <iosfwd>
#include <string>
#include <vector>

#include "sim/common/exit_codes.h"

namespace sim::emu {

using sim::kExitOk;
using sim::kExitOutput;
using sim::kExitUsage;
inline constexpr int kExitFault = sim::kExitFailed;

// A demo pause is the link idle at least this long; a demo cycle has two.
inline constexpr unsigned kDemoPauseMinMs = 250;
inline constexpr unsigned kDemoPausesPerCycle = 2;

int boardsimMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace sim::emu

#endif  // SIM_BOARDSIM_BOARDSIM_H
