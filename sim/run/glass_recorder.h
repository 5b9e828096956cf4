// Pictures of a run: a PNG of the glass at the start of every pause of the
// link (kPauseMinMs or more with no byte), and the frames of an animated GIF
// with the time each picture was really on the glass.
//
// It must see each event before the panel does: a pause is recognised when
// the byte that ends it arrives, and the picture taken then is the one the
// glass showed all through the pause.
//
// Pictures cost bounded memory whatever the pins do: the GIF takes at most
// one picture per interval (a pause's picture always), its frames are kept
// packed, and once they fill their budget the animation ends there (the
// summary says so). Screenshots stop the run at their limit.
#ifndef SIM_RUN_GLASS_RECORDER_H
#define SIM_RUN_GLASS_RECORDER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/picture/gif.h"
#include "sim/link/link.h"
#include "sim/panel/ili9341_panel.h"

namespace sim::emu {

class RunGuard;

struct Screenshot {
  unsigned index = 0;
  Cycles time = 0;       // start of the pause
  Cycles duration = 0;   // length of the pause (to the end of the run for the last)
  std::string file;      // name inside the output folder
};

struct GlassLimits {
  RunGuard* guard = nullptr;            // told of written bytes, write errors and the screenshot limit
  unsigned max_shots = 0;               // 0: no limit
  std::size_t gif_budget_bytes = 64u << 20;
};

class GlassRecorder final : public LinkSink {
 public:
  // dir: output folder ("" for no PNG files); gif: keep GIF frames.
  GlassRecorder(const Ili9341Panel& panel, std::uint8_t view_madctl, std::string dir, bool gif,
                Cycles gif_interval = 40 * kCyclesPerMs, GlassLimits limits = {});
  void onEvent(const LinkEvent& e) override;
  // Takes the final pause's picture if the run ended in one; closes the GIF.
  void finish(Cycles end_time);
  // Writes the GIF (path + ".tmp", then renamed). False with a message.
  bool writeGif(const std::string& path, std::string* error);

  // The screenshots written (a failed one is not listed).
  const std::vector<Screenshot>& screenshots() const { return shots_; }
  const std::string& error() const { return error_; }  // first PNG failure
  std::size_t gifFrames() const { return animation_.frameCount(); }
  // Where the GIF stopped taking pictures because its budget was used up.
  std::optional<Cycles> gifTruncatedAt() const { return gif_truncated_at_; }

  static std::string shotName(unsigned index);

 private:
  void shoot(Cycles pause_start, Cycles duration);
  void capture(Cycles time);
  void flushPending(Cycles next_time);

  const Ili9341Panel& panel_;
  std::uint8_t view_;
  std::string dir_;
  bool gif_;
  Cycles interval_;
  GlassLimits limits_;
  bool have_byte_ = false;
  Cycles last_byte_ = 0;
  Cycles next_capture_ = 0;
  std::uint64_t captured_generation_ = ~std::uint64_t{0};
  bool finished_ = false;
  unsigned shots_taken_ = 0;
  std::vector<Screenshot> shots_;
  GifAnimation animation_;
  bool have_pending_ = false;  // the latest picture, whose duration is not known yet
  Cycles pending_time_ = 0;
  Picture pending_;
  std::optional<Cycles> gif_truncated_at_;
  Cycles end_ = 0;
  std::string error_;
};

}  // namespace sim::emu

#endif  // SIM_RUN_GLASS_RECORDER_H
