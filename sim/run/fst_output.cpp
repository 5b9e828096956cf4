/*
 * Feeds VCD text to a vcd2fst child process through a local socket and judges the result by its
 * exit status. start() spawns the child with one socket end as its standard input and puts an
 * ostream over the other; finish() flushes, closes that end and waits. A positive child_ marks a
 * converter still to be waited for. stream() may be called only after start() has succeeded, as it
 * dereferences stream_.
 */
#include "sim/run/fst_output.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <streambuf>
#include <vector>

extern char** environ;

namespace sim::emu {

// A stream buffer over one end of a socket pair: send() with MSG_NOSIGNAL
// reports a converter that went away as an error instead of killing the
// process with SIGPIPE (a pipe cannot do that without touching signals).
class FstOutput::SocketBuf final : public std::streambuf {
 public:
  explicit SocketBuf(int fd) : fd_(fd), buffer_(std::size_t{1} << 16) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
  ~SocketBuf() override { closeFd(); }
  bool failed() const { return failed_; }
  void closeFd() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

 protected:
  // Runs when the buffer is full; drain() makes the room that c is then stored in. Returning eof
  // puts the ostream into an error state, which finish() also checks.
  int overflow(int c) override {
    if (!drain()) return traits_type::eof();
    if (c != traits_type::eof()) {
      *pptr() = static_cast<char>(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  // send() may take less than it is offered: if 40,000 of 65,536 bytes go out, the next round
  // offers the remaining 25,536. Once failed_ is set it stays set, and later text is dropped
  // without another send().
  bool drain() {
    const char* p = pbase();
    std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    while (n > 0 && !failed_) {
      const ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        failed_ = true;
        break;
      }
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return !failed_;
  }

  int fd_;
  std::vector<char> buffer_;
  bool failed_ = false;
};

FstOutput::FstOutput() = default;

FstOutput::~FstOutput() {
  // finish() resets child_, so this handles a run given up midway. The file is removed after the
  // wait, when the child can no longer write to it.
  if (child_ > 0) {
    if (buf_) buf_->closeFd();
    ::kill(child_, SIGTERM);
    int status = 0;
    ::waitpid(child_, &status, 0);
    std::remove(path_.c_str());
  }
}

bool FstOutput::start(const std::string& path, std::string* error) {
  path_ = path;
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    *error = path + ": cannot start vcd2fst: " + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // dup2 clears close-on-exec on the child's standard input, while both original descriptors close
  // at exec. If the child kept a copy of sv[0], it would never see the end of its input.
  posix_spawn_file_actions_adddup2(&fa, sv[1], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string a0 = "vcd2fst", a1 = "-v", a2 = "-", a3 = "-f", a4 = path;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
  const int rc = ::posix_spawnp(&child_, "vcd2fst", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(sv[1]);
  if (rc != 0) {
    ::close(sv[0]);
    child_ = -1;
    *error = std::string("cannot run vcd2fst for --fst (Debian package gtkwave): ") + std::strerror(rc);
    return false;
  }
  buf_ = std::make_unique<SocketBuf>(sv[0]);
  stream_ = std::make_unique<std::ostream>(buf_.get());
  return true;
}

bool FstOutput::finish(std::string* error) {
  if (child_ <= 0) {
    *error = path_ + ": vcd2fst was not started";
    return false;
  }
  stream_->flush();
  const bool sent = !buf_->failed() && static_cast<bool>(*stream_);
  // This must precede the wait: the child reads until its input ends, so waiting with the socket
  // open would block both sides.
  buf_->closeFd();
  int status = 0;
  while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
  const bool converted = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!sent || !converted) {
    std::remove(path_.c_str());
    *error = path_ + ": vcd2fst " + (sent ? "failed" : "stopped reading the waveform") +
             (WIFEXITED(status) ? " (exit status " + std::to_string(WEXITSTATUS(status)) + ")" : " (killed by a signal)");
    return false;
  }
  return true;
}

}  // namespace sim::emu
