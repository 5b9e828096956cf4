// System control of the PSoC 4100/4200: the CPU subsystem's configuration
// (CPUSS v1, which has no flash controller register) and the system
// resources' clock selection and trims (SRSS). The register tables are in
// system_control.cpp:
//
//   CPUSS_CONFIG     VECS_IN_RAM: exceptions vector through the table at SRAM start
//   CLK_SELECT       plain storage; bit 18 (HALF_EN) is the flash wait state
//   CLK_IMO_TRIM1/2  the IMO's fine trim and frequency code
//   PWR_BG_TRIM4/5   the reference's trims for the IMO range
//
// The emulated time counts 48 MHz cycles: the IMO may be set to 48 MHz
// only, and only once CLK_SELECT.HALF_EN gives the flash its wait state
// (required above 24 MHz); any other frequency code, or 48 MHz without the
// wait state, is a fault. The factory trim table a start-up reads is
// emulator memory (sflash_model.h).
#ifndef SIM_BOARD_SYSTEM_CONTROL_H
#define SIM_BOARD_SYSTEM_CONTROL_H

#include "hw/psoc4/registers.h"
#include "sim/board/register_block.h"

namespace sim::emu {

class Cpuss final : public RegisterBlock<Cpuss> {
 public:
  explicit Cpuss(FaultLatch* faults, std::uint32_t base = psoc4::kCpussBase);

  bool vectorsInRam() const { return (stored(kConfig) & psoc4::kCpussConfigVecsInRam) != 0; }

 private:
  static constexpr std::uint32_t kConfig = psoc4::kCpussConfig - psoc4::kCpussBase;
  static RegisterTable<Cpuss> table();
};

class Srss final : public RegisterBlock<Srss> {
 public:
  // The IMO may go to 48 MHz only with CLK_SELECT's flash wait state set.
  explicit Srss(FaultLatch* faults, std::uint32_t base = psoc4::kSrssBase);

  std::uint32_t clkSelect() const { return stored(kSelect); }
  std::uint32_t imoTrim1() const { return stored(kTrim1); }
  std::uint32_t imoTrim2() const { return stored(kTrim2); }
  std::uint32_t bgTrim4() const { return stored(kBg4); }
  std::uint32_t bgTrim5() const { return stored(kBg5); }

 private:
  static constexpr std::uint32_t kSelect = psoc4::kClkSelect - psoc4::kSrssBase;
  static constexpr std::uint32_t kTrim1 = psoc4::kClkImoTrim1 - psoc4::kSrssBase;
  static constexpr std::uint32_t kTrim2 = psoc4::kClkImoTrim2 - psoc4::kSrssBase;
  static constexpr std::uint32_t kBg4 = psoc4::kPwrBgTrim4 - psoc4::kSrssBase;
  static constexpr std::uint32_t kBg5 = psoc4::kPwrBgTrim5 - psoc4::kSrssBase;
  static RegisterTable<Srss> table();
  void writeImoFrequency(RegisterWrite& w);
};

}  // namespace sim::emu

#endif  // SIM_BOARD_SYSTEM_CONTROL_H
