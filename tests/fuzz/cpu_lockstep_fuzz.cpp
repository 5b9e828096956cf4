// Random ARMv6-M instruction streams on both CPU engines in lockstep
// (tests/emu/lockstep.h): the first bytes give the registers and the flags,
// the rest the instructions (UNPREDICTABLE forms and what the emulator
// stops at itself replaced, undefined encodings kept). After every
// instruction the two must agree on the registers, the flags, the Thumb
// state, RAM, every peripheral access and the fault or exception raised.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/emu/lockstep.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  lockstep::Program gen(data, size);
  std::array<std::uint32_t, 15> regs{};
  for (auto& r : regs) r = gen.value();
  regs[13] = lockstep::kRamBase + 0x800 + (gen.half() & 0x3F0u);
  const std::uint32_t flags = static_cast<std::uint32_t>(gen.byte()) << 24 & 0xF000'0000u;
  const std::vector<std::uint16_t> code = gen.instructions(256);
  std::vector<std::uint8_t> flash(lockstep::kFlashSize, 0);
  constexpr std::uint32_t kCode = 0x100;
  for (std::size_t i = 0; i < code.size(); ++i) {
    flash[kCode + 2 * i] = static_cast<std::uint8_t>(code[i]);
    flash[kCode + 2 * i + 1] = static_cast<std::uint8_t>(code[i] >> 8);
  }
  lockstep::Machine m(flash, 0xDEAD'BEEF, regs[13]);
  if (!(m.error().empty())) fuzz::fail(m.error());
  m.setRegs(regs, flags);
  const std::string diff = m.run(kCode, 512);
  if (!(diff.empty())) fuzz::fail("the engines differ: " + diff);
  return 0;
}
