// The exit status every host tool ends with, and the text each --help shows
// for it, so a script can tell a failed run from a bad command line from a
// full disk without reading the message.
#ifndef SIM_COMMON_EXIT_CODES_H
#define SIM_COMMON_EXIT_CODES_H

namespace sim {

inline constexpr int kExitOk = 0;      // done as asked
inline constexpr int kExitFailed = 1;  // the run or check failed: fault, run limit, over budget
inline constexpr int kExitUsage = 2;   // bad command line or input file
inline constexpr int kExitOutput = 3;  // an output could not be written (nothing half-written is left)
// 128 + N: ended by signal N (sim/common/stop_signal.h), outputs written.

inline constexpr const char* kExitCodesHelp =
    "exit status: 0 done; 1 the run or check failed (a fault, a run limit reached, over budget;\n"
    "the message says which); 2 bad command line or input file; 3 an output could not be written;\n"
    "128+N ended by signal N (130 Ctrl-C, 143 SIGTERM): the outputs hold the run up to there.\n";

}  // namespace sim

#endif  // SIM_COMMON_EXIT_CODES_H
