// Animated GIF recordings of the panel: one frame per distinct picture, each
// shown for the time it was really on the glass.
#ifndef SIM_PICTURE_GIF_H
#define SIM_PICTURE_GIF_H

#include <string>
#include <vector>

#include "sim/picture/picture.h"

namespace sim {

// Frames are kept in memory until write(), each packed as runs of equal
// pixels (or raw, when that is smaller): a screen of fills and text costs a
// few kilobytes, and storedBytes() lets a recorder hold the total to a
// budget. The animation loops forever.
//
// Timing: GIF delays are whole centiseconds (at most 655.35 s per frame).
// Frame boundaries are rounded on the running total of milliseconds, so long
// recordings do not drift; a frame that would round to 0 cs gets 1 cs, and a
// frame longer than the GIF limit is written as several identical frames.
//
// Colours: an RGB565 screen rarely shows more than a handful of colours. When
// the whole recording uses at most 256 distinct colours they form one exact
// global palette; otherwise each frame gets its own exact palette if it has at
// most 256 colours, or else is mapped to the nearest entry of a fixed
// 6 x 7 x 6 colour cube (green gets the extra level: the eye is most
// sensitive to it, and RGB565 gives it the extra bit).
//
// Each frame after the first is stored as the rectangle that changed since the
// previous one, drawn over it (disposal: keep), which keeps a fill-and-text
// recording small.
class GifAnimation {
 public:
  explicit GifAnimation(int w, int h);

  // A frame of another size than the animation's is refused: write() then
  // fails and names it. A frame identical to the previous one only extends
  // its duration. Negative durations count as 0.
  void addFrame(const Picture& frame, int duration_ms);

  // Frames recorded so far (after merging identical neighbours).
  std::size_t frameCount() const { return frames_.size(); }
  // Memory the packed frames take.
  std::size_t storedBytes() const { return stored_bytes_; }

  // Writes path + ".tmp", then renames it to path. False with a message if
  // there are no frames, a frame was refused, or the file cannot be written.
  bool write(const std::string& path, std::string* error);

 private:
  struct Frame {
    std::vector<std::uint8_t> packed;
    bool runs = false;  // packed as (count - 1, r, g, b) runs of up to 256 pixels, else raw RGB
    long long duration_ms = 0;
  };
  static Frame pack(const Picture& image);
  void unpack(const Frame& frame, Picture* image) const;

  int width_;
  int height_;
  std::vector<Frame> frames_;
  std::size_t stored_bytes_ = 0;
  std::string refused_;
};

}  // namespace sim

#endif  // SIM_PICTURE_GIF_H
