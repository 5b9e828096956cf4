/*
 * Passes the arguments after the program name to imagetoolMain and returns its status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "sim/firmware_image/imagetool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return sim::firmware_image::imagetoolMain(args, std::cout, std::cerr);
}
