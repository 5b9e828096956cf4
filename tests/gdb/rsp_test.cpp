// The GDB protocol without sockets: framing of the byte stream, the replies
// a session gives to good and bad packets, stop replies.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "sim/gdb/monitor.h"
#include "sim/gdb/rsp.h"
#include "sim/gdb/session.h"

namespace {

using namespace sim::gdb;

std::string packet(const std::string& payload) { return framePacket(payload); }

// Runs the bytes through a new Framer and keeps each event feed() gives back. Bytes that complete
// nothing add no entry, so a test can check by the size of the result that noise or an unfinished
// packet went unreported.
std::vector<FrameEvent> frame(const std::string& bytes) {
  Framer f;
  std::vector<FrameEvent> out;
  for (char c : bytes) {
    if (auto e = f.feed(static_cast<std::uint8_t>(c))) out.push_back(*e);
  }
  return out;
}

TEST(FramerTest, PacketsAcksInterruptsAndChecksums) {
  // The bytes of "m0,4" add up to 0xfd, so the "#00" after them is a wrong checksum. "noise"
  // stands outside a packet and must give no event, which leaves six.
  const auto e = frame("+" + packet("g") + "-\x03" + "noise$m0,4#00" + packet("?"));
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(e[0].kind, FrameEvent::Kind::Ack);
  EXPECT_EQ(e[1].kind, FrameEvent::Kind::Packet);
  EXPECT_EQ(e[1].payload, "g");
  EXPECT_EQ(e[2].kind, FrameEvent::Kind::Nak);
  EXPECT_EQ(e[3].kind, FrameEvent::Kind::Interrupt);
  EXPECT_EQ(e[4].kind, FrameEvent::Kind::BadChecksum);
  EXPECT_EQ(e[5].payload, "?");
  EXPECT_EQ(packet("OK"), "$OK#9a");
  // The sum is 0x61 + 0x7d + 0x03 + 0x62 = 0x143, of which the low byte 43 is sent. The literal is
  // split before the b because "\x03b" would be read as the single character 0x3b.
  EXPECT_EQ(packet("a#b"), "$a}\x03" "b#43");  // '#' escaped as '}' 0x03; the sum covers the escape
}

TEST(FramerTest, TruncatedPacketIsDroppedAtTheNextStart) {
  // The first packet has no '#', so the second '$' starts afresh. One event means the lost piece
  // is not even reported as a bad checksum.
  const auto e = frame("$m2000,4" + packet("qC"));
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].payload, "qC");
}

TEST(FramerTest, OverlongPacketIsReportedNotKept) {
  const auto e = frame(packet(std::string(kMaxPacket + 10, 'a')) + packet("g"));
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].kind, FrameEvent::Kind::Overlong);
  EXPECT_TRUE(e[0].payload.empty());
  EXPECT_EQ(e[1].payload, "g");
}

// A target of 16 bytes of RAM at 0x20000000 and the registers.
class FakeTarget final : public Target {
 public:
  // The index is not checked here, so the session has to refuse a register number outside the
  // array before it calls; the "p11" case below covers that.
  std::uint32_t readRegister(unsigned n) override { return regs[n]; }
  void writeRegister(unsigned n, std::uint32_t v) override { regs[n] = v; }
  // Copies up to the first address outside the RAM and returns how many bytes that was. Reading 8
  // bytes at 0x2000000e gives 2, and a start outside gives 0.
  std::size_t readMemory(std::uint32_t a, std::uint8_t* out, std::size_t n) override {
    std::size_t k = 0;
    while (k < n && a + k >= 0x2000'0000 && a + k < 0x2000'0010) {
      out[k] = mem[a + k - 0x2000'0000];
      ++k;
    }
    return k;
  }
  // All or nothing, unlike readMemory: a range that leaves the RAM at either end is refused before
  // a byte is stored.
  bool writeMemory(std::uint32_t a, const std::uint8_t* d, std::size_t n) override {
    if (a < 0x2000'0000 || a + n > 0x2000'0010) return false;
    for (std::size_t i = 0; i < n; ++i) mem[a - 0x2000'0000 + i] = d[i];
    return true;
  }
  // Records the request before judging it, so refused ones are in the list as well. Odd addresses
  // are refused, which gives the tests a way to provoke the session's error reply.
  bool setBreak(BreakKind k, std::uint32_t a, std::uint32_t len, bool insert) override {
    breaks.push_back({k, a, len, insert});
    return (a & 1u) == 0;
  }
  std::string memoryMapXml() override { return "<memory-map/>"; }
  MonitorReply monitor(std::string_view c) override { return MonitorReply{"said " + std::string(c) + "\n", false}; }

  std::uint32_t regs[kRegisterCount]{};
  // Each byte is its offset plus one, so a reply shows which address it was read from.
  std::uint8_t mem[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct Break {
    BreakKind kind;
    std::uint32_t address, length;
    bool insert;
  };
  std::vector<Break> breaks;
};

struct ReplyCase {
  const char* name;
  const char* packet;
  // Expected replies in order. {""} is one empty reply, which is not the same as no reply at all.
  std::vector<std::string> replies;
};

// Lets GoogleTest print a case by its name when it reports a parameter.
[[maybe_unused]] std::ostream& operator<<(std::ostream& o, const ReplyCase& c) { return o << c.name; }

class SessionReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(SessionReplyTest, DocumentedReply) {
  FakeTarget t;
  // Register 15 is "pf" in the packet's hex, and its value 0x00000F10 comes back low byte first as
  // 100f0000.
  t.regs[15] = 0x0000'0F10;
  // The stop handed over here is what "?" reports: signal 5 becomes T05.
  Session s(t, false, Stop{Stop::Kind::Signal, 5, BreakKind::Software, 0, 0});
  const Session::Outcome o = s.handle(GetParam().packet);
  EXPECT_EQ(o.replies, GetParam().replies);
  EXPECT_FALSE(o.resume);
}

// In these cases E01 answers arguments that are malformed or out of range, E02 a read that got no
// byte, E03 a refused write and E04 a refused breakpoint, while an unsupported packet gets the
// empty reply. Numbers are hex: 120000000 has nine digits and does not fit 32 bits, and the
// monitor text 6869 is "hi".
INSTANTIATE_TEST_SUITE_P(
    Packets, SessionReplyTest,
    ::testing::Values(
        ReplyCase{"HaltReason", "?", {"T05"}},
        ReplyCase{"ReadRegister", "pf", {"100f0000"}},
        ReplyCase{"RegisterBeyondXpsr", "p11", {"E01"}},
        ReplyCase{"ReadMemory", "m20000002,3", {"030405"}},
        ReplyCase{"ReadMemoryPartly", "m2000000e,8", {"0f10"}},
        ReplyCase{"ReadNothing", "m10000000,4", {"E02"}},
        ReplyCase{"ReadWithoutLength", "m20000000", {"E01"}},
        ReplyCase{"ReadBadHex", "m2000000g,4", {"E01"}},
        ReplyCase{"AddressTooWide", "m120000000,4", {"E01"}},
        ReplyCase{"WriteOutside", "M10000000,1:00", {"E03"}},
        ReplyCase{"WriteLengthMismatch", "M20000000,2:00", {"E01"}},
        ReplyCase{"BinaryProbe", "X20000000,0:", {"OK"}},
        ReplyCase{"BinaryTrailingEscape", "X20000000,1:}", {"E01"}},
        ReplyCase{"UnknownCommand", "qFrobnicate", {""}},
        ReplyCase{"UnknownLetter", "j", {""}},
        ReplyCase{"UnknownBreakType", "Z7,100,2", {""}},
        ReplyCase{"BreakWithoutKind", "Z0,100", {"E01"}},
        ReplyCase{"BreakAtOddAddress", "Z0,101,2", {"E04"}},
        ReplyCase{"UnknownXferObject", "qXfer:features:read:other.xml:0,100", {"E00"}},
        ReplyCase{"XferPastTheEnd", "qXfer:features:read:target.xml:100000,100", {"l"}},
        ReplyCase{"VContQuery", "vCont?", {"vCont;c;C;s;S;t;r"}},
        ReplyCase{"BadVContAction", "vCont;x", {"E01"}},
        ReplyCase{"Monitor", "qRcmd,6869", {"O" + hexText("said hi\n"), "OK"}},
        ReplyCase{"MonitorBadHex", "qRcmd,6", {"E01"}},
        ReplyCase{"Empty", "", {""}}),
    [](const ::testing::TestParamInfo<ReplyCase>& c) { return std::string(c.param.name); });

TEST(SessionTest, SupportedFeaturesAndDescriptions) {
  FakeTarget t;
  Session s(t, false, Stop{});
  const auto sup = s.handle("qSupported:multiprocess+;swbreak+;hwbreak+").replies.at(0);
  for (const char* f : {"PacketSize=1000", "qXfer:features:read+", "qXfer:memory-map:read+", "swbreak+", "hwbreak+",
                        "vContSupported+"}) {
    EXPECT_NE(sup.find(f), std::string::npos) << f << " in " << sup;
  }
  // The description read in two pieces is the whole one.
  const std::string a = s.handle("qXfer:features:read:target.xml:0,100").replies.at(0);
  // 'm' says more follows and 'l' that this is the last piece. The first read asks for 0x100 bytes
  // from offset 0 and the second goes on at 0x100, so the pieces join without gap or overlap only
  // if the first is full length.
  ASSERT_EQ(a[0], 'm');
  std::string rest = s.handle("qXfer:features:read:target.xml:100,1000").replies.at(0);
  ASSERT_EQ(rest[0], 'l');
  const std::string xml = a.substr(1) + rest.substr(1);
  EXPECT_EQ(xml, targetXml());
  EXPECT_NE(xml.find("org.gnu.gdb.arm.m-profile"), std::string::npos);
  for (const char* r : {"\"r0\"", "\"r12\"", "\"sp\"", "\"lr\"", "\"pc\"", "\"xpsr\""}) {
    EXPECT_NE(xml.find(r), std::string::npos) << r;
  }
  EXPECT_EQ(s.handle("QStartNoAckMode").replies.at(0), "OK");
  EXPECT_TRUE(s.noAck());
}

TEST(SessionTest, RegistersWrittenAndReadBack) {
  FakeTarget t;
  Session s(t, false, Stop{});
  std::string g;
  // Every register gets a different value, so a swapped or shifted one shows. Register 16 gets
  // 0x10000010.
  for (unsigned i = 0; i < kRegisterCount; ++i) g += hexWordLe(0x1000'0000u + i);
  EXPECT_EQ(s.handle("G" + g).replies.at(0), "OK");
  EXPECT_EQ(t.regs[16], 0x1000'0010u);
  EXPECT_EQ(s.handle("g").replies.at(0), g);
  EXPECT_EQ(s.handle("P0=efbeadde").replies.at(0), "OK");
  EXPECT_EQ(t.regs[0], 0xDEAD'BEEFu);
  // The length 3 counts decoded bytes, not the five sent: 0x5d and 0x03 after a '}' are each XORed
  // with 0x20, and 'a' stands for itself.
  EXPECT_EQ(s.handle("X20000000,3:}]}\x03" "a").replies.at(0), "OK");  // '}' escapes: 0x7d, 0x23
  EXPECT_EQ(t.mem[0], 0x7D);
  EXPECT_EQ(t.mem[1], 0x23);
  EXPECT_EQ(t.mem[2], 'a');
}

TEST(SessionTest, ResumesAndBreakpoints) {
  FakeTarget t;
  Session s(t, false, Stop{});
  struct Case {
    const char* packet;
    Resume::Kind kind;
    // Empty when the packet names no address to resume at.
    std::optional<std::uint32_t> address;
  };
  // One session takes all of these in turn, so it must still answer after "k" and "D". In
  // "C02;f10" the address follows the signal, and in "vCont;s:1;c" the step for thread 1 wins over
  // the default continue.
  for (const Case& c : {Case{"c", Resume::Kind::Continue, {}}, Case{"c1000", Resume::Kind::Continue, 0x1000u},
                        Case{"s", Resume::Kind::Step, {}}, Case{"C02;f10", Resume::Kind::Continue, 0xF10u},
                        Case{"vCont;s:1;c", Resume::Kind::Step, {}}, Case{"vCont;c", Resume::Kind::Continue, {}},
                        Case{"k", Resume::Kind::Kill, {}}, Case{"D", Resume::Kind::Detach, {}}}) {
    const auto o = s.handle(c.packet);
    ASSERT_TRUE(o.resume) << c.packet;
    EXPECT_EQ(o.resume->kind, c.kind) << c.packet;
    EXPECT_EQ(o.resume->address, c.address) << c.packet;
  }
  const auto r = s.handle("vCont;r1000,1010:1;c");
  ASSERT_TRUE(r.resume);
  EXPECT_EQ(r.resume->kind, Resume::Kind::RangeStep);
  EXPECT_EQ(r.resume->range_start, 0x1000u);
  EXPECT_EQ(r.resume->range_end, 0x1010u);
  // The digit picks the kind, and the letter's case tells insertion (Z) from removal (z). The
  // addresses are even because FakeTarget refuses odd ones.
  EXPECT_EQ(s.handle("Z1,f10,2").replies.at(0), "OK");
  EXPECT_EQ(s.handle("z2,20000004,4").replies.at(0), "OK");
  EXPECT_EQ(s.handle("Z4,20000004,2").replies.at(0), "OK");
  ASSERT_EQ(t.breaks.size(), 3u);
  EXPECT_EQ(t.breaks[0].kind, BreakKind::Hardware);
  EXPECT_TRUE(t.breaks[0].insert);
  EXPECT_EQ(t.breaks[1].kind, BreakKind::WriteWatch);
  EXPECT_FALSE(t.breaks[1].insert);
  EXPECT_EQ(t.breaks[2].kind, BreakKind::AccessWatch);
  EXPECT_EQ(t.breaks[2].length, 2u);
}

TEST(SessionTest, StopReplies) {
  // The break kind is Software here too, yet no swbreak appears: it counts only for breakpoint and
  // watch stops.
  EXPECT_EQ(stopReply(Stop{Stop::Kind::Signal, 2, BreakKind::Software, 0, 0}), "T02");
  EXPECT_EQ(stopReply(Stop{Stop::Kind::Breakpoint, 5, BreakKind::Software, 0, 0}), "T05swbreak:;");
  EXPECT_EQ(stopReply(Stop{Stop::Kind::Breakpoint, 5, BreakKind::Hardware, 0, 0}), "T05hwbreak:;");
  // The watched address is written in hex without prefix or leading zeros, so 0x10 below becomes
  // "10".
  EXPECT_EQ(stopReply(Stop{Stop::Kind::Watch, 5, BreakKind::WriteWatch, 0x200000d4, 0}), "T05watch:200000d4;");
  EXPECT_EQ(stopReply(Stop{Stop::Kind::Watch, 5, BreakKind::ReadWatch, 0x10, 0}), "T05rwatch:10;");
  EXPECT_EQ(stopReply(Stop{Stop::Kind::Watch, 5, BreakKind::AccessWatch, 0x10, 0}), "T05awatch:10;");
  EXPECT_EQ(stopReply(Stop{Stop::Kind::Exited, 0, BreakKind::Software, 0, 0}), "W00");
  EXPECT_EQ(stopReply(Stop{Stop::Kind::Terminated, 11, BreakKind::Software, 0, 0}), "X0b");
}

}  // namespace

// `monitor screenshot NAME`: the file it writes into the output folder, or
// why it writes none.
namespace {

TEST(MonitorScreenshotName, PlainNamesGetTheirPngAndTheRestSayWhy) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: refused
    const char* why;   // part of the reason
  };
  // A missing extension is added, but a different one is refused rather than extended, and inner
  // dots are allowed. The line break in the last name has to appear in the reason as the text
  // \x0A, not as itself.
  const Case cases[] = {
      {"glass.png", "glass.png", ""},
      {"glass", "glass.png", ""},
      {"scene-2_b", "scene-2_b.png", ""},
      {"a.b.png", "a.b.png", ""},
      {"", nullptr, "give a file name such as glass.png"},
      {"glass.jpg", nullptr, "'glass.jpg' ends in '.jpg': the glass is written as PNG, name it glass.png"},
      {"glass.", nullptr, "ends in '.'"},
      {".hidden", nullptr, "starts with '.'"},
      {"../glass.png", nullptr, "holds '/'"},
      {"/tmp/glass", nullptr, "holds '/'"},
      {"my glass", nullptr, "holds ' '"},
      {"a\nb", nullptr, "holds '\\x0A'"},
  };
  for (const Case& c : cases) {
    // New for each case, so a reason left by an earlier name cannot satisfy the check.
    std::string why;
    const auto file = sim::gdb::screenshotFileName(c.name, &why);
    if (c.file != nullptr) {
      ASSERT_TRUE(file.has_value()) << c.name << ": " << why;
      EXPECT_EQ(*file, c.file) << c.name;
    } else {
      EXPECT_FALSE(file.has_value()) << c.name;
      EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
  }
  // 128 characters with the extension are taken, 129 are not.
  std::string why;
  // The limit applies to the finished name: 124 characters plus ".png" make 128, and 125 make 129.
  EXPECT_TRUE(sim::gdb::screenshotFileName(std::string(124, 'a'), &why).has_value()) << why;
  EXPECT_FALSE(sim::gdb::screenshotFileName(std::string(125, 'a'), &why).has_value());
  EXPECT_NE(why.find("129 characters, more than 128"), std::string::npos) << why;
}

}  // namespace
