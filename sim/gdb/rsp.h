// The GDB remote serial protocol, as bytes and as requests: framing of the
// byte stream into packets (with checksums, acknowledgements and the 0x03
// interrupt byte), the packets a client sends parsed into requests, and the
// encodings of replies. Nothing here touches a socket or a CPU, so every
// function can take any input (the fuzz harness feeds it arbitrary bytes).
//
// Packet: '$' payload '#' two hex digits, the payload's byte sum mod 256.
// Inside a payload '}' escapes the next byte (xor 0x20); '$' and '#' never
// appear unescaped. A '$' inside a packet starts a new one (the old one was
// truncated). Outside packets: '+' and '-' acknowledge, 0x03 interrupts the
// running target, anything else is line noise and ignored.
#ifndef SIM_GDB_RSP_H
#define SIM_GDB_RSP_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::gdb {

// Longest payload accepted (and announced as PacketSize). A client that
// honours it never sends more; a longer packet gets an error reply.
inline constexpr std::size_t kMaxPacket = 4096;

struct FrameEvent {
  enum class Kind : std::uint8_t {
    Packet,       // a complete packet with a good checksum: ack with '+'
    BadChecksum,  // wrong or malformed checksum: NAK with '-'
    Overlong,     // good checksum but longer than kMaxPacket: ack, reply "E01"
    Interrupt,    // 0x03 outside a packet
    Ack,          // '+'
    Nak,          // '-': the client wants the last packet again
  };
  Kind kind = Kind::Packet;
  std::string payload;  // Packet: raw payload (escapes not yet removed)
};

class Framer {
 public:
  // Feeds one byte; an event when the byte completes one.
  std::optional<FrameEvent> feed(std::uint8_t byte);
  // True while a packet has started but not ended (a disconnect now
  // leaves it truncated).
  bool inPacket() const { return state_ != State::Idle; }

 private:
  enum class State : std::uint8_t { Idle, Payload, Check1, Check2 };
  State state_ = State::Idle;
  std::string payload_;
  std::uint8_t sum_ = 0;
  bool overlong_ = false;
  int check_hi_ = 0;
};

// "$payload#cs" with '$', '#', '}' and '*' in the payload escaped.
std::string framePacket(std::string_view payload);

// Hex helpers: "%02x" per byte; values in target (little-endian) order.
std::string hexBytes(const std::uint8_t* data, std::size_t n);
std::string hexText(std::string_view text);
std::string hexWordLe(std::uint32_t v);
bool parseHexBytes(std::string_view hex, std::vector<std::uint8_t>* out);
// A hex number of at most 8 digits (no prefix); false on anything else.
bool parseHex32(std::string_view s, std::uint32_t* out);
// Removes '}' escapes from binary data (X packets); false on a trailing '}'.
bool unescapeBinary(std::string_view in, std::vector<std::uint8_t>* out);

enum class BreakKind : std::uint8_t { Software, Hardware, WriteWatch, ReadWatch, AccessWatch };

struct Request {
  enum class Kind : std::uint8_t {
    Unknown,        // anything the server does not implement: empty reply
    Malformed,      // a known command with bad arguments: "E01"
    HaltReason,     // ?
    ReadRegisters,  // g
    WriteRegisters, // G data
    ReadRegister,   // p n
    WriteRegister,  // P n=v
    ReadMemory,     // m addr,len
    WriteMemory,    // M addr,len:hex  /  X addr,len:binary
    Continue,       // c [addr], C sig[;addr], vCont;c / ;C
    Step,           // s [addr], S sig[;addr], vCont;s / ;S
    RangeStep,      // vCont;r start,end
    Stop,           // vCont;t (already stopped: nothing to do)
    InsertBreak,    // Z type,addr,kind
    RemoveBreak,    // z type,addr,kind
    Detach,         // D, D;pid
    Kill,           // k, vKill;pid
    Supported,      // qSupported[:features]
    ReadFeatures,   // qXfer:features:read:annex:offset,length
    ReadMemoryMap,  // qXfer:memory-map:read::offset,length
    Monitor,        // qRcmd,hex
    StartNoAck,     // QStartNoAckMode
    VContQuery,     // vCont?
    Attached,       // qAttached
    CurrentThread,  // qC
    FirstThread,    // qfThreadInfo
    NextThread,     // qsThreadInfo
    SetThread,      // Hg / Hc
    ThreadAlive,    // T id
    Symbol,         // qSymbol::
  };
  Kind kind = Kind::Unknown;
  std::uint32_t address = 0;   // memory, breakpoint, resume address, range start
  std::uint32_t length = 0;    // memory length, breakpoint kind, range end, qXfer length
  std::uint32_t offset = 0;    // qXfer offset
  std::uint32_t reg = 0;       // register number
  std::uint32_t value = 0;     // register value
  bool has_address = false;    // c/s with an address to resume at
  BreakKind break_kind = BreakKind::Software;
  std::string text;            // qXfer annex, monitor command (decoded), supported features
  std::vector<std::uint8_t> data;  // G, M, X payloads
};

// payload: a packet's payload as it arrived (escapes still in it).
Request parseRequest(std::string_view payload);

}  // namespace sim::gdb

#endif  // SIM_GDB_RSP_H
