// The GDB server of boardsim: a TCP listener (127.0.0.1 unless another
// address is chosen) and one client at a time, run from the emulation
// thread itself. While the CPU runs the emulator asks attention() every few
// thousand blocks: a non-blocking look at the sockets (a client attaching,
// an interrupt byte, a disconnect). While it is halted, halted() serves the
// client's packets until it resumes; emulated time does not move meanwhile.
//
// A client that disconnects, cleanly or in the middle of a packet, counts
// as a detach: its breakpoints and watchpoints go, the run goes on to its
// end, and the server takes the next client. A connection that sends
// nothing neither halts a running CPU nor, when it closes, releases one
// waiting at its start; a second client is answered with an error packet
// naming the first and closed. Every wait ends on SIGINT or SIGTERM.
#ifndef SIM_GDB_SERVER_H
#define SIM_GDB_SERVER_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "sim/cpu/debug_port.h"
#include "sim/gdb/monitor.h"
#include "sim/gdb/rsp.h"
#include "sim/gdb/session.h"

namespace sim::gdb {

struct ServerConfig {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port (see GdbServer::port)
};

class GdbServer final : public emu::DebugPort {
 public:
  static std::unique_ptr<GdbServer> listen(const ServerConfig& config, std::string* error);
  ~GdbServer();
  GdbServer(const GdbServer&) = delete;
  GdbServer& operator=(const GdbServer&) = delete;

  std::uint16_t port() const { return port_; }
  // What the monitor commands see (the run's panel, folder, link history);
  // set again after a reset, when the run builds them anew.
  void setMonitorContext(const MonitorContext& c) { monitor_ = c; }

  bool attention() override;
  emu::DebugResume halted(emu::Emulator& emu, const emu::DebugStop& stop) override;
  void ended(const emu::RunResult& result) override;

 private:
  GdbServer() = default;
  bool acceptClient(bool block);
  // Answers every connection waiting behind the attached client with an
  // error packet that says why, and closes it.
  void refuseOtherClients();
  void dropClient();
  // Reads what is there (block: wait for at least one byte); false: the client is gone.
  bool readSome(bool block);
  void send(const std::string& payload);
  void sendRaw(const std::string& bytes);

  int listen_fd_ = -1;
  int client_fd_ = -1;
  std::uint16_t port_ = 0;
  Framer framer_;
  std::deque<FrameEvent> events_;  // framed, not yet handled
  bool interrupt_seen_ = false;
  bool client_is_new_ = false;  // attached while the CPU ran: it has not resumed it yet
  bool client_gone_ = false;
  bool client_spoke_ = false;   // it has sent a packet, an acknowledgement or an interrupt
  bool waiting_for_stop_ = false;  // the client resumed the CPU and waits for a stop reply
  bool no_ack_ = false;
  std::string last_packet_;   // framed, for a NAK
  Stop last_stop_{};
  MonitorContext monitor_;
};

}  // namespace sim::gdb

#endif  // SIM_GDB_SERVER_H
