// The GDB Remote Serial Protocol as its manual defines it, at the edges the
// real client rarely reaches: checksums in either case of hex and over long
// payloads, the four characters a payload must escape ('$', '#', '}' and
// '*', the run-length marker a client expands in replies), binary X data
// with every byte value, the packet size both sides of its limit, vCont's
// thread ids, register and memory packets at their bounds; then the board's
// memory as a debugger sees it: the ends of flash, RAM and a block's page,
// halted at the reset handler.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hw/psoc4/memory_map.h"
#include "sim/cpu/debug_port.h"
#include "sim/cpu/elf_image.h"
#include "sim/cpu/emulator.h"
#include "sim/gdb/rsp.h"
#include "sim/gdb/session.h"

namespace {

using namespace sim::gdb;

std::vector<FrameEvent> feedAll(const std::string& bytes) {
  Framer f;
  std::vector<FrameEvent> out;
  for (char c : bytes) {
    if (auto e = f.feed(static_cast<std::uint8_t>(c))) out.push_back(*e);
  }
  return out;
}

unsigned sumOf(const std::string& s) {
  unsigned sum = 0;
  for (unsigned char c : s) sum = (sum + c) & 0xFF;
  return sum;
}

std::string hex2(unsigned v, bool upper) {
  const char* d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  return {d[(v >> 4) & 15], d[v & 15]};
}

// The checksum is two hex digits of the payload's sum modulo 256.
TEST(RspFraming, ChecksumsInEitherCaseAndModulo256) {
  for (const std::string& payload : std::vector<std::string>{"?", "qSupported:swbreak+;hwbreak+", std::string(300, 'z'), "m20000000,4"}) {
    SCOPED_TRACE(payload.substr(0, 20));
    for (const bool upper : {false, true}) {
      const auto e = feedAll("$" + payload + "#" + hex2(sumOf(payload), upper));
      ASSERT_EQ(e.size(), 1u);
      EXPECT_EQ(e[0].kind, FrameEvent::Kind::Packet);
      EXPECT_EQ(e[0].payload, payload);
    }
    const auto off = feedAll("$" + payload + "#" + hex2(sumOf(payload) + 1, false));
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].kind, FrameEvent::Kind::BadChecksum);
  }
}

// A payload of exactly the announced packet size is taken, one byte more is not.
TEST(RspFraming, PacketSizeOnBothSides) {
  const std::string at(kMaxPacket, 'a'), over(kMaxPacket + 1, 'a');
  const auto e = feedAll("$" + at + "#" + hex2(sumOf(at), false) + "$" + over + "#" + hex2(sumOf(over), false));
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].kind, FrameEvent::Kind::Packet);
  EXPECT_EQ(e[0].payload.size(), kMaxPacket);
  EXPECT_EQ(e[1].kind, FrameEvent::Kind::Overlong);
}

// '$', '#', '}' and '*' go out as '}' and the byte xor 0x20; the checksum
// is over the bytes as sent. Every byte value survives the round trip.
TEST(RspFraming, RepliesEscapeTheFourSpecialCharacters) {
  EXPECT_EQ(framePacket("$"), "$}\x04#81");
  EXPECT_EQ(framePacket("#"), "$}\x03#80");
  EXPECT_EQ(framePacket("}"), "$}]#da");
  EXPECT_EQ(framePacket("*"), "$}\x0a#87");
  EXPECT_EQ(framePacket("O*3"), "$O}\x0a" "3#" + hex2(sumOf("O}\x0a" "3"), false));
  std::string all;
  for (int v = 0; v < 256; ++v) all.push_back(static_cast<char>(v));
  const std::string framed = framePacket(all);
  const std::string body = framed.substr(1, framed.size() - 4);
  EXPECT_EQ(body.find_first_of("$#*"), std::string::npos) << "no unescaped special character in the body";
  const auto e = feedAll(framed);
  ASSERT_EQ(e.size(), 1u);
  ASSERT_EQ(e[0].kind, FrameEvent::Kind::Packet);
  std::vector<std::uint8_t> back;
  ASSERT_TRUE(unescapeBinary(e[0].payload, &back));
  EXPECT_EQ(std::string(back.begin(), back.end()), all);
}

// A target of 8 KB of RAM at 0x20000000.
class BigTarget final : public Target {
 public:
  std::uint32_t readRegister(unsigned n) override { return regs.at(n); }
  void writeRegister(unsigned n, std::uint32_t v) override { regs.at(n) = v; }
  std::size_t readMemory(std::uint32_t a, std::uint8_t* out, std::size_t n) override {
    std::size_t k = 0;
    for (; k < n && a + k >= kBase && a + k < kBase + mem.size(); ++k) out[k] = mem[a + k - kBase];
    return k;
  }
  bool writeMemory(std::uint32_t a, const std::uint8_t* d, std::size_t n) override {
    if (a < kBase || a + n > kBase + mem.size()) return false;
    for (std::size_t i = 0; i < n; ++i) mem[a - kBase + i] = d[i];
    return true;
  }
  bool setBreak(BreakKind k, std::uint32_t a, std::uint32_t len, bool insert) override {
    breaks.push_back({k, a, len, insert});
    return true;
  }
  std::string memoryMapXml() override { return "<memory-map/>"; }
  MonitorReply monitor(std::string_view) override { return {}; }

  static constexpr std::uint32_t kBase = 0x2000'0000;
  std::vector<std::uint32_t> regs = std::vector<std::uint32_t>(kRegisterCount, 0);
  std::vector<std::uint8_t> mem = [] {
    std::vector<std::uint8_t> m(8192);
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<std::uint8_t>(i * 7);
    return m;
  }();
  struct Break {
    BreakKind kind;
    std::uint32_t address, length;
    bool insert;
  };
  std::vector<Break> breaks;
};

std::string reply(Session& s, const std::string& packet) {
  const auto o = s.handle(packet);
  return o.replies.empty() ? "<none>" : o.replies.front();
}

// X data: any byte, with '$', '#', '}' and '*' escaped; 'M' data as hex, in
// either case.
TEST(RspMemory, BinaryAndHexWritesTakeEveryByte) {
  BigTarget t;
  Session s(t, false, Stop{});
  const char x[] = "X20000010,6:}\x04}\x03}]}\x0a\x03\x7f";
  EXPECT_EQ(reply(s, std::string(x, sizeof x - 1)), "OK");
  EXPECT_EQ(std::vector<std::uint8_t>(t.mem.begin() + 16, t.mem.begin() + 22),
            (std::vector<std::uint8_t>{'$', '#', '}', '*', 0x03, 0x7F}));
  EXPECT_EQ(reply(s, "M20000020,4:DEADbeef"), "OK");
  EXPECT_EQ(std::vector<std::uint8_t>(t.mem.begin() + 32, t.mem.begin() + 36),
            (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(reply(s, "m2000001A,2"), hexBytes(t.mem.data() + 26, 2)) << "addresses in upper-case hex";
}

// A read answers at most half the packet size in bytes (two hex digits
// each), and exactly what was asked below that.
TEST(RspMemory, ReadsAreCappedToWhatAReplyCanHold) {
  BigTarget t;
  Session s(t, false, Stop{});
  EXPECT_EQ(reply(s, "m20000000,800").size(), 2 * 0x800u);
  EXPECT_EQ(reply(s, "m20000000,801").size(), 2 * 0x800u);
  EXPECT_EQ(reply(s, "m20000000,1000").size(), 2 * 0x800u);
  EXPECT_EQ(reply(s, "m20000000,7ff"), hexBytes(t.mem.data(), 0x7FF));
  EXPECT_EQ(reply(s, "m20000000,0"), "");
}

// G takes up to the 17 registers (r0-r12, sp, lr, pc, xpsr), P one of them,
// in target byte order.
TEST(RspRegisters, AllSeventeenAndNoMore) {
  BigTarget t;
  Session s(t, false, Stop{});
  std::string g;
  for (unsigned i = 0; i < kRegisterCount; ++i) g += hexWordLe(0xA000'0000u + i);
  EXPECT_EQ(reply(s, "G" + g), "OK");
  EXPECT_EQ(t.regs[16], 0xA000'0010u);
  EXPECT_EQ(reply(s, "G" + g + "00000000"), "E01") << "an eighteenth register";
  EXPECT_EQ(reply(s, "Pf=78563412"), "OK");
  EXPECT_EQ(t.regs[15], 0x1234'5678u);
  EXPECT_EQ(reply(s, "p10"), hexWordLe(0xA000'0010u)) << "xpsr is register 16";
  EXPECT_EQ(reply(s, "P10=01000000"), "OK");
  EXPECT_EQ(t.regs[16], 1u);
  EXPECT_EQ(reply(s, "P11=01000000"), "E01");
  EXPECT_EQ(reply(s, "P0=0100"), "E01") << "a register is four bytes";
}

// qXfer: 'm' while more follows, 'l' with the last byte.
TEST(RspXfer, TheLastChunkIsMarkedWhereverTheReadEnds) {
  BigTarget t;
  Session s(t, false, Stop{});
  const std::size_t n = targetXml().size();
  auto read = [&](std::size_t off, std::size_t len) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "qXfer:features:read:target.xml:%zx,%zx", off, len);
    return reply(s, buf);
  };
  EXPECT_EQ(read(0, n), "l" + std::string(targetXml()));
  EXPECT_EQ(read(0, n - 1)[0], 'm');
  EXPECT_EQ(read(n - 1, 1), "l" + std::string(targetXml().substr(n - 1)));
  EXPECT_EQ(read(n - 2, 1)[0], 'm');
  EXPECT_EQ(read(n, 10), "l");
}

// The one thread is 1 (also -1, 0, p1.1, p1.-1): an action for another
// thread does not apply to it, and the first action that does decides.
TEST(RspVCont, ActionsForAnotherThreadDoNotApply) {
  BigTarget t;
  Session s(t, false, Stop{});
  const struct {
    const char* packet;
    bool resumes;
    Resume::Kind kind;
  } cases[] = {
      {"vCont;s:2;c", true, Resume::Kind::Continue},
      {"vCont;c:2;s:1", true, Resume::Kind::Step},
      {"vCont;s:p1.1", true, Resume::Kind::Step},
      {"vCont;s:-1", true, Resume::Kind::Step},
      {"vCont;C05:0", true, Resume::Kind::Continue},
      {"vCont;S0b", true, Resume::Kind::Step},
      {"vCont;c:2", false, Resume::Kind::Continue},
      {"vCont;t", false, Resume::Kind::Continue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packet);
    const auto o = s.handle(c.packet);
    ASSERT_EQ(o.resume.has_value(), c.resumes);
    if (c.resumes) {
      EXPECT_EQ(o.resume->kind, c.kind);
    } else {
      EXPECT_EQ(o.replies, (std::vector<std::string>{"OK"}));
    }
  }
  const auto same = s.handle("vCont;r1000,1000");
  ASSERT_TRUE(same.resume) << "an empty range is one step";
  EXPECT_EQ(same.resume->kind, Resume::Kind::RangeStep);
  EXPECT_EQ(reply(s, "vCont;r1002,1000"), "E01") << "a range that ends before it starts";
  EXPECT_EQ(reply(s, "vCont;x"), "E01");
}

// Z/z types: 0 software, 1 hardware, 2 write, 3 read, 4 access watchpoint.
TEST(RspBreaks, EachTypeIsItsKind) {
  BigTarget t;
  Session s(t, false, Stop{});
  for (const char* p : {"Z0,f00,2", "Z1,f02,2", "Z2,20000000,4", "Z3,20000004,1", "Z4,20000008,2", "z3,20000004,1"})
    EXPECT_EQ(reply(s, p), "OK") << p;
  ASSERT_EQ(t.breaks.size(), 6u);
  const BreakKind kinds[] = {BreakKind::Software, BreakKind::Hardware, BreakKind::WriteWatch, BreakKind::ReadWatch,
                             BreakKind::AccessWatch, BreakKind::ReadWatch};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(t.breaks[i].kind, kinds[i]) << i;
  EXPECT_FALSE(t.breaks[5].insert);
  EXPECT_EQ(t.breaks[4].address, 0x2000'0008u);
  EXPECT_EQ(t.breaks[4].length, 2u);
}

// Stop replies: watch addresses in hex, W with the exit status, X with the signal.
TEST(RspStops, ExitStatusAndWatchAddress) {
  EXPECT_EQ(stopReply(Stop{Stop::Kind::Exited, 5, BreakKind::Software, 0, 3}), "W03");
  EXPECT_EQ(stopReply(Stop{Stop::Kind::Terminated, 9, BreakKind::Software, 0, 1}), "X09");
  EXPECT_EQ(stopReply(Stop{Stop::Kind::Watch, 5, BreakKind::WriteWatch, 0x2000'0FFC, 0}), "T05watch:20000ffc;");
}

// ---- the board's memory through the server's target --------------------------------

// What boardsim's server hands the session: the emulator's debug accessors.
class BoardTarget final : public Target {
 public:
  explicit BoardTarget(sim::emu::Emulator& e) : e_(e) {}
  std::uint32_t readRegister(unsigned n) override { return e_.debugRegister(n); }
  void writeRegister(unsigned n, std::uint32_t v) override { e_.setDebugRegister(n, v); }
  std::size_t readMemory(std::uint32_t a, std::uint8_t* out, std::size_t n) override { return e_.debugRead(a, out, n); }
  bool writeMemory(std::uint32_t a, const std::uint8_t* d, std::size_t n) override { return e_.debugWrite(a, d, n); }
  bool setBreak(BreakKind k, std::uint32_t a, std::uint32_t len, bool insert) override {
    switch (k) {
      case BreakKind::Software: return e_.setBreakpoint(a, false, insert);
      case BreakKind::Hardware: return e_.setBreakpoint(a, true, insert);
      case BreakKind::WriteWatch: return e_.setWatchpoint(sim::emu::WatchKind::Write, a, len, insert);
      case BreakKind::ReadWatch: return e_.setWatchpoint(sim::emu::WatchKind::Read, a, len, insert);
      case BreakKind::AccessWatch: return e_.setWatchpoint(sim::emu::WatchKind::Access, a, len, insert);
    }
    return false;
  }
  std::string memoryMapXml() override { return ""; }
  MonitorReply monitor(std::string_view) override { return {}; }

 private:
  sim::emu::Emulator& e_;
};

// Halts at the reset handler, runs the test's packets, ends the run.
class ScriptPort final : public sim::emu::DebugPort {
 public:
  explicit ScriptPort(std::function<void(Session&)> script) : script_(std::move(script)) {}
  bool attention() override { return false; }
  sim::emu::DebugResume halted(sim::emu::Emulator& emu, const sim::emu::DebugStop&) override {
    BoardTarget target(emu);
    Session s(target, true, Stop{});
    script_(s);
    ran = true;
    return {sim::emu::DebugResume::Kind::Kill, 0, 0};
  }
  void ended(const sim::emu::RunResult&) override {}
  bool ran = false;

 private:
  std::function<void(Session&)> script_;
};

// A program of one instruction (B .) behind a two-word vector table.
void halted(const std::function<void(Session&)>& script) {
  const std::uint32_t code = psoc4::kAppStart + 8;
  std::vector<std::uint8_t> flash;
  auto word = [&](std::uint32_t w) {
    for (int i = 0; i < 4; ++i) flash.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  };
  word(psoc4::kSramBase + psoc4::kSramSize);
  word(code | 1u);
  flash.push_back(0xFE);  // B . (0xE7FE)
  flash.push_back(0xE7);
  sim::emu::ImageResult image = sim::emu::imageFromFlash({sim::emu::FlashChunk{psoc4::kAppStart, flash}}, code | 1u);
  ASSERT_TRUE(image.image) << image.error;
  sim::emu::EmulatorOptions options;
  options.engine = sim::emu::EngineKind::Interp;
  std::string error;
  auto emu = sim::emu::Emulator::create(*image.image, nullptr, options, &error);
  ASSERT_TRUE(emu) << error;
  ScriptPort port(script);
  emu->attachDebugger(&port, true);
  emu->run();
  EXPECT_TRUE(port.ran) << "the run never halted at the reset handler";
}

// Flash 0x00000000-0x00007FFF, RAM 0x20000000-0x20000FFF: a read stops at
// the last byte there is, a read of nothing there is E02.
TEST(GdbMemory, ReadsStopAtTheEndsOfFlashAndRam) {
  halted([](Session& s) {
    EXPECT_EQ(reply(s, "m7ffe,4").size(), 4u) << "two bytes of flash, then nothing";
    EXPECT_EQ(reply(s, "m7fff,1").size(), 2u);
    EXPECT_EQ(reply(s, "m8000,1"), "E02");
    EXPECT_EQ(reply(s, "mf08,2"), "fee7") << "the program's B . in flash";
    EXPECT_EQ(reply(s, "m20000ffc,8").size(), 8u) << "four bytes of RAM, then nothing";
    EXPECT_EQ(reply(s, "m20001000,1"), "E02");
    EXPECT_EQ(reply(s, "m1fffffff,2"), "E02") << "nothing below RAM";
  });
}

// RAM takes writes up to its last byte and none across it; flash takes none.
TEST(GdbMemory, WritesStayInsideRamAndNeverReachFlash) {
  halted([](Session& s) {
    EXPECT_EQ(reply(s, "M20000fff,1:5a"), "OK");
    EXPECT_EQ(reply(s, "m20000fff,1"), "5a");
    EXPECT_EQ(reply(s, "M20000ffe,3:010203"), "E03") << "across the end of RAM";
    EXPECT_EQ(reply(s, "m20000ffe,2"), reply(s, "m20000ffe,1") + "5a") << "nothing of it written";
    EXPECT_EQ(reply(s, "M20000000,2:abcd"), "OK");
    EXPECT_EQ(reply(s, "m20000000,2"), "abcd");
    const std::string before = reply(s, "mf08,2");
    EXPECT_EQ(reply(s, "Mf08,2:0000"), "E03") << "flash is read-only";
    EXPECT_EQ(reply(s, "mf08,2"), before);
  });
}

// A block's register takes a write of 1, 2 or 4 bytes at its own alignment;
// a word of the page no register holds takes none and reads 0.
TEST(GdbMemory, RegisterWritesAtTheirAlignmentOnly) {
  halted([](Session& s) {
    // SCB1 INTR_TX_MASK (0x40070F88): a plain read-write register.
    EXPECT_EQ(reply(s, "M40070f88,4:02000000"), "OK");
    EXPECT_EQ(reply(s, "m40070f88,4"), "02000000");
    EXPECT_EQ(reply(s, "M40070f89,2:0100"), "E03") << "a halfword at an odd address";
    EXPECT_EQ(reply(s, "M40070f88,3:010000"), "E03") << "three bytes";
    EXPECT_EQ(reply(s, "m40070f88,4"), "02000000");
    // SCB1 +0x004: no register between CTRL and UART_CTRL.
    EXPECT_EQ(reply(s, "m40070004,4"), "00000000");
    EXPECT_EQ(reply(s, "M40070004,4:01000000"), "E03");
  });
}

// A watchpoint covers at least one byte; breakpoints sit on halfwords.
TEST(GdbMemory, WatchpointsOfNoBytesAndOddBreakpointsAreRefused) {
  halted([](Session& s) {
    EXPECT_EQ(reply(s, "Z2,20000000,0"), "E04");
    EXPECT_EQ(reply(s, "Z2,20000000,4"), "OK");
    EXPECT_EQ(reply(s, "z2,20000000,4"), "OK");
    EXPECT_EQ(reply(s, "Z0,f09,2"), "E04");
    EXPECT_EQ(reply(s, "Z0,f08,2"), "OK");
    EXPECT_EQ(reply(s, "z0,f08,2"), "OK");
  });
}

}  // namespace
