/*
 * Moves a finished temporary file onto its target, or deletes it on failure.
 */
#include "sim/picture/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

bool commitTemporary(const std::string& tmp, const std::string& path, std::string* error) {
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    // Saved before std::remove, which may overwrite errno.
    const int e = errno;
    std::remove(tmp.c_str());
    if (error) *error = path + ": cannot move " + tmp + " into place: " + std::strerror(e);
    return false;
  }
  return true;
}

}  // namespace sim
