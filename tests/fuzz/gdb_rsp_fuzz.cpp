// Any bytes as what a GDB client sends: the framer splits them into
// packets, acknowledgements and interrupts, every packet goes through the
// request parser and the session against a small fake target. No input may
// crash, hang or break the protocol's own rules: every reply frames and
// unframes to itself, memory replies stay within what was asked, and the
// fake target never sees an access outside what a request named.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/gdb/rsp.h"
#include "sim/gdb/session.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace sim::gdb;

class FakeTarget final : public Target {
 public:
  static constexpr std::uint32_t kBase = 0x2000'0000;
  std::uint32_t readRegister(unsigned n) override {
    if (!(n < kRegisterCount)) fuzz::fail("register read beyond the description");
    return regs[n];
  }
  void writeRegister(unsigned n, std::uint32_t v) override {
    if (!(n < kRegisterCount)) fuzz::fail("register write beyond the description");
    regs[n] = v;
  }
  std::size_t readMemory(std::uint32_t addr, std::uint8_t* out, std::size_t n) override {
    if (!(n <= kMaxPacket / 2)) fuzz::fail("memory read longer than a reply can carry");
    std::size_t done = 0;
    while (done < n && addr + done >= kBase && addr + done < kBase + mem.size()) {
      out[done] = mem[addr + done - kBase];
      ++done;
    }
    return done;
  }
  bool writeMemory(std::uint32_t addr, const std::uint8_t* data, std::size_t n) override {
    if (!(n <= kMaxPacket)) fuzz::fail("memory write longer than a packet");
    if (addr < kBase || addr - kBase + n > mem.size()) return false;
    for (std::size_t i = 0; i < n; ++i) mem[addr - kBase + i] = data[i];
    return true;
  }
  bool setBreak(BreakKind, std::uint32_t addr, std::uint32_t, bool) override { return (addr & 1u) == 0; }
  std::string memoryMapXml() override { return "<memory-map/>"; }
  MonitorReply monitor(std::string_view command) override {
    return MonitorReply{std::string(command) + "\n", command == "reset"};
  }
  std::uint32_t regs[kRegisterCount]{};
  std::vector<std::uint8_t> mem = std::vector<std::uint8_t>(256, 0xAA);
};

void checkReply(const std::string& reply) {
  // Framed and framed again: one packet whose unescaped payload is the reply.
  Framer f;
  std::vector<FrameEvent> events;
  for (char c : framePacket(reply)) {
    if (auto e = f.feed(static_cast<std::uint8_t>(c))) events.push_back(*e);
  }
  if (!(events.size() == 1 && events[0].kind == FrameEvent::Kind::Packet)) fuzz::fail("a reply does not frame");
  std::vector<std::uint8_t> back;
  if (!(unescapeBinary(events[0].payload, &back))) fuzz::fail("a framed reply does not unescape");
  if (!(std::string(back.begin(), back.end()) == reply)) fuzz::fail("a reply changes through framing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FakeTarget target;
  Framer framer;
  bool no_ack = false;
  for (std::size_t i = 0; i < size; ++i) {
    const std::optional<FrameEvent> e = framer.feed(data[i]);
    if (!e) continue;
    if (e->kind == FrameEvent::Kind::Packet) {
      if (!(e->payload.size() <= kMaxPacket)) fuzz::fail("a packet longer than the limit came through");
      Session session(target, no_ack, Stop{});
      const Session::Outcome o = session.handle(e->payload);
      no_ack = session.noAck();
      if (!(!o.replies.empty() || o.resume)) fuzz::fail("a packet got neither a reply nor a resume");
      for (const std::string& r : o.replies) {
        if (!(r.size() <= kMaxPacket + 16)) fuzz::fail("a reply longer than the announced packet size");
        checkReply(r);
      }
      const Request req = parseRequest(e->payload);
      if (req.kind == Request::Kind::ReadMemory && !o.replies.empty() && o.replies[0][0] != 'E') {
        if (!(o.replies[0].size() <= 2 * std::size_t{req.length})) fuzz::fail("a memory reply longer than asked");
      }
    } else if (e->kind != FrameEvent::Kind::Interrupt && e->kind != FrameEvent::Kind::Ack &&
               e->kind != FrameEvent::Kind::Nak && e->kind != FrameEvent::Kind::BadChecksum &&
               e->kind != FrameEvent::Kind::Overlong) {
      fuzz::fail("an unknown frame event");
    }
  }
  return 0;
}
