// Fixtures and expected-stream builders for the gfxdemo driver tests.
//
// Expected streams are written from the link's framing rules (every command
// and parameter byte a frame of its own, a pixel run one frame), never from
// the driver's code.
#ifndef TESTS_GFXDEMO_DRIVER_FIXTURE_H
#define TESTS_GFXDEMO_DRIVER_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "ILI9341.h"
#include "sim/link/link.h"
#include "tests/gfxdemo/logical_framebuffer.h"
#include "tests/support/link_text.h"

namespace gfxtest {

// "C:2A" / "D:05".
std::string cmd(std::uint8_t b);
std::string dat(std::uint8_t b);

// The 11 single-transfer frames of an address window.
std::vector<std::string> windowFrames(int x0, int y0, int x1, int y1);
// One pixel-run frame of n pixels of one colour ("" for n = 0).
std::string runFrame(std::uint16_t color, std::size_t n);
// A pixel in the single-pixel form: its 2x2 window and two data frames.
std::vector<std::string> pixelFrames(int x, int y, std::uint16_t color);

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts);

// Bytes and delays in order: "C:01 P:100 C:CB D:39 ...".
std::string transcript(const std::vector<sim::LinkEvent>& events);

// The panel bytes of the start-up list as the ILI9341 power-up sequence
// needs them, one string per single transfer, with the two pauses.
std::string initTranscript(std::uint8_t final_madctl_byte, bool with_param);

}  // namespace gfxtest

// A recording board plus a logical framebuffer on the same stream, with the
// driver state of the demo's landscape panel (320 x 240, nothing selected).
class DriverTest : public RecordingBoardTest {
 protected:
  void SetUp() override {
    recorder_.events.clear();
    fanout_ = sim::LinkFanout{};
    fanout_.add(&recorder_);
    fanout_.add(&fb_);
    hostboard::reset(hostboard::Config{}, &fanout_);
    setPanel(320, 240);
  }
  static void setPanel(std::uint16_t w, std::uint16_t h) {
    madctl = 0;
    _backgroundColor = 0;
    _width = w;
    _height = h;
    Font = nullptr;
  }
  void clearAll() {
    clear();
    fb_.clear();
  }

  sim::LinkFanout fanout_;
  gfxtest::LogicalFramebuffer fb_;
};

#endif  // TESTS_GFXDEMO_DRIVER_FIXTURE_H
