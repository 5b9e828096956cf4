/*
 * Answers a version request, or else hands the arguments after the program name to boardsimMain.
 */
#include <iostream>
#include <string>
#include <vector>

#include "sim/boardsim/boardsim.h"
#include "sim/common/version.h"

int main(int argc, char** argv) {
  if (sim::answerVersion("boardsim", argc, argv)) return 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  return sim::emu::boardsimMain(args, std::cout, std::cerr);
}
