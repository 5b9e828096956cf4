// fontsheet: PNG sheets of the project's fonts for review.
#include <iostream>
#include <string>
#include <vector>

#include "sim/fonts/sheet.h"
#include "sim/common/version.h"

int main(int argc, char** argv) {
  if (sim::answerVersion("fontsheet", argc, argv)) return 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  return sim::fonts::runFontSheet(args, std::cout, std::cerr);
}
