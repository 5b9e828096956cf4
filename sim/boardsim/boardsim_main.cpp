#include <iostream>
#include <string>
#include <vector>

#include "sim/boardsim/boardsim.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return sim::emu::boardsimMain(args, std::cout, std::cerr);
}
