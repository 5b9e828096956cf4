// The ARMv6-M system of the Cortex-M0: exception numbers, the vector table's
// layout, the exception frame and EXC_RETURN, the NVIC and the System
// Control Block's registers and fields, SysTick's calibration register, and
// the core's exception timing. These belong to the core, not to the PSoC 4
// around it (hw/psoc4 has the part's interrupt map).
//
// Sources, by key:
//   ARM   ARMv6-M Architecture Reference Manual (DDI0419): exception model
//         (B1.5), system address map (B3), the pseudo-code of PushStack,
//         ExceptionTaken, ExceptionReturn, ExecutionPriority
//   TRM   Cortex-M0 Technical Reference Manual (DDI0432C)
//   CM    Arm's CMSIS core header for the Cortex-M0 (field positions only)
//   PSOC  the PSoC 4100/4200 register map and the 4100M/4200M technical
//         reference manual (an other-family source where marked)
// "unverified" marks a value no source in hand states.
//
// Plain constexpr values, usable from freestanding firmware and host code.
#ifndef HW_ARMV6M_SYSTEM_H
#define HW_ARMV6M_SYSTEM_H

#include <stdint.h>

namespace armv6m {

// ---- Exception numbers (ARM B1.5.2; PSOC: 4100M/4200M TRM Table 6-1) -----------
// The number is also the vector's word index in the table and what IPSR
// holds while the exception is active.
inline constexpr uint32_t kExcReset = 1;
inline constexpr uint32_t kExcNmi = 2;
inline constexpr uint32_t kExcHardFault = 3;
inline constexpr uint32_t kExcSvCall = 11;
inline constexpr uint32_t kExcPendSv = 14;
inline constexpr uint32_t kExcSysTick = 15;
inline constexpr uint32_t kExcIrq0 = 16;           // IRQn is exception 16 + n
inline constexpr uint32_t kIrqCount = 32;          // ARMv6-M allows up to 32 (ARM; PSOC: 32 lines)
inline constexpr uint32_t kExceptionCount = kExcIrq0 + kIrqCount;  // 48 vectors
// Word 0 of a vector table is the initial main stack pointer (ARM B1.5.3).
inline constexpr uint32_t kVectorInitialSp = 0;

// ---- Priorities (ARM B1.5.4; CM __NVIC_PRIO_BITS = 2) ---------------------------
// Reset, NMI and HardFault have the fixed priorities -3, -2, -1. Every other
// exception's priority is an 8-bit field of which the Cortex-M0 implements
// the top two bits: four levels, 0 the highest. Equal priorities: the lower
// exception number is taken first, and neither preempts the other.
inline constexpr uint32_t kPriorityBits = 2;
inline constexpr uint32_t kPriorityShift = 8 - kPriorityBits;  // the field's bits [7:6]
inline constexpr uint32_t kPriorityLevels = 1u << kPriorityBits;
inline constexpr int32_t kPriorityReset = -3;
inline constexpr int32_t kPriorityNmi = -2;
inline constexpr int32_t kPriorityHardFault = -1;

// ---- The exception frame (ARM B1.5.6 PushStack; TRM-M p.58) -------------------------
// Eight words from the new SP upward; the frame starts 8-byte aligned, and
// bit 9 of the stacked xPSR records that 4 bytes were skipped to align it.
inline constexpr uint32_t kFrameWords = 8;
inline constexpr uint32_t kFrameBytes = kFrameWords * 4;
inline constexpr uint32_t kFrameR0 = 0x00, kFrameR1 = 0x04, kFrameR2 = 0x08, kFrameR3 = 0x0C, kFrameR12 = 0x10,
                          kFrameLr = 0x14, kFramePc = 0x18, kFrameXpsr = 0x1C;
inline constexpr uint32_t kFrameAlignBit = 1u << 9;

// ---- xPSR (ARM B1.4.2) ------------------------------------------------------------------
inline constexpr uint32_t kXpsrThumb = 1u << 24;   // EPSR.T
inline constexpr uint32_t kIpsrMask = 0x3F;        // IPSR [5:0] on ARMv6-M
inline constexpr uint32_t kApsrMask = 0xF000'0000; // N Z C V

// ---- EXC_RETURN (ARM B1.5.8 Table B1-8; CM) ---------------------------------------------
// A PC write of one of these in Handler mode returns from the exception.
inline constexpr uint32_t kExcReturnHandler = 0xFFFF'FFF1;     // to Handler mode, main stack
inline constexpr uint32_t kExcReturnThreadMsp = 0xFFFF'FFF9;   // to Thread mode, main stack
inline constexpr uint32_t kExcReturnThreadPsp = 0xFFFF'FFFD;   // to Thread mode, process stack
inline constexpr uint32_t kExcReturnPrefix = 0xF000'0000;      // bits [31:28] all set: a return

inline constexpr uint32_t kControlSpsel = 1u << 1;  // CONTROL.SPSEL: thread mode on the process stack

// ---- System Control Space (ARM B3.2) --------------------------------------------------
// Only word accesses: the Cortex-M0's system registers take no byte or
// halfword access (CM: "WORD accessible only under Armv6-M").
inline constexpr uint32_t kScsBase = 0xE000'E000;
inline constexpr uint32_t kScsSize = 0x1000;  // ARM B3.2: 0xE000E000 to 0xE000EFFF

// SysTick calibration (ARM B3.3.5). The 4100/4200 sources give only the
// layout. Unverified: this board reads NOREF (no reference clock is wired
// to the emulated timer) and SKEW with TENMS 0, which ARM defines as "the
// calibration value is not known".
inline constexpr uint32_t kSysTickCalib = 0xE000'E01C;
inline constexpr uint32_t kSysTickCalibTenmsMask = 0x00FF'FFFF;
inline constexpr uint32_t kSysTickCalibSkew = 1u << 30;
inline constexpr uint32_t kSysTickCalibNoRef = 1u << 31;
inline constexpr uint32_t kSysTickCalibValue = kSysTickCalibNoRef | kSysTickCalibSkew;  // unverified

// NVIC (ARM B3.4; CM offsets from 0xE000E100; PSOC register map). One bit
// an interrupt: write 1 to act, 0 has no effect, a read gives the state.
inline constexpr uint32_t kNvicIser = 0xE000'E100;  // set-enable
inline constexpr uint32_t kNvicIcer = 0xE000'E180;  // clear-enable
inline constexpr uint32_t kNvicIspr = 0xE000'E200;  // set-pending
inline constexpr uint32_t kNvicIcpr = 0xE000'E280;  // clear-pending
inline constexpr uint32_t kNvicIpr0 = 0xE000'E400;  // IPR0..7: four interrupts a word, a byte each
inline constexpr uint32_t kNvicIprCount = kIrqCount / 4;

// System Control Block (ARM B3.2.2; CM; PSOC register map).
inline constexpr uint32_t kScbCpuid = 0xE000'ED00;
inline constexpr uint32_t kScbIcsr = 0xE000'ED04;
inline constexpr uint32_t kScbAircr = 0xE000'ED0C;
inline constexpr uint32_t kScbScr = 0xE000'ED10;
inline constexpr uint32_t kScbCcr = 0xE000'ED14;
inline constexpr uint32_t kScbShpr2 = 0xE000'ED1C;
inline constexpr uint32_t kScbShpr3 = 0xE000'ED20;

// CPUID (ARM B3.2.3; TRM): implementer 0x41 (Arm), variant 0, architecture
// 0xC (ARMv6-M), PARTNO 0xC20 (Cortex-M0), revision 0. Unverified for the
// 4100/4200: no source gives the part's core revision (r0p0 assumed).
inline constexpr uint32_t kCpuidCortexM0r0p0 = 0x410C'C200;

// ICSR (ARM B3.2.4; CM; PSOC).
inline constexpr uint32_t kIcsrVectActiveMask = 0x1FF;    // [8:0]
inline constexpr uint32_t kIcsrVectPendingShift = 12;     // [20:12]
inline constexpr uint32_t kIcsrVectPendingMask = 0x1FFu << kIcsrVectPendingShift;
inline constexpr uint32_t kIcsrIsrPending = 1u << 22;     // an interrupt (16 and up) is pending
inline constexpr uint32_t kIcsrIsrPreempt = 1u << 23;     // debug only: a pending exception will be taken on leaving halt
inline constexpr uint32_t kIcsrPendStClr = 1u << 25;
inline constexpr uint32_t kIcsrPendStSet = 1u << 26;
inline constexpr uint32_t kIcsrPendSvClr = 1u << 27;
inline constexpr uint32_t kIcsrPendSvSet = 1u << 28;
inline constexpr uint32_t kIcsrNmiPendSet = 1u << 31;

// AIRCR (ARM B3.2.6; CM; PSOC). A write takes effect only with VECTKEY
// 0x05FA in [31:16]; a read gives 0xFA05 there. ENDIANNESS (bit 15) reads 0:
// little-endian.
inline constexpr uint32_t kAircrVectKeyShift = 16;
inline constexpr uint32_t kAircrVectKey = 0x05FAu << kAircrVectKeyShift;
inline constexpr uint32_t kAircrVectKeyStat = 0xFA05u << kAircrVectKeyShift;
inline constexpr uint32_t kAircrVectClrActive = 1u << 1;  // debug only (ARM: UNPREDICTABLE outside Debug state)
inline constexpr uint32_t kAircrSysResetReq = 1u << 2;

// SCR (ARM B3.2.7; CM; PSOC).
inline constexpr uint32_t kScrSleepOnExit = 1u << 1;
inline constexpr uint32_t kScrSleepDeep = 1u << 2;
inline constexpr uint32_t kScrSevOnPend = 1u << 4;
inline constexpr uint32_t kScrMask = kScrSleepOnExit | kScrSleepDeep | kScrSevOnPend;

// CCR (ARM B3.2.8; CM positions; Cortex-M0+ DUI0662A "always reads as one"):
// read-only on ARMv6-M, unaligned accesses always trap and the exception
// frame is always 8-byte aligned.
inline constexpr uint32_t kCcrUnalignTrp = 1u << 3;
inline constexpr uint32_t kCcrStkAlign = 1u << 9;
inline constexpr uint32_t kCcrValue = kCcrUnalignTrp | kCcrStkAlign;

// SHPR2/SHPR3 (ARM B3.2.10/11; CM; PSOC): the priority bytes of SVCall
// (SHPR2 [31:24]), PendSV (SHPR3 [23:16]) and SysTick (SHPR3 [31:24]).
inline constexpr uint32_t kShpr2SvCallShift = 24;
inline constexpr uint32_t kShpr3PendSvShift = 16;
inline constexpr uint32_t kShpr3SysTickShift = 24;

// ---- Timing (TRM; a published Cortex-M latency table) ----------------------------------
// From the cycle an exception is recognised to the first instruction of
// its handler, with zero-wait-state memory: 16 cycles on the Cortex-M0 (one
// source; the Cortex-M0+ TRM gives 15 for the M0+).
inline constexpr uint32_t kEntryCycles = 16;
// Unverified: no source in hand gives the M0's return or tail-chain cost.
// The return reads the same eight words the entry wrote and refills the
// pipeline: counted as the entry's 16. A tail-chain skips the unstacking
// and the stacking but still fetches the vector and refills: counted as 6
// (the figure the Cortex-M3 publishes, the same fetch and refill).
inline constexpr uint32_t kReturnCycles = 16;
inline constexpr uint32_t kTailChainCycles = 6;

}  // namespace armv6m

#endif  // HW_ARMV6M_SYSTEM_H
