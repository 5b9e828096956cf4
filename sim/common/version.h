// The release of this project's tools and libraries, one value for all of
// them: the top CMakeLists.txt reads it from here for project(VERSION), the
// package file and the .deb, and every tool prints it for --version.
#ifndef SIM_COMMON_VERSION_H
#define SIM_COMMON_VERSION_H

#include <cstdio>
#include <cstring>

namespace sim {

inline constexpr const char* kVersion = "0.1.0";  // version

// Every tool's --version: "TOOL 0.1.0" on standard output. True when the
// command line asked for it (anywhere on it), and the tool then exits 0.
inline bool answerVersion(const char* tool, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", tool, kVersion);
      return true;
    }
  }
  return false;
}

}  // namespace sim

#endif  // SIM_COMMON_VERSION_H
