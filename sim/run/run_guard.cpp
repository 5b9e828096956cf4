/*
 * Stops a run that writes too much, takes too many screenshots or hits a write error. GuardedFile
 * reports the bytes and errors of its write calls to RunGuard, which keeps the totals and the
 * first message of each sort; StopRelay looks at the guard on every event and turns its state into
 * the emulator's flag. Events are still forwarded after the stop, so the writers see the stream to
 * its end.
 */
#include "sim/run/run_guard.h"

#include "sim/run/link_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>

namespace sim::emu {

namespace {
constexpr std::size_t kBufferBytes = 64 * 1024;
// Output is looked at every kCheckEvents events; one event adds at most a
// byte's waveform and trace row.
constexpr std::uint64_t kCheckEvents = 1024;
constexpr std::uint64_t kMaxBytesPerEvent = 320;
constexpr Cycles kPauseMin = Cycles{kPauseMinMs} * kCyclesPerMs;
}  // namespace

std::string shotLimitText(unsigned max_shots) {
  return "the screenshot limit of " + std::to_string(max_shots) + " was reached (raise it with --max-shots)";
}

void StopRelay::onEvent(const LinkEvent& e) {
  if (!stop_) {
    if (guard_.stopped() || (also_ != nullptr && *also_)) {
      stop_ = true;
    } else if (e.kind == LinkEvent::Kind::Byte) {
      const Cycles start = e.byteStart();
      // The increment stands last, so only real pauses count, and none with max_shots_ at 0. With
      // a limit of 3, the fourth pause stops the run.
      if (have_byte_ && start >= last_byte_ + kPauseMin && max_shots_ != 0 && ++pauses_ > max_shots_) {
        guard_.limitReached(shotLimitText(max_shots_));
        stop_ = true;
      }
      have_byte_ = true;
      last_byte_ = e.time;
    }
  }
  pipe_.onEvent(e);
  if ((++events_ & (kCheckEvents - 1)) == 0) checkOutput();
}

void StopRelay::checkOutput() {
  std::uint64_t taken = events_;
  // The slowest writer sets the bound.
  for (const EventCounter* w : writers_) taken = std::min(taken, w->count());
  // The extra kCheckEvents covers the events up to the next check. With 10240 events sent and 8192
  // taken, (2048 + 1024) * 320 = 983040 bytes are added to the count.
  const std::uint64_t bound = guard_.outputBytes() + (events_ - taken + kCheckEvents) * kMaxBytesPerEvent;
  if (bound < guard_.maxOutputBytes()) return;
  pipe_.sync();
  if (guard_.stopped()) stop_ = true;
}

void RunGuard::wrote(std::uint64_t bytes) {
  const std::uint64_t before = written_.fetch_add(bytes, std::memory_order_relaxed);
  // fetch_add gives each caller its own before, so just one of them sees the crossing, even with
  // several writer threads. Reaching the budget exactly is still within it.
  if (before <= max_output_ && before + bytes > max_output_) {
    limitReached("the output limit of " + std::to_string(max_output_ >> 20) +
                 " MB was reached (raise it with --max-output-mb)");
  }
}

void RunGuard::writeFailed(const std::string& what) {
  {
    const std::lock_guard<std::mutex> lock(m_);
    if (write_error_.empty()) write_error_ = what;
  }
  write_failed_.store(true, std::memory_order_relaxed);
  stop_.store(true, std::memory_order_relaxed);
}

void RunGuard::limitReached(const std::string& what) {
  {
    const std::lock_guard<std::mutex> lock(m_);
    if (limit_.empty()) limit_ = what;
  }
  stop_.store(true, std::memory_order_relaxed);
}

std::string RunGuard::writeError() const {
  const std::lock_guard<std::mutex> lock(m_);
  return write_error_;
}

std::string RunGuard::limit() const {
  const std::lock_guard<std::mutex> lock(m_);
  return limit_;
}

GuardedFile::GuardedFile(std::string path, RunGuard& guard) : path_(std::move(path)), guard_(guard), stream_(&buf_) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    open_error_ = path_ + ": cannot create: " + std::strerror(errno);
    // With badbit set, output to the stream is dropped and never reaches the buffer, which has no
    // space yet.
    stream_.setstate(std::ios::badbit);
    return;
  }
  buf_.owner = this;
  buf_.space.resize(kBufferBytes);
  buf_.reset();
}

// Does not write out buffered bytes; a file that is to be kept needs close() first.
GuardedFile::~GuardedFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool GuardedFile::Buf::drain() {
  const char* p = pbase();
  std::size_t left = static_cast<std::size_t>(pptr() - pbase());
  // p and left are taken before this, as setp moves pptr back to the start. The bytes stay in
  // space until the loop has written them.
  setp(space.data(), space.data() + space.size());
  if (failed || owner == nullptr) return !failed;
  while (left > 0) {
    const ssize_t n = ::write(owner->fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = true;
      owner->guard_.writeFailed(owner->path_ + ": write error: " + std::strerror(n < 0 ? errno : ENOSPC));
      return false;
    }
    // write may take only part of the data, so each part is counted as it lands and the loop goes
    // on with the rest.
    owner->guard_.wrote(static_cast<std::uint64_t>(n));
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Called when the buffer is full: c did not fit and goes in first after the drain. An eof argument
// only drains.
int GuardedFile::Buf::overflow(int c) {
  if (!drain()) return traits_type::eof();
  if (c != traits_type::eof()) {
    *pptr() = static_cast<char>(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int GuardedFile::Buf::sync() { return drain() ? 0 : -1; }

bool GuardedFile::close() {
  if (fd_ < 0) return false;
  stream_.flush();
  const bool ok = buf_.drain() && !buf_.failed;
  // Some file systems report a failed write only at close. If ok is already false, drain has told
  // the guard.
  if (::close(fd_) != 0 && ok) {
    guard_.writeFailed(path_ + ": write error: " + std::strerror(errno));
    fd_ = -1;
    return false;
  }
  fd_ = -1;
  return ok;
}

void GuardedFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  std::remove(path_.c_str());
}

}  // namespace sim::emu
