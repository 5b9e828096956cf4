// One debugging session of the GDB remote protocol while the target is
// halted: each packet a client sends becomes calls on a Target and the
// payloads of the replies, or a request to resume. Framing, sockets and the
// CPU are elsewhere; the session only knows the protocol's rules.
//
// Replies the protocol defines for bad requests: a command this server does
// not implement gets the empty reply, a known command with bad arguments
// "E01", a memory access nothing answers "E02" (read) or "E03" (write), a
// breakpoint or watchpoint that cannot be set "E04".
#ifndef SIM_GDB_SESSION_H
#define SIM_GDB_SESSION_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/gdb/rsp.h"

namespace sim::gdb {

// r0..r12, sp, lr, pc, xpsr in the target description's order.
inline constexpr unsigned kRegisterCount = 17;

// A monitor command's console output (lines end with '\n'); a command that
// fails says why in its text, and the reply is still "OK": gdb shows an "E"
// reply only as a protocol error.
struct MonitorReply {
  std::string text;
  bool reset = false;  // the board is to be reset once the reply is sent
};

class Target {
 public:
  virtual ~Target() = default;
  virtual std::uint32_t readRegister(unsigned n) = 0;  // n < kRegisterCount
  virtual void writeRegister(unsigned n, std::uint32_t value) = 0;
  // Bytes readable from addr on, at most n (0: none).
  virtual std::size_t readMemory(std::uint32_t addr, std::uint8_t* out, std::size_t n) = 0;
  virtual bool writeMemory(std::uint32_t addr, const std::uint8_t* data, std::size_t n) = 0;
  virtual bool setBreak(BreakKind kind, std::uint32_t addr, std::uint32_t length, bool insert) = 0;
  virtual std::string memoryMapXml() = 0;
  virtual MonitorReply monitor(std::string_view command) = 0;
};

// How the target stopped, for the stop reply.
struct Stop {
  enum class Kind : std::uint8_t { Signal, Breakpoint, Watch, Exited, Terminated };
  Kind kind = Kind::Signal;
  std::uint8_t signal = 5;  // Signal, Terminated: SIGTRAP 5, SIGINT 2, SIGILL 4, SIGSEGV 11
  BreakKind what = BreakKind::Software;  // Breakpoint (Software/Hardware), Watch (the three watch kinds)
  std::uint32_t address = 0;             // Watch: the data address
  std::uint8_t exit_code = 0;            // Exited
};
std::string stopReply(const Stop& stop);

struct Resume {
  enum class Kind : std::uint8_t { Continue, Step, RangeStep, Detach, Kill, Reset };
  Kind kind = Kind::Continue;
  std::optional<std::uint32_t> address;  // c/s addr: resume there
  std::uint32_t range_start = 0, range_end = 0;
};

// The target description: an ARMv6-M core.
std::string_view targetXml();

class Session {
 public:
  Session(Target& target, bool no_ack, const Stop& last_stop)
      : target_(target), no_ack_(no_ack), last_stop_(last_stop) {}

  struct Outcome {
    std::vector<std::string> replies;  // payloads, sent in order
    std::optional<Resume> resume;      // the target runs (the stop reply comes later)
  };
  Outcome handle(std::string_view payload);

  bool noAck() const { return no_ack_; }

 private:
  std::string readRegisters();
  std::string readMemory(std::uint32_t addr, std::uint32_t len);
  static std::string xferChunk(std::string_view object, std::uint32_t offset, std::uint32_t length);

  Target& target_;
  bool no_ack_;
  Stop last_stop_;
};

}  // namespace sim::gdb

#endif  // SIM_GDB_SESSION_H
