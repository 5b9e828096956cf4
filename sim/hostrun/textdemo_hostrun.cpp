#include "sim/hostrun/hostrun.h"

int textdemo_main();

int main(int argc, char** argv) {
  // The panel is started again at the top of every cycle, so each cycle has
  // four pauses: software reset, sleep out, and the two 500 ms holds.
  const sim::hostrun::ImageInfo image{"textdemo", &textdemo_main, hostboard::ChipSelect::Master, 0, 4, 0xE8};
  return sim::hostrun::runMain(image, argc, argv);
}
