// What went wrong in an emulated run, as one closed set: the emulator and
// the board's peripherals raise these, the report and the scenarios name
// them by faultKindName() (the names are what report.json and expect-fault
// carry).
#ifndef SIM_COMMON_FAULT_KIND_H
#define SIM_COMMON_FAULT_KIND_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace sim::emu {

enum class FaultKind : std::uint8_t {
  Framing,      // D/C or CS changed under a queued byte; the pin link's framing
  Spi,          // SPI master misuse (not enabled, FIFO overflow, divider change)
  Register,     // a register used against its kind (read-only, write-only)
  Unmapped,     // no memory or register at the address
  Unaligned,    // unaligned load or store (the M0 has no unaligned access)
  Undefined,    // an instruction the Cortex-M0 does not have
  ArmState,     // a branch to an even address: ARM state, which the M0 lacks
  Svc,          // SVC with no handler
  Bkpt,         // BKPT with no debugger
  BadJump,      // execution outside flash and RAM, or a prefetch abort
  Exception,    // any other CPU exception
  Cpu,          // the CPU emulator itself stopped
  Stack,        // stack below RAM
  Idle,         // the link idle longer than the limit
  EndlessLoop,  // a loop that can never be left
  WaitForever,  // a poll of a register nothing can change
  FlashWrite,   // a store to flash
  Clock,        // a clock set-up the board cannot run
  Usage,        // the emulator used against its contract (run twice)
  Semihosting,  // a semihosting call with a bad pointer or block
  Lockup,       // a fault the core cannot take (in HardFault or NMI): the core stops
  SleepForever, // WFI or WFE with nothing that could ever wake the core
};

inline constexpr FaultKind kAllFaultKinds[] = {
    FaultKind::Framing,   FaultKind::Spi,       FaultKind::Register,    FaultKind::Unmapped,
    FaultKind::Unaligned, FaultKind::Undefined, FaultKind::ArmState,    FaultKind::Svc,
    FaultKind::Bkpt,      FaultKind::BadJump,   FaultKind::Exception,   FaultKind::Cpu,
    FaultKind::Stack,     FaultKind::Idle,      FaultKind::EndlessLoop, FaultKind::WaitForever,
    FaultKind::FlashWrite, FaultKind::Clock,    FaultKind::Usage,       FaultKind::Semihosting,
    FaultKind::Lockup,    FaultKind::SleepForever,
};

constexpr const char* faultKindName(FaultKind k) {
  switch (k) {
    case FaultKind::Framing: return "framing";
    case FaultKind::Spi: return "spi";
    case FaultKind::Register: return "register";
    case FaultKind::Unmapped: return "unmapped";
    case FaultKind::Unaligned: return "unaligned";
    case FaultKind::Undefined: return "undefined";
    case FaultKind::ArmState: return "arm-state";
    case FaultKind::Svc: return "svc";
    case FaultKind::Bkpt: return "bkpt";
    case FaultKind::BadJump: return "bad-jump";
    case FaultKind::Exception: return "exception";
    case FaultKind::Cpu: return "cpu";
    case FaultKind::Stack: return "stack";
    case FaultKind::Idle: return "idle";
    case FaultKind::EndlessLoop: return "endless-loop";
    case FaultKind::WaitForever: return "wait-forever";
    case FaultKind::FlashWrite: return "flash-write";
    case FaultKind::Clock: return "clock";
    case FaultKind::Usage: return "usage";
    case FaultKind::Semihosting: return "semihosting";
    case FaultKind::Lockup: return "lockup";
    case FaultKind::SleepForever: return "sleep-forever";
  }
  return "?";
}

constexpr std::optional<FaultKind> faultKindFromName(std::string_view name) {
  for (FaultKind k : kAllFaultKinds)
    if (name == faultKindName(k)) return k;
  return std::nullopt;
}

}  // namespace sim::emu

#endif  // SIM_COMMON_FAULT_KIND_H
