// Results appear whole or not at all: writers fill a temporary file next to
// the target and rename it into place (rename is atomic within a directory).
#ifndef SIM_PICTURE_ATOMIC_FILE_H
#define SIM_PICTURE_ATOMIC_FILE_H

#include <string>

namespace sim {

inline std::string temporaryPathFor(const std::string& path) { return path + ".tmp"; }

// Renames tmp to path; on failure removes tmp and reports why.
bool commitTemporary(const std::string& tmp, const std::string& path, std::string* error);

}  // namespace sim

#endif  // SIM_PICTURE_ATOMIC_FILE_H
