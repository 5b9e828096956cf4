// Host run of a firmware image: the real drivers and main, linked against the
// host board and the panel model, run in virtual time.
#ifndef SIM_HOSTRUN_HOSTRUN_H
#define SIM_HOSTRUN_HOSTRUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "board/host/host_board.h"
#include "sim/picture/picture.h"
#include "sim/link/link.h"

namespace sim::hostrun {

// What a runner needs to know of an image.
struct ImageInfo {
  const char* name;                   // "gfxdemo"
  int (*entry)();                     // the image's main, renamed for the host
  hostboard::ChipSelect chip_select;  // where the panel's CS comes from
  unsigned startup_delays;            // pauses before the first demo cycle
  unsigned delays_per_cycle;          // pauses in one demo cycle
  std::uint8_t view_madctl;           // orientation the image draws in
};

// The demos' descriptors, for the tests that link them (hostrun_gfxdemo,
// hostrun_textdemo); each image with host_pauses in images.txt has one,
// generated from sim/hostrun/image.cpp.in.
extern const ImageInfo kGfxdemo;
extern const ImageInfo kTextdemo;

// What the glass showed at the start of one pause.
struct Shot {
  Cycles time = 0;
  std::uint32_t delay_ms = 0;
  Picture image;
};

struct RunResult {
  std::vector<Shot> shots;
  Cycles end = 0;           // virtual time when the run stopped
  std::uint64_t bytes = 0;  // bytes the firmware sent
  bool main_returned = false;
};

// Runs `cycles` demo cycles from power-up. Every link event also goes to
// `extra` (may be null), after the panel has taken it.
RunResult run(const ImageInfo& image, unsigned cycles, LinkSink* extra);

// Parses the command line, runs the image and writes the outputs.
// Returns the process exit code.
int runMain(const ImageInfo& image, int argc, char** argv);

}  // namespace sim::hostrun

#endif  // SIM_HOSTRUN_HOSTRUN_H
