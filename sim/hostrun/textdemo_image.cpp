#include "sim/hostrun/hostrun.h"

int textdemo_main();

namespace sim::hostrun {

// The panel is started again at the top of every cycle, so each cycle has
// four pauses: software reset, sleep out and the two 500 ms holds. The chip
// select is the SPI master's own select output.
const ImageInfo kTextdemo{"textdemo", &textdemo_main, hostboard::ChipSelect::SpiMaster, 0, 4, 0xE8};

}  // namespace sim::hostrun
