// Pictures of a run: a PNG of the glass at the start of every pause of the
// link (kPauseMinMs or more with no byte), and the frames of an animated GIF
// with the time each picture was really on the glass.
//
// It must see each event before the panel does: a pause is recognised when
// the byte that ends it arrives, and the picture taken then is the one the
// glass showed all through the pause.
#ifndef SIM_EMU_GLASS_RECORDER_H
#define SIM_EMU_GLASS_RECORDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/picture/gif.h"
#include "sim/link/link.h"
#include "sim/panel/ili9341_panel.h"

namespace sim::emu {

struct Screenshot {
  unsigned index = 0;
  Cycles time = 0;       // start of the pause
  Cycles duration = 0;   // length of the pause (to the end of the run for the last)
  std::string file;      // name inside the output folder
};

class GlassRecorder final : public LinkSink {
 public:
  // dir: output folder ("" for no PNG files); gif: keep GIF frames.
  GlassRecorder(const Ili9341Panel& panel, std::uint8_t view_madctl, std::string dir, bool gif,
                Cycles gif_interval = 40 * kCyclesPerMs);
  void onEvent(const LinkEvent& e) override;
  // Takes the final pause's picture if the run ended in one; closes the GIF.
  void finish(Cycles end_time);
  // Writes the GIF (path + ".tmp", then renamed). False with a message.
  bool writeGif(const std::string& path, std::string* error);

  const std::vector<Screenshot>& screenshots() const { return shots_; }
  const std::string& error() const { return error_; }  // first PNG failure
  std::size_t gifFrames() const { return frames_.size(); }

  static std::string shotName(unsigned index);

 private:
  void shoot(Cycles pause_start);
  void capture(Cycles time);

  const Ili9341Panel& panel_;
  std::uint8_t view_;
  std::string dir_;
  bool gif_;
  Cycles interval_;
  bool have_byte_ = false;
  Cycles last_byte_ = 0;
  Cycles next_capture_ = 0;
  std::uint64_t captured_generation_ = ~std::uint64_t{0};
  bool finished_ = false;
  std::vector<Screenshot> shots_;
  struct Frame {
    Cycles time;
    Picture image;
  };
  std::vector<Frame> frames_;
  Cycles end_ = 0;
  std::string error_;
};

}  // namespace sim::emu

#endif  // SIM_EMU_GLASS_RECORDER_H
