// The boardsim command: run a firmware image on the emulated board and leave
// what the panel showed and what crossed the link in an output folder.
//
// Exit codes: 0 the run ended as asked; 1 the emulated program faulted (the
// message says how and where); 2 bad options or a bad image file; 3 the
// output folder or a file in it could not be written.
#ifndef SIM_EMU_BOARDSIM_H
#define SIM_EMU_BOARDSIM_H

#include <iosfwd>
#include <string>
#include <vector>

namespace sim::emu {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFault = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitOutput = 3;

// A demo pause is the link idle at least this long; a demo cycle has two.
inline constexpr unsigned kDemoPauseMinMs = 250;
inline constexpr unsigned kDemoPausesPerCycle = 2;

int boardsimMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace sim::emu

#endif  // SIM_EMU_BOARDSIM_H
