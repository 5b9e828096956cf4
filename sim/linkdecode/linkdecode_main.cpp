// linkdecode: a link trace as the ILI9341 conversation (see linkdecode_tool.h).
#include <iostream>
#include <string>
#include <vector>

#include "sim/linkdecode/linkdecode_tool.h"
#include "sim/common/version.h"

int main(int argc, char** argv) {
  if (sim::answerVersion("linkdecode", argc, argv)) return 0;
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::ios::sync_with_stdio(false);
  return sim::linkdecode::linkdecodeMain(args, std::cin, std::cout, std::cerr);
}
