// GDB clients that misbehave, against boardsim's server: one that sets
// breakpoints and watchpoints in a loop (capped, with an error reply), one
// that stays silent on a running board, one that comes second, and a port
// check that connects and closes without a word. Plus the watchpoint and
// breakpoint sets on their own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sim/cpu/watch_set.h"
#include "sim/gdb/rsp.h"
#include "tests/emu/snippet.h"
#include "tests/gdb/process.h"

namespace {

namespace fs = std::filesystem;
using gdbtest::Child;
using sim::emu::BreakSet;
using sim::emu::kMaxBreakpoints;
using sim::emu::kMaxWatchpoints;
using sim::emu::WatchKind;
using sim::emu::WatchSet;
using sim::gdb::framePacket;

// ---- The sets ---------------------------------------------------------------------------

TEST(WatchSetTest, AnAccessHitsByRangeAndKind) {
  WatchSet w;
  ASSERT_TRUE(w.insert(WatchKind::Write, 0x2000'0100, 4));
  ASSERT_TRUE(w.insert(WatchKind::Read, 0x2000'0200, 2));
  ASSERT_TRUE(w.insert(WatchKind::Access, 0x2000'0300, 1));
  const WatchSet::Watch* none = nullptr;
  const struct {
    std::uint32_t lo, hi;
    bool store;
    std::uint32_t watched;  // 0: no hit
  } cases[] = {
      {0x2000'0100, 0x2000'0104, true, 0x2000'0100},   // the word stored
      {0x2000'00FE, 0x2000'0102, true, 0x2000'0100},   // overlaps its first bytes
      {0x2000'0103, 0x2000'0104, true, 0x2000'0100},   // its last byte
      {0x2000'0104, 0x2000'0108, true, 0},             // just past it
      {0x2000'00FC, 0x2000'0100, true, 0},             // just before it
      {0x2000'0100, 0x2000'0104, false, 0},            // a load: not a write watchpoint's
      {0x2000'0200, 0x2000'0201, false, 0x2000'0200},  // read watchpoint, a load
      {0x2000'0200, 0x2000'0201, true, 0},             // ... not a store
      {0x2000'0300, 0x2000'0301, true, 0x2000'0300},   // access: a store
      {0x2000'0300, 0x2000'0301, false, 0x2000'0300},  // ... and a load
      {0x2000'0000, 0x2000'1000, true, 0x2000'0100},   // a long store over all of them: the first set
  };
  for (const auto& c : cases) {
    const WatchSet::Watch* h = w.hit(c.lo, c.hi, c.store);
    if (c.watched == 0) {
      EXPECT_EQ(h, none) << std::hex << c.lo << ".." << c.hi << (c.store ? " store" : " load");
    } else {
      ASSERT_NE(h, none) << std::hex << c.lo << ".." << c.hi << (c.store ? " store" : " load");
      EXPECT_EQ(h->address, c.watched) << std::hex << c.lo;
    }
  }
  w.remove(WatchKind::Write, 0x2000'0100, 4);
  EXPECT_EQ(w.hit(0x2000'0100, 0x2000'0104, true), none);
  EXPECT_NE(w.hit(0x2000'0300, 0x2000'0301, true), none);
}

TEST(WatchSetTest, CappedAndTheSameOneTwiceIsNoChange) {
  WatchSet w;
  for (std::size_t i = 0; i < kMaxWatchpoints; ++i) {
    ASSERT_TRUE(w.insert(WatchKind::Write, 0x2000'0000 + 8 * static_cast<std::uint32_t>(i), 4)) << i;
  }
  EXPECT_TRUE(w.insert(WatchKind::Write, 0x2000'0000, 4)) << "already set";
  EXPECT_FALSE(w.insert(WatchKind::Write, 0x2000'0F00, 4)) << "one past the cap";
  EXPECT_EQ(w.size(), kMaxWatchpoints);
  w.remove(WatchKind::Write, 0x2000'0000, 4);
  EXPECT_TRUE(w.insert(WatchKind::Write, 0x2000'0F00, 4)) << "room again after a removal";
}

TEST(BreakSetTest, CappedSortedAndFound) {
  BreakSet b;
  for (std::size_t i = 0; i < kMaxBreakpoints; ++i) {
    ASSERT_TRUE(b.insert(0x1000 + 2 * static_cast<std::uint32_t>(kMaxBreakpoints - i), i % 2 == 0)) << i;
  }
  EXPECT_TRUE(b.insert(0x1002, false)) << "already set";
  EXPECT_FALSE(b.insert(0x4000, false)) << "one past the cap";
  ASSERT_NE(b.find(0x1002), nullptr);
  EXPECT_EQ(b.find(0x1001), nullptr);
  const std::vector<std::uint32_t> a = b.addresses();
  EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
  b.remove(0x1002);
  EXPECT_EQ(b.find(0x1002), nullptr);
  EXPECT_TRUE(b.insert(0x4000, false));
}

// ---- Clients against the server --------------------------------------------------------

constexpr int kGuardMs = 60'000;  // only against a hang

class Socket {
 public:
  explicit Socket(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // Each packet goes out at once, not behind the acknowledgement before it.
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Socket() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool ok() const { return ok_; }
  void send(const std::string& s) { ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
  // The next packet's payload ('+' acknowledgements skipped); "" at the end.
  std::string packet() {
    std::string got;
    for (;;) {
      char c = 0;
      if (!readByte(&c)) return "";
      if (c == '$') break;
    }
    for (char c = 0; readByte(&c) && c != '#';) got += c;
    char sum[2];
    readByte(&sum[0]);
    readByte(&sum[1]);
    send("+");
    return got;
  }
  // Everything until the server closes.
  std::string rest() {
    std::string got;
    for (char c = 0; readByte(&c);) got += c;
    return got;
  }

 private:
  bool readByte(char* c) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, kGuardMs) <= 0) return false;
    return ::recv(fd_, c, 1, 0) == 1;
  }
  int fd_ = -1;
  bool ok_ = false;
};

class HostileClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("gdb_hostile_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // adds r0, #1; b .-2: r0 counts the loops the CPU ran.
    const std::vector<std::uint8_t> elf = emutest::snippetElf({{0x3001, 0xE7FD}, {}});
    std::ofstream(dir_ / "spin.elf", std::ios::binary)
        .write(reinterpret_cast<const char*>(elf.data()), static_cast<std::streamsize>(elf.size()));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<Child> server(std::vector<std::string> more, int* port) {
    std::vector<std::string> argv{DB_BOARDSIM, "--image", (dir_ / "spin.elf").string(), "--out", (dir_ / "out").string(),
                                  "--no-gif", "--gdb", "0"};
    argv.insert(argv.end(), more.begin(), more.end());
    auto c = std::make_unique<Child>(argv, true);
    const auto at = c->expect("listening on 127.0.0.1:", 0, true, kGuardMs);
    if (!at) {
      ADD_FAILURE() << "no port printed: " << c->err();
      return c;
    }
    c->expect("\n", *at, true, kGuardMs);
    *port = std::atoi(c->err().c_str() + *at);
    return c;
  }

  fs::path dir_;
};

// 300 breakpoints and 70 watchpoints asked for: the caps hold, with E04.
TEST_F(HostileClientTest, BreakpointsAndWatchpointsPastTheCapGetAnErrorReply) {
  int port = 0;
  auto s = server({"--time-ms", "1"}, &port);
  Socket c(port);
  ASSERT_TRUE(c.ok());
  std::size_t ok = 0, refused = 0;
  for (unsigned i = 0; i < 300; ++i) {
    char z[48];
    std::snprintf(z, sizeof z, "Z1,%x,2", 0x1000 + 2 * i);
    c.send(framePacket(z));
    const std::string r = c.packet();
    (r == "OK" ? ok : refused) += 1;
    EXPECT_TRUE(r == "OK" || r == "E04") << r;
    if (i < kMaxBreakpoints) {
      EXPECT_EQ(r, "OK") << i;
    }
  }
  EXPECT_EQ(ok, kMaxBreakpoints);
  EXPECT_EQ(refused, 300 - kMaxBreakpoints);
  ok = refused = 0;
  for (unsigned i = 0; i < 70; ++i) {
    char z[48];
    std::snprintf(z, sizeof z, "Z2,%x,4", 0x2000'0000 + 8 * i);
    c.send(framePacket(z));
    const std::string r = c.packet();
    (r == "OK" ? ok : refused) += 1;
  }
  EXPECT_EQ(ok, kMaxWatchpoints);
  EXPECT_EQ(refused, 70 - kMaxWatchpoints);
  c.send(framePacket("k"));
  c.close();
  EXPECT_EQ(s->wait(kGuardMs), 0) << s->err();
}

// With --no-gdb-wait a connection that never sends a packet does not halt
// the run: it goes to its time limit and ends.
TEST_F(HostileClientTest, ASilentClientDoesNotHoldARunningBoard) {
  int port = 0;
  auto s = server({"--no-gdb-wait", "--time-ms", "3000"}, &port);
  Socket silent(port);
  ASSERT_TRUE(silent.ok());
  EXPECT_EQ(s->wait(kGuardMs), 0) << s->err();
  EXPECT_NE(s->out().find("time limit reached"), std::string::npos) << s->out();
}

// A second client is told why it is not served, and the first goes on.
TEST_F(HostileClientTest, ASecondClientGetsARefusalThatSaysWhy) {
  int port = 0;
  auto s = server({"--time-ms", "1"}, &port);
  Socket first(port);
  ASSERT_TRUE(first.ok());
  first.send(framePacket("?"));
  EXPECT_EQ(first.packet(), "T05");
  Socket second(port);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.rest(), framePacket("E.boardsim: another GDB client is attached to this run; one at a time"));
  first.send(framePacket("p0"));
  EXPECT_EQ(first.packet(), "00000000") << "the first client is still served";
  first.send(framePacket("k"));
  first.close();
  EXPECT_EQ(s->wait(kGuardMs), 0) << s->err();
}

// A port check (connect, close) while the CPU waits at its start: the CPU
// goes on waiting, and the client after it finds it where it started.
TEST_F(HostileClientTest, APortCheckDoesNotReleaseTheWaitingCpu) {
  int port = 0;
  auto s = server({"--time-ms", "1000"}, &port);
  {
    Socket check(port);
    ASSERT_TRUE(check.ok());
  }
  Socket c(port);
  ASSERT_TRUE(c.ok());
  c.send(framePacket("?"));
  EXPECT_EQ(c.packet(), "T05");
  c.send(framePacket("p0"));
  EXPECT_EQ(c.packet(), "00000000") << "the loop ran: the port check had let the CPU go";
  c.send(framePacket("k"));
  c.close();
  EXPECT_EQ(s->wait(kGuardMs), 0) << s->err();
}

}  // namespace
