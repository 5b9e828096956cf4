// Arm semihosting: the program's console on the emulated board.
//
// A program asks its debugger for a service with BKPT 0xAB, the operation in
// r0 and its parameter (a value or a pointer to a parameter block) in r1.
// The emulator serves these, in the exception path of the BKPT only (no cost
// per instruction), and continues after the BKPT (PC + 2) with the result in
// r0; the BKPT costs its cycles like any instruction:
//   SYS_WRITEC (0x03)  r1 -> one character
//   SYS_WRITE0 (0x04)  r1 -> a NUL-terminated string (at most 4096 bytes)
//   SYS_WRITE  (0x05)  r1 -> {handle, buffer, length}; handles 1 and 2 (stdout,
//                      stderr) are the console; r0 = bytes not written (0, or
//                      the length for any other handle)
//   SYS_EXIT   (0x18)  r1 = the reason (ADP_Stopped_ApplicationExit: exit code 0),
//                      or r1 -> {reason, exit code}; ends the run
//   SYS_EXIT_EXTENDED (0x20)  r1 -> {reason, exit code}; ends the run
// Another BKPT immediate, another operation or a pointer outside flash and
// RAM is a fault, as a BKPT without a debugger is.
#ifndef SIM_CPU_SEMIHOSTING_H
#define SIM_CPU_SEMIHOSTING_H

#include <cstdint>
#include <string_view>

#include "sim/board/console.h"
#include "sim/link/link.h"

namespace sim::emu {

inline constexpr std::uint16_t kSemihostingBkpt = 0xBEAB;
inline constexpr std::uint32_t kSysWriteC = 0x03;
inline constexpr std::uint32_t kSysWrite0 = 0x04;
inline constexpr std::uint32_t kSysWrite = 0x05;
inline constexpr std::uint32_t kSysExit = 0x18;
inline constexpr std::uint32_t kSysExitExtended = 0x20;
inline constexpr std::uint32_t kAdpStoppedApplicationExit = 0x20026;
inline constexpr std::uint32_t kSemihostingMaxString = 4096;

// How the program ended itself with SYS_EXIT.
struct ProgramExit {
  std::uint32_t reason = kAdpStoppedApplicationExit;
  std::uint32_t code = 0;  // the exit code (0 in the plain-reason form)
  // An application exit with code 0.
  bool success() const { return reason == kAdpStoppedApplicationExit && code == 0; }
};

}  // namespace sim::emu

#endif  // SIM_CPU_SEMIHOSTING_H
