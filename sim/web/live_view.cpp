#include "sim/web/live_view.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <list>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "sim/common/input_file.h"
#include "sim/common/printable.h"
#include "sim/common/stop_signal.h"

#include "sim/linkdecode/link_decode.h"
#include "sim/web/report_page.h"

namespace sim::web {
namespace {

// Fifty snapshots a second keeps the page well above 25 frames a second.
constexpr auto kPublishEvery = std::chrono::milliseconds(20);
// The observer looks at the host clock every so many events, not at each.
constexpr std::uint32_t kEventsPerClockCheck = 64;
// Pacing sleeps no longer than a snapshot interval, and only when ahead.
constexpr auto kPaceSlack = std::chrono::milliseconds(2);
constexpr auto kBehind = std::chrono::milliseconds(50);
constexpr auto kLongPoll = std::chrono::seconds(1);
// Pacing looks at the host clock once per millisecond of emulated time: the
// page cannot tell a finer step, and bytes come every 0.67 us.
constexpr Cycles kPaceStep = kCyclesPerMs;

// What a request may take. The page's requests are small and quick; a
// client that sends its request slowly, never reads its answer or holds a
// connection idle is cut off, so it cannot hold a connection for longer.
constexpr auto kRequestReadTime = std::chrono::seconds(3);  // request line, headers and body
constexpr auto kAnswerWriteTime = std::chrono::seconds(5);  // the answer, after the handler
constexpr auto kKeepAliveIdle = std::chrono::seconds(2);    // between two requests on a connection
constexpr int kRequestsPerConnection = 100;
// Connections at once: each has a thread of its own for as long as it
// lasts (at most the times above). The rest are answered 503 and closed at
// once, so a flood of sockets can neither use up the run's file
// descriptors nor queue behind held ones. The page needs two.
constexpr std::size_t kMaxConnections = 64;
// Only the board's inputs take a body, a small JSON object: a serial
// request's 256 bytes each escaped as \uXXXX fit.
constexpr std::size_t kMaxBody = 4096;
// report.html holds the run's screenshots inline: some megabytes.
constexpr std::uint64_t kMaxReportBytes = 512u << 20;


std::string percentEncode(const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string o;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == ' ') {
      o += static_cast<char>(c);
    } else {
      o += '%';
      o += kHex[c >> 4];
      o += kHex[c & 15];
    }
  }
  return o;
}

thread_local bool t_refuse_connection = false;

// One thread per connection up to the cap; past it the connection is handed
// back on the accepting thread to be refused (see LiveServer).
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::unique_lock<std::mutex> lock(m_);
    reap();
    if (running_ >= kMaxConnections) {
      lock.unlock();
      t_refuse_connection = true;
      fn();
      t_refuse_connection = false;
      return;
    }
    ++running_;
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.push_back(Slot{std::thread([this, fn = std::move(fn), done] {
                              fn();
                              {
                                std::lock_guard<std::mutex> l(m_);
                                --running_;
                              }
                              done->store(true);
                              cv_.notify_all();
                            }),
                            done});
  }
  void shutdown() override {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return running_ == 0; });
    for (Slot& t : threads_) t.thread.join();
    threads_.clear();
  }

 private:
  struct Slot {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap() {
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::size_t running_ = 0;
  std::list<Slot> threads_;
};

using Clock = std::chrono::steady_clock;

// A connection's socket with a deadline for every wait in place of the
// library's per-read timeout: a client that sends a byte a second cannot
// stretch one request over minutes.
class DeadlineStream final : public httplib::Stream {
 public:
  explicit DeadlineStream(int sock) : sock_(sock) {}
  void readUntil(Clock::time_point t) { read_deadline_ = t; }
  void writeUntil(Clock::time_point t) { write_deadline_ = t; }

  bool is_readable() const override { return wait(POLLIN, read_deadline_); }
  bool is_writable() const override { return wait(POLLOUT, write_deadline_); }
  ssize_t read(char* ptr, size_t size) override {
    if (!wait(POLLIN, read_deadline_)) return -1;
    ssize_t n;
    do {
      n = ::recv(sock_, ptr, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!wait(POLLOUT, write_deadline_)) return -1;
    ssize_t n;
    do {
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  bool wait(short events, Clock::time_point deadline) const {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{sock_, events, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
      if (r < 0 && errno != EINTR) return false;
      if (r > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
  }
  void address(bool local, std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    ip.clear();
    port = 0;
    const int r = local ? ::getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &len)
                        : ::getpeername(sock_, reinterpret_cast<sockaddr*>(&a), &len);
    if (r != 0 || a.ss_family != AF_INET) return;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
    char buf[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf) != nullptr) ip = buf;
    port = ntohs(in->sin_port);
  }
  int sock_;
  Clock::time_point read_deadline_{}, write_deadline_{};
};

// A request held in memory, its answer collected: the route handling
// without a socket, for the tests and the fuzzer.
class MemoryStream final : public httplib::Stream {
 public:
  explicit MemoryStream(std::string_view in) : in_(in) {}
  bool is_readable() const override { return at_ < in_.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const std::size_t n = std::min(size, in_.size() - at_);
    std::copy_n(in_.data() + at_, n, ptr);
    at_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 1;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  socket_t socket() const override { return INVALID_SOCKET; }
  bool atEnd() const { return at_ >= in_.size(); }
  const std::string& written() const { return out_; }

 private:
  std::string_view in_;
  std::size_t at_ = 0;
  std::string out_;
};

// A request's body: one JSON object whose values are strings or booleans
// (all that the page sends). Anything else is refused with the reason and
// the byte it was found at; nothing is taken from a body that is not whole.
struct JsonValue {
  bool is_string = false;
  std::string text;
  bool flag = false;
};
using JsonFields = std::vector<std::pair<std::string, JsonValue>>;

class FlatJson {
 public:
  explicit FlatJson(std::string_view s) : s_(s) {}
  bool parse(JsonFields* out, std::string* why) {
    space();
    if (!take('{')) return fail("a JSON object ({...}) is expected", why);
    space();
    if (take('}')) return end(why);
    for (;;) {
      std::string key;
      space();
      if (!string(&key)) return fail(error_.empty() ? "a field name in double quotes is expected" : error_, why);
      for (const auto& f : *out) {
        if (f.first == key) return fail("the field \"" + printable(key.substr(0, 40)) + "\" comes twice", why);
      }
      space();
      if (!take(':')) return fail("':' is expected after a field name", why);
      space();
      JsonValue v;
      if (peek() == '"') {
        v.is_string = true;
        if (!string(&v.text)) return fail(error_, why);
      } else if (word("true")) {
        v.flag = true;
      } else if (word("false")) {
        v.flag = false;
      } else {
        return fail("a field's value is a string or true or false", why);
      }
      out->emplace_back(std::move(key), std::move(v));
      space();
      if (take(',')) continue;
      if (take('}')) return end(why);
      return fail("',' or '}' is expected", why);
    }
  }

 private:
  char peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
  bool take(char c) {
    if (peek() != c || at_ >= s_.size()) return false;
    ++at_;
    return true;
  }
  bool word(std::string_view w) {
    if (s_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }
  void space() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
  }
  bool end(std::string* why) {
    space();
    if (at_ != s_.size()) return fail("nothing may follow the object", why);
    return true;
  }
  bool fail(const std::string& what, std::string* why) {
    *why = "the body is not a JSON object of the request's fields: " + what + " (at byte " + std::to_string(at_) + ")";
    return false;
  }
  static void utf8(std::uint32_t cp, std::string* out) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  bool hex4(std::uint32_t* v) {
    if (at_ + 4 > s_.size()) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[at_++];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      *v = (*v << 4) | static_cast<std::uint32_t>(d);
    }
    return true;
  }
  // A JSON string: escapes decoded, \uXXXX (and its surrogate pairs) as
  // UTF-8; control characters must come escaped; the bytes must be UTF-8.
  bool string(std::string* out) {
    error_.clear();
    if (!take('"')) return false;
    std::string raw;
    for (;;) {
      if (at_ >= s_.size()) return bad("a string is not closed");
      const auto c = static_cast<unsigned char>(s_[at_++]);
      if (c == '"') break;
      if (c < 0x20) return bad("a control character in a string must be escaped");
      if (c != '\\') {
        raw += static_cast<char>(c);
        continue;
      }
      if (at_ >= s_.size()) return bad("a string is not closed");
      const char e = s_[at_++];
      switch (e) {
        case '"': raw += '"'; break;
        case '\\': raw += '\\'; break;
        case '/': raw += '/'; break;
        case 'b': raw += '\b'; break;
        case 'f': raw += '\f'; break;
        case 'n': raw += '\n'; break;
        case 'r': raw += '\r'; break;
        case 't': raw += '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(&cp)) return bad("\\u takes four hex digits");
          if (cp >= 0xDC00 && cp <= 0xDFFF) return bad("a lone low surrogate");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t lo = 0;
            if (!word("\\u") || !hex4(&lo) || lo < 0xDC00 || lo > 0xDFFF) return bad("a high surrogate without its low one");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          utf8(cp, &raw);
          break;
        }
        default: return bad("an unknown escape in a string");
      }
    }
    if (!validUtf8(raw)) return bad("a string that is not UTF-8");
    *out = std::move(raw);
    return true;
  }
  static bool validUtf8(std::string_view t) {
    for (std::size_t i = 0; i < t.size();) {
      const auto c = static_cast<unsigned char>(t[i]);
      const std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
      if (len == 0 || i + len > t.size()) return false;
      std::uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
      for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(t[i + k]);
        if ((b & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (b & 0x3Fu);
      }
      const std::uint32_t least = len == 1 ? 0 : len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
      i += len;
    }
    return true;
  }
  bool bad(const std::string& what) {
    error_ = what;
    return false;
  }
  std::string_view s_;
  std::size_t at_ = 0;
  std::string error_;
};

std::string perRunToken() {
  std::random_device rd;  // the kernel's generator
  static constexpr char kHex[] = "0123456789abcdef";
  std::string t;
  for (int i = 0; i < 8; ++i) {
    const std::uint32_t v = rd();
    for (int b = 0; b < 8; ++b) t += kHex[(v >> (4 * b)) & 15];
  }
  return t;
}

}  // namespace

// The library's server with the connection handling above: one thread per
// connection, deadlines instead of per-read timeouts, the connections past
// the cap refused at once.
class LiveServer final : public httplib::Server {
 public:
  LiveServer() {
    new_task_queue = [] { return new ConnectionThreads(); };
    set_payload_max_length(kMaxBody);
  }
  // The library listens with a backlog of 5: connections past it wait in
  // the kernel for retransmits of the handshake, seconds apart, so the page
  // would wait behind a burst of them. Linux takes a new backlog on a
  // listening socket.
  void deepenBacklog() { ::listen(svr_sock_, 128); }
  // Ends every open connection (their threads see the socket shut).
  void closeConnections() {
    std::lock_guard<std::mutex> lock(m_);
    for (int s : open_) ::shutdown(s, SHUT_RDWR);
  }
  std::string answer(std::string_view bytes) {
    MemoryStream strm(bytes);
    bool closed = false;
    for (int i = 0; i < kRequestsPerConnection && !strm.atEnd() && !closed; ++i) {
      if (!process_request(strm, false, closed, nullptr)) break;
    }
    return strm.written();
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    if (t_refuse_connection) {
      static constexpr char kBusy[] =
          "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Type: text/plain\r\n"
          "Content-Length: 43\r\n\r\nboardsim live view: too many connections.\r\n";
      [[maybe_unused]] const ssize_t n = ::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      ::shutdown(sock, SHUT_RDWR);
      ::close(sock);
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(m_);
      open_.insert(sock);
    }
    DeadlineStream strm(sock);
    bool ok = true;
    for (int i = 0; i < kRequestsPerConnection && svr_sock_ != INVALID_SOCKET; ++i) {
      const auto start = Clock::now();
      // The first request must begin within the read time; the next within
      // the keep-alive idle time.
      strm.readUntil(start + (i == 0 ? kRequestReadTime : kKeepAliveIdle));
      if (!strm.is_readable()) break;
      strm.readUntil(Clock::now() + kRequestReadTime);
      strm.writeUntil(Clock::now() + kRequestReadTime + kLongPoll + kAnswerWriteTime);
      bool closed = false;
      ok = process_request(strm, i + 1 == kRequestsPerConnection, closed, nullptr);
      if (!ok || closed) break;
    }
    {
      std::lock_guard<std::mutex> lock(m_);
      open_.erase(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }

  std::mutex m_;
  std::set<int> open_;
};

LiveView::LiveView(std::uint8_t view_madctl, double speed, std::string image, const PanelGeometry& panel)
    : panel_(panel), view_(view_madctl), speed_(speed), image_(std::move(image)), token_(perRunToken()) {
  snap_.glass = panel_.glass(view_);
  server_ = std::make_unique<LiveServer>();
  routes();
}

std::string LiveView::answer(std::string_view request) { return server_->answer(request); }

LiveView::~LiveView() { stop(); }

bool LiveView::start(int port, std::string* error) {
  // The library's default adds SO_REUSEPORT, with which a second server on
  // the same port binds without complaint and takes half the page's
  // requests: the port is this run's alone (SO_REUSEADDR only lets a new run
  // take it over from connections of a finished one).
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof yes);
  });
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
      *error = "cannot listen on 127.0.0.1 (no free port)";
      return false;
    }
  } else if (!server_->bind_to_port("127.0.0.1", port)) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + " (in use, or not allowed)";
    return false;
  } else {
    port_ = port;
  }
  server_->deepenBacklog();
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Until the server runs, its stop() would not end the accept it is about
  // to wait in.
  for (int i = 0; i < 2000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void LiveView::stop() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stopping_ = true;
    paused_ = false;
  }
  frame_cv_.notify_all();
  resume_cv_.notify_all();
  console_cv_.notify_all();
  if (server_) {
    server_->stop();
    server_->closeConnections();
  }
  if (thread_.joinable()) thread_.join();
}

void LiveView::serveUntilSignal() {
  while (!stopSignalled()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop();
}

void LiveView::setPaused(bool paused) {
  {
    std::lock_guard<std::mutex> lock(m_);
    if (stopping_) return;
    paused_ = paused;
  }
  resume_cv_.notify_all();
}

LiveSnapshot LiveView::snapshot() const {
  std::lock_guard<std::mutex> lock(m_);
  return snap_;
}

void LiveView::publish(Cycles t, const char* state) {
  const Cycles span = t > published_time_ ? t - published_time_ : 0;
  const double recent =
      span == 0 ? 0.0
                : std::min(1.0, static_cast<double>(busy_ - published_busy_) / static_cast<double>(span));
  Picture glass = panel_.glass(view_);
  {
    std::lock_guard<std::mutex> lock(m_);
    ++snap_.seq;
    snap_.glass = std::move(glass);
    snap_.time = t;
    snap_.bytes = bytes_;
    snap_.busy = busy_;
    snap_.idle = t > last_byte_ ? t - last_byte_ : 0;
    if (span != 0 || bytes_ != published_bytes_) snap_.recent_utilisation = recent;
    snap_.state = state;
  }
  frame_cv_.notify_all();
  published_bytes_ = bytes_;
  published_busy_ = busy_;
  published_time_ = t;
  last_publish_ = Clock::now();
}

void LiveView::waitWhilePaused() {
  std::unique_lock<std::mutex> lock(m_);
  if (!paused_) return;
  lock.unlock();
  publish(now_, "paused");
  lock.lock();
  while (!resume_cv_.wait_for(lock, kPublishEvery, [this] { return !paused_ || stopping_; })) {
    if (stopSignalled()) break;
  }
  lock.unlock();
  // Real-time pacing goes on from here, not from before the pause.
  based_ = false;
  publish(now_, "running");
}

void LiveView::pace(Cycles t) {
  if (!based_) {
    based_ = true;
    base_host_ = Clock::now();
    base_emu_ = now_;
  }
  for (;;) {
    const auto due = base_host_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                      toSeconds(t - std::min(t, base_emu_)) / speed_));
    const auto host = Clock::now();
    if (host > due + kBehind) {
      // The emulator fell behind the pace (a slow build, a loaded host): go
      // on from here rather than rush through the program's next pause.
      base_host_ = host;
      base_emu_ = t;
      return;
    }
    if (host + kPaceSlack >= due) return;
    if (stopSignalled()) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(due - host, kPublishEvery));
    // The clock on the page runs on through a pause of the program.
    const double elapsed = std::chrono::duration<double>(Clock::now() - base_host_).count();
    const auto shown = base_emu_ + static_cast<Cycles>(elapsed * speed_ * static_cast<double>(kCpuHz));
    now_ = std::max(now_, std::min(shown, t));
    publish(now_, "running");
    waitWhilePaused();
    if (!based_) {
      base_host_ = Clock::now();
      base_emu_ = now_;
      based_ = true;
    }
  }
}

void LiveView::onEvent(const LinkEvent& e) {
  // Paced before the panel takes the event: a pause is shown before the byte that ends it.
  if (speed_ > 0 && e.time >= next_pace_) {
    pace(e.time);
    next_pace_ = e.time + kPaceStep;
  }
  now_ = std::max(now_, e.time);
  panel_.onEvent(e);
  if (stopSignalled()) stop_request_ = true;
  if (e.kind == LinkEvent::Kind::Byte) {
    ++bytes_;
    busy_ += e.duration;
    last_byte_ = e.time;
  }
  if (++events_ >= kEventsPerClockCheck || e.kind != LinkEvent::Kind::Byte) {
    events_ = 0;
    if (Clock::now() - last_publish_ >= kPublishEvery) publish(now_, "running");
    waitWhilePaused();
  }
}

void LiveView::finish(Cycles end_time, const std::string& stop_text, const std::string& report_path) {
  // The run's last pause has no event after it: it is shown for its length too.
  if (speed_ > 0 && end_time > now_) pace(end_time);
  now_ = std::max(now_, end_time);
  {
    std::lock_guard<std::mutex> lock(m_);
    snap_.stop = stop_text;
    report_path_ = report_path;
    finished_ = true;
  }
  publish(now_, "finished");
}

void LiveView::setButtons(std::vector<std::string> names) {
  std::lock_guard<std::mutex> lock(m_);
  buttons_ = std::move(names);
}

// ---- The console ------------------------------------------------------------------

bool LiveView::write(Cycles at, std::string_view text) {
  {
    std::lock_guard<std::mutex> lock(m_);
    for (char c : text) {
      if (!in_line_) {
        in_line_ = true;
        partial_time_ = at;
      }
      if (c == '\n') {
        endConsoleLine();
        continue;
      }
      // A full line goes on as a new one; the CR of a CR LF after it is
      // the line's end, not more of it.
      if (partial_.size() >= kConsoleLineBytes && !(c == '\r' && partial_.size() == kConsoleLineBytes)) {
        endConsoleLine();
        in_line_ = true;
        partial_time_ = at;
      }
      partial_ += c;
    }
    ++console_version_;
  }
  console_cv_.notify_all();
  return true;
}

// m_ held.
void LiveView::endConsoleLine() {
  // A serial line ends in CR LF: the CR is part of the line's end.
  if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
  lines_.push_back(ConsoleLine{next_line_++, partial_time_, printableUtf8(partial_)});
  if (lines_.size() > kConsoleLines) lines_.pop_front();
  partial_.clear();
  in_line_ = false;
}

// m_ held. The lines from seq `from` on (as many as are kept), and the one
// being written.
std::string LiveView::consoleJson(std::uint64_t from) const {
  const std::uint64_t first = lines_.empty() ? next_line_ : lines_.front().seq;
  std::string o = "{\"version\": " + std::to_string(console_version_) + ", \"first\": " + std::to_string(first) +
                  ", \"next\": " + std::to_string(next_line_) + ", \"lines\": [";
  bool comma = false;
  for (const ConsoleLine& l : lines_) {
    if (l.seq < from) continue;
    o += std::string(comma ? ", " : "") + "[" + std::to_string(toNanoseconds(l.time)) + ", " + linkdecode::jsonString(l.text) + "]";
    comma = true;
  }
  o += "], \"partial\": ";
  if (in_line_) {
    std::string shown = partial_;
    if (!shown.empty() && shown.back() == '\r') shown.pop_back();
    o += "[" + std::to_string(toNanoseconds(partial_time_)) + ", " + linkdecode::jsonString(printableUtf8(shown)) + "]";
  } else {
    o += "null";
  }
  return o + "}\n";
}

// ---- The outside's look -----------------------------------------------------------

void LiveView::look(Cycles t, emu::BoardModel& board) {
  if (speed_ > 0 && t >= next_pace_) {
    pace(t);
    next_pace_ = t + kPaceStep;
  }
  now_ = std::max(now_, t);
  if (stopSignalled()) stop_request_ = true;
  waitWhilePaused();
  if (inputs_waiting_.load(std::memory_order_acquire)) {
    std::vector<Press> presses;
    std::string serial;
    {
      std::lock_guard<std::mutex> lock(m_);
      presses.swap(presses_);
      serial.swap(serial_);
      inputs_waiting_.store(false, std::memory_order_release);
    }
    // The same way in as --input's and --uart-in's events: taken when the
    // board is next brought up to a time, here t.
    for (const Press& p : presses) board.scheduleButton(p.button, p.down, t);
    if (!serial.empty()) board.scheduleSerial(board.serialPort(), t, serial);
  }
  {
    const std::size_t on_line = board.serialWaiting(board.serialPort(), t);
    std::lock_guard<std::mutex> lock(m_);
    serial_on_line_ = on_line;
  }
  if (Clock::now() - last_publish_ >= kPublishEvery) publish(now_, "running");
}

bool LiveView::ownHost(const std::string& host) const {
  const std::string port = ":" + std::to_string(port_);
  return host == "127.0.0.1" + port || host == "localhost" + port;
}

// Cookies are kept per host, not per port: the name carries the port, so
// two runs side by side keep a token each.
std::string LiveView::tokenCookieName() const { return "boardsim-live-" + std::to_string(port_); }

bool LiveView::hasTokenCookie(const std::string& cookies) const {
  const std::string want = tokenCookieName() + "=" + token_;
  for (std::size_t at = 0; at <= cookies.size();) {
    std::size_t end = cookies.find(';', at);
    if (end == std::string::npos) end = cookies.size();
    std::size_t b = at;
    while (b < end && cookies[b] == ' ') ++b;
    if (cookies.compare(b, end - b, want) == 0 && end - b == want.size()) return true;
    at = end + 1;
  }
  return false;
}

bool LiveView::ownOrigin(const std::string& origin) const {
  return origin == "http://127.0.0.1:" + std::to_string(port_) || origin == "http://localhost:" + std::to_string(port_);
}

void LiveView::routes() {
  httplib::Server& s = *server_;
  // Every request names this server (a DNS name rebound to 127.0.0.1 does
  // not: the page of another site cannot read the glass through it); a
  // request that changes the run comes from this run's own page: its origin
  // and the token only that page holds. A form or a no-cors fetch of another
  // site can send neither the header nor, from a browser, this origin.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    auto refuse = [&](int status, const std::string& why) {
      res.status = status;
      res.set_header("Cache-Control", "no-store");
      res.set_content("boardsim live view: " + why + "\n", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    };
    if (!ownHost(req.get_header_value("Host"))) {
      return refuse(403, "this server answers only to http://127.0.0.1:" + std::to_string(port_) + "/");
    }
    if (req.method == "GET" || req.method == "HEAD") return httplib::Server::HandlerResponse::Unhandled;
    if (req.method != "POST") return refuse(405, "only GET and POST");
    if (req.has_header("Origin") && !ownOrigin(req.get_header_value("Origin"))) {
      return refuse(403, "a change of the run comes from this run's own page only");
    }
    if (req.get_header_value("X-Live-Token") != token_ && !hasTokenCookie(req.get_header_value("Cookie"))) {
      return refuse(403, "a change of the run needs the token of this run's page");
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto serve_page = [this](const httplib::Request&, httplib::Response& res) {
    std::vector<std::string> buttons;
    {
      std::lock_guard<std::mutex> lock(m_);
      buttons = buttons_;
    }
    const std::string page = livePageHtml(image_, speed_, buttons, panel_.geometry());
    res.set_header("Cache-Control", "no-store");
    // The token goes with the page: the browser sends it back with the
    // page's own requests only (SameSite=Strict keeps it from requests that
    // another site's page starts; scripts of the page cannot read it).
    res.set_header("Set-Cookie", tokenCookieName() + "=" + token_ + "; Path=/; SameSite=Strict; HttpOnly");
    res.set_content(page, "text/html; charset=utf-8");
  };
  s.Get("/", serve_page);
  // Browsers ask for an icon; there is none.
  s.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  s.Get("/index.html", serve_page);
  s.Get("/api/frame", [this](const httplib::Request& req, httplib::Response& res) {
    std::uint64_t after = 0;
    if (req.has_param("after")) {
      const std::string v = req.get_param_value("after");
      std::from_chars(v.data(), v.data() + v.size(), after);
    }
    LiveSnapshot snap;
    {
      std::unique_lock<std::mutex> lock(m_);
      frame_cv_.wait_for(lock, kLongPoll, [&] { return snap_.seq > after || stopping_; });
      snap = snap_;
    }
    std::string body;
    body.resize(snap.glass.rgb.size() / 3 * 4);
    for (std::size_t i = 0, o = 0; i + 2 < snap.glass.rgb.size(); i += 3, o += 4) {
      body[o] = static_cast<char>(snap.glass.rgb[i]);
      body[o + 1] = static_cast<char>(snap.glass.rgb[i + 1]);
      body[o + 2] = static_cast<char>(snap.glass.rgb[i + 2]);
      body[o + 3] = static_cast<char>(0xFF);
    }
    char util[32];
    std::snprintf(util, sizeof util, "%.4f", snap.recent_utilisation);
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Seq", std::to_string(snap.seq));
    res.set_header("X-Width", std::to_string(snap.glass.width));
    res.set_header("X-Height", std::to_string(snap.glass.height));
    res.set_header("X-Time-Ns", std::to_string(toNanoseconds(snap.time)));
    res.set_header("X-Bytes", std::to_string(snap.bytes));
    res.set_header("X-Busy-Ns", std::to_string(toNanoseconds(snap.busy)));
    res.set_header("X-Idle-Ns", std::to_string(toNanoseconds(snap.idle)));
    res.set_header("X-Recent-Util", util);
    res.set_header("X-State", snap.state);
    if (!snap.stop.empty()) res.set_header("X-Stop", percentEncode(snap.stop));
    // Debian 12's httplib (0.11) copies the body; later versions move it in.
    res.set_content(std::move(body), "application/octet-stream");  // NOLINT(performance-move-const-arg)
  });
  s.Get("/api/status", [this](const httplib::Request&, httplib::Response& res) {
    const LiveSnapshot snap = snapshot();
    std::ostringstream j;
    j << "{\"seq\": " << snap.seq << ", \"time_ns\": " << toNanoseconds(snap.time) << ", \"bytes\": " << snap.bytes
      << ", \"busy_ns\": " << toNanoseconds(snap.busy) << ", \"idle_ns\": " << toNanoseconds(snap.idle)
      << ", \"state\": " << linkdecode::jsonString(snap.state) << ", \"stop\": " << linkdecode::jsonString(snap.stop)
      << "}\n";
    res.set_header("Cache-Control", "no-store");
    res.set_content(j.str(), "application/json");
  });
  s.Post("/api/pause", [this](const httplib::Request&, httplib::Response& res) {
    setPaused(true);
    res.set_content("{\"paused\": true}\n", "application/json");
  });
  s.Post("/api/resume", [this](const httplib::Request&, httplib::Response& res) {
    setPaused(false);
    res.set_content("{\"paused\": false}\n", "application/json");
  });
  s.Get("/api/console", [this](const httplib::Request& req, httplib::Response& res) {
    auto number = [&](const char* name) {
      std::uint64_t v = 0;
      if (req.has_param(name)) {
        const std::string t = req.get_param_value(name);
        std::from_chars(t.data(), t.data() + t.size(), v);
      }
      return v;
    };
    const std::uint64_t from = number("from");
    std::string body;
    {
      std::unique_lock<std::mutex> lock(m_);
      if (req.has_param("after")) {
        const std::uint64_t after = number("after");
        // (A finished run writes no more: the poll waits its second, so the
        // page does not ask again at once for ever.)
        console_cv_.wait_for(lock, kLongPoll, [&] { return console_version_ > after || stopping_; });
      }
      body = consoleJson(from);
    }
    res.set_header("Cache-Control", "no-store");
    // Debian 12's httplib (0.11) copies the body; later versions move it in.
    res.set_content(std::move(body), "application/json");  // NOLINT(performance-move-const-arg)
  });
  // A request that changes the board's outside: its body checked whole
  // before anything is taken.
  auto refuse = [](httplib::Response& res, int status, const std::string& why) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content("boardsim live view: " + why + "\n", "text/plain; charset=utf-8");
  };
  auto fields = [refuse](const httplib::Request& req, httplib::Response& res, std::initializer_list<const char*> known,
                         JsonFields* out) {
    std::string why;
    if (!FlatJson(req.body).parse(out, &why)) {
      refuse(res, 400, why);
      return false;
    }
    for (const auto& f : *out) {
      bool ok = false;
      for (const char* k : known) ok = ok || f.first == k;
      if (!ok) {
        std::string names;
        for (const char* k : known) names += std::string(names.empty() ? "" : ", ") + "\"" + k + "\"";
        refuse(res, 400, "no field \"" + printable(f.first.substr(0, 40)) + "\" here (the fields are " + names + ")");
        return false;
      }
    }
    return true;
  };
  s.Post("/api/button", [this, refuse, fields](const httplib::Request& req, httplib::Response& res) {
    JsonFields f;
    if (!fields(req, res, {"button", "down"}, &f)) return;
    const JsonValue* button = nullptr;
    const JsonValue* down = nullptr;
    for (const auto& [k, v] : f) (k == "button" ? button : down) = &v;
    std::unique_lock<std::mutex> lock(m_);
    std::string names;
    for (const std::string& b : buttons_) names += (names.empty() ? "" : ", ") + b;
    if (button == nullptr || !button->is_string) {
      return refuse(res, 400, "a button request names its button: {\"button\": \"" +
                                  (buttons_.empty() ? std::string("A") : buttons_.front()) + "\", \"down\": true}");
    }
    if (down == nullptr || down->is_string) {
      return refuse(res, 400, "\"down\" is true (pressed) or false (released)");
    }
    bool known = false;
    for (const std::string& b : buttons_) known = known || b == button->text;
    if (!known) {
      return refuse(res, 400, "the board has no button \"" + printable(button->text.substr(0, 40)) + "\" (" +
                                  (names.empty() ? std::string("it has none") : "it has " + names) + ")");
    }
    if (finished_ || stopping_) return refuse(res, 409, "the run is over: nothing takes a button now");
    if (presses_.size() >= kMaxQueuedPresses) {
      return refuse(res, 503, std::to_string(kMaxQueuedPresses) +
                                  " presses wait for the run already (it is paused, or held by the debugger)");
    }
    presses_.push_back(Press{button->text, down->flag});
    inputs_waiting_.store(true, std::memory_order_release);
    res.set_header("Cache-Control", "no-store");
    res.set_content("{\"button\": " + linkdecode::jsonString(button->text) +
                        ", \"down\": " + (down->flag ? "true" : "false") + "}\n",
                    "application/json");
  });
  s.Post("/api/serial", [this, refuse, fields](const httplib::Request& req, httplib::Response& res) {
    JsonFields f;
    if (!fields(req, res, {"text"}, &f)) return;
    if (f.empty() || !f.front().second.is_string) {
      return refuse(res, 400, "a serial request carries its text: {\"text\": \"hello\\n\"}");
    }
    const std::string& text = f.front().second.text;
    if (text.empty()) return refuse(res, 400, "the text is empty: nothing to send");
    if (text.size() > kMaxSerialRequest) {
      return refuse(res, 400, "at most " + std::to_string(kMaxSerialRequest) + " bytes a request (this text has " +
                                  std::to_string(text.size()) + ")");
    }
    std::unique_lock<std::mutex> lock(m_);
    if (finished_ || stopping_) return refuse(res, 409, "the run is over: nothing takes serial bytes now");
    const std::size_t waiting = serial_.size() + serial_on_line_;
    if (waiting + text.size() > kMaxSerialQueue) {
      return refuse(res, 503, std::to_string(waiting) + " bytes wait to be received already (at most " +
                                  std::to_string(kMaxSerialQueue) + "): send again once the program has read them");
    }
    serial_ += text;
    inputs_waiting_.store(true, std::memory_order_release);
    res.set_header("Cache-Control", "no-store");
    res.set_content("{\"queued\": " + std::to_string(text.size()) + ", \"waiting\": " +
                        std::to_string(waiting + text.size()) + "}\n",
                    "application/json");
  });
  s.Get("/report.html", [this](const httplib::Request&, httplib::Response& res) {
    std::string path;
    {
      std::lock_guard<std::mutex> lock(m_);
      path = report_path_;
    }
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (path.empty() || !readInputFile(path, kMaxReportBytes, &bytes, &why)) {
      res.status = 404;
      res.set_content("the report is written when the run ends\n", "text/plain");
      return;
    }
    res.set_content(std::string(bytes.begin(), bytes.end()), "text/html; charset=utf-8");
  });
}

}  // namespace sim::web
