/*
 * Speaks the GDB remote serial protocol at the level of bytes and text, without touching the
 * target. Framer::feed takes one received byte at a time and gives an event when a packet, an
 * acknowledgement or an interrupt is complete; a packet's payload, still escaped, is what
 * parseRequest turns into a Request. Replies go the other way: the hex helpers build the payload
 * and framePacket escapes it and adds the checksum. Framer is the only part that keeps state
 * between calls; the rest are plain functions of their input.
 */
#include "sim/gdb/rsp.h"

namespace sim::gdb {
namespace {

// Gives -1 for anything that is not a hex digit; callers test for a negative result before using
// it.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kDigits[] = "0123456789abcdef";

// substr shortens to what is there, so a text shorter than the prefix compares unequal and does
// not throw.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "addr,len" as two hex numbers.
bool parsePair(std::string_view s, std::uint32_t* a, std::uint32_t* b) {
  // Splits at the first comma; a second one lands in the right-hand number and fails there as a
  // non-digit.
  const auto comma = s.find(',');
  if (comma == std::string_view::npos) return false;
  return parseHex32(s.substr(0, comma), a) && parseHex32(s.substr(comma + 1), b);
}

// For a known command with bad arguments. A command that is not recognised becomes Unknown
// instead, so the two can be answered differently.
Request malformed() {
  Request r;
  r.kind = Request::Kind::Malformed;
  return r;
}

Request simple(Request::Kind k) {
  Request r;
  r.kind = k;
  return r;
}

// c [addr], s [addr], C sig[;addr], S sig[;addr]
Request parseResume(std::string_view args, Request::Kind kind, bool with_signal) {
  Request r;
  r.kind = kind;
  if (with_signal) {
    const auto semi = args.find(';');
    std::uint32_t sig = 0;
    // The signal number is checked but not stored in the Request. "C05;8000100" becomes Continue
    // with address 0x8000100.
    if (!parseHex32(args.substr(0, semi), &sig) || sig > 0xFF) return malformed();
    args = semi == std::string_view::npos ? std::string_view() : args.substr(semi + 1);
    // A semicolon promises an address, so "C05;" is malformed while "C05" is not.
    if (semi != std::string_view::npos && args.empty()) return malformed();
  }
  if (!args.empty()) {
    // has_address tells an explicit address 0 from no address at all, since the number alone
    // cannot.
    if (!parseHex32(args, &r.address)) return malformed();
    r.has_address = true;
  }
  return r;
}

// vCont;action[:thread]...: the first action for our one thread (or for
// all threads) applies.
Request parseVCont(std::string_view s) {
  // The text starts at the semicolon after "vCont", and each turn of the loop leaves the next
  // semicolon in place for the same check. ";c:2;s:1" is read as Continue for thread 2, which is
  // passed over, then Step for thread 1, which is returned.
  if (s.empty() || s[0] != ';') return malformed();
  while (!s.empty()) {
    if (s[0] != ';') return malformed();
    s.remove_prefix(1);
    const auto next = s.find(';');
    std::string_view action = s.substr(0, next);
    // Keeps the semicolon at the front of the rest, as the check at the top of the loop expects.
    s = next == std::string_view::npos ? std::string_view() : s.substr(next);
    std::string_view thread;
    const auto colon = action.find(':');
    if (colon != std::string_view::npos) {
      thread = action.substr(colon + 1);
      action = action.substr(0, colon);
    }
    // Thread ids: -1 (all), 0 (any), 1 (ours), p1.1 / p1.-1 in multiprocess form.
    const bool ours = thread.empty() || thread == "-1" || thread == "0" || thread == "1" || thread == "p1.1" ||
                      thread == "p1.-1" || thread == "p-1.-1";
    // Actions for other threads are checked too, so a bad one ahead of ours makes the whole packet
    // malformed. Those after the first match are not read.
    if (action.empty()) return malformed();
    Request r;
    switch (action[0]) {
      case 'c':
        if (action.size() != 1) return malformed();
        r.kind = Request::Kind::Continue;
        break;
      case 'C': {
        std::uint32_t sig = 0;
        if (!parseHex32(action.substr(1), &sig)) return malformed();
        r.kind = Request::Kind::Continue;
        break;
      }
      case 's':
        if (action.size() != 1) return malformed();
        r.kind = Request::Kind::Step;
        break;
      case 'S': {
        std::uint32_t sig = 0;
        if (!parseHex32(action.substr(1), &sig)) return malformed();
        r.kind = Request::Kind::Step;
        break;
      }
      case 't':
        if (action.size() != 1) return malformed();
        r.kind = Request::Kind::Stop;
        break;
      case 'r':
        // A range is start,end and not start,length: for RangeStep the length field holds the end
        // address. "r8000100,8000110" gives address 0x8000100 and length 0x8000110; an end below
        // the start is refused.
        if (!parsePair(action.substr(1), &r.address, &r.length) || r.length < r.address) return malformed();
        r.kind = Request::Kind::RangeStep;
        break;
      default: return malformed();
    }
    if (ours) return r;
  }
  // No action names our thread: nothing to resume.
  return simple(Request::Kind::Stop);
}

// Z type,addr,kind[;cond...] (conditions are not supported: the client
// evaluates them itself when the stub does not announce them).
Request parseBreak(std::string_view s, bool insert) {
  // The type is a single digit, so the comma must be the second character.
  if (s.size() < 2 || s[1] != ',') return malformed();
  Request r;
  r.kind = insert ? Request::Kind::InsertBreak : Request::Kind::RemoveBreak;
  switch (s[0]) {
    case '0': r.break_kind = BreakKind::Software; break;
    case '1': r.break_kind = BreakKind::Hardware; break;
    case '2': r.break_kind = BreakKind::WriteWatch; break;
    case '3': r.break_kind = BreakKind::ReadWatch; break;
    case '4': r.break_kind = BreakKind::AccessWatch; break;
    // Returned before the address is parsed, so an unknown type is Unknown whatever follows it.
    default: return simple(Request::Kind::Unknown);  // a type we do not have: empty reply
  }
  s.remove_prefix(2);
  const auto semi = s.find(';');
  // For breakpoints the last number is the protocol's kind, for watchpoints the count of bytes
  // watched; both go into length. "0,8000100,2" gives a software breakpoint at 0x8000100 with
  // length 2. Text after a semicolon is dropped.
  if (!parsePair(s.substr(0, semi), &r.address, &r.length)) return malformed();
  return r;
}

// qXfer:object:read:annex:offset,length
bool parseXfer(std::string_view s, std::string* annex, std::uint32_t* offset, std::uint32_t* length) {
  // The annex may be empty, as in a memory map request, where ":0,fff" gives an empty annex,
  // offset 0 and length 0xfff.
  const auto colon = s.find(':');
  if (colon == std::string_view::npos) return false;
  *annex = std::string(s.substr(0, colon));
  return parsePair(s.substr(colon + 1), offset, length);
}

}  // namespace

// Call it once for every received byte, in order. Most bytes only move the state on and give
// nullopt.
std::optional<FrameEvent> Framer::feed(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  switch (state_) {
    case State::Idle:
      if (c == '$') {
        state_ = State::Payload;
        payload_.clear();
        sum_ = 0;
        overlong_ = false;
        return std::nullopt;
      }
      // An interrupt counts only between packets; inside a payload 0x03 is ordinary data, since
      // binary writes may contain it.
      if (byte == 0x03) return FrameEvent{FrameEvent::Kind::Interrupt, {}};
      if (c == '+') return FrameEvent{FrameEvent::Kind::Ack, {}};
      if (c == '-') return FrameEvent{FrameEvent::Kind::Nak, {}};
      return std::nullopt;  // line noise between packets
    case State::Payload:
      if (c == '$') {  // the previous packet was cut short: start again
        payload_.clear();
        sum_ = 0;
        overlong_ = false;
        return std::nullopt;
      }
      if (c == '#') {
        state_ = State::Check1;
        return std::nullopt;
      }
      // The sum runs over the bytes as received, before any unescaping, because that is what the
      // sender added up. It wraps at 256.
      sum_ = static_cast<std::uint8_t>(sum_ + byte);
      // Bytes over the limit are dropped but still summed, so the checksum can be verified and the
      // packet reported as Overlong instead of passed on cut short.
      if (payload_.size() < kMaxPacket) {
        payload_.push_back(c);
      } else {
        overlong_ = true;
      }
      return std::nullopt;
    case State::Check1: {
      const int v = hexValue(c);
      if (v < 0) {
        state_ = c == '$' ? State::Payload : State::Idle;
        payload_.clear();
        sum_ = 0;
        return FrameEvent{FrameEvent::Kind::BadChecksum, {}};
      }
      // Kept as a value from 0 to 15 until the second digit arrives.
      check_hi_ = v;
      state_ = State::Check2;
      return std::nullopt;
    }
    case State::Check2: {
      const int v = hexValue(c);
      state_ = State::Idle;
      // For "$g#67" the sum is 0x67, the code of 'g', and the digits give 6 << 4 | 7, which
      // matches.
      if (v < 0 || ((check_hi_ << 4) | v) != sum_) {
        payload_.clear();
        // A '$' in place of the digit begins the next packet, so it is taken as a start and that
        // packet is not lost along with the bad one.
        if (c == '$') {
          state_ = State::Payload;
          sum_ = 0;
          overlong_ = false;
        }
        return FrameEvent{FrameEvent::Kind::BadChecksum, {}};
      }
      // Tested after the checksum, so a damaged long packet counts as BadChecksum.
      if (overlong_) {
        payload_.clear();
        return FrameEvent{FrameEvent::Kind::Overlong, {}};
      }
      FrameEvent e{FrameEvent::Kind::Packet, std::move(payload_)};
      // A moved-from string has no specified content, so it is cleared to a known state.
      payload_.clear();
      return e;
    }
  }
  return std::nullopt;
}

// Gives the complete packet ready to send: "OK" becomes "$OK#9a", as 0x4F + 0x4B = 0x9A.
std::string framePacket(std::string_view payload) {
  std::string out = "$";
  std::uint8_t sum = 0;
  // Payload characters go through put so that the sum covers what is really sent, escape marks
  // included; '$', '#' and the digits stay outside it.
  auto put = [&](char c) {
    out.push_back(c);
    sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  };
  for (char c : payload) {
    // '$' and '#' would break the framing, '}' starts an escape and '*' would be read as
    // run-length encoding. Each is sent as '}' and the character with bit 0x20 flipped, so '#'
    // (0x23) goes out as '}' and 0x03.
    if (c == '$' || c == '#' || c == '}' || c == '*') {
      put('}');
      put(static_cast<char>(c ^ 0x20));
    } else {
      put(c);
    }
  }
  out.push_back('#');
  out.push_back(kDigits[sum >> 4]);
  out.push_back(kDigits[sum & 15]);
  return out;
}

std::string hexBytes(const std::uint8_t* data, std::size_t n) {
  std::string s;
  s.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(kDigits[data[i] >> 4]);
    s.push_back(kDigits[data[i] & 15]);
  }
  return s;
}

std::string hexText(std::string_view text) {
  return hexBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Lowest byte first, the order in which a little-endian target stores a word: 0x08000101 becomes
// "01010008".
std::string hexWordLe(std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  return hexBytes(b, 4);
}

// Empty input succeeds with no bytes. After a bad digit out holds the bytes decoded so far, so use
// it only when the result is true.
bool parseHexBytes(std::string_view hex, std::vector<std::uint8_t>* out) {
  if (hex.size() % 2 != 0) return false;
  out->clear();
  out->reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return true;
}

bool parseHex32(std::string_view s, std::uint32_t* out) {
  // Eight digits fill 32 bits exactly, so the shifts below lose nothing. Values are read as
  // written, highest digit first, unlike register contents.
  if (s.empty() || s.size() > 8) return false;
  std::uint32_t v = 0;
  for (char c : s) {
    const int d = hexValue(c);
    if (d < 0) return false;
    v = v << 4 | static_cast<std::uint32_t>(d);
  }
  *out = v;
  return true;
}

bool unescapeBinary(std::string_view in, std::vector<std::uint8_t>* out) {
  out->clear();
  out->reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '}') {
      // An escape mark with nothing after it means the data is incomplete.
      if (++i >= in.size()) return false;
      out->push_back(static_cast<std::uint8_t>(in[i] ^ 0x20));
    } else {
      out->push_back(static_cast<std::uint8_t>(in[i]));
    }
  }
  return true;
}

// Takes a payload without '$' and checksum. One-letter commands are settled in the switch; names
// starting with 'v', 'q' or 'Q' fall through to the comparisons after it, and what matches nothing
// is Unknown.
Request parseRequest(std::string_view p) {
  using K = Request::Kind;
  if (p.empty()) return simple(K::Unknown);
  const std::string_view args = p.substr(1);
  switch (p[0]) {
    case '?': return args.empty() ? simple(K::HaltReason) : malformed();
    case 'g': return args.empty() ? simple(K::ReadRegisters) : malformed();
    case 'G': {
      Request r;
      r.kind = K::WriteRegisters;
      if (!parseHexBytes(args, &r.data)) return malformed();
      return r;
    }
    case 'p': {
      Request r;
      r.kind = K::ReadRegister;
      if (!parseHex32(args, &r.reg)) return malformed();
      return r;
    }
    case 'P': {
      Request r;
      r.kind = K::WriteRegister;
      const auto eq = args.find('=');
      if (eq == std::string_view::npos || !parseHex32(args.substr(0, eq), &r.reg)) return malformed();
      std::vector<std::uint8_t> bytes;
      // Exactly four bytes, as each register is one 32-bit word; they are put together lowest byte
      // first, the reverse of hexWordLe.
      if (!parseHexBytes(args.substr(eq + 1), &bytes) || bytes.size() != 4) return malformed();
      r.value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
      return r;
    }
    case 'm': {
      Request r;
      r.kind = K::ReadMemory;
      if (!parsePair(args, &r.address, &r.length)) return malformed();
      return r;
    }
    case 'M':
    case 'X': {
      Request r;
      r.kind = K::WriteMemory;
      // The first colon ends the header. Binary data may contain colons too, but only after this
      // one.
      const auto colon = args.find(':');
      if (colon == std::string_view::npos || !parsePair(args.substr(0, colon), &r.address, &r.length)) {
        return malformed();
      }
      const std::string_view data = args.substr(colon + 1);
      const bool ok = p[0] == 'M' ? parseHexBytes(data, &r.data) : unescapeBinary(data, &r.data);
      // The data must be as long as the header says. "X20000000,0:" passes with no data, the form
      // GDB uses to probe for binary writes.
      if (!ok || r.data.size() != r.length) return malformed();
      return r;
    }
    case 'c': return parseResume(args, K::Continue, false);
    case 's': return parseResume(args, K::Step, false);
    case 'C': return parseResume(args, K::Continue, true);
    case 'S': return parseResume(args, K::Step, true);
    case 'Z': return parseBreak(args, true);
    case 'z': return parseBreak(args, false);
    case 'D': return args.empty() || args[0] == ';' ? simple(K::Detach) : malformed();
    case 'k': return simple(K::Kill);
    case 'H':
      // The thread id itself is not read, as there is only one thread to choose.
      if (args.size() >= 2 && (args[0] == 'g' || args[0] == 'c')) return simple(K::SetThread);
      return malformed();
    case 'T': return args.empty() ? malformed() : simple(K::ThreadAlive);
    default: break;
  }
  if (p == "vCont?") return simple(K::VContQuery);
  // substr(5) leaves the semicolon on the text, because parseVCont requires it.
  if (startsWith(p, "vCont;")) return parseVCont(p.substr(5));
  if (startsWith(p, "vKill")) return simple(K::Kill);
  if (p == "QStartNoAckMode") return simple(K::StartNoAck);
  if (startsWith(p, "qSupported")) {
    Request r;
    r.kind = K::Supported;
    if (p.size() > 10) {
      // A longer name that merely begins with qSupported is another command, so it is Unknown and
      // not malformed.
      if (p[10] != ':') return simple(K::Unknown);
      r.text = std::string(p.substr(11));
    }
    return r;
  }
  if (startsWith(p, "qXfer:features:read:")) {
    Request r;
    r.kind = K::ReadFeatures;
    // 20 is the length of the prefix just matched and must change with it; the annex goes into
    // text.
    if (!parseXfer(p.substr(20), &r.text, &r.offset, &r.length)) return malformed();
    return r;
  }
  if (startsWith(p, "qXfer:memory-map:read:")) {
    Request r;
    r.kind = K::ReadMemoryMap;
    if (!parseXfer(p.substr(22), &r.text, &r.offset, &r.length)) return malformed();
    return r;
  }
  if (startsWith(p, "qRcmd,")) {
    Request r;
    r.kind = K::Monitor;
    std::vector<std::uint8_t> bytes;
    // The command text arrives in hex: "68656c70" is "help". No digits at all give an empty
    // command, which is still valid.
    if (!parseHexBytes(p.substr(6), &bytes)) return malformed();
    r.text.assign(bytes.begin(), bytes.end());
    return r;
  }
  if (p == "qAttached" || startsWith(p, "qAttached:")) return simple(K::Attached);
  // Compared whole, since other queries begin the same way; "qCRC:" ends up as Unknown.
  if (p == "qC") return simple(K::CurrentThread);
  if (p == "qfThreadInfo") return simple(K::FirstThread);
  if (p == "qsThreadInfo") return simple(K::NextThread);
  if (startsWith(p, "qSymbol:")) return simple(K::Symbol);
  return simple(K::Unknown);
}

}  // namespace sim::gdb
