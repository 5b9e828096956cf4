/*
 * Runs a scenario's steps against a simulated display link: link events and console text come in,
 * in time order, and one result with a status and a figure comes out for each step. prepare checks
 * the steps and loads the reference pictures, and is meant to come before the first event. onEvent
 * and onConsole then raise the known time, update the panel and the records of bytes, pauses and
 * commands, and call advance, which decides steps until it reaches a wait that is not yet met.
 * Expect steps are judged at the current scenario moment, which moves when a wait is met. finish
 * closes the run and settles whatever is still undecided.
 */
#include "sim/scenario/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "sim/common/input_file.h"
#include "sim/run/link_report.h"
#include "sim/picture/png.h"
#include "sim/scenario/expected_text.h"
#include "sim/scenario/picture_compare.h"

namespace sim::scenario {
namespace {

// The shortest idle time of the link that is recorded as a pause. onEvent and finish must use the
// same limit, or the last pause of a run would be judged by another rule than the earlier ones.
constexpr Cycles kPauseMin = Cycles{emu::kPauseMinMs} * kCyclesPerMs;
// When a screen or text wait looks at the glass (engine.h).
constexpr Cycles kSettle = 1 * kCyclesPerMs;
// While bytes follow one another without a gap the settle rule does not fire, so a waiting step
// also looks at the glass during traffic, at most once per this interval. Building and comparing
// the whole picture at each byte would be far too slow.
constexpr Cycles kGlassEvery = 10 * kCyclesPerMs;

// Cycles as milliseconds with three decimals, so the figures resolve one microsecond: a moment of
// 12.3456 ms reads "12.346 ms".
std::string msText(Cycles c) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.3f ms", toSeconds(c) * 1000.0);
  return buf;
}

// A fixed number of decimals for measured values, so that figures of the same kind line up:
// fixed(1.5, 4) gives "1.5000".
std::string fixed(double v, int digits) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

std::string num(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.10g", v);  // the bounds as written: a window of microseconds in seconds
  return buf;
}

// Rounds to the nearest cycle instead of truncating. A decimal such as 0.1 has no exact double,
// and a product just below a whole number would otherwise land one cycle early.
Cycles msToCycles(double ms) { return static_cast<Cycles>(std::llround(ms * static_cast<double>(kCyclesPerMs))); }

// Width and height of a PNG from its header, without decoding it (a huge
// picture is refused before anything is allocated for its pixels). False
// with `why` empty for a file that is not a PNG, with `why` set for one
// that cannot be read as an input at all.
bool pngSize(const std::string& path, int* w, int* h, std::string* why) {
  // The file is read whole, up to the size limit. A failure here leaves its reason in why, while
  // the returns below leave it empty, and prepare words its message by that difference.
  std::vector<std::uint8_t> bytes;
  why->clear();
  if (!readInputFile(path, kMaxPngFileBytes, &bytes, why)) return false;
  // 24 bytes is what the checks need: 8 of signature, 4 of chunk length, 4 of chunk type, then 4
  // each of width and height. A shorter file cannot be indexed below.
  if (bytes.size() < 24) return false;
  const std::uint8_t* b = bytes.data();
  const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!std::equal(sig, sig + 8, b) || b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R') return false;
  // PNG stores its numbers with the highest byte first, so the bytes 00 00 01 40 read as 320. The
  // widening to 32 bits comes before the shift, which keeps a high top byte out of the sign bit of
  // an int.
  auto be = [&](int at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
  };
  // The sizes are clamped before they become int. A width of 4294967295 would turn into a negative
  // number, whereas 100000 is simply reported as not fitting the glass.
  const std::uint32_t pw = be(16), ph = be(20);
  *w = pw > 100'000 ? 100'000 : static_cast<int>(pw);
  *h = ph > 100'000 ? 100'000 : static_cast<int>(ph);
  return true;
}

// Step numbers in file names count from 1, as in the messages: index 0 with "diff" gives
// "step-01-diff.png".
std::string stepFile(std::size_t index, const char* what) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "step-%02zu-%s.png", index + 1, what);
  return buf;
}

// Guesses the background of a text for which the step gives none: the most frequent colour on the
// glass inside the text's box, leaving out the positions where the glyphs have ink. A box filled
// mostly with a wrong colour is therefore taken as having that colour as its background.
Rgb dominantColour(const Picture& glass, const TextPicture& p) {
  std::map<std::uint32_t, std::uint64_t> counts;
  for (int y = p.box.y; y < p.box.y + p.box.h; ++y) {
    for (int x = p.box.x; x < p.box.x + p.box.w; ++x) {
      // Ink positions are left out because a bold or dense text could otherwise outvote its own
      // background.
      if (p.at(x, y) == 2) continue;
      const Rgb c = glass.at(x, y);
      ++counts[(std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b];
    }
  }
  std::uint32_t best = 0;
  std::uint64_t n = 0;
  for (const auto& [k, v] : counts) {
    // The map is ordered by the packed colour and the comparison is strict, so a tie goes to the
    // smallest value and the result is repeatable: 10 pixels each of 0x000000 and 0xFFFFFF give
    // black. With nothing counted the result is black too.
    if (v > n) {
      best = k;
      n = v;
    }
  }
  return Rgb{static_cast<std::uint8_t>(best >> 16), static_cast<std::uint8_t>(best >> 8), static_cast<std::uint8_t>(best)};
}

}  // namespace

const char* statusName(Status s) {
  switch (s) {
    case Status::Pending: return "...";
    case Status::Pass: return "PASS";
    case Status::Fail: return "FAIL";
    case Status::Error: return "ERROR";
    case Status::NotRun: return "SKIP";
  }
  return "?";
}

// options is moved into options_, so the panel is built from options_.panel and not from the
// emptied parameter. This needs options_ to be declared before panel_ in the class. Results and
// references get one slot per step here, and the other methods index them by step number without
// checking.
Engine::Engine(const Scenario& scenario, EngineOptions options)
    : scenario_(scenario), options_(std::move(options)), panel_(options_.panel), results_(scenario.steps.size()) {
  // The MV bit of the view exchanges rows and columns, so a panel of 240 columns and 320 rows is a
  // glass of 320x240. prepare checks regions and references against this size.
  const bool mv = (scenario_.view_madctl & Ili9341Panel::kMV) != 0;
  glass_w_ = mv ? panel_.rows() : panel_.columns();
  glass_h_ = mv ? panel_.columns() : panel_.rows();
  references_.resize(scenario_.steps.size());
  keep_bytes_ = false;
  for (const Step& st : scenario_.steps) {
    // Single bytes are kept only when some step reads them back. Counting bytes since the start, a
    // pause or the previous step needs just the stored counters, but a count since an earlier step
    // has to search the bytes by time. A new step kind that reads bytes_ has to be added here.
    if (st.kind == StepKind::ExpectLink || st.kind == StepKind::ExpectTiming ||
        (st.kind == StepKind::ExpectBytes && st.since.from == Since::From::Step)) {
      keep_bytes_ = true;
    }
    // Times are stored just for the commands some wait asks for, which keeps the other commands
    // out of the memory budget.
    if (st.kind == StepKind::Wait && st.until == Step::Until::Command) keep_command_[st.command] = true;
  }
}

// Charges n bytes of stored history to the run's budget. Reaching the limit exactly is still
// allowed; going past it sets done_, after which onEvent and onConsole ignore their input.
void Engine::record(std::uint64_t n) {
  recorded_ += n;
  if (recorded_ > options_.max_record_bytes && !over_limit_) {
    over_limit_ = true;
    done_ = true;  // the run stops at the next block
  }
}

namespace {

// The loader keeps a reference's name under the scenario's folder; a
// symbolic link on the way could still lead out of it, and --update would
// then write there.
bool underFolder(const std::string& folder, const std::string& path) {
  namespace fs = std::filesystem;
  // weakly_canonical resolves the links in the part of the path that exists and accepts a tail
  // that does not, which a reference still to be written needs. If either path cannot be resolved,
  // the answer is no.
  std::error_code ec1, ec2;
  const fs::path base = fs::weakly_canonical(fs::absolute(folder.empty() ? "." : folder), ec1);
  const fs::path target = fs::weakly_canonical(fs::absolute(path), ec2);
  if (ec1 || ec2) return false;
  auto b = base.begin(), t = target.begin();
  // Compares whole path components, not characters, so the folder /a/scen is not taken to contain
  // /a/scenario/x.png.
  for (; b != base.end(); ++b, ++t) {
    if (t == target.end() || *b != *t) return false;
  }
  // Something must be left after the folder's own components: the folder itself is not a file
  // under it.
  return t != target.end();
}

}  // namespace

// Checks the steps against the board, the glass and the reference files before the run, and loads
// the pictures that checkGlass and expectScreen later use. It stops at the first problem, with the
// message naming the step. Steps that pass need no such checks at run time, which is why act can
// use the control pointer directly.
bool Engine::prepare(ScenarioError* error) {
  const std::string glass = std::to_string(glass_w_) + "x" + std::to_string(glass_h_);
  for (std::size_t i = 0; i < scenario_.steps.size(); ++i) {
    const Step& st = scenario_.steps[i];
    const bool acts = st.kind == StepKind::Press || st.kind == StepKind::Release || st.kind == StepKind::SendUart ||
                      st.kind == StepKind::ExpectPin;
    // This must come before the button check, which calls through the same pointer.
    if (acts && options_.control == nullptr) {
      error->message = stepWhere(scenario_, i) + ": this run has no board to act on";
      return false;
    }
    if ((st.kind == StepKind::Press || st.kind == StepKind::Release) && !options_.control->hasButton(st.button)) {
      error->message = stepWhere(scenario_, i) + ": the board has no button '" + st.button + "' (its buttons: " +
                       options_.control->buttonNames() + ")";
      return false;
    }
    const bool wait = st.kind == StepKind::Wait && st.until == Step::Until::Screen;
    // The remaining checks concern a reference picture, so the other step kinds are finished here.
    if (st.kind != StepKind::ExpectScreen && !wait) continue;
    if (!underFolder(scenario_.dir, st.png_path)) {
      error->message = stepWhere(scenario_, i) + ": reference " + st.png_path +
                       " leads outside the scenario's folder (through a symbolic link); a reference is a .png "
                       "under it";
      return false;
    }
    const Region& rg = st.region;
    // The region ends at x + w, which may equal the glass width: on a 320 wide glass, x 300 with w
    // 20 fits and w 21 does not.
    if (!rg.whole() && (rg.x + rg.w > glass_w_ || rg.y + rg.h > glass_h_)) {
      error->message = stepWhere(scenario_, i) + ": region [" + std::to_string(rg.x) + ", " + std::to_string(rg.y) +
                       ", " + std::to_string(rg.w) + ", " + std::to_string(rg.h) + "] does not fit the " + glass +
                       " glass";
      return false;
    }
    std::error_code ec;
    int w = 0, h = 0;
    std::string why;
    // symlink_status does not follow a link, so a link whose target is gone still counts as
    // existing here and is not mistaken for a free place to write.
    const bool exists = std::filesystem::symlink_status(st.png_path, ec).type() != std::filesystem::file_type::not_found;
    // With update a screen wait is met at the next pause (engine.h): its
    // picture may be missing or old, the expect-screen after it writes it.
    if (options_.update && wait) continue;
    if (options_.update) {
      // Something other than a file where the reference goes is not
      // replaced; the old picture, when there is a usable one, only says
      // what changed.
      if (exists && !std::filesystem::is_regular_file(std::filesystem::symlink_status(st.png_path, ec))) {
        error->message = stepWhere(scenario_, i) + ": reference " + st.png_path + " is not a regular file";
        return false;
      }
      std::string ignored;
      // The old picture is loaded only if its size matches the glass. Otherwise the slot stays
      // empty and expectScreen reports the reference as new. A read error is ignored because the
      // file is about to be replaced.
      if (exists && pngSize(st.png_path, &w, &h, &why) && w == glass_w_ && h == glass_h_) {
        readPng(st.png_path, &references_[i], &ignored);
      }
      continue;
    }
    if (!exists) {
      error->message = stepWhere(scenario_, i) + ": reference " + st.png_path +
                       (wait ? " is missing (write it with --update and an expect-screen of the same picture after "
                               "the wait)"
                             : " is missing (run with --update to write it from this run)");
      return false;
    }
    // The size is taken from the header first, so that the pixels of a picture with the wrong size
    // are not decoded at all.
    if (!pngSize(st.png_path, &w, &h, &why)) {
      error->message = stepWhere(scenario_, i) + ": reference " + st.png_path +
                       (why.empty() ? " is not a PNG file" : ": " + why);
      return false;
    }
    if (w != glass_w_ || h != glass_h_) {
      error->message = stepWhere(scenario_, i) + ": reference " + st.png_path + " is " + std::to_string(w) + "x" +
                       std::to_string(h) + ", the glass is " + glass + " (a reference is the whole glass)";
      return false;
    }
    if (!readPng(st.png_path, &references_[i], &why)) {
      error->message = stepWhere(scenario_, i) + ": reference " + why;
      return false;
    }
  }
  return true;
}

// ---- Events ------------------------------------------------------------------------

void Engine::onEvent(const LinkEvent& e) {
  // The order in this method matters. Time is brought up to the event and the steps due before it
  // are decided on the old panel state; then the event changes the panel and the records; then the
  // waits that this byte itself can meet are tried.
  if (done_ || finished_) return;
  const bool is_byte = e.kind == LinkEvent::Kind::Byte;
  // A byte occupies the link from its start, so idle time is measured from the last byte's time to
  // the start of the next one, not to its end.
  const Cycles start = is_byte ? e.byteStart() : e.time;
  // A picture held still: the glass as it was at the last byte.
  if (have_byte_ && !settle_looked_ && start >= last_byte_ + kSettle) {
    // The flag is set before the look and cleared by the next byte, so a still picture is compared
    // once and not again at each later event that is not a byte. The look is dated to the last
    // byte, since the picture has not changed after it.
    settle_looked_ = true;
    lookAtGlass(last_byte_);
  }
  // Time has come up to this event: a pause is seen once the link has been
  // idle for kPauseMin, and waits for earlier moments are met now, before the
  // event changes anything.
  if (have_byte_ && !pause_open_ && start >= last_byte_ + kPauseMin) {
    // The pause is recorded as open with its length so far. byte_count_ at this moment is the
    // index of the first byte after the pause, which window uses as the start of its range.
    pauses_.push_back(PauseRec{last_byte_, start - last_byte_, byte_count_, true});
    record(sizeof(PauseRec));
    pause_open_ = true;
  }
  // known_ is the time up to which nothing can still be added: waitMet accepts moments strictly
  // before it. A moment equal to this event's time has to wait, because other events may share
  // that time.
  known_ = std::max(known_, e.time);
  advance();
  if (done_) return;

  // From here on the event takes effect; the steps decided above saw the glass without it.
  panel_.onEvent(e);
  if (is_byte) {
    if (pause_open_) {
      // The byte closes the pause and gives it its real length: with the last byte at 5 ms and
      // this one starting at 25 ms, the pause starts at 5 ms and is 20 ms long. Other events leave
      // it open.
      pauses_.back().length = start - pauses_.back().start;
      pauses_.back().open = false;
      pause_open_ = false;
    }
    ++byte_count_;
    if (keep_bytes_) {
      // The duration is narrowed to 32 bits to keep the record small, and a longer one is held at
      // the maximum instead of wrapping to a short one.
      bytes_.push_back(ByteRec{e.time, e.frame, static_cast<std::uint32_t>(std::min<Cycles>(e.duration, UINT32_MAX)),
                               e.byte, e.dc, e.cs});
      record(sizeof(ByteRec));
    }
    // A byte counts as a command when the D/C line is low, and only while the chip select is low,
    // as otherwise the panel is not addressed.
    if (!e.dc && !e.cs && keep_command_[e.byte]) {
      command_times_[e.byte].push_back(e.time);
      record(sizeof(Cycles));
    }
    // The budget ran out while recording this byte, and done_ is set already; no further step is
    // decided on a cut-off history.
    if (over_limit_) return;
    last_byte_ = e.time;
    have_byte_ = true;
    settle_looked_ = false;
    // glass_looked_ is the time of the last look in this wait, so during steady traffic looks at
    // 20 ms and at 30 ms are possible but none between them.
    if (glassWaiting() && e.time >= glass_looked_ + kGlassEvery) lookAtGlass(e.time);
    advance();  // a wait for this command byte
  }
}

// Closes the run at end_time; a second call does nothing. The last pause, the last look and the
// fault all have to be in place before the final advance, because that call decides every step
// still left.
void Engine::finish(Cycles end_time, std::optional<RunFault> fault, const std::string& how) {
  if (finished_) return;
  // A run that ends in silence has no later byte to reveal its last pause. With the last byte at
  // 40 ms and the end at 55 ms, a pause from 40 ms is recorded here; it stays open because no byte
  // ended it.
  if (have_byte_ && !pause_open_ && end_time >= last_byte_ + kPauseMin) {
    pauses_.push_back(PauseRec{last_byte_, end_time - last_byte_, byte_count_, true});
    pause_open_ = true;
  } else if (pause_open_) {
    pauses_.back().length = end_time - pauses_.back().start;
  }
  // The picture may have changed since the last look, as when the run ends less than the settle
  // time after a byte. Without this look, a wait for the finished picture would fail on an
  // outdated comparison.
  if (!settle_looked_) lookAtGlass(have_byte_ ? std::max(last_byte_, now_) : end_time);
  finished_ = true;
  end_ = end_time;
  // One past the end makes the end itself a known moment: a wait for 100 ms is met by a run that
  // stops at exactly 100 ms, since waitMet tests for strictly less.
  known_ = std::max(known_, end_time + 1);
  fault_ = std::move(fault);
  how_ = how;
  advance();
}

// ---- Steps ---------------------------------------------------------------------------

void Engine::onConsole(Cycles at, std::string_view text) {
  // Text beyond the size limit is dropped, so a wait or check for something written later than
  // that does not find it.
  if (done_ || finished_ || console_.size() >= kMaxConsoleBytes) return;
  console_.append(text.substr(0, kMaxConsoleBytes - console_.size()));
  // Stores the length of the console after this write together with its time. "ab" at 1 ms and
  // "cde" at 2 ms give (2, 1 ms) and (5, 2 ms), from which the write holding any character can be
  // found.
  console_writes_.emplace_back(console_.size(), at);
  // The run hands the console its text in time order, after every link event
  // up to that moment (the board delivers a serial byte behind the panel
  // link's bytes of the same time), so the moment itself is known: a wait for
  // this text is met now, not at the next link event, which a program that
  // sleeps between its lines may send only much later.
  known_ = std::max(known_, at + 1);
  advance();
}

// The moment from which a wait or console check counts, or nothing while the pause it refers to
// has not begun. The start of the run is a case of its own, marked by the all flag, because
// comparing strictly later than time 0 would lose something that happened at 0.
std::optional<Engine::Origin> Engine::origin(const Since& s) const {
  switch (s.from) {
    case Since::From::Start: return Origin{};
    case Since::From::PreviousStep: return Origin{false, wait_begin_time_};
    case Since::From::Pause:
      // Pauses are numbered from 1 in a scenario and stored from 0.
      if (pauses_.size() < s.pause) return std::nullopt;
      return Origin{false, pauses_[s.pause - 1].start};
    case Since::From::Step:
      // An earlier step: decided by now (the loader allows no other).
      return Origin{false, results_[s.step].time};
  }
  return std::nullopt;
}

// The moment a wait is met, or nothing if that cannot be said yet. It changes no state, so advance
// can ask again after each event. Results are raised to now_, which keeps scenario time from
// running backwards: a command sent at 3 ms meets a wait begun at 5 ms at 5 ms, if its origin lets
// it count.
std::optional<Cycles> Engine::waitMet(const Step& st) const {
  if (st.until == Step::Until::Screen && options_.update) {
    // When references are being rewritten the picture cannot be compared, so the first pause that
    // began after the wait did stands in for it.
    for (const PauseRec& p : pauses_) {
      if (p.start > wait_begin_time_) return std::max(now_, p.start);
    }
    return std::nullopt;
  }
  if (st.until == Step::Until::Screen || st.until == Step::Until::Text) return glass_met_;
  const auto from = origin(st.since);
  if (!from) return std::nullopt;
  // Strictly later than the origin: if a wait was met by a byte at 7 ms, the next wait counting
  // from there does not count the same byte again.
  auto after = [&](Cycles t) { return from->all || t > from->time; };
  switch (st.until) {
    case Step::Until::Ms: {
      // With an origin at 20 ms and a wait of 5 ms the target is 25 ms, and it is met once known_
      // has passed that. An origin already further back than the wait is long is met at once, at
      // now_.
      const Cycles t = (from->all ? 0 : from->time) + msToCycles(st.ms);
      if (t < known_) return std::max(now_, t);
      return std::nullopt;
    }
    case Step::Until::Pause: {
      unsigned n = 0;
      for (const PauseRec& p : pauses_) {
        // A pause that is still open counts, and the wait is met at the pause's beginning, not
        // when its minimum length was reached.
        if (after(p.start) && ++n == st.pause) return std::max(now_, p.start);
      }
      return std::nullopt;
    }
    case Step::Until::Command: {
      const auto& times = command_times_[st.command];
      // Times are appended in event order and so are sorted, which the binary search needs.
      // upper_bound skips those equal to the origin, matching the strict rule of after.
      const auto first = from->all ? times.begin() : std::upper_bound(times.begin(), times.end(), from->time);
      // For the third command, count 3, this takes first[2]. The count must be at least 1.
      if (static_cast<std::size_t>(times.end() - first) >= st.count) return std::max(now_, first[st.count - 1]);
      return std::nullopt;
    }
    case Step::Until::Console: {
      // The text written after the origin, found whole.
      std::size_t begin = 0;
      // Moves begin past each write made at or before the origin, so text that started before the
      // origin and was completed after it does not match.
      for (const auto& [end, t] : console_writes_) {
        if (after(t)) break;
        begin = end;
      }
      const std::size_t at = console_.find(st.console, begin);
      if (at == std::string::npos) return std::nullopt;
      // The offset just behind the match. With writes ending at 4 and 9, a text of 5 characters
      // found at 2 ends at 7, so the second write completed it and gives the moment.
      const std::size_t last = at + st.console.size();
      for (const auto& [end, t] : console_writes_) {
        if (end >= last) return t < known_ ? std::optional<Cycles>(std::max(now_, t)) : std::nullopt;
      }
      return std::nullopt;
    }
    case Step::Until::Screen:
    case Step::Until::Text: break;
  }
  return std::nullopt;
}

// Describes a wait that was met. advance must have moved now_ to the met moment first, since each
// text quotes it.
std::string Engine::waitFigure(const Step& st) const {
  switch (st.until) {
    case Step::Until::Ms: return "reached " + msText(now_);
    case Step::Until::Pause: return "pause " + std::to_string(st.pause) + " began at " + msText(now_);
    case Step::Until::Command:
      return "command sent for the " + std::to_string(st.count) +
             (st.count == 1 ? "st" : st.count == 2 ? "nd" : st.count == 3 ? "rd" : "th") + " time at " + msText(now_);
    case Step::Until::Screen:
      if (options_.update) return "--update: taken at the next pause, at " + msText(now_);
      [[fallthrough]];
    case Step::Until::Text: return "on the glass at " + msText(now_) + ": " + glass_figure_;
    case Step::Until::Console: return "the console has \"" + st.console + "\" at " + msText(now_);
  }
  return "";
}

// True while the current step is a begun wait that depends on the picture and has not seen it yet.
// This keeps the costly rendering out of the rest of the run.
bool Engine::glassWaiting() const {
  if (next_ >= scenario_.steps.size() || !wait_began_ || glass_met_) return false;
  const Step& st = scenario_.steps[next_];
  if (st.kind != StepKind::Wait) return false;
  return (st.until == Step::Until::Screen && !options_.update) || st.until == Step::Until::Text;
}

// Compares the picture with what the current wait wants and remembers the outcome. Callers may
// call it freely, as it does nothing when no such wait is active. The argument is the moment the
// picture belongs to, which can lie before the event being handled.
void Engine::lookAtGlass(Cycles at) {
  if (!glassWaiting()) return;
  glass_looked_ = at;
  GlassCheck c = checkGlass(scenario_.steps[next_], next_);
  // Kept even when the look failed: advance quotes it if the run ends without the wait being met.
  glass_figure_ = std::move(c.figure);
  if (c.ok) glass_met_ = std::max(at, now_);
}

// The comparison behind screen and text waits. It yields a verdict and a short text and writes no
// files, because it may run many times during one wait; the expect steps write pictures when they
// fail.
Engine::GlassCheck Engine::checkGlass(const Step& st, std::size_t index) const {
  const Picture glass = panel_.glass(scenario_.view_madctl);
  GlassCheck g;
  if (st.until == Step::Until::Screen) {
    const Region rg = st.region.whole() ? Region{0, 0, glass.width, glass.height} : st.region;
    const Comparison c = compareImages(references_[index], glass, PixelRect{rg.x, rg.y, rg.w, rg.h});
    // The tolerance is the number of differing pixels still accepted: with 5, five pass and six do
    // not.
    g.ok = c.differing <= st.tolerance;
    g.figure = std::to_string(c.differing) + " of " + std::to_string(c.compared) + " pixels differ from " + st.png;
    if (!g.ok) {
      g.figure += ", first at (" + std::to_string(c.first_x) + ", " + std::to_string(c.first_y) + "): expected " +
                  describeColour(c.expected) + ", actual " + describeColour(c.actual);
    }
    return g;
  }
  std::string err;
  const auto p = layoutText(st.font, st.text, st.x, st.y, st.scale, glass.width, glass.height, &err);
  // A text that cannot be laid out leaves the verdict unmet, with the layout's error as the
  // figure.
  if (!p) {
    g.figure = err;
    return g;
  }
  const Rgb ink = rgb565ToRgb(st.colour);
  const Rgb paper = st.background ? rgb565ToRgb(*st.background) : dominantColour(glass, *p);
  std::uint64_t differ = 0, compared = 0;
  for (int y = p->box.y; y < p->box.y + p->box.h; ++y) {
    for (int x = p->box.x; x < p->box.x + p->box.w; ++x) {
      const std::uint8_t cell = p->at(x, y);
      // Cells of 0 are not compared. Of the others, 2 must show the ink colour and the rest the
      // background.
      if (cell == 0) continue;
      ++compared;
      const Rgb want = cell == 2 ? ink : paper;
      const Rgb have = glass.at(x, y);
      if (have.r != want.r || have.g != want.g || have.b != want.b) ++differ;
    }
  }
  g.ok = differ <= st.tolerance;
  g.figure = "text " + std::to_string(differ) + " of " + std::to_string(compared) + " pixels differ at (" +
             std::to_string(p->box.x) + ", " + std::to_string(p->box.y) + ")";
  return g;
}

// Where on the glass the text's shape in its ink colour comes closest: the
// laid-out text moved over every position, counting the pixels whose "is
// ink" differs from the glyphs'. Only for a text that failed: a message that
// says "one pixel to the left" saves a round of guessing.
std::string Engine::nearestText(const Step& st, const Picture& glass) const {
  std::string err;
  const auto p = layoutText(st.font, st.text, st.x, st.y, st.scale, glass.width, glass.height, &err);
  // The caller's message already holds the layout error in this case, so nothing is added.
  if (!p) return "";
  const Rgb ink = rgb565ToRgb(st.colour);
  // Exact equality in the ink colour. The background is not looked at, so a text on the wrong
  // background is still found in its place.
  auto isInk = [&](int x, int y) {
    const Rgb c = glass.at(x, y);
    return c.r == ink.r && c.g == ink.g && c.b == ink.b;
  };
  // The number of ink cells is also the score of a place without any ink, since each of them
  // differs there. It serves below as the mark a real match has to beat.
  std::uint64_t inkCells = 0;
  for (const std::uint8_t c : p->cells) inkCells += c == 2 ? 1u : 0u;
  // Pixels whose "is ink" differs from the glyphs' with the text moved to
  // (ox, oy); counting stops once it reaches `enough`.
  auto differing = [&](int ox, int oy, std::uint64_t enough) {
    std::uint64_t differ = 0;
    // The limit is tested once per row, so the count returned may overshoot it. That does no harm,
    // because the caller uses a result only if it is below its best so far.
    for (int y = 0; y < p->box.h && differ < enough; ++y) {
      for (int x = 0; x < p->box.w; ++x) {
        const std::uint8_t cell =
            p->cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(p->box.w) + static_cast<std::size_t>(x)];
        if (cell != 0 && (cell == 2) != isInk(ox + x, oy + y)) ++differ;
      }
    }
    return differ;
  };
  // The position given wins a tie; elsewhere the first in reading order.
  std::uint64_t best = differing(p->box.x, p->box.y, ~std::uint64_t{0});
  int bx = p->box.x, by = p->box.y;
  // Tries the positions where the whole box fits on the glass. A best of 0 cannot be improved and
  // ends the search, also when the given position already has the right shape and only the colours
  // around it are wrong.
  for (int oy = 0; oy + p->box.h <= glass.height && best > 0; ++oy) {
    for (int ox = 0; ox + p->box.w <= glass.width; ++ox) {
      const std::uint64_t differ = differing(ox, oy, best);
      if (differ < best) {
        best = differ;
        bx = ox;
        by = oy;
      }
    }
  }
  // A score this high is no better than blank glass, so naming a nearest place would mislead. With
  // 40 ink cells, a place must differ in fewer than 40 to be reported.
  if (best >= inkCells) {
    return "; no place on the glass shows the text's shape in " + describeColour(ink);
  }
  if (bx == p->box.x && by == p->box.y) return "; no place on the glass matches the text's shape better";
  // The box may begin elsewhere than the text's own position, so the message gives the shift
  // applied to that position: a box found at 11 instead of 12 with x 10 is reported as x 9, "-1".
  const int dx = bx - p->box.x, dy = by - p->box.y;
  // to_string writes the minus itself, so only zero and positive values need a sign added.
  auto signedText = [](int v) { return (v >= 0 ? "+" : "") + std::to_string(v); };
  // The text's own position (at) moved by the same amount.
  return "; nearest match of the text at (" + std::to_string(st.x + dx) + ", " + std::to_string(st.y + dy) + ") (" +
         signedText(dx) + ", " + signedText(dy) + " from at): " + std::to_string(best) + " of " +
         std::to_string(p->cells.size() - static_cast<std::size_t>(std::count(p->cells.begin(), p->cells.end(), 0))) +
         " pixels differ in shape";
}

// Tells the listener, if there is one, that a step's result is final. The result must be filled in
// before the call.
void Engine::decide(std::size_t index) {
  if (on_decided) on_decided(index);
}

// Decides steps in order from next_ on and returns at the first one that needs more of the run.
// Several steps can be decided in one call, all at the same now_ until a wait moves it. When the
// list is exhausted, done_ tells the run that it may stop.
void Engine::advance() {
  const auto& steps = scenario_.steps;
  while (next_ < steps.size()) {
    const Step& st = steps[next_];
    StepResult& r = results_[next_];
    if (st.kind == StepKind::Wait) {
      // Done once per wait, though advance may come here many times for it. The byte count and
      // time stored here outlive the wait: the expect steps after it use them as the origin
      // "previous step".
      if (!wait_began_) {
        wait_began_ = true;
        wait_begin_index_ = byte_count_;
        wait_begin_time_ = now_;
        r.began = now_;
        glass_met_.reset();
        glass_figure_.clear();
        lookAtGlass(now_);  // the glass may show it already
      }
      const auto met = waitMet(st);
      if (!met) {
        // More events may still meet the wait; after the end nothing can, and the code below
        // closes the scenario.
        if (!finished_) return;
        r.time = end_;
        const std::string seen = std::to_string(byte_count_) + " bytes and " + std::to_string(pauses_.size()) +
                                 " pause" + (pauses_.size() == 1 ? "" : "s") + " of 10 ms or more";
        std::string last;
        if (!glass_figure_.empty()) last = "; the glass at its last look (" + msText(glass_looked_) + "): " + glass_figure_;
        if (st.until == Step::Until::Console) {
          last = "; the console holds " + std::to_string(console_.size()) + " characters" +
                 nearestConsoleLine(st.console);
        }
        // A run that ended in a fault makes the wait a failure of the firmware. A run that merely
        // ended before the moment came is reported as an error.
        if (fault_) {
          r.status = Status::Fail;
          r.figure = "not met: the run ended in a fault at " + msText(end_) + " (" + fault_->message + "), after " + seen + last;
        } else {
          r.status = Status::Error;
          r.figure = "never met: the run ended at " + msText(end_) + " (" + how_ + "), after " + seen + last;
        }
        decide(next_);
        // The steps behind an unmet wait have no moment to be judged at. They are marked and still
        // passed to decide, so a listener hears of them as well.
        for (std::size_t j = next_ + 1; j < steps.size(); ++j) {
          results_[j].status = Status::NotRun;
          results_[j].figure = "not run: step " + std::to_string(next_ + 1) + " was not met";
          results_[j].time = end_;
          decide(j);
        }
        next_ = steps.size();
        break;
      }
      // The scenario's clock moves here, to the moment the wait was met, which may lie before the
      // event being handled. The steps that follow are dated to it.
      now_ = *met;
      r.time = now_;
      r.status = Status::Pass;
      r.figure = waitFigure(st);
      r.figure += ", " + std::to_string(byte_count_ - wait_begin_index_) + " bytes while waiting";
      wait_began_ = false;
      decide(next_);
      ++next_;
      continue;
    }
    // A fault is known when the run has ended, so this step holds up the ones after it until
    // finish calls again.
    if (st.kind == StepKind::ExpectFault && !finished_) return;
    // Expect and action steps take no scenario time: they begin and end at the moment the last
    // wait left.
    r.began = r.time = now_;
    evaluate(st, r, next_);
    decide(next_);
    ++next_;
  }
  done_ = true;
}

// The part of the run an expect step looks at: the bytes with indexes from begin up to but not
// including end, and the times t0 to t1. It ends at the bytes seen so far. An origin that has not
// happened gives nothing, with the reason in why.
std::optional<Engine::Window> Engine::window(const Since& s, std::string* why) const {
  Window w;
  w.end = byte_count_;
  w.t1 = now_;
  switch (s.from) {
    case Since::From::PreviousStep:
      w.begin = wait_begin_index_;
      w.t0 = wait_begin_time_;
      w.what = "since " + msText(w.t0);
      break;
    case Since::From::Start:
      w.what = "since the start";
      break;
    case Since::From::Pause:
      // The pause may be recorded and still lie after now_, because a step's moment can be earlier
      // than the event that led to its decision.
      if (pauses_.size() < s.pause || pauses_[s.pause - 1].start > now_) {
        *why = "pause " + std::to_string(s.pause) + " has not begun by " + msText(now_);
        return std::nullopt;
      }
      w.begin = pauses_[s.pause - 1].byte_index;
      w.t0 = pauses_[s.pause - 1].start;
      w.what = "since pause " + std::to_string(s.pause) + " at " + msText(w.t0);
      break;
    case Since::From::Step: {
      // The bytes after the step's moment (a wait's last byte is its own).
      w.t0 = results_[s.step].time;
      // Finds the first byte later than the step's moment by binary search over the sorted times.
      // For a step at 7 ms, bytes at 5, 7 and 9 ms give index 2. This relies on the constructor
      // having switched on the storing of bytes.
      w.begin = static_cast<std::size_t>(
          std::upper_bound(bytes_.begin(), bytes_.end(), w.t0, [](Cycles t, const ByteRec& b) { return t < b.time; }) -
          bytes_.begin());
      w.what = "since step " + std::to_string(s.step + 1) + " at " + msText(w.t0);
      break;
    }
  }
  return w;
}

// Judges one step that is not a wait, at now_, and fills in its status and figure. advance handles
// waits itself, so they are ignored here.
void Engine::evaluate(const Step& st, StepResult& r, std::size_t index) {
  switch (st.kind) {
    case StepKind::Wait: break;
    case StepKind::ExpectScreen: expectScreen(st, r, index); break;
    case StepKind::ExpectText: expectText(st, r, index); break;
    case StepKind::ExpectLink: expectLink(st, r); break;
    case StepKind::ExpectBytes: {
      std::string why;
      const auto w = window(st.since, &why);
      if (!w) {
        r.status = Status::Fail;
        r.figure = why;
        break;
      }
      // The count comes from the two indexes alone, so it also works when the single bytes are not
      // stored.
      const std::uint64_t n = w->end - w->begin;
      r.status = n == st.byte_count ? Status::Pass : Status::Fail;
      r.figure = std::to_string(n) + " bytes " + w->what + (n == st.byte_count ? "" : ", expected " + std::to_string(st.byte_count));
      break;
    }
    case StepKind::ExpectNoFault:
      // fault_ is set by finish. A step judged during the run therefore says that no fault came up
      // to its moment, and nothing about what follows.
      if (fault_) {
        r.status = Status::Fail;
        r.figure = "fault '" + fault_->kind + "' at " + msText(end_) + ": " + fault_->message;
      } else {
        r.status = Status::Pass;
        r.figure = "no fault by " + msText(now_);
      }
      break;
    case StepKind::ExpectFault:
      if (!fault_) {
        r.status = Status::Fail;
        r.figure = "the run ended at " + msText(end_) + " (" + how_ + ") with no fault";
      } else if (!st.fault_kind.empty() && fault_->kind != st.fault_kind) {
        r.status = Status::Fail;
        r.figure = "fault '" + fault_->kind + "', expected '" + st.fault_kind + "', at " + msText(end_) + ": " + fault_->message;
      } else {
        r.status = Status::Pass;
        r.figure = "fault '" + fault_->kind + "' at " + msText(end_) + ": " + fault_->message;
      }
      break;
    case StepKind::ExpectTiming: expectTiming(st, r); break;
    case StepKind::ExpectConsole: expectConsole(st, r); break;
    case StepKind::SendUart:
    case StepKind::Press:
    case StepKind::Release:
    case StepKind::ExpectPin: act(st, r); break;
    case StepKind::Screenshot: {
      // A screenshot checks nothing, so a run without an output folder passes it and says that no
      // file was written.
      if (options_.out_dir.empty()) {
        r.status = Status::Pass;
        r.figure = "no output folder: not written";
        break;
      }
      const std::string path = options_.out_dir + "/" + st.shot_name + ".png";
      std::string err;
      if (writePng(path, panel_.glass(scenario_.view_madctl), &err)) {
        r.status = Status::Pass;
        r.figure = "wrote " + path;
        r.files.push_back(path);
      } else {
        r.status = Status::Fail;
        r.figure = err;
      }
      break;
    }
  }
}

// The text whole in what the console received after the step's origin, and
// the moment its last character came (the time of the write that held it).
void Engine::expectConsole(const Step& st, StepResult& r) {
  const auto from = origin(st.since);
  if (!from) {
    r.status = Status::Fail;
    r.figure = "pause " + std::to_string(st.since.pause) + " has not begun by " + msText(now_);
    return;
  }
  // As in waitMet, text written at or before the origin is skipped, so the two agree on what
  // counts.
  std::size_t begin = 0;
  for (const auto& [end, t] : console_writes_) {
    if (from->all || t > from->time) break;
    begin = end;
  }
  const std::size_t at = console_.find(st.console, begin);
  if (at == std::string::npos) {
    r.status = Status::Fail;
    // At most 160 characters are quoted, put on one line, so that a talkative program does not
    // flood the report.
    const std::string seen = oneLine(console_.substr(begin, 160));
    r.figure = "\"" + st.console + "\" not in the " + std::to_string(console_.size() - begin) +
               " characters written by " + msText(now_) + (seen.empty() ? "" : ": \"" + seen + "\"");
    return;
  }
  Cycles when = 0;
  // The time of the first write that reaches the end of the match; a text split over two writes is
  // complete with the second.
  for (const auto& [end, t] : console_writes_) {
    if (end >= at + st.console.size()) {
      when = t;
      break;
    }
  }
  r.figure = "\"" + st.console + "\" complete at " + msText(when);
  // Both bounds are inclusive and count from the start of the run, not from the step's origin.
  // at_max_ms is read whenever at_min_ms is set, so the two must be given together.
  if (st.at_min_ms && (when < msToCycles(*st.at_min_ms) || when > msToCycles(*st.at_max_ms))) {
    r.status = Status::Fail;
    r.figure += ", outside [" + msText(msToCycles(*st.at_min_ms)) + ", " + msText(msToCycles(*st.at_max_ms)) + "]";
    return;
  }
  r.status = Status::Pass;
}

// The console's line that begins with most of the text's first characters
// (the latest of equals), or its last line when none shares one: what the
// program wrote instead, e.g. "tick 50 Hz" where "tick 100 Hz" was awaited.
std::string Engine::nearestConsoleLine(const std::string& text) const {
  // The views point into console_, which must not change while they are used; the result is copied
  // into a string before returning.
  std::string_view best;
  std::size_t best_shared = 0;
  std::string_view last;
  for (std::size_t at = 0; at < console_.size();) {
    const std::size_t nl = console_.find('\n', at);
    // The line keeps its newline, and the next one starts right after it. Since end is larger than
    // at, the loop moves on even over empty lines.
    const std::size_t end = nl == std::string::npos ? console_.size() : nl + 1;
    const std::string_view line(console_.data() + at, end - at);
    std::size_t shared = 0;
    while (shared < line.size() && shared < text.size() && line[shared] == text[shared]) ++shared;
    // Greater or equal lets a later line win a tie, as the latest output is closest to what was
    // awaited. "tick 50 Hz" against "tick 100 Hz" shares 5 characters, counting the space.
    if (shared > 0 && shared >= best_shared) {
      best = line;
      best_shared = shared;
    }
    // Lines of nothing but line ends are passed over, so a trailing blank line does not hide the
    // last real one.
    if (line.find_first_not_of("\r\n") != std::string_view::npos) last = line;
    at = end;
  }
  constexpr std::size_t kShown = 80;
  const auto quoted = [&](std::string_view line) {
    return "\"" + std::string(line.substr(0, kShown)) + "\"" + (line.size() > kShown ? " (cut)" : "");
  };
  if (best_shared > 0) {
    return ", the line nearest the text " + quoted(best) + " (its first " + std::to_string(best_shared) + " of " +
           std::to_string(text.size()) + " characters match)";
  }
  if (!last.empty()) return ", its last line " + quoted(last);
  return "";
}

// Steps that act on the board, at the step's moment.
void Engine::act(const Step& st, StepResult& r) {
  // prepare has refused a scenario with such steps when there is no control, so the pointer is set
  // here.
  RunControl& c = *options_.control;
  r.status = Status::Pass;
  // button_up_ holds one entry per button that was pressed: the time it is or will be up, or kHeld
  // while no release is known.
  auto up = std::find_if(button_up_.begin(), button_up_.end(),
                         [&](const auto& b) { return b.first == st.button; });
  switch (st.kind) {
    case StepKind::Press: {
      // A button a step holds down gives no new edge when pressed again: the
      // firmware would see one press where the scenario says two.
      // Released at this very moment is still down: the pin would rise and
      // fall in one instant, no edge for the firmware either.
      if (up != button_up_.end() && now_ <= up->second) {
        r.status = Status::Fail;
        r.figure = st.button + " is still down at " + msText(now_) + " (" +
                   (up->second == kHeld ? std::string("held until a release step")
                                         : "released at " + msText(up->second)) +
                   "): a press needs it up before it; wait past the release, or release it earlier";
        break;
      }
      c.button(st.button, true, now_);
      r.figure = st.button + " pressed at " + msText(now_);
      Cycles released = kHeld;
      if (st.hold_ms) {
        released = now_ + msToCycles(*st.hold_ms);
        // The release is handed to the board now with a time in the future, so the button comes up
        // even while the scenario is busy with a later wait.
        c.button(st.button, false, released);
        r.figure += ", released at " + msText(released);
      }
      if (up == button_up_.end()) {
        button_up_.emplace_back(st.button, released);
      } else {
        up->second = released;
      }
      break;
    }
    case StepKind::Release:
      c.button(st.button, false, now_);
      r.figure = st.button + " released at " + msText(now_);
      // A button without an entry was not pressed by the scenario. Its release still goes to the
      // board, but there is nothing to note for later presses.
      if (up != button_up_.end()) up->second = now_;
      break;
    case StepKind::SendUart:
      c.sendUart(st.uart_text, now_);
      r.figure = std::to_string(st.uart_text.size()) + " byte" + (st.uart_text.size() == 1 ? "" : "s") +
                 " onto the RX line from " + msText(now_);
      break;
    case StepKind::ExpectPin: {
      const bool level = c.pinLevel(st.pin_port, st.pin_number, now_);
      r.status = level == st.level ? Status::Pass : Status::Fail;
      r.figure = "P" + std::to_string(st.pin_port) + "." + std::to_string(st.pin_number) + " " +
                 (level ? "high" : "low") + " at " + msText(now_);
      break;
    }
    default: break;
  }
}

// The shared end of expectScreen and expectText: compares one rectangle, words the figure, and on
// failure writes the actual glass and a picture of the differences. passed_detail is appended on a
// pass; on a failure the caller adds its own context.
void Engine::judgePicture(const Picture& expected, const Picture& glass, int x, int y, int w, int h,
                          std::uint64_t tolerance, const std::string& passed_detail, StepResult& r,
                          std::size_t index) {
  const Comparison c = compareImages(expected, glass, PixelRect{x, y, w, h});
  const std::string counted = std::to_string(c.differing) + " of " + std::to_string(c.compared) + " pixels differ";
  if (c.differing <= tolerance) {
    r.status = Status::Pass;
    r.figure = counted + (tolerance ? " (tolerance " + std::to_string(tolerance) + ")" : "") + passed_detail;
    return;
  }
  r.status = Status::Fail;
  r.figure = counted + (tolerance ? " (tolerance " + std::to_string(tolerance) + ")" : "") + "; first at (" +
             std::to_string(c.first_x) + ", " + std::to_string(c.first_y) + "): expected " +
             describeColour(c.expected) + ", actual " + describeColour(c.actual);
  if (options_.out_dir.empty()) return;
  const std::string actual = options_.out_dir + "/" + stepFile(index, "actual");
  const std::string diff = options_.out_dir + "/" + stepFile(index, "diff");
  std::string err;
  // If the first file cannot be written the second is not tried. The step has failed already, so
  // the write error is just added to the figure, and the files are listed only when both exist.
  if (!writePng(actual, glass, &err) || !writePng(diff, diffPicture(expected, glass, PixelRect{x, y, w, h}), &err)) {
    r.figure += "; " + err;
    return;
  }
  r.files = {actual, diff};
  r.figure += "; see " + actual + " and " + diff;
}

// Checks the glass against its reference or, with update, replaces the reference by the glass.
void Engine::expectScreen(const Step& st, StepResult& r, std::size_t index) {
  const Picture glass = panel_.glass(scenario_.view_madctl);
  const Region rg = st.region.whole() ? Region{0, 0, glass.width, glass.height} : st.region;
  if (options_.update) {
    std::string err;
    std::error_code ec;
    const auto parent = std::filesystem::path(st.png_path).parent_path();
    // An error in creating the folders is not reported here; the write below then fails and gives
    // its own message.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    const Picture& old = references_[index];
    // The whole glass is compared with the old picture, even if the step names a region, because
    // the whole glass is what gets written. An empty slot from prepare has another size and reads
    // as new.
    const std::string change =
        old.width == glass.width && old.height == glass.height
            ? std::to_string(compareImages(old, glass, PixelRect{0, 0, glass.width, glass.height}).differing) +
                  " pixels changed"
            : std::string("new");
    if (writePng(st.png_path, glass, &err)) {
      r.status = Status::Pass;
      r.figure = "reference written: " + st.png_path + " (" + change + ")";
      r.files.push_back(st.png_path);
      updated_.push_back(st.png_path);
    } else {
      r.status = Status::Fail;
      r.figure = err;
    }
    return;
  }
  judgePicture(references_[index], glass, rg.x, rg.y, rg.w, rg.h, st.tolerance, "", r, index);
}

// Builds the picture the glass should show from the laid-out text and leaves the verdict to
// judgePicture.
void Engine::expectText(const Step& st, StepResult& r, std::size_t index) {
  const Picture glass = panel_.glass(scenario_.view_madctl);
  std::string err;
  const auto p = layoutText(st.font, st.text, st.x, st.y, st.scale, glass.width, glass.height, &err);
  if (!p) {
    r.status = Status::Fail;
    r.figure = err;
    return;
  }
  const Rgb ink = rgb565ToRgb(st.colour);
  const Rgb paper = st.background ? rgb565ToRgb(*st.background) : dominantColour(glass, *p);
  // Starts from a copy of the glass and paints just the text's box, so the expected picture has
  // the full size that the comparison needs and equals the glass outside the box.
  Picture expected = glass;
  for (int y = p->box.y; y < p->box.y + p->box.h; ++y)
    for (int x = p->box.x; x < p->box.x + p->box.w; ++x) expected.set(x, y, p->at(x, y) == 2 ? ink : paper);
  const std::string box = " in " + std::to_string(p->box.w) + "x" + std::to_string(p->box.h) + " at (" +
                          std::to_string(p->box.x) + ", " + std::to_string(p->box.y) + "), ink " +
                          describeColour(ink) + " on " + describeColour(paper);
  judgePicture(expected, glass, p->box.x, p->box.y, p->box.w, p->box.h, st.tolerance, box, r, index);
  // nearestText goes over the whole glass and is slow, so it runs only after a failure.
  if (r.status == Status::Fail) r.figure = "text" + box + ": " + r.figure + nearestText(st, glass);
}

// Compares the link's bytes in the window with the step's list and reports the first difference.
// Without exact, the list has to match the beginning of the window and further bytes are allowed;
// with exact, the lengths must be equal too.
void Engine::expectLink(const Step& st, StepResult& r) {
  std::string why;
  const auto w = window(st.since, &why);
  if (!w) {
    r.status = Status::Fail;
    r.figure = why;
    return;
  }
  const std::size_t have = w->end - w->begin;
  auto actual = [&](std::size_t i) { return LinkByte{bytes_[w->begin + i].dc, bytes_[w->begin + i].byte}; };
  // The bytes around a mismatch, up to three on either side and cut at the window's edges: for
  // index 5 these are indexes 2 to 8, for index 1 they start at 0.
  auto context = [&](std::size_t i) {
    std::string s;
    const std::size_t from = i >= 3 ? i - 3 : 0;
    for (std::size_t j = from; j < std::min(have, i + 4); ++j) s += (s.empty() ? "" : " ") + formatLinkByte(actual(j));
    return s;
  };
  for (std::size_t i = 0; i < st.bytes.size(); ++i) {
    // Tested before the byte is read, since a window shorter than the list would otherwise be
    // indexed past its end.
    if (i >= have) {
      r.status = Status::Fail;
      r.figure = "the link carried " + std::to_string(have) + " bytes " + w->what + ", expected " +
                 (st.exact ? "" : "at least ") + std::to_string(st.bytes.size()) + "; the first missing is byte " +
                 std::to_string(i + 1) + " " + formatLinkByte(st.bytes[i]);
      return;
    }
    // The comparison takes in whether the byte was sent as command or data, so the right value
    // sent with the wrong D/C level is a mismatch.
    if (!(actual(i) == st.bytes[i])) {
      r.status = Status::Fail;
      r.figure = "byte " + std::to_string(i + 1) + " " + w->what + " is " + formatLinkByte(actual(i)) + " at " +
                 msText(bytes_[w->begin + i].time) + ", expected " + formatLinkByte(st.bytes[i]) +
                 " (the link there: " + context(i) + ")";
      return;
    }
  }
  if (st.exact && have > st.bytes.size()) {
    r.status = Status::Fail;
    r.figure = std::to_string(have) + " bytes " + w->what + ", expected exactly " + std::to_string(st.bytes.size()) +
               "; the first extra is byte " + std::to_string(st.bytes.size() + 1) + " " +
               formatLinkByte(actual(st.bytes.size()));
    return;
  }
  r.status = Status::Pass;
  r.figure = st.exact ? "all " + std::to_string(have) + " bytes " + w->what + " match"
                      : "the first " + std::to_string(st.bytes.size()) + " of " + std::to_string(have) + " bytes " +
                            w->what + " match";
}

// Measures the window by playing its stored bytes into a fresh LinkReport, so traffic before the
// window has no influence. Each limit the step gives adds a part to the good or the bad list, and
// one bad part fails the step.
void Engine::expectTiming(const Step& st, StepResult& r) {
  std::string why;
  const auto w = window(st.since, &why);
  if (!w) {
    r.status = Status::Fail;
    r.figure = why;
    return;
  }
  emu::LinkReport report(panel_.geometry());
  for (std::size_t i = w->begin; i < w->end; ++i) {
    const ByteRec& b = bytes_[i];
    report.onEvent(LinkEvent::makeByte(b.time, b.byte, b.dc, b.cs, b.frame, b.duration));
  }
  // The report is closed at the step's moment, not at the last byte.
  report.finish(w->t1);
  std::vector<std::string> good, badparts;
  if (st.fill_ratio_max) {
    const auto& f = report.fullScreenFills();
    if (f.count == 0) {
      badparts.push_back("no full-screen fill");
    } else {
      const std::string s = "fill " + fixed(f.worst_ratio, 4) + " x wire (worst of " + std::to_string(f.count) + ")";
      (f.worst_ratio <= *st.fill_ratio_max ? good : badparts).push_back(s + (f.worst_ratio <= *st.fill_ratio_max ? " <= " : " > ") + num(*st.fill_ratio_max));
    }
  }
  if (st.active_ratio_max) {
    // Without a byte the wire time would be zero and the ratio below meaningless, so an empty
    // window fails the limit.
    if (report.bytes() == 0) {
      badparts.push_back("no byte");
    } else {
      const double ratio = static_cast<double>(report.activeTime()) / static_cast<double>(report.wireBusy());
      const bool ok = ratio <= *st.active_ratio_max;
      (ok ? good : badparts)
          .push_back("active " + fixed(ratio, 4) + " x wire (" + fixed(toSeconds(report.activeTime()) * 1e3, 3) + " / " +
                     fixed(toSeconds(report.wireBusy()) * 1e3, 3) + " ms)" + (ok ? " <= " : " > ") + num(*st.active_ratio_max));
    }
  }
  if (st.pause_min_ms) {
    std::string list;
    bool ok = true;
    unsigned n = 0;
    for (const PauseRec& p : pauses_) {
      // Only pauses that lie wholly inside the window count. One that starts exactly at t0 is
      // included, which is the case for a window counted from a pause; one still open has no final
      // length and is left out.
      if (p.open || p.start < w->t0 || p.start + p.length > w->t1) continue;
      const double len = toSeconds(p.length) * 1e3;
      // Both limits are inclusive, and pause_max_ms is read whenever pause_min_ms is set, so the
      // step has to carry both.
      const bool in = len >= *st.pause_min_ms && len <= *st.pause_max_ms;
      ok = ok && in;
      ++n;
      list += (list.empty() ? "" : ", ") + fixed(len, 3) + (in ? "" : " (outside)");
    }
    const std::string range = " in [" + num(*st.pause_min_ms) + ", " + num(*st.pause_max_ms) + "]";
    // No pause at all is a failure: the limits ask for pauses of a certain length, and an empty
    // list would otherwise pass.
    if (n == 0) {
      badparts.push_back("no pause of 10 ms or more began and ended");
    } else {
      (ok ? good : badparts).push_back("pauses " + list + " ms" + (ok ? range : std::string(", expected all") + range));
    }
  }
  std::string fig;
  // Failed parts come first, so the reason stands at the start of the line, followed by the limits
  // that held.
  for (const auto& s : badparts) fig += (fig.empty() ? "" : "; ") + s;
  for (const auto& s : good) fig += (fig.empty() ? "" : "; ") + s;
  r.status = badparts.empty() ? Status::Pass : Status::Fail;
  r.figure = fig + " (" + w->what + ")";
}

}  // namespace sim::scenario
