/*
 * Answers a version request first, otherwise passes the arguments without the program name to
 * imagetoolMain and returns its status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "sim/firmware_image/imagetool.h"
#include "sim/common/version.h"

int main(int argc, char** argv) {
  if (sim::answerVersion("db_imagetool", argc, argv)) return 0;
  const std::vector<std::string> args(argv + 1, argv + argc);
  return sim::firmware_image::imagetoolMain(args, std::cout, std::cerr);
}
