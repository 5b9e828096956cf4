// Host run of a firmware image: the real drivers and main, linked against the
// host board and the panel model, run in virtual time.
#ifndef SIM_HOSTRUN_HOSTRUN_H
#define SIM_HOSTRUN_HOSTRUN_H

#include <cstdint>
#include <string>

#include "board/host/host_board.h"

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

// Parses the command line, runs the image and writes the outputs.
// Returns the process exit code.
int runMain(const ImageInfo& image, int argc, char** argv);

}  // namespace sim::hostrun

#endif  // SIM_HOSTRUN_HOSTRUN_H
