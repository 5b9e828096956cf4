// The live view as a hostile page or process meets it: requests that name
// another host (DNS rebinding), changes of the run from another origin or
// without the page's token, bodies of any size, and floods of idle or slow
// connections. Each is answered (403, 413, 503) or cut off; the run's own
// page goes on being served.
#include "sim/web/live_view.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using sim::web::LiveView;

// Only a guard against a server that never answers: the assertions are on
// what comes back, not on how soon.
constexpr int kHangGuardMs = 20'000;

std::string replaced(std::string s, const std::string& what, const std::string& with) {
  for (std::size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += with.size()) s.replace(at, what.size(), with);
  return s;
}

int statusOf(const std::string& answer) {
  if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return 0;
  return std::stoi(answer.substr(9, 3));
}

class LiveViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = std::make_unique<LiveView>(0xE8, 0.0, "image.elf");
    std::string error;
    ASSERT_TRUE(view_->start(0, &error)) << error;
    port_ = std::to_string(view_->port());
  }
  void TearDown() override { view_->stop(); }

  // The request with PORT and TOKEN put in.
  std::string answer(const std::string& request) {
    return view_->answer(replaced(replaced(request, "PORT", port_), "TOKEN", view_->token()));
  }

  static int connectTo(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(s);
      return -1;
    }
    return s;
  }
  // Everything the server sends until it closes (or the hang guard).
  static std::string readAll(int s) {
    std::string got;
    char buf[4096];
    for (;;) {
      pollfd p{s, POLLIN, 0};
      if (::poll(&p, 1, kHangGuardMs) <= 0) break;
      const ssize_t n = ::recv(s, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  std::string request(const std::string& text) {
    const int s = connectTo(view_->port());
    if (s < 0) return "";
    const std::string r = replaced(replaced(text, "PORT", port_), "TOKEN", view_->token());
    [[maybe_unused]] const ssize_t n = ::send(s, r.data(), r.size(), MSG_NOSIGNAL);
    std::string got = readAll(s);
    ::close(s);
    return got;
  }
  static std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  }

  std::unique_ptr<LiveView> view_;
  std::string port_;
};

struct RequestCase {
  const char* name;
  const char* request;  // PORT and TOKEN are put in
  int status;
  const char* body;     // the answer contains it
};

class LiveRequestTest : public LiveViewTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(LiveRequestTest, AnsweredAsItDeserves) {
  const std::string a = answer(GetParam().request);
  EXPECT_EQ(statusOf(a), GetParam().status) << a.substr(0, 300);
  EXPECT_NE(a.find(GetParam().body), std::string::npos) << a.substr(0, 300);
  if (GetParam().status != 200) {
    EXPECT_EQ(a.find(view_->token()), std::string::npos) << "the token left in a refusal";
    EXPECT_EQ(a.find("\"paused\""), std::string::npos) << "the handler ran";
  }
}

const RequestCase kRequests[] = {
    // The run's own page: its requests go through.
    {"OwnPage", "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n", 200, "boardsim"},
    {"OwnPageByName", "GET /api/status HTTP/1.1\r\nHost: localhost:PORT\r\n\r\n", 200, "\"state\""},
    {"OwnPause",
     "POST /api/pause HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: http://127.0.0.1:PORT\r\nX-Live-Token: TOKEN\r\n"
     "Content-Length: 0\r\n\r\n",
     200, "{\"paused\": true}"},
    // DNS rebinding: a name of another site that resolves to 127.0.0.1.
    {"ForeignHostStatus", "GET /api/status HTTP/1.1\r\nHost: attacker.example:PORT\r\n\r\n", 403,
     "answers only to http://127.0.0.1:"},
    {"ForeignHostFrame", "GET /api/frame?after=0 HTTP/1.1\r\nHost: attacker.example\r\n\r\n", 403, "answers only to"},
    {"ForeignHostPage", "GET / HTTP/1.1\r\nHost: attacker.example:PORT\r\n\r\n", 403, "answers only to"},
    {"NoHost", "GET /api/status HTTP/1.0\r\n\r\n", 403, "answers only to"},
    {"OtherPort", "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", 403, "answers only to"},
    // A page of another origin: a no-cors POST carries its Origin and no token.
    {"ForeignOriginPause",
     "POST /api/pause HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: http://attacker.example\r\n"
     "Content-Type: text/plain\r\nContent-Length: 0\r\n\r\n",
     403, "from this run's own page only"},
    {"ForeignOriginWithToken",
     "POST /api/resume HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: http://attacker.example\r\nX-Live-Token: TOKEN\r\n"
     "Content-Length: 0\r\n\r\n",
     403, "from this run's own page only"},
    {"NoToken", "POST /api/pause HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Length: 0\r\n\r\n", 403,
     "needs the token of this run's page"},
    {"WrongToken",
     "POST /api/pause HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: http://127.0.0.1:PORT\r\nX-Live-Token: 0123\r\n"
     "Content-Length: 0\r\n\r\n",
     403, "needs the token of this run's page"},
    // A body of a gigabyte is refused from its length, not read.
    {"HugeBody",
     "POST /api/pause HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nX-Live-Token: TOKEN\r\nContent-Length: 1073741824\r\n\r\nxx",
     413, ""},
    {"OtherMethod", "DELETE /api/pause HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nX-Live-Token: TOKEN\r\n\r\n", 405,
     "only GET and POST"},
};
INSTANTIATE_TEST_SUITE_P(Requests, LiveRequestTest, ::testing::ValuesIn(kRequests),
                         [](const auto& i) { return std::string(i.param.name); });

// The page the server sends carries the token it takes, as a cookie the
// browser sends back to this port only, never to another site's requests.
TEST_F(LiveViewTest, ThePageHoldsTheToken) {
  EXPECT_EQ(view_->token().size(), 64u);
  const std::string page = answer("GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n");
  EXPECT_NE(page.find("Set-Cookie: boardsim-live-" + port_ + "=" + view_->token() + "; Path=/; SameSite=Strict; HttpOnly"),
            std::string::npos)
      << page.substr(0, 400);
  const std::string pause = answer(
      "POST /api/pause HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: http://127.0.0.1:PORT\r\n"
      "Cookie: other=1; boardsim-live-PORT=TOKEN\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(statusOf(pause), 200) << pause;
  const std::string other_port = answer(
      "POST /api/pause HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nCookie: boardsim-live-1=TOKEN\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(statusOf(other_port), 403) << other_port;
  LiveView other(0xE8, 0.0, "image.elf");
  EXPECT_NE(other.token(), view_->token()) << "the token is the run's own";
}

// 300 connections that send nothing: the ones past the cap are answered
// 503 at once, so they hold no descriptor of the run, and the page's
// request is answered once the held ones reach their deadline.
TEST_F(LiveViewTest, ThreeHundredIdleSocketsNeitherUseUpDescriptorsNorStarveThePage) {
  const std::size_t before = openDescriptors();
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    const int s = connectTo(view_->port());
    ASSERT_GE(s, 0);
    idle.push_back(s);
  }
  // From the last one back to the first refused (all past the cap, unless
  // the host stalled for seconds while they connected): by then the server
  // has taken every connection before it.
  std::string last;
  for (std::size_t at = idle.size(); at > 64 && statusOf(last) != 503;) last = readAll(idle[--at]);
  EXPECT_EQ(statusOf(last), 503) << last;
  EXPECT_NE(last.find("too many connections"), std::string::npos) << last;
  // Our 300 client ends, and on the server's side no more than its 64.
  EXPECT_LE(openDescriptors(), before + 300 + 64 + 4);
  std::string status;
  for (int attempt = 0; attempt < 400 && statusOf(status) != 200; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    status = request("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nConnection: close\r\n\r\n");
  }
  EXPECT_EQ(statusOf(status), 200) << status;
  for (int s : idle) ::close(s);
}

// 40 clients sending their headers a byte at a time: each is cut off at
// its deadline, and meanwhile the page's request is answered.
TEST_F(LiveViewTest, SlowHeaderClientsAreCutOffAndDoNotStarveThePage) {
  std::vector<int> slow;
  for (int i = 0; i < 40; ++i) {
    const int s = connectTo(view_->port());
    ASSERT_GE(s, 0);
    const std::string head = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + port_ + "\r\n";
    ASSERT_EQ(::send(s, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    slow.push_back(s);
  }
  std::atomic<bool> trickle{true};
  std::vector<bool> cut(slow.size(), false);
  std::thread dripper([&] {
    while (trickle) {
      for (std::size_t i = 0; i < slow.size(); ++i) {
        if (!cut[i] && ::send(slow[i], "X", 1, MSG_NOSIGNAL) != 1) cut[i] = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const std::string status = request("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(statusOf(status), 200) << status;
  // The server ends every slow one (after an answer or none): its end
  // shows as a read of 0 once what it sent has been read.
  std::size_t ended = 0;
  for (int s : slow) {
    readAll(s);
    char b;
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && ::recv(s, &b, 1, MSG_DONTWAIT) <= 0) ++ended;
  }
  trickle = false;
  dripper.join();
  EXPECT_EQ(ended, slow.size());
  for (int s : slow) ::close(s);
}

}  // namespace

// ---- The board's outside from the page: buttons, serial bytes, console -------------

namespace {

// A change of the board's outside, from the run's own page (its origin and
// token), with the body given.
std::string outsidePost(const char* path, const std::string& body) {
  return std::string("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: http://127.0.0.1:PORT\r\n" +
         "X-Live-Token: TOKEN\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

class LiveOutsideTest : public LiveViewTest {
 protected:
  void SetUp() override {
    LiveViewTest::SetUp();
    view_->setButtons({"A", "B"});
  }
  std::string post(const char* path, const std::string& body) { return answer(outsidePost(path, body)); }
  static std::string bodyOf(const std::string& a) {
    const auto at = a.find("\r\n\r\n");
    return at == std::string::npos ? "" : a.substr(at + 4);
  }
};

struct BadInput {
  const char* name;
  const char* path;
  std::string body;
  const char* says;  // the refusal contains it
};

class LiveBadInputTest : public LiveOutsideTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(LiveBadInputTest, RefusedWith400AndWhy) {
  const std::string a = post(GetParam().path, GetParam().body);
  EXPECT_EQ(statusOf(a), 400) << a;
  EXPECT_NE(bodyOf(a).find(GetParam().says), std::string::npos) << a;
  EXPECT_EQ(bodyOf(a).find('\n'), bodyOf(a).size() - 1) << "one line: " << a;
  // Nothing was taken: a good request after it finds the queue empty.
  const std::string ok = post("/api/serial", R"({"text": "x"})");
  EXPECT_EQ(bodyOf(ok), "{\"queued\": 1, \"waiting\": 1}\n") << ok;
}

const BadInput kBadInputs[] = {
    {"Empty", "/api/button", "", "a JSON object ({...}) is expected (at byte 0)"},
    {"NotJson", "/api/button", "button=A", "a JSON object ({...}) is expected"},
    {"Array", "/api/serial", R"(["text", "x"])", "a JSON object ({...}) is expected"},
    {"Unclosed", "/api/button", R"({"button": "A")", "',' or '}' is expected"},
    {"TrailingBytes", "/api/button", R"({"button": "A", "down": true} x)", "nothing may follow the object"},
    {"UnquotedName", "/api/button", R"({button: "A"})", "a field name in double quotes is expected"},
    {"NumberValue", "/api/button", R"({"button": 1, "down": true})", "a field's value is a string or true or false"},
    {"NullValue", "/api/button", R"({"button": "A", "down": null})", "a field's value is a string or true or false"},
    {"DuplicateField", "/api/button", R"({"button": "A", "button": "B", "down": true})", "the field \"button\" comes twice"},
    {"UnknownField", "/api/button", R"({"button": "A", "down": true, "ms": "50"})", "no field \"ms\" here"},
    {"NoButton", "/api/button", R"({"down": true})", "a button request names its button"},
    {"ButtonNotString", "/api/button", R"({"button": true, "down": true})", "a button request names its button"},
    {"NoDown", "/api/button", R"({"button": "A"})", "\"down\" is true (pressed) or false (released)"},
    {"DownAsString", "/api/button", R"({"button": "A", "down": "true"})", "\"down\" is true (pressed) or false"},
    {"UnknownButton", "/api/button", R"({"button": "C", "down": true})", "the board has no button \"C\" (it has A, B)"},
    {"ButtonCase", "/api/button", R"({"button": "a", "down": true})", "the board has no button \"a\""},
    {"ButtonWithLineEnd", "/api/button", R"({"button": "A\n", "down": true})", "no button \"A\\x0A\""},
    {"NoText", "/api/serial", R"({})", "a serial request carries its text"},
    {"TextNotString", "/api/serial", R"({"text": true})", "a serial request carries its text"},
    {"EmptyText", "/api/serial", R"({"text": ""})", "the text is empty: nothing to send"},
    {"TextOneTooLong", "/api/serial", "{\"text\": \"" + std::string(257, 'x') + "\"}",
     "at most 256 bytes a request (this text has 257)"},
    {"RawControlCharacter", "/api/serial", "{\"text\": \"a\tb\"}", "a control character in a string must be escaped"},
    {"UnknownEscape", "/api/serial", R"({"text": "\q"})", "an unknown escape in a string"},
    {"ShortUnicodeEscape", "/api/serial", R"({"text": "\u12"})", "\\u takes four hex digits"},
    {"LoneLowSurrogate", "/api/serial", R"({"text": "\udc00"})", "a lone low surrogate"},
    {"HighSurrogateAlone", "/api/serial", R"({"text": "\ud800x"})", "a high surrogate without its low one"},
    {"NotUtf8", "/api/serial", "{\"text\": \"\xC3\x28\"}", "a string that is not UTF-8"},
    {"OverlongUtf8", "/api/serial", "{\"text\": \"\xC0\xAF\"}", "a string that is not UTF-8"},
    {"UnclosedString", "/api/serial", R"({"text": "abc)", "a string is not closed"},
};
INSTANTIATE_TEST_SUITE_P(Table, LiveBadInputTest, ::testing::ValuesIn(kBadInputs),
                         [](const auto& i) { return std::string(i.param.name); });

// The most a request may carry, and the first byte more; escapes count as
// the bytes they stand for.
TEST_F(LiveOutsideTest, SerialRequestsAreBoundedOnBothSidesOfTheLimit) {
  EXPECT_EQ(bodyOf(post("/api/serial", "{\"text\": \"" + std::string(256, 'x') + "\"}")),
            "{\"queued\": 256, \"waiting\": 256}\n");
  const std::string a = post("/api/serial", "{\"text\": \"" + std::string(257, 'y') + "\"}");
  EXPECT_EQ(statusOf(a), 400) << a;
  // 128 two-byte letters are 256 bytes; \u00e9 is one of them.
  std::string e;
  for (int i = 0; i < 128; ++i) e += "\\u00e9";
  EXPECT_EQ(statusOf(post("/api/serial", "{\"text\": \"" + e + "\"}")), 200);
  EXPECT_EQ(statusOf(post("/api/serial", "{\"text\": \"" + e + "z\"}")), 400);
}

// No run looks in here: the queues fill. Each takes its limit and refuses
// the next with a 503; a finished run refuses everything with a 409.
TEST_F(LiveOutsideTest, TheQueuesAreBoundedAndAFinishedRunTakesNothing) {
  for (int i = 0; i < 64; ++i) {
    const std::string a = post("/api/button", i % 2 ? R"({"button": "B", "down": false})" : R"({"button": "B", "down": true})");
    ASSERT_EQ(statusOf(a), 200) << i << ": " << a;
  }
  const std::string full = post("/api/button", R"({"button": "A", "down": true})");
  EXPECT_EQ(statusOf(full), 503) << full;
  EXPECT_NE(full.find("64 presses wait for the run already"), std::string::npos) << full;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(statusOf(post("/api/serial", "{\"text\": \"" + std::string(256, 'x') + "\"}")), 200);
  const std::string more = post("/api/serial", R"({"text": "x"})");
  EXPECT_EQ(statusOf(more), 503) << more;
  EXPECT_NE(more.find("1024 bytes wait to be received already (at most 1024)"), std::string::npos) << more;
  view_->finish(0, "done", "");
  EXPECT_EQ(statusOf(post("/api/serial", R"({"text": "x"})")), 409);
  const std::string over = post("/api/button", R"({"button": "A", "down": false})");
  EXPECT_EQ(statusOf(over), 409) << over;
  EXPECT_NE(over.find("the run is over"), std::string::npos) << over;
}

// The inputs change the run: they need the page's origin and token, as
// pause does.
TEST_F(LiveOutsideTest, InputsFromElsewhereAreRefused) {
  for (const char* path : {"/api/button", "/api/serial"}) {
    const std::string body = std::string(path) == "/api/button" ? R"({"button": "A", "down": true})" : R"({"text": "x"})";
    std::string foreign = outsidePost(path, body);
    foreign = replaced(foreign, "Origin: http://127.0.0.1:PORT", "Origin: http://attacker.example");
    EXPECT_EQ(statusOf(answer(foreign)), 403) << path;
    std::string tokenless = replaced(outsidePost(path, body), "X-Live-Token: TOKEN\r\n", "");
    EXPECT_EQ(statusOf(answer(tokenless)), 403) << path;
  }
}

// The console as the page gets it: the last 1,000 lines, each at most 1,000
// bytes (a longer one goes on as a new line), CR LF a line end, the text
// escaped as on the terminal, the line being written shown as it stands.
TEST_F(LiveOutsideTest, TheConsoleKeepsItsLastLinesBoundedAndEscaped) {
  for (int i = 0; i < 1500; ++i) view_->write(static_cast<sim::Cycles>(i) * 48, "line " + std::to_string(i) + "\r\n");
  std::string c = bodyOf(answer("GET /api/console?from=0 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n"));
  EXPECT_EQ(c.rfind("{\"version\": 1500, \"first\": 500, \"next\": 1500, \"lines\": [[500000, \"line 500\"], ", 0), 0u)
      << c.substr(0, 200);
  EXPECT_NE(c.find("[1499000, \"line 1499\"]], \"partial\": null}"), std::string::npos) << c.substr(c.size() - 200);
  // From a line on: only the newer ones.
  c = bodyOf(answer("GET /api/console?from=1498 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n"));
  EXPECT_NE(c.find("\"lines\": [[1498000, \"line 1498\"], [1499000, \"line 1499\"]]"), std::string::npos) << c;
  // A line of 1,001 bytes is two; the CR of its end does not count.
  view_->write(48'000, std::string(1000, 'a') + "\r\n");
  view_->write(96'000, std::string(1001, 'b') + "\n");
  view_->write(144'000, "\x1b]0;title\x07 caf\xC3\xA9\n");
  view_->write(192'000, "half a li");
  c = bodyOf(answer("GET /api/console?from=1500 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n"));
  EXPECT_NE(c.find("[1000000, \"" + std::string(1000, 'a') + "\"], [2000000, \"" + std::string(1000, 'b') +
                   "\"], [2000000, \"b\"], [3000000, \"\\\\x1B]0;title\\\\x07 caf\xC3\xA9\"]"),
            std::string::npos)
      << c.substr(0, 300);
  EXPECT_NE(c.find("\"partial\": [4000000, \"half a li\"]"), std::string::npos) << c;
}

// A long poll for a console version not yet reached returns at once when
// one is newer, and the page's buttons are the board's list.
TEST_F(LiveOutsideTest, ThePageNamesTheBoardsButtons) {
  const std::string page = answer("GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n");
  EXPECT_NE(page.find("\"buttons\":[\"A\",\"B\"]"), std::string::npos);
  EXPECT_NE(page.find("id=\"live-console-sec\""), std::string::npos);
  view_->setButtons({"OK"});
  EXPECT_NE(answer("GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n").find("\"buttons\":[\"OK\"]"), std::string::npos);
  EXPECT_EQ(statusOf(post("/api/button", R"({"button": "A", "down": true})")), 400);
  EXPECT_EQ(statusOf(post("/api/button", R"({"button": "OK", "down": true})")), 200);
}

// The server listens on the loopback address only: at every other IPv4
// address of this machine its port refuses the connection, while at
// 127.0.0.1 it answers.
TEST_F(LiveOutsideTest, OnlyTheLoopbackAddressIsListenedOn) {
  ifaddrs* list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  std::vector<in_addr> others;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    const in_addr a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    if ((ntohl(a.s_addr) >> 24) != 127) others.push_back(a);
  }
  ::freeifaddrs(list);
  const int own = connectTo(view_->port());
  EXPECT_GE(own, 0) << "127.0.0.1 answers";
  if (own >= 0) ::close(own);
  if (others.empty()) GTEST_SKIP() << "this machine has no IPv4 address but the loopback";
  for (const in_addr& a : others) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(view_->port()));
    to.sin_addr = a;
    const int r = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
    const int why = errno;
    ::close(s);
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    EXPECT_NE(r, 0) << text << " took the connection";
    EXPECT_EQ(why, ECONNREFUSED) << text;
  }
}

}  // namespace
