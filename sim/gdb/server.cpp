/*
 * Serves one debugger connection over TCP from inside the emulator's own calls, without starting a
 * thread. Bytes that readSome receives pass through framer_ into the events_ queue; halted drains
 * that queue, hands each packet to a Session working on an EmulatorTarget, and sends the replies
 * until an outcome asks to resume. While the CPU runs, attention fills the same queue and its
 * result asks for a halt. waiting_for_stop_ joins the two phases: a resume sets it, and the next
 * halted or ended sends the stop reply and clears it.
 */
#include "sim/gdb/server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "hw/psoc4/memory_map.h"
#include "hw/psoc4/registers.h"
#include "sim/common/stop_signal.h"
#include "sim/cpu/emulator.h"

namespace sim::gdb {
namespace {

// Numbers as the remote protocol counts signals; they go into stop replies and are not raised on
// the host.
constexpr std::uint8_t kSigInt = 2, kSigIll = 4, kSigTrap = 5, kSigSegv = 11;
// Every wait of the server looks at the stop signal this often.
constexpr int kSignalLookMs = 100;
// A client that has not taken a reply for this long is let go.
constexpr int kSendStallMs = 10'000;

// Instruction faults are SIGILL; every other fault of the run (bad access,
// framing, stack, a wait that can never end) is SIGSEGV.
std::uint8_t faultSignal(emu::FaultKind kind) {
  using emu::FaultKind;
  return kind == FaultKind::Undefined || kind == FaultKind::ArmState || kind == FaultKind::Svc ||
                 kind == FaultKind::Bkpt || kind == FaultKind::Exception
             ? kSigIll
             : kSigSegv;
}

// By default gdb refuses to access memory outside the regions listed here, so a window left out
// could not be inspected from the client.
std::string memoryMap(const std::vector<emu::BusWindow>& peripherals) {
  using namespace psoc4;
  auto region = [](const char* type, std::uint32_t start, std::uint32_t length) {
    // The longest line has a three-letter type and two 8-digit numbers: 62 characters, which fits
    // with its terminator.
    char buf[96];
    std::snprintf(buf, sizeof buf, "  <memory type=\"%s\" start=\"0x%x\" length=\"0x%x\"/>\n", type, start, length);
    return std::string(buf);
  };
  std::string s =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
      "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n"
      "<memory-map>\n";
  // Flash is read-only to the CPU: the client sets hardware breakpoints
  // there, and the emulator keeps them without touching the bytes.
  s += region("rom", kFlashBase, kFlashSize);
  s += region("ram", kSramBase, kSramSize);
  // The peripheral blocks as the board maps them.
  for (const emu::BusWindow& w : peripherals) s += region("ram", w.start, w.size);
  return s + "</memory-map>\n";
}

// Adapts the emulator to what a Session expects. It holds only references and is built anew in
// each call of halted, so it must not outlive that call's emulator.
class EmulatorTarget final : public Target {
 public:
  EmulatorTarget(emu::Emulator& e, const MonitorContext& m) : emu_(e), monitor_(m) {}
  std::uint32_t readRegister(unsigned n) override { return emu_.debugRegister(n); }
  void writeRegister(unsigned n, std::uint32_t v) override { emu_.setDebugRegister(n, v); }
  std::size_t readMemory(std::uint32_t addr, std::uint8_t* out, std::size_t n) override {
    return emu_.debugRead(addr, out, n);
  }
  bool writeMemory(std::uint32_t addr, const std::uint8_t* data, std::size_t n) override {
    return emu_.debugWrite(addr, data, n);
  }
  // The two breakpoint kinds differ only in the flag passed on, and their length is ignored; it
  // matters for watchpoints alone.
  bool setBreak(BreakKind kind, std::uint32_t addr, std::uint32_t length, bool insert) override {
    switch (kind) {
      case BreakKind::Software: return emu_.setBreakpoint(addr, false, insert);
      case BreakKind::Hardware: return emu_.setBreakpoint(addr, true, insert);
      case BreakKind::WriteWatch: return emu_.setWatchpoint(emu::WatchKind::Write, addr, length, insert);
      case BreakKind::ReadWatch: return emu_.setWatchpoint(emu::WatchKind::Read, addr, length, insert);
      case BreakKind::AccessWatch: return emu_.setWatchpoint(emu::WatchKind::Access, addr, length, insert);
    }
    return false;
  }
  std::string memoryMapXml() override { return memoryMap(emu_.board().windows()); }
  MonitorReply monitor(std::string_view command) override { return runMonitor(command, emu_, monitor_); }

 private:
  emu::Emulator& emu_;
  const MonitorContext& monitor_;
};

// The listening socket needs this: acceptClient(false) and refuseOtherClients count on accept4
// returning at once when nobody is waiting.
void setNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

// Tries the resolved addresses in order and keeps the first that both binds and listens. On
// failure the result is null and the reason is in *error, which must not be null.
std::unique_ptr<GdbServer> GdbServer::listen(const ServerConfig& config, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(config.port);
  const int rc = getaddrinfo(config.host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0 || found == nullptr) {
    *error = "GDB server: cannot use the address '" + config.host + "': " + gai_strerror(rc);
    return nullptr;
  }
  std::unique_ptr<GdbServer> s(new GdbServer());
  std::string why;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    const int one = 1;
    // Lets a new run take the same port while connections of an earlier one are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 1) == 0) {
      s->listen_fd_ = fd;
      break;
    }
    // Taken before close, which may overwrite errno.
    why = std::strerror(errno);
    close(fd);
  }
  freeaddrinfo(found);
  if (s->listen_fd_ < 0) {
    *error = "GDB server: cannot listen on " + config.host + ":" + port + ": " + why;
    return nullptr;
  }
  setNonBlocking(s->listen_fd_);
  // With port 0 the kernel picks the number, so it is read back from the bound socket. The storage
  // type is large enough for either address family.
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  if (getsockname(s->listen_fd_, reinterpret_cast<sockaddr*>(&bound), &len) == 0) {
    if (bound.ss_family == AF_INET) {
      s->port_ = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    } else if (bound.ss_family == AF_INET6) {
      s->port_ = ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    }
  }
  return s;
}

GdbServer::~GdbServer() {
  dropClient();
  if (listen_fd_ >= 0) close(listen_fd_);
}

// Takes the next connection and resets the per-connection state, so a half-received packet or the
// no-ack mode of an earlier client cannot affect this one. With block set it waits until a client
// comes, a stop signal is seen or accept4 fails for another reason.
bool GdbServer::acceptClient(bool block) {
  for (;;) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      client_spoke_ = false;
      const int one = 1;
      // An acknowledgement and its reply leave as two small writes; Nagle's algorithm could hold
      // the second back until the first is acknowledged.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      client_fd_ = fd;
      framer_ = Framer{};
      events_.clear();
      no_ack_ = false;
      client_gone_ = false;
      waiting_for_stop_ = false;
      interrupt_seen_ = false;
      last_packet_.clear();
      return true;
    }
    if (!block || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
    if (stopSignalled()) return false;
    pollfd p{listen_fd_, POLLIN, 0};
    // The result does not matter: after a timeout, a connection or an interrupted wait, accept4
    // decides again.
    poll(&p, 1, kSignalLookMs);
  }
}

void GdbServer::refuseOtherClients() {
  for (;;) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // One client at a time: the second learns why instead of hanging.
    const std::string refusal = framePacket("E.boardsim: another GDB client is attached to this run; one at a time");
    // Best effort: a refused client that does not read must not hold up the run, and one already
    // gone must not raise SIGPIPE.
    [[maybe_unused]] const ssize_t n = ::send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(fd, SHUT_RDWR);
    close(fd);
  }
}

// Also works with no client attached, as the destructor needs. Breakpoints are not touched here;
// halted returns Detach for that.
void GdbServer::dropClient() {
  if (client_fd_ >= 0) close(client_fd_);
  client_fd_ = -1;
  events_.clear();
  framer_ = Framer{};
  waiting_for_stop_ = false;
  client_gone_ = false;
}

// True means the client is still there, not that a packet is complete: without block there may
// have been no data, and a read may end in the middle of a packet. Callers look at events_ for
// that.
bool GdbServer::readSome(bool block) {
  for (;;) {
    std::uint8_t buf[4096];
    const ssize_t n = recv(client_fd_, buf, sizeof buf, 0);
    if (n == 0) return false;  // the client closed the connection
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (!block) return true;
      // A stop signal is reported like a lost client, which ends the caller's wait as well.
      if (stopSignalled()) return false;
      // The listening socket is watched too, so a second client gets its refusal even while the
      // CPU stays halted.
      pollfd p[2] = {{client_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
      poll(p, 2, kSignalLookMs);
      if (p[1].revents & POLLIN) refuseOtherClients();
      continue;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (std::optional<FrameEvent> e = framer_.feed(buf[i])) {
        client_spoke_ = true;
        // Noted apart from the queue, because halted picks the stop signal from this flag before
        // it looks at events_.
        if (e->kind == FrameEvent::Kind::Interrupt) interrupt_seen_ = true;
        events_.push_back(std::move(*e));
      }
    }
    return true;
  }
}

// Continues after partial writes. On failure it only sets client_gone_; the descriptor stays open
// until a caller drops the client.
void GdbServer::sendRaw(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size() && client_fd_ >= 0) {
    const ssize_t n = ::send(client_fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      // A client that stops reading is let go, not waited for forever.
      pollfd p{client_fd_, POLLOUT, 0};
      int waited = 0;
      // Each timeout adds 100 ms, so the hundredth in a row reaches 10,000 and gives up. The count
      // starts again after each wake-up, so a slow client that keeps reading is not cut off.
      while (poll(&p, 1, kSignalLookMs) == 0 && !stopSignalled() && (waited += kSignalLookMs) < kSendStallMs) {
      }
      if (stopSignalled() || waited >= kSendStallMs) {
        client_gone_ = true;
        return;
      }
    } else {
      client_gone_ = true;
      return;
    }
  }
}

// Keeps the framed bytes so that a NAK can repeat them exactly. Bare '+' and '-' go through
// sendRaw and so do not replace the packet kept here.
void GdbServer::send(const std::string& payload) {
  last_packet_ = framePacket(payload);
  sendRaw(last_packet_);
}

bool GdbServer::attention() {
  if (client_fd_ < 0) {
    if (!acceptClient(false)) return false;
    // Halted for the new client once it speaks (a client expects a stopped
    // target), not while it stays silent: a port check or a connection
    // that never sends a packet does not hold the run.
    client_is_new_ = true;
  } else {
    refuseOtherClients();
  }
  if (!readSome(false)) client_gone_ = true;
  // One that left without a word was never a debugger: nothing to detach.
  if (client_gone_ && !client_spoke_) {
    dropClient();
    return false;
  }
  // A lost client also asks for a halt, since only halted can return the Detach to the emulator.
  return client_gone_ || interrupt_seen_ || !events_.empty();
}

// Sends the stop reply if one is owed, then serves packets until one of them resumes the run or
// the client is lost. At the start of the run it first waits for a client.
emu::DebugResume GdbServer::halted(emu::Emulator& emu, const emu::DebugStop& stop) {
  using R = emu::DebugResume;
  const bool start = stop.kind == emu::DebugStop::Kind::Start;
  if (client_fd_ < 0 && start) acceptClient(true);
  if (client_gone_) {
    dropClient();
    return R{R::Kind::Detach, 0, 0};
  }
  if (client_fd_ < 0) return R{};  // nobody attached (or a stop signal): run on

  Stop s;
  switch (stop.kind) {
    case emu::DebugStop::Kind::Start: s.signal = kSigTrap; break;
    // A halt without the 0x03 byte, such as one for a newly attached client, is reported as a
    // trap.
    case emu::DebugStop::Kind::Interrupt: s.signal = interrupt_seen_ ? kSigInt : kSigTrap; break;
    case emu::DebugStop::Kind::Breakpoint:
      s.kind = Stop::Kind::Breakpoint;
      s.what = stop.hardware ? BreakKind::Hardware : BreakKind::Software;
      break;
    case emu::DebugStop::Kind::Step: s.signal = kSigTrap; break;
    case emu::DebugStop::Kind::Watch:
      s.kind = Stop::Kind::Watch;
      s.what = stop.watch == emu::WatchKind::Read    ? BreakKind::ReadWatch
               : stop.watch == emu::WatchKind::Access ? BreakKind::AccessWatch
                                                      : BreakKind::WriteWatch;
      s.address = stop.data_address;
      break;
    case emu::DebugStop::Kind::Fault:
    case emu::DebugStop::Kind::FaultEntry:
      s.signal = stop.fault != nullptr ? faultSignal(stop.fault->kind) : kSigSegv;
      break;
  }
  last_stop_ = s;
  // A stop reply answers a resume. A client that attached during the run has not asked for one and
  // could take it for the answer to its next packet. Fault text goes first because the client
  // accepts console output only until the stop reply.
  if (waiting_for_stop_) {
    if (stop.kind == emu::DebugStop::Kind::Fault && stop.fault != nullptr) {
      send("O" + hexText("boardsim: fault: " + stop.fault->message + "\n"));
    }
    if (stop.kind == emu::DebugStop::Kind::FaultEntry && stop.fault != nullptr) {
      send("O" + hexText("boardsim: " + stop.fault->message + "\n"));
    }
    send(stopReply(s));
    waiting_for_stop_ = false;
  }
  // Cleared only now, because the choice of signal above reads it.
  interrupt_seen_ = false;
  client_is_new_ = false;

  EmulatorTarget target(emu, monitor_);
  for (;;) {
    while (events_.empty()) {
      if (client_gone_ || !readSome(true)) {
        const bool silent = !client_spoke_;
        dropClient();
        // A connection that closed before its first packet (a script
        // checking the port) did not release the CPU: the run waits on at
        // its start for a client that speaks. A stop signal ends the wait.
        if (silent && start && !stopSignalled()) {
          if (!acceptClient(true)) return R{};
          continue;
        }
        return R{R::Kind::Detach, 0, 0};
      }
    }
    FrameEvent e = std::move(events_.front());
    events_.pop_front();
    switch (e.kind) {
      // The target is already halted, so there is nothing left to interrupt, and an
      // acknowledgement needs no action because only a NAK causes a resend.
      case FrameEvent::Kind::Interrupt:
      case FrameEvent::Kind::Ack: continue;
      case FrameEvent::Kind::Nak:
        if (!last_packet_.empty()) sendRaw(last_packet_);
        continue;
      case FrameEvent::Kind::BadChecksum: sendRaw("-"); continue;
      case FrameEvent::Kind::Overlong:
        if (!no_ack_) sendRaw("+");
        send("E01");
        continue;
      case FrameEvent::Kind::Packet: break;
    }
    // Uses the mode from before this packet, so the request that turns acknowledgements off is
    // still acknowledged itself. The new mode is read back from the session after handling.
    if (!no_ack_) sendRaw("+");
    Session session(target, no_ack_, last_stop_);
    Session::Outcome o = session.handle(e.payload);
    no_ack_ = session.noAck();
    for (const std::string& r : o.replies) send(r);
    if (!o.resume) continue;
    const Resume& res = *o.resume;
    switch (res.kind) {
      case Resume::Kind::Continue:
      case Resume::Kind::Step:
      case Resume::Kind::RangeStep:
        // Register 15 is pc: r0 to r12 come first, then sp as 13 and lr as 14.
        if (res.address) emu.setDebugRegister(15, *res.address);
        waiting_for_stop_ = true;
        // An interrupt that came right behind the resume (in the same read)
        // is for the run it starts.
        interrupt_seen_ = std::any_of(events_.begin(), events_.end(),
                                      [](const FrameEvent& f) { return f.kind == FrameEvent::Kind::Interrupt; });
        if (res.kind == Resume::Kind::Continue) return R{R::Kind::Continue, 0, 0};
        if (res.kind == Resume::Kind::Step) return R{R::Kind::Step, 0, 0};
        return R{R::Kind::RangeStep, res.range_start, res.range_end};
      case Resume::Kind::Detach: dropClient(); return R{R::Kind::Detach, 0, 0};
      case Resume::Kind::Kill: dropClient(); return R{R::Kind::Kill, 0, 0};
      // The client stays connected, unlike after a detach or kill. waiting_for_stop_ is false
      // here, so the next halt sends no stop reply.
      case Resume::Kind::Reset: return R{R::Kind::Reset, 0, 0};
    }
  }
}

// Tells a client still waiting on its resume that the run is over. An end without a fault is
// reported as an exit with code 0; clearing the flag prevents a second reply.
void GdbServer::ended(const emu::RunResult& result) {
  if (client_fd_ < 0 || !waiting_for_stop_) return;
  Stop s;
  if (result.reason == emu::StopReason::Fault && result.fault) {
    s.kind = Stop::Kind::Terminated;
    s.signal = faultSignal(result.fault->kind);
  } else {
    s.kind = Stop::Kind::Exited;
  }
  send(stopReply(s));
  waiting_for_stop_ = false;
}

}  // namespace sim::gdb
