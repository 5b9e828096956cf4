#include "sim/hostrun/hostrun.h"

int gfxdemo_main();

namespace sim::hostrun {

// Start-up plays two pauses (after software reset and after sleep out); each
// demo cycle then holds the scene and the magenta screen. The chip select
// follows CS_Write.
const ImageInfo kGfxdemo{"gfxdemo", &gfxdemo_main, hostboard::ChipSelect::Firmware, 2, 2, 0xE8};

}  // namespace sim::hostrun
