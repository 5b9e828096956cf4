#include "sim/web/live_view.h"

#include <httplib.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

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

volatile std::sig_atomic_t g_signalled = 0;
extern "C" void onStopSignal(int) { g_signalled = 1; }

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

}  // namespace

LiveView::LiveView(std::uint8_t view_madctl, double speed, std::string image)
    : view_(view_madctl), speed_(speed), image_(std::move(image)) {
  snap_.glass = panel_.glass(view_);
}

LiveView::~LiveView() { stop(); }

bool LiveView::start(int port, std::string* error) {
  server_ = std::make_unique<httplib::Server>();
  // The library's default adds SO_REUSEPORT, with which a second server on
  // the same port binds without complaint and takes half the page's
  // requests: the port is this run's alone (SO_REUSEADDR only lets a new run
  // take it over from connections of a finished one).
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof yes);
  });
  routes();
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
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  g_signalled = 0;
  old_int_ = std::signal(SIGINT, onStopSignal);
  old_term_ = std::signal(SIGTERM, onStopSignal);
  signals_ = true;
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
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  if (signals_) {
    std::signal(SIGINT, old_int_);
    std::signal(SIGTERM, old_term_);
    signals_ = false;
  }
}

void LiveView::serveUntilSignal() {
  while (!g_signalled) std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
                : std::min(1.0, static_cast<double>((bytes_ - published_bytes_) * kCyclesPerByte) / static_cast<double>(span));
  Picture glass = panel_.glass(view_);
  {
    std::lock_guard<std::mutex> lock(m_);
    ++snap_.seq;
    snap_.glass = std::move(glass);
    snap_.time = t;
    snap_.bytes = bytes_;
    snap_.idle = t > last_byte_ ? t - last_byte_ : 0;
    if (span != 0 || bytes_ != published_bytes_) snap_.recent_utilisation = recent;
    snap_.state = state;
  }
  frame_cv_.notify_all();
  published_bytes_ = bytes_;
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
    if (g_signalled) break;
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
    if (g_signalled) return;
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
  if (g_signalled) stop_request_ = true;
  if (e.kind == LinkEvent::Kind::Byte) {
    ++bytes_;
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
  }
  publish(now_, "finished");
}

void LiveView::routes() {
  httplib::Server& s = *server_;
  const std::string page = livePageHtml(image_, speed_);
  auto serve_page = [page](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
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
    res.set_header("X-Busy-Ns", std::to_string(toNanoseconds(snap.bytes * kCyclesPerByte)));
    res.set_header("X-Idle-Ns", std::to_string(toNanoseconds(snap.idle)));
    res.set_header("X-Recent-Util", util);
    res.set_header("X-State", snap.state);
    if (!snap.stop.empty()) res.set_header("X-Stop", percentEncode(snap.stop));
    res.set_content(std::move(body), "application/octet-stream");
  });
  s.Get("/api/status", [this](const httplib::Request&, httplib::Response& res) {
    const LiveSnapshot snap = snapshot();
    std::ostringstream j;
    j << "{\"seq\": " << snap.seq << ", \"time_ns\": " << toNanoseconds(snap.time) << ", \"bytes\": " << snap.bytes
      << ", \"busy_ns\": " << toNanoseconds(snap.bytes * kCyclesPerByte) << ", \"idle_ns\": " << toNanoseconds(snap.idle)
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
  s.Get("/report.html", [this](const httplib::Request&, httplib::Response& res) {
    std::string path;
    {
      std::lock_guard<std::mutex> lock(m_);
      path = report_path_;
    }
    std::ifstream f(path, std::ios::binary);
    if (path.empty() || !f) {
      res.status = 404;
      res.set_content("the report is written when the run ends\n", "text/plain");
      return;
    }
    std::ostringstream body;
    body << f.rdbuf();
    res.set_content(body.str(), "text/html; charset=utf-8");
  });
}

}  // namespace sim::web
