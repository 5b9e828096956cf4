// Reading an input file whole, the way every tool takes an image or a
// report: only a regular file (a directory, a FIFO or a device such as
// /dev/zero is refused with a line saying what it is, instead of an
// exception, a read that never ends or one that fills the memory), and no
// larger than the caller's cap. The file is opened without blocking, so a
// FIFO named as the input cannot hold the tool at open().
#ifndef SIM_COMMON_INPUT_FILE_H
#define SIM_COMMON_INPUT_FILE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sim {

// True with the bytes; false with a reason that does not repeat the path.
inline bool readInputFile(const std::string& path, std::uint64_t max_bytes, std::vector<std::uint8_t>* bytes,
                          std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot open the file: ") + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *error = std::string("cannot read the file: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    const char* what = S_ISDIR(st.st_mode)    ? "a directory"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "not a regular file";
    *error = std::string("is ") + what + ", not a regular file";
    ::close(fd);
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    *error = "the file has " + std::to_string(st.st_size) + " bytes, more than the " + std::to_string(max_bytes) +
             " an input of this kind may have";
    ::close(fd);
    return false;
  }
  bytes->clear();
  bytes->resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  for (;;) {
    if (got == bytes->size()) {
      // A file that grew since fstat: read on, up to the cap and one byte.
      if (got > max_bytes) break;
      bytes->resize(std::min<std::uint64_t>(max_bytes + 1, got + 65536));
    }
    const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::string("cannot read the file: ") + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got > max_bytes) {
    *error = "the file has more than the " + std::to_string(max_bytes) + " bytes an input of this kind may have";
    return false;
  }
  bytes->resize(got);
  return true;
}

}  // namespace sim

#endif  // SIM_COMMON_INPUT_FILE_H
