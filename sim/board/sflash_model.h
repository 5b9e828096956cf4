// The supervisory flash of the emulated board: the factory trim table a
// start-up reads to set the IMO (hw/psoc4/memory_map.h names the
// entries). A real part carries its own measured trims; these are
// model values, every entry different, so a test can tell from the
// registers which entries the firmware read.
//   IMO ranges: up to 16, 28, 40 and 48 MHz (48 MHz falls in the fourth,
//   range 3); SFLASH_IMO_ABSn = 0x11 + n, SFLASH_IMO_TMPCOn = 0x21 + n
//   (n = 0..4); SFLASH_IMO_TRIMk (k = MHz - 3) = 0x80 + k.
#ifndef SIM_BOARD_SFLASH_MODEL_H
#define SIM_BOARD_SFLASH_MODEL_H

#include <cstdint>
#include <vector>

#include "hw/psoc4/memory_map.h"
#include "hw/psoc4/registers.h"

namespace sim::emu {

inline constexpr std::uint8_t kModelImoMaxF[psoc4::kSflashImoRangesWithMax] = {16, 28, 40, 48};
constexpr std::uint8_t modelImoAbs(unsigned range) { return static_cast<std::uint8_t>(0x11 + range); }
constexpr std::uint8_t modelImoTmpco(unsigned range) { return static_cast<std::uint8_t>(0x21 + range); }
constexpr std::uint8_t modelImoTrim(unsigned mhz) { return static_cast<std::uint8_t>(0x80 + mhz - psoc4::kImoMinMHz); }

// The CPU engines map whole 4 KB pages: the image is the page that holds
// the part's 0x200 bytes of SFLASH, the rest of it 0.
inline constexpr std::uint32_t kSflashPageSize = 0x1000;
static_assert(psoc4::kSflashBase % kSflashPageSize == 0 && psoc4::kSflashSize <= kSflashPageSize);

inline std::vector<std::uint8_t> sflashImage() {
  using namespace psoc4;
  std::vector<std::uint8_t> s(kSflashPageSize, 0);
  auto at = [&](std::uint32_t address) -> std::uint8_t& { return s[address - kSflashBase]; };
  for (unsigned n = 0; n < kSflashImoRangesWithMax; ++n) {
    at(kSflashImoMaxF0 + 3 * n) = kModelImoMaxF[n];
    at(kSflashImoMaxF0 + 3 * n + 1) = modelImoAbs(n);
    at(kSflashImoMaxF0 + 3 * n + 2) = modelImoTmpco(n);
  }
  at(kSflashImoAbs4) = modelImoAbs(4);
  at(kSflashImoTmpco4) = modelImoTmpco(4);
  for (unsigned mhz = kImoMinMHz; mhz <= kImoMaxMHz; ++mhz) at(kSflashImoTrim0 + mhz - kImoMinMHz) = modelImoTrim(mhz);
  return s;
}

}  // namespace sim::emu

#endif  // SIM_BOARD_SFLASH_MODEL_H
