// The run's bounds on what it leaves behind: every byte boardsim writes is
// counted against one output budget, and the first write error (a full disk)
// or exhausted limit raises the flag the emulator stops on. A run that can
// never end by itself (a link that never pauses, a pin toggled forever)
// therefore ends with a line naming the limit and the option that raises it.
#ifndef SIM_RUN_RUN_GUARD_H
#define SIM_RUN_RUN_GUARD_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "sim/link/event_pipe.h"
#include "sim/link/link.h"

namespace sim::emu {

//
// The writers run on threads of their own (the event pipe), so the guard is
// shared: its counters are atomic and its texts kept under a lock. The
// emulator reads a plain flag that only the emulation thread writes: the
// StopRelay in front of the pipe copies the guard's state into it.
class RunGuard {
 public:
  explicit RunGuard(std::uint64_t max_output_bytes) : max_output_(max_output_bytes) {}

  // Bytes that reached a file; past the budget the run is stopped.
  void wrote(std::uint64_t bytes);
  // The first write error stops the run; later ones are dropped.
  void writeFailed(const std::string& what);
  // A limit of the run (its text names the option that raises it).
  void limitReached(const std::string& what);

  bool stopped() const { return stop_.load(std::memory_order_relaxed); }
  bool writeFailedAlready() const { return write_failed_.load(std::memory_order_relaxed); }
  std::uint64_t outputBytes() const { return written_.load(std::memory_order_relaxed); }
  std::uint64_t maxOutputBytes() const { return max_output_; }
  std::string writeError() const;
  std::string limit() const;

 private:
  const std::uint64_t max_output_;
  std::atomic<std::uint64_t> written_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> write_failed_{false};
  mutable std::mutex m_;
  std::string write_error_;
  std::string limit_;
};

// "the screenshot limit of N was reached (raise it with --max-shots)"
std::string shotLimitText(unsigned max_shots);

// Counts the events a writer group has taken (the last sink of its group).
class EventCounter final : public LinkSink {
 public:
  void onEvent(const LinkEvent&) override { n_.fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t count() const { return n_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> n_{0};
};

// Sits on the emulation thread in front of the writers (the event pipe):
// passes every event on and raises the emulator's stop flag once the guard
// has stopped the run. The writers may lag the emulation by what the pipe
// holds (hundreds of thousands of events), so what they have written is
// behind: the relay adds a bound for the events they have not taken yet, and
// only when that could pass the output limit does it wait for them and look
// at the exact count. The limit is then passed by at most a chunk of 1024
// events. Screenshots are counted here with the recorder's rule (a byte that
// starts kPauseMinMs or more after the last one ends a pause), so the run
// stops at the one over the limit.
class StopRelay final : public LinkSink {
 public:
  StopRelay(RunGuard& guard, EventPipe& pipe, std::vector<const EventCounter*> writers, unsigned max_shots)
      : guard_(guard), pipe_(pipe), writers_(std::move(writers)), max_shots_(max_shots) {}
  void onEvent(const LinkEvent& e) override;
  const bool* stopFlag() const { return &stop_; }
  // Another stop request set on the emulation thread by a sink ahead of
  // this one (the live view's Ctrl-C), passed on with the next event.
  void alsoStopOn(const bool* flag) { also_ = flag; }

 private:
  void checkOutput();
  const bool* also_ = nullptr;

  RunGuard& guard_;
  EventPipe& pipe_;
  std::vector<const EventCounter*> writers_;
  unsigned max_shots_;
  bool stop_ = false;
  bool have_byte_ = false;
  Cycles last_byte_ = 0;
  unsigned pauses_ = 0;
  std::uint64_t events_ = 0;
};

// A file written through a 64 KB buffer straight to its descriptor, so that
// a failed write (ENOSPC, EFBIG) is seen at once with its reason, and every
// byte is counted by the guard.
class GuardedFile {
 public:
  GuardedFile(std::string path, RunGuard& guard);
  ~GuardedFile();
  GuardedFile(const GuardedFile&) = delete;
  GuardedFile& operator=(const GuardedFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  const std::string& openError() const { return open_error_; }
  std::ostream& stream() { return stream_; }
  // Flushes and closes; false (with the guard told) if any write failed.
  bool close();
  bool failed() const { return buf_.failed; }
  // Closes and removes the file (a run that ended without it).
  void discard();

 private:
  struct Buf final : std::streambuf {
    GuardedFile* owner = nullptr;
    std::vector<char> space;
    bool failed = false;
    int overflow(int c) override;
    int sync() override;
    bool drain();
    void reset() { setp(space.data(), space.data() + space.size()); }
  };
  std::string path_;
  RunGuard& guard_;
  int fd_ = -1;
  std::string open_error_;
  Buf buf_;
  std::ostream stream_;
};

}  // namespace sim::emu

#endif  // SIM_RUN_RUN_GUARD_H
