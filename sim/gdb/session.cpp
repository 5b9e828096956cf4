/*
 * Turns one packet payload into replies and, where the packet asks for it, a resume. handle()
 * parses the payload, reads or changes the CPU through target_, and returns both in an Outcome; it
 * sends nothing and runs nothing itself, so the caller must send the replies first and then act on
 * the resume. Between packets the caller carries over the acknowledgement mode and the last stop,
 * which it passes in again.
 */
#include "sim/gdb/session.h"

#include <algorithm>
#include <cstdio>

namespace sim::gdb {
namespace {

// GDB numbers the registers in the order listed, so r0 is 0, sp 13, pc 15 and xpsr 16. The same
// numbers index readRegister() and writeRegister(), so reordering lines here would mix registers
// up.
constexpr std::string_view kTargetXml =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
    "<target version=\"1.0\">\n"
    "  <architecture>arm</architecture>\n"
    "  <feature name=\"org.gnu.gdb.arm.m-profile\">\n"
    "    <reg name=\"r0\" bitsize=\"32\"/>\n"
    "    <reg name=\"r1\" bitsize=\"32\"/>\n"
    "    <reg name=\"r2\" bitsize=\"32\"/>\n"
    "    <reg name=\"r3\" bitsize=\"32\"/>\n"
    "    <reg name=\"r4\" bitsize=\"32\"/>\n"
    "    <reg name=\"r5\" bitsize=\"32\"/>\n"
    "    <reg name=\"r6\" bitsize=\"32\"/>\n"
    "    <reg name=\"r7\" bitsize=\"32\"/>\n"
    "    <reg name=\"r8\" bitsize=\"32\"/>\n"
    "    <reg name=\"r9\" bitsize=\"32\"/>\n"
    "    <reg name=\"r10\" bitsize=\"32\"/>\n"
    "    <reg name=\"r11\" bitsize=\"32\"/>\n"
    "    <reg name=\"r12\" bitsize=\"32\"/>\n"
    "    <reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"lr\" bitsize=\"32\"/>\n"
    "    <reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n"
    "    <reg name=\"xpsr\" bitsize=\"32\"/>\n"
    "  </feature>\n"
    "</target>\n";

// Replies are hex, two characters per byte, so a memory read returns at
// most half the packet size.
constexpr std::uint32_t kMaxRead = kMaxPacket / 2;

// The mask keeps the result at two digits, so it fits the buffer: 300 (0x12c) gives "2c".
std::string hex2(unsigned v) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02x", v & 0xFFu);
  return buf;
}

// The protocol's numbers are hex.
std::string hexNumber(std::size_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%zx", v);
  return buf;
}

}  // namespace

std::string_view targetXml() { return kTargetXml; }

// Builds the packet a waiting client reads as "the target stopped". T carries a signal, with 05
// (SIGTRAP) for breakpoints and watchpoints; W and X say that the run is over.
std::string stopReply(const Stop& s) {
  switch (s.kind) {
    case Stop::Kind::Signal: return std::string("T") + hex2(s.signal);
    case Stop::Kind::Breakpoint:
      return s.what == BreakKind::Hardware ? "T05hwbreak:;" : "T05swbreak:;";
    case Stop::Kind::Watch: {
      const char* name = s.what == BreakKind::ReadWatch ? "rwatch" : s.what == BreakKind::AccessWatch ? "awatch" : "watch";
      char buf[40];
      // The address is written as a plain number, not in target byte order: a write to 0x20000010
      // gives "T05watch:20000010;".
      std::snprintf(buf, sizeof buf, "T05%s:%x;", name, s.address);
      return buf;
    }
    case Stop::Kind::Exited: return std::string("W") + hex2(s.exit_code);
    case Stop::Kind::Terminated: return std::string("X") + hex2(s.signal);
  }
  return "T05";
}

// The client asks again with a higher offset until a chunk starts with 'l' (last) instead of 'm'
// (more). For an object of 5000 bytes read in steps of 2048, offsets 0 and 2048 give 'm' and
// offset 4096 gives 'l' with the final 904.
std::string Session::xferChunk(std::string_view object, std::uint32_t offset, std::uint32_t length) {
  if (offset >= object.size()) return "l";
  // The cap of half a packet leaves room for the prefix and for escapes added in framing.
  const std::size_t n = std::min<std::size_t>({length, object.size() - offset, kMaxPacket / 2});
  const bool last = offset + n >= object.size();
  return (last ? "l" : "m") + std::string(object.substr(offset, n));
}

// One run of hex without separators, eight digits per register in number order; 0x12345678 appears
// as 78563412.
std::string Session::readRegisters() {
  std::string s;
  for (unsigned i = 0; i < kRegisterCount; ++i) s += hexWordLe(target_.readRegister(i));
  return s;
}

std::string Session::readMemory(std::uint32_t addr, std::uint32_t len) {
  // A request for 4096 bytes is cut to 2048, whose 4096 digits just fill a packet. The client
  // accepts a short answer and asks for the rest.
  len = std::min(len, kMaxRead);
  if (len == 0) return "";
  std::vector<std::uint8_t> buf(len);
  const std::size_t got = target_.readMemory(addr, buf.data(), len);
  if (got == 0) return "E02";
  // A read that stops partway returns the bytes it got; the error is kept for reads that got none.
  return hexBytes(buf.data(), got);
}

Session::Outcome Session::handle(std::string_view payload) {
  using K = Request::Kind;
  const Request r = parseRequest(payload);
  Outcome o;
  // Replies are sent in the order they are added here.
  auto reply = [&](std::string s) { o.replies.push_back(std::move(s)); };
  switch (r.kind) {
    case K::Unknown: reply(""); break;
    case K::Malformed: reply("E01"); break;
    case K::HaltReason: reply(stopReply(last_stop_)); break;
    case K::ReadRegisters: reply(readRegisters()); break;
    case K::WriteRegisters:
      // Checked before the first write, so a bad packet changes no register. Fewer registers than
      // the full set are accepted: 8 bytes set registers 0 and 1.
      if (r.data.size() % 4 != 0 || r.data.size() > 4 * kRegisterCount) {
        reply("E01");
        break;
      }
      for (std::size_t i = 0; i + 4 <= r.data.size(); i += 4) {
        // Assembled from little-endian bytes: 78 56 34 12 becomes 0x12345678.
        const std::uint32_t v = static_cast<std::uint32_t>(r.data[i]) | static_cast<std::uint32_t>(r.data[i + 1]) << 8 |
                                static_cast<std::uint32_t>(r.data[i + 2]) << 16 |
                                static_cast<std::uint32_t>(r.data[i + 3]) << 24;
        target_.writeRegister(static_cast<unsigned>(i / 4), v);
      }
      reply("OK");
      break;
    case K::ReadRegister:
      reply(r.reg < kRegisterCount ? hexWordLe(target_.readRegister(r.reg)) : "E01");
      break;
    case K::WriteRegister:
      if (r.reg < kRegisterCount) {
        target_.writeRegister(r.reg, r.value);
        reply("OK");
      } else {
        reply("E01");
      }
      break;
    case K::ReadMemory: reply(readMemory(r.address, r.length)); break;
    case K::WriteMemory:
      if (r.data.empty()) {
        reply("OK");  // the client probing for X
      } else if (r.data.size() > kMaxPacket) {
        reply("E01");
      } else {
        reply(target_.writeMemory(r.address, r.data.data(), r.data.size()) ? "OK" : "E03");
      }
      break;
    case K::Continue:
    case K::Step: {
      // No reply here: the stop reply follows when the CPU halts again. Request has no field for a
      // signal, so C and S resume just like c and s.
      Resume res;
      res.kind = r.kind == K::Continue ? Resume::Kind::Continue : Resume::Kind::Step;
      if (r.has_address) res.address = r.address;
      o.resume = res;
      break;
    }
    case K::RangeStep: {
      Resume res;
      res.kind = Resume::Kind::RangeStep;
      res.range_start = r.address;
      // For a range step, length holds the end address and not a size.
      res.range_end = r.length;
      o.resume = res;
      break;
    }
    case K::Stop: reply("OK"); break;
    case K::InsertBreak:
    case K::RemoveBreak:
      reply(target_.setBreak(r.break_kind, r.address, r.length, r.kind == K::InsertBreak) ? "OK" : "E04");
      break;
    case K::Detach:
      reply("OK");
      o.resume = Resume{Resume::Kind::Detach, std::nullopt, 0, 0};
      break;
    // Kill has no reply in the protocol, unlike detach.
    case K::Kill: o.resume = Resume{Resume::Kind::Kill, std::nullopt, 0, 0}; break;
    case K::Supported:
      // PacketSize is read as hex, so 4096 is announced as 1000. swbreak+ and hwbreak+ announce
      // the stop reasons that stopReply() sends.
      reply("PacketSize=" + hexNumber(kMaxPacket) +
            ";qXfer:features:read+;qXfer:memory-map:read+;swbreak+;hwbreak+;vContSupported+;QStartNoAckMode+");
      break;
    case K::ReadFeatures:
      if (r.text != "target.xml") {
        reply("E00");
      } else {
        reply(xferChunk(kTargetXml, r.offset, r.length));
      }
      break;
    case K::ReadMemoryMap:
      if (!r.text.empty()) {
        reply("E00");
      } else {
        // The map is built anew for each chunk, so the offsets fit together as long as the board's
        // windows stay the same between requests.
        reply(xferChunk(target_.memoryMapXml(), r.offset, r.length));
      }
      break;
    case K::Monitor: {
      const MonitorReply m = target_.monitor(r.text);
      // Output goes first, as the OK ends the command for the client.
      if (!m.text.empty()) reply("O" + hexText(m.text));
      reply("OK");
      if (m.reset) o.resume = Resume{Resume::Kind::Reset, std::nullopt, 0, 0};
      break;
    }
    case K::StartNoAck:
      reply("OK");
      // Takes effect from the next packet, once the caller has read it back through noAck().
      no_ack_ = true;
      break;
    case K::VContQuery: reply("vCont;c;C;s;S;t;r"); break;
    case K::Attached: reply("1"); break;
    // The CPU is presented as a single thread with id 1, so the thread list is "m1" followed by
    // 'l' for its end.
    case K::CurrentThread: reply("QC1"); break;
    case K::FirstThread: reply("m1"); break;
    case K::NextThread: reply("l"); break;
    case K::SetThread: reply("OK"); break;
    case K::ThreadAlive: reply("OK"); break;
    case K::Symbol: reply("OK"); break;
  }
  return o;
}

}  // namespace sim::gdb
