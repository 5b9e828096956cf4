#include "sim/hostrun/hostrun.h"

int gfxdemo_main();

int main(int argc, char** argv) {
  // Start-up plays two pauses (after software reset and sleep out); each demo
  // cycle holds the scene, then the magenta screen.
  const sim::hostrun::ImageInfo image{"gfxdemo", &gfxdemo_main, hostboard::ChipSelect::Pin, 2, 2, 0xE8};
  return sim::hostrun::runMain(image, argc, argv);
}
