// Cycle model of the Cortex-M0 (ARMv6-M, Thumb) as the emulator counts it.
//
// Per instruction, from the core's published timings:
//   ALU, MOV, compare, shift, extend, reverse, ADR, ADD/SUB SP   1
//   MULS                                                          1  (the core is
//       built with the single-cycle multiplier; the small one would take 32)
//   LDR/STR of every size and addressing form                     2
//   LDM/STM, PUSH, POP                                            1 + N (N registers)
//   POP {.., pc}                                                  4 + N (N low registers)
//   B<cond>                                    not taken 1, taken 3
//   B                                                             3
//   BL                                                            4
//   BX, BLX (register), MOV pc / ADD pc                           3
//   MSR, MRS, DSB, DMB, ISB                                       4
//   CPSID/CPSIE, NOP and the other hints                          1
// A taken B<cond> costs 3 wherever it goes, to the very next instruction too
// (the branch is decided by the flags, not by where it lands).
//
// Flash wait state (CLK_SELECT bit 18 or CPUSS_FLASH_CTL.FLASH_WS, needed at
// 48 MHz): the flash answers sequential fetches through its prefetch buffer,
// but a fetch that breaks the sequence pays one cycle. The model charges +1
// for every taken branch whose target lies in flash (B<cond> taken, B, BL,
// BX, BLX, POP {pc}, MOV/ADD pc). Data reads from flash follow one rule,
// whatever forms their address: a PC-relative literal load and a table or
// font read through a register are the same kind of access on the flash
// port, and both are charged as plain 2-cycle loads. How the part's flash
// interface stretches a data read is not published; of the two rules that
// treat every data read alike (all pay the wait state, or none does), this
// one keeps a block's cost independent of the wait state, so the wait state
// switched on inside a block never makes time step back, and it needs no
// watch on every load (a read hook on flash costs about 30 % of the
// emulator's speed). Peripheral register accesses are plain loads and
// stores as well.
//
// Encodings the Cortex-M0 (ARMv6-M) lacks are undefined instructions
// (a HardFault): the 32-bit Thumb-2 ones beyond BL, MSR, MRS, DMB, DSB and
// ISB, and the 16-bit CBZ, CBNZ and IT, which the emulated core would
// otherwise run. The decoder (thumb_decoder.h) names them; the emulator
// stops at them.
// Exceptions (the interpreter; emulator_exceptions.cpp): an entry costs 16
// cycles from the instruction boundary where it is taken (the Cortex-M0's
// interrupt latency with zero-wait-state memory, hw/armv6m/system.h), plus
// the flash wait state's cycle when the handler is in flash (the rule of a
// taken branch); a return costs the instruction that wrote EXC_RETURN and
// then 16, a tail-chain 6 (both unverified: no source gives the M0's).
// WFI, WFE, SEV and YIELD cost 1 like the other hints (the published
// "2 + wait" for WFI and WFE is not modelled: the wait is skipped to the
// wake-up, the second cycle not counted).
//
// The emulator decodes every translated block once and keeps its cost; the
// taken-branch cycles of a block's last instruction are added when the next
// block shows where execution went.
#ifndef SIM_CPU_CORTEX_M0_CYCLES_H
#define SIM_CPU_CORTEX_M0_CYCLES_H

namespace sim::emu {

inline constexpr unsigned kMulCycles = 1;          // fast multiplier
inline constexpr unsigned kTakenExtraCycles = 2;   // B<cond> taken: 3 instead of 1
inline constexpr unsigned kFlashWaitCycles = 1;    // per taken branch into flash

}  // namespace sim::emu

#endif  // SIM_CPU_CORTEX_M0_CYCLES_H
