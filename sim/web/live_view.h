// boardsim --serve: the glass while the image runs, in a browser.
//
// A link observer with a panel model of its own, on the emulation thread
// (ahead of the writers' event pipe). It takes every link event, keeps its
// panel up to date and, about fifty times a second of host time, publishes a
// snapshot (the glass, emulated time, bytes, wire use) to the server's
// threads under a mutex. Pacing to real time and
// the pause button are done by blocking in the observer, so the emulator
// needs nothing of it. When nothing calls the observer (the debugger holds
// the CPU, the run is over) the server keeps serving the last snapshot.
//
// The server listens on 127.0.0.1 only and answers only requests that name
// it (Host 127.0.0.1:PORT or localhost:PORT); pause and resume come from the
// run's own page only (its Origin, and the run's token: a SameSite=Strict
// cookie set with the page, or the X-Live-Token header for scripts), a
// request takes at most a few seconds to arrive, carries no body over 4 KB,
// and at most 64 connections are served at once (the rest get a 503).
// Routes: "/" the live page,
// "/api/frame?after=SEQ" (long poll: the next snapshot newer than SEQ, or the
// current one after a second; the glass as RGBA bytes, the figures in X-
// headers), "/api/status" (the figures as JSON), POST "/api/pause" and
// "/api/resume", "/report.html" (once the run has written it).
//
// The board's outside, from the page (the same way as --input and
// --uart-in go in, at the time the run stands at):
//   "/api/console?after=VERSION&from=LINE" (long poll, as the glass): the
//       console's last lines (at most kConsoleLines, each at most
//       kConsoleLineBytes) with the emulated time each began, and the line
//       being written; text escaped as on the terminal.
//   POST "/api/button" {"button": "A", "down": true}: a button of the
//       board's list pressed (true) or released (false).
//   POST "/api/serial" {"text": "..."}: the text's bytes (UTF-8, at most
//       kMaxSerialRequest) onto the RX line of the board's serial port
//       (its description's, SCB1 on the display board), as --uart-in.
// Those two are changes of the run (Origin and token as pause). A body
// that is not a JSON object of the named fields, an unknown button or a
// text too long gets a 400 naming what is wrong; more than the queues take
// (kMaxQueuedPresses, kMaxSerialQueue bytes not yet received) a 503; after
// the run a 409. The emulator looks in (OutsidePort) once a millisecond of
// emulated time, in sleep too: there the inputs go onto the board, and
// there pacing and the pause hold the run.
#ifndef SIM_WEB_LIVE_VIEW_H
#define SIM_WEB_LIVE_VIEW_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/board/console.h"
#include "sim/cpu/outside_port.h"
#include "sim/picture/picture.h"
#include "sim/link/link.h"
#include "sim/panel/ili9341_panel.h"

namespace sim::web {

class LiveServer;

// What the server keeps of the console: the page shows as many lines.
inline constexpr std::size_t kConsoleLines = 1000;
// A longer line goes on as a new line (at the time of its next byte).
inline constexpr std::size_t kConsoleLineBytes = 1000;
// Presses and releases waiting for the run's next look.
inline constexpr std::size_t kMaxQueuedPresses = 64;
// Bytes of one serial request, and bytes waiting (queued here or still on
// the RX line) at most: at 115,200 baud the line takes 1 KB in 89 ms.
inline constexpr std::size_t kMaxSerialRequest = 256;
inline constexpr std::size_t kMaxSerialQueue = 1024;

struct LiveSnapshot {
  std::uint64_t seq = 0;
  Picture glass;
  Cycles time = 0;            // emulated time
  std::uint64_t bytes = 0;
  Cycles busy = 0;            // the bytes' time on the wire, added up
  Cycles idle = 0;            // since the last byte
  double recent_utilisation = 0;  // wire busy share since the previous snapshot
  std::string state = "starting";  // running, paused, finished
  std::string stop;           // how the run ended, once it has
};

class LiveView final : public LinkSink, public emu::ConsoleSink, public emu::OutsidePort {
 public:
  // speed: emulated seconds per host second (0: as fast as the emulator runs).
  LiveView(std::uint8_t view_madctl, double speed, std::string image, const PanelGeometry& panel = kIli9341Geometry);
  ~LiveView() override;
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and starts serving. A stop
  // signal (sim/common/stop_signal.h, installed by the tool) ends its waits.
  bool start(int port, std::string* error);
  // For EmulatorOptions::stop_request: set, on the emulation thread, once a
  // stop signal has come.
  const bool* stopRequest() const { return &stop_request_; }
  int port() const { return port_; }

  // The board's buttons by name, as the page draws them and the requests
  // may name them (before the run starts).
  void setButtons(std::vector<std::string> names);

  void onEvent(const LinkEvent& e) override;
  // The board's console (emulation thread): every write, as it comes.
  bool write(Cycles at, std::string_view text) override;
  // OutsidePort (emulation thread): pacing, the pause, the page's inputs.
  Cycles lookEvery() const override { return kCyclesPerMs; }
  void look(Cycles t, emu::BoardModel& board) override;
  // The run is over: the last snapshot says so, and /report.html serves the file.
  void finish(Cycles end_time, const std::string& stop_text, const std::string& report_path);
  // Serves until a stop signal (at once if one came during the run), then
  // stops the server.
  void serveUntilSignal();
  void stop();

  void setPaused(bool paused);
  LiveSnapshot snapshot() const;

  // The answer to raw request bytes (one request or several after each
  // other), through the same checks and routes as a connection gets, with
  // no socket: for the tests and the fuzzer.
  std::string answer(std::string_view request);
  // What a request that changes the run carries (the page's cookie, or the
  // X-Live-Token header).
  const std::string& token() const { return token_; }

 private:
  using Clock = std::chrono::steady_clock;
  void publish(Cycles t, const char* state);
  void pace(Cycles t);
  void waitWhilePaused();
  void routes();
  bool ownHost(const std::string& host) const;
  bool ownOrigin(const std::string& origin) const;
  std::string tokenCookieName() const;
  bool hasTokenCookie(const std::string& cookies) const;
  void endConsoleLine();
  std::string consoleJson(std::uint64_t from) const;  // m_ held

  Ili9341Panel panel_;
  std::uint8_t view_;
  double speed_;
  std::string image_;
  std::string token_;
  int port_ = 0;

  // The emulator's thread only.
  std::uint64_t bytes_ = 0;
  Cycles busy_ = 0;  // the bytes' durations added up
  Cycles last_byte_ = 0;
  Cycles now_ = 0;
  std::uint32_t events_ = 0;
  Cycles next_pace_ = 0;
  bool stop_request_ = false;
  Clock::time_point last_publish_{};
  std::uint64_t published_bytes_ = 0;
  Cycles published_busy_ = 0;
  Cycles published_time_ = 0;
  bool based_ = false;
  Clock::time_point base_host_{};
  Cycles base_emu_ = 0;

  // Shared with the server's threads.
  mutable std::mutex m_;
  std::condition_variable frame_cv_;
  std::condition_variable resume_cv_;
  LiveSnapshot snap_;
  bool paused_ = false;
  bool stopping_ = false;
  std::string report_path_;
  bool finished_ = false;
  std::vector<std::string> buttons_;

  // The console: finished lines (at most kConsoleLines), the line being
  // written (its bytes as the program wrote them), a version counted up by
  // every write.
  struct ConsoleLine {
    std::uint64_t seq;
    Cycles time;
    std::string text;  // as printed: escaped
  };
  std::condition_variable console_cv_;
  std::deque<ConsoleLine> lines_;
  std::uint64_t next_line_ = 0;  // the seq of the line being written
  std::string partial_;
  Cycles partial_time_ = 0;
  bool in_line_ = false;
  std::uint64_t console_version_ = 0;

  // The page's inputs, waiting for the run's next look.
  struct Press {
    std::string button;
    bool down;
  };
  std::vector<Press> presses_;
  std::string serial_;             // bytes not yet on the line
  std::size_t serial_on_line_ = 0;  // the board's count at the last look
  std::atomic<bool> inputs_waiting_{false};

  std::unique_ptr<LiveServer> server_;
  std::thread thread_;
};

}  // namespace sim::web

#endif  // SIM_WEB_LIVE_VIEW_H
