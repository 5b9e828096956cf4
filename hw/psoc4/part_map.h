// The PSoC 4100/4200's registers by name, for telling a person which
// register of the part an access touched when the board does not model it.
// Each entry is a register or a row of copies ('%' stands for the copy's
// number, `count` copies `stride` bytes apart). Addresses: the device
// register map with a register library for this series (two agree), except
// where marked.
#ifndef HW_PSOC4_PART_MAP_H
#define HW_PSOC4_PART_MAP_H

#include <stdint.h>

namespace psoc4 {

struct PartRegister {
  uint32_t address;
  const char* name;
  uint32_t count = 1;
  uint32_t stride = 0;
};

inline constexpr PartRegister kPartRegisters[] = {
    // CPUSS v1
    {0x4000'0000, "CPUSS_CONFIG"},
    {0x4000'0004, "CPUSS_SYSREQ"},
    {0x4000'0008, "CPUSS_SYSARG"},
    {0x4000'000C, "CPUSS_PROTECTION"},
    {0x4000'0010, "CPUSS_PRIV_ROM"},
    {0x4000'0014, "CPUSS_PRIV_RAM"},
    {0x4000'0018, "CPUSS_PRIV_FLASH"},
    {0x4000'001C, "CPUSS_WOUNDING"},
    {0x4000'0020, "CPUSS_INTR_SELECT"},
    // HSIOM
    {0x4001'0000, "HSIOM_PORT_SEL%", 5, 4},
    // CLK (peripheral clock dividers)
    {0x4002'0000, "CLK_DIVIDER_A0%", 3, 4},
    {0x4002'0040, "CLK_DIVIDER_B0%", 3, 4},
    {0x4002'0080, "CLK_DIVIDER_C0%", 3, 4},
    {0x4002'0100, "CLK_DIVIDER_FRAC_A00"},
    {0x4002'0140, "CLK_DIVIDER_FRAC_B00"},
    {0x4002'0180, "CLK_DIVIDER_FRAC_C00"},
    {0x4002'0200, "CLK_SELECT%", 16, 4},
    // TST
    {0x4003'0014, "TST_MODE"},
    // GPIO ports 0..4
    {0x4004'0000, "GPIO_PRT%_DR", 5, 0x100},
    {0x4004'0004, "GPIO_PRT%_PS", 5, 0x100},
    {0x4004'0008, "GPIO_PRT%_PC", 5, 0x100},
    {0x4004'000C, "GPIO_PRT%_INTCFG", 5, 0x100},
    {0x4004'0010, "GPIO_PRT%_INTSTAT", 5, 0x100},
    {0x4004'0018, "GPIO_PRT%_PC2", 5, 0x100},
    // TCPWM
    {0x4005'0000, "TCPWM_CTRL"},
    {0x4005'0008, "TCPWM_CMD"},
    {0x4005'000C, "TCPWM_INTR_CAUSE"},
    {0x4005'0100, "TCPWM_CNT%_CTRL", 4, 0x40},
    {0x4005'0104, "TCPWM_CNT%_STATUS", 4, 0x40},
    {0x4005'0108, "TCPWM_CNT%_COUNTER", 4, 0x40},
    {0x4005'010C, "TCPWM_CNT%_CC", 4, 0x40},
    {0x4005'0110, "TCPWM_CNT%_CC_BUFF", 4, 0x40},
    {0x4005'0114, "TCPWM_CNT%_PERIOD", 4, 0x40},
    {0x4005'0118, "TCPWM_CNT%_PERIOD_BUFF", 4, 0x40},
    {0x4005'0120, "TCPWM_CNT%_TR_CTRL0", 4, 0x40},
    {0x4005'0124, "TCPWM_CNT%_TR_CTRL1", 4, 0x40},
    {0x4005'0128, "TCPWM_CNT%_TR_CTRL2", 4, 0x40},
    {0x4005'0130, "TCPWM_CNT%_INTR", 4, 0x40},
    {0x4005'0134, "TCPWM_CNT%_INTR_SET", 4, 0x40},
    {0x4005'0138, "TCPWM_CNT%_INTR_MASK", 4, 0x40},
    {0x4005'013C, "TCPWM_CNT%_INTR_MASKED", 4, 0x40},
    // SRSS
    {0x400B'0000, "PWR_CONTROL"},
    {0x400B'0100, "CLK_SELECT"},
    {0x400B'0104, "CLK_ILO_CONFIG"},
    {0x400B'0108, "CLK_IMO_CONFIG"},
    {0x400B'010C, "CLK_IMO_SPREAD"},
    {0x400B'0200, "WDT_CTRLOW"},
    {0x400B'0204, "WDT_CTRHIGH"},
    {0x400B'0208, "WDT_MATCH"},
    {0x400B'020C, "WDT_CONFIG"},
    {0x400B'0210, "WDT_CONTROL"},
    {0x400B'0300, "RES_CAUSE"},
    {0x400B'FF18, "PWR_BG_TRIM3"},
    {0x400B'FF1C, "PWR_BG_TRIM4"},
    {0x400B'FF20, "PWR_BG_TRIM5"},
    {0x400B'FF24, "CLK_ILO_TRIM"},  // register map only: one source
    {0x400B'FF28, "CLK_IMO_TRIM1"},
    {0x400B'FF2C, "CLK_IMO_TRIM2"},
    {0x400B'FF30, "CLK_IMO_TRIM3"},
    {0x400B'FF34, "CLK_IMO_TRIM4"},
    // SPCIF, UDB
    {0x400E'0000, "SPCIF_GEOMETRY"},
    {0x400F'8000, "UDB_INT_CFG"},  // register map only: one source
};

inline constexpr uint32_t kPartRegisterCount = sizeof kPartRegisters / sizeof kPartRegisters[0];

// The entry that holds a word address and the copy's number, or -1 if the
// part has no register there that this list knows. (An index rather than a
// pointer: a null-pointer test is not a constant expression under the
// sanitizers' instrumentation.)
constexpr int partRegisterIndex(uint32_t address, uint32_t& copy) {
  for (uint32_t i = 0; i < kPartRegisterCount; ++i) {
    const PartRegister& r = kPartRegisters[i];
    const uint32_t span = r.count == 1 ? 4 : r.stride * (r.count - 1) + 4;
    if (address < r.address || address - r.address >= span) continue;
    const uint32_t off = address - r.address;
    if (r.count == 1 ? off != 0 : off % r.stride != 0) continue;
    copy = r.count == 1 ? 0 : off / r.stride;
    return static_cast<int>(i);
  }
  return -1;
}

constexpr bool partRegisterAt(uint32_t address, uint32_t want_copy) {
  uint32_t copy = 0;
  return partRegisterIndex(address, copy) >= 0 && copy == want_copy;
}
static_assert(partRegisterAt(0x400B'FF34, 0) && partRegisterAt(0x4001'000C, 3) && partRegisterAt(0x4004'0308, 3) &&
                  !partRegisterAt(0x4001'0100, 0) && !partRegisterAt(0x4004'0014, 0),
              "the lookup finds CLK_IMO_TRIM4, HSIOM_PORT_SEL3 and GPIO_PRT3_PC, and nothing between registers");

}  // namespace psoc4

#endif  // HW_PSOC4_PART_MAP_H
