// Child processes for the debugger tests: boardsim with its GDB server, and
// gdb-multiarch driven line by line through its standard input. Every wait
// has a generous limit that only guards against a hang; the tests never
// depend on how fast anything runs.
#ifndef TESTS_GDB_PROCESS_H
#define TESTS_GDB_PROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace gdbtest {

inline constexpr int kHangGuardMs = 180'000;

class Child {
 public:
  // Runs argv[0] with stdin and stdout (and stderr, merged unless
  // separate_stderr) on pipes.
  explicit Child(const std::vector<std::string>& argv, bool separate_stderr = false) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(separate_stderr ? err[1] : out[1], 2);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    fcntl(err_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      int st = 0;
      waitpid(pid_, &st, 0);
    }
    for (int fd : {in_, out_, err_}) {
      if (fd >= 0) close(fd);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void write(const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = ::write(in_, s.data() + done, s.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  void closeInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // Reads stdout (or stderr) until `text` appears after `from`; the index
  // just past it, or nothing when the guard ran out or the pipe closed.
  std::optional<std::size_t> expect(const std::string& text, std::size_t from = 0, bool on_stderr = false,
                                    int guard_ms = kHangGuardMs) {
    std::string& buf = on_stderr ? err_text_ : out_text_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(guard_ms);
    for (;;) {
      const std::size_t at = buf.find(text, from);
      if (at != std::string::npos) return at + text.size();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      if (!pump(on_stderr, static_cast<int>(left.count()))) {
        const std::size_t again = buf.find(text, from);
        if (again != std::string::npos) return again + text.size();
        return std::nullopt;
      }
    }
  }
  // Waits for the exit status (-1: killed by the guard).
  int wait(int guard_ms = kHangGuardMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(guard_ms);
    for (;;) {
      pump(false, 0);
      pump(true, 0);
      int st = 0;
      const pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        while (pump(false, 0)) {
        }
        while (pump(true, 0)) {
        }
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      if (std::chrono::steady_clock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &st, 0);
        exited_ = true;
        return -1;
      }
      pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      poll(p, 2, 20);
    }
  }
  const std::string& out() const { return out_text_; }
  const std::string& err() const { return err_text_; }

 private:
  // False once the pipe is closed and drained.
  bool pump(bool on_stderr, int wait_ms) {
    const int fd = on_stderr ? err_ : out_;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return wait_ms == 0 ? false : true;
    char buf[65536];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    (on_stderr ? err_text_ : out_text_).append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool exited_ = false;
  std::string out_text_, err_text_;
};

}  // namespace gdbtest

#endif  // TESTS_GDB_PROCESS_H
