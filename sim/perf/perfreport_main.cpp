// perfreport: the firmware images' speed, size and stack, and the emulator's
// own speed, in one table (see perf_report.h).
#include <iostream>
#include <string>
#include <vector>

#include "sim/perf/perf_report.h"
#include "sim/common/version.h"

int main(int argc, char** argv) {
  if (sim::answerVersion("perfreport", argc, argv)) return 0;
  const std::vector<std::string> args(argv + 1, argv + argc);
  return sim::perf::perfMain(args, std::cout, std::cerr);
}
