// Writes a tiny image that faults at once (a no-op, then UDF #0 at 0x0F0A:
// the Cortex-M0 takes a HardFault), for the report page's fault test.
#include <fstream>
#include <iostream>

#include "../emu/snippet.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fault_elf OUT.elf\n";
    return 2;
  }
  const std::vector<std::uint8_t> elf = emutest::snippetElf({{0x46C0, 0xDE00, 0x46C0, 0x46C0}, {}});
  std::ofstream f(argv[1], std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(elf.data()), static_cast<std::streamsize>(elf.size()));
  f.close();
  if (!f) {
    std::cerr << "fault_elf: " << argv[1] << ": cannot write\n";
    return 3;
  }
  return 0;
}
