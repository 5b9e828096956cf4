// The linkdecode command: a link trace (link.csv) as the ILI9341 conversation.
//
// Exit codes: 0 decoded (protocol problems are part of the output, not a
// failure); 2 bad options, or a trace that cannot be read or is malformed;
// 3 the output file could not be written.
#ifndef SIM_LINKDECODE_LINKDECODE_TOOL_H
#define SIM_LINKDECODE_LINKDECODE_TOOL_H

#include <iosfwd>
#include <string>
#include <vector>

namespace sim::linkdecode {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitOutput = 3;

int linkdecodeMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace sim::linkdecode

#endif  // SIM_LINKDECODE_LINKDECODE_TOOL_H
