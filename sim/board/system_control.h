// System control of the PSoC 4100/4200: the CPU subsystem's configuration
// (CPUSS v1, which has no flash controller register) and the system
// resources' clock selection and trims (SRSS).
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

#include "sim/board/peripheral.h"

namespace sim::emu {

class Cpuss final : public Peripheral {
 public:
  Cpuss();

  bool read(std::uint32_t offset, Cycles t, Cycles* next_change, std::uint32_t& value) override;
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lane_mask, Cycles t) override;
  std::optional<std::uint32_t> peek(std::uint32_t offset, Cycles t) const override;
  void reset() override;

  bool vectorsInRam() const;

 private:
  std::uint32_t config_ = 0;
};

class Srss final : public Peripheral {
 public:
  // The IMO may go to 48 MHz only with CLK_SELECT's flash wait state set.
  explicit Srss(FaultLatch* faults);

  bool read(std::uint32_t offset, Cycles t, Cycles* next_change, std::uint32_t& value) override;
  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lane_mask, Cycles t) override;
  std::optional<std::uint32_t> peek(std::uint32_t offset, Cycles t) const override;
  void reset() override;

  std::uint32_t clkSelect() const { return clk_select_; }
  std::uint32_t imoTrim1() const { return imo_trim1_; }
  std::uint32_t imoTrim2() const { return imo_trim2_; }
  std::uint32_t bgTrim4() const { return bg_trim4_; }
  std::uint32_t bgTrim5() const { return bg_trim5_; }

 private:
  const std::uint32_t* reg(std::uint32_t offset) const;
  void writeImoFrequency(std::uint32_t value);

  FaultLatch* faults_;
  std::uint32_t clk_select_ = 0;
  std::uint32_t imo_trim1_ = 0;
  std::uint32_t imo_trim2_ = 0;
  std::uint32_t bg_trim4_ = 0;
  std::uint32_t bg_trim5_ = 0;
};

}  // namespace sim::emu

#endif  // SIM_BOARD_SYSTEM_CONTROL_H
