// The scenario engine: a link observer that keeps its own panel model and
// decides a scenario's steps in the order of the event stream.
//
// Time. A step is decided at a moment of emulated time. A wait for T ms is
// met by the first event after T (or by the run's end), so everything the
// link carried up to T has been seen and nothing later; a wait for the N-th
// pause is met once the link has been idle 10 ms (kPauseMinMs) after its
// last byte, at the moment of that last byte; a wait for the K-th sending of
// a command byte is met right after that byte. Every other step is decided
// at the moment the wait before it was met, on the glass and the link as
// they were then. expect-fault waits for the end of the run.
//
// A wait for the screen or a text looks at the glass whenever the link has
// been quiet for 1 ms (kSettleMs: a picture drawn and held), every 10 ms of
// emulated time while bytes flow (kGlassEveryMs: a screen that is never
// held still), when the wait begins and at the end of the run; it is met at
// the last byte before the quiet stretch (or at the byte it looked at). A
// wait for console text is met by the first event after the write that
// completed the text. Waits count from the start unless given a `since`.
// With update a screen wait is met at the next pause of 10 ms or more after
// it began (the picture it waits for may be the one being replaced), so the
// expect-screen after it writes the picture the program now holds there.
//
// The engine knows nothing of the emulator: the run feeds it events, tells it
// how the run ended (finish), and may stop early once done() is true.
#ifndef SIM_SCENARIO_ENGINE_H
#define SIM_SCENARIO_ENGINE_H

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/picture/picture.h"
#include "sim/link/link.h"
#include "sim/panel/ili9341_panel.h"
#include "sim/scenario/scenario.h"

namespace sim::scenario {

struct RunFault {
  std::string kind;     // one of knownFaultKinds()
  std::string message;  // the emulator's one line
};

enum class Status {
  Pending,
  Pass,
  Fail,
  Error,   // a wait the run ended before (the scenario cannot be right for this image)
  NotRun,  // after a wait that was never met
};
const char* statusName(Status s);  // "PASS", "FAIL", "ERROR", "SKIP", "..."

struct StepResult {
  Status status = Status::Pending;
  std::string figure;  // what decided it, with the numbers
  Cycles began = 0;    // a wait: when it began waiting; otherwise its moment
  Cycles time = 0;     // the moment it was decided at
  std::vector<std::string> files;  // pictures written for it
};

// What the engine may do to the run it watches: the steps that act on the
// board (press, release, send-uart) and read its pins (expect-pin). Each
// acts at the step's moment; the board takes it at that emulated time.
class RunControl {
 public:
  virtual ~RunControl() = default;
  // The board description's button names, for the checks before the run.
  virtual bool hasButton(const std::string& name) const = 0;
  virtual std::string buttonNames() const = 0;
  virtual void button(const std::string& name, bool down, Cycles at) = 0;
  virtual void sendUart(const std::string& bytes, Cycles at) = 0;
  // The level the pad PORT.PIN shows at `at`.
  virtual bool pinLevel(unsigned port, unsigned pin, Cycles at) const = 0;
};

struct EngineOptions {
  std::string out_dir;  // screenshots and the pictures of a mismatch ("": none are written)
  bool update = false;  // expect-screen writes its reference from the glass instead of comparing
  RunControl* control = nullptr;  // null: a scenario with press, release, send-uart or expect-pin cannot run
  // The most the engine keeps of the link (bytes, pauses, command times);
  // past it the run is stopped (done) and overLimit() says why.
  std::uint64_t max_record_bytes = 256u << 20;
  // The panel module the board carries: its frame memory sets the glass.
  PanelGeometry panel = kIli9341Geometry;
};

class Engine final : public LinkSink {
 public:
  Engine(const Scenario& scenario, EngineOptions options);

  // Reads the reference pictures and checks regions against the glass; an
  // error names the step. Needed before the run (also with update, for the
  // region checks).
  bool prepare(ScenarioError* error);

  void onEvent(const LinkEvent& e) override;
  // Text the program wrote to its console at emulated time `at`.
  void onConsole(Cycles at, std::string_view text);
  static constexpr std::size_t kMaxConsoleBytes = 4u << 20;  // kept for waits; more is not looked at
  // The run is over: at end_time, with its fault if it faulted; `how` says
  // why it ended ("the scenario's time limit of 30000 ms").
  void finish(Cycles end_time, std::optional<RunFault> fault, const std::string& how);

  bool done() const { return done_; }
  // The run was stopped because the engine's record reached max_record_bytes.
  bool overLimit() const { return over_limit_; }
  const bool* doneFlag() const { return &done_; }
  const std::vector<StepResult>& results() const { return results_; }
  const Scenario& scenario() const { return scenario_; }
  // Reference pictures written because of update, in step order.
  const std::vector<std::string>& updatedFiles() const { return updated_; }
  const Ili9341Panel& panel() const { return panel_; }
  int glassWidth() const { return glass_w_; }
  int glassHeight() const { return glass_h_; }

  // Called as each step is decided, with its index.
  std::function<void(std::size_t)> on_decided;

 private:
  struct ByteRec {
    Cycles time;
    std::uint32_t frame;
    std::uint32_t duration;  // on the wire (at most the 8-bit divider's 4096 cycles)
    std::uint8_t byte;
    bool dc;
    bool cs;
  };
  struct PauseRec {
    Cycles start;   // last bit of the byte before it
    Cycles length;  // up to the first bit of the byte after it (or the end of the run)
    std::size_t byte_index;
    bool open;
  };
  struct Window {
    std::size_t begin = 0, end = 0;
    Cycles t0 = 0, t1 = 0;
    std::string what;  // "since the previous wait began at 12.000 ms"
  };

  struct Origin {
    bool all = true;  // from the start: everything counts
    Cycles time = 0;  // otherwise only what came strictly after this moment
  };
  struct GlassCheck {
    bool ok = false;
    std::string figure;
  };

  void advance();
  std::optional<Origin> origin(const Since& s) const;
  std::optional<Cycles> waitMet(const Step& st) const;
  std::string waitFigure(const Step& st) const;
  bool glassWaiting() const;
  void lookAtGlass(Cycles at);
  GlassCheck checkGlass(const Step& st, std::size_t index) const;
  std::string nearestText(const Step& st, const Picture& glass) const;
  void decide(std::size_t index);
  void evaluate(const Step& st, StepResult& r, std::size_t index);
  std::optional<Window> window(const Since& s, std::string* why) const;
  void expectScreen(const Step& st, StepResult& r, std::size_t index);
  void expectText(const Step& st, StepResult& r, std::size_t index);
  void expectLink(const Step& st, StepResult& r);
  void expectTiming(const Step& st, StepResult& r);
  void expectConsole(const Step& st, StepResult& r);
  void act(const Step& st, StepResult& r);
  // Compares glass and expectation over rect; fills r, writes the pictures on a mismatch.
  void judgePicture(const Picture& expected, const Picture& glass, int x, int y, int w, int h, std::uint64_t tolerance,
                    const std::string& passed_detail, StepResult& r, std::size_t index);

  const Scenario& scenario_;
  EngineOptions options_;
  Ili9341Panel panel_;
  int glass_w_ = 0, glass_h_ = 0;
  std::vector<Picture> references_;  // by step (empty for others)

  std::vector<StepResult> results_;
  std::size_t next_ = 0;
  bool done_ = false;
  bool finished_ = false;
  Cycles now_ = 0;    // the moment of the last decision
  Cycles known_ = 0;  // every event before this time has been applied
  std::size_t wait_begin_index_ = 0;
  Cycles wait_begin_time_ = 0;
  bool wait_began_ = false;

  // The bytes are kept only when a step looks at them (expect-link,
  // expect-timing, expect-bytes since a step); otherwise only counted. The
  // times of a command byte only when a wait is for that command.
  bool keep_bytes_ = true;
  std::array<bool, 256> keep_command_{};
  std::size_t byte_count_ = 0;
  std::uint64_t recorded_ = 0;  // bytes of memory kept for the above
  bool over_limit_ = false;
  void record(std::uint64_t n);
  std::vector<ByteRec> bytes_;
  std::vector<PauseRec> pauses_;
  bool have_byte_ = false;
  bool pause_open_ = false;
  Cycles last_byte_ = 0;
  std::array<std::vector<Cycles>, 256> command_times_;

  // The current screen or text wait: met at, and what the last look saw.
  std::optional<Cycles> glass_met_;
  std::string glass_figure_;
  Cycles glass_looked_ = 0;
  bool settle_looked_ = false;

  std::string console_;
  std::vector<std::pair<std::size_t, Cycles>> console_writes_;  // end offset, time
  // The line of the console nearest a text that never came, for the message.
  std::string nearestConsoleLine(const std::string& text) const;

  // When each button pressed by a step comes up again (kHeld: held until a
  // release step); a press while it is still down makes no edge.
  static constexpr Cycles kHeld = ~Cycles{0};
  std::vector<std::pair<std::string, Cycles>> button_up_;

  Cycles end_ = 0;
  std::optional<RunFault> fault_;
  std::string how_;
  std::vector<std::string> updated_;
};

}  // namespace sim::scenario

#endif  // SIM_SCENARIO_ENGINE_H
