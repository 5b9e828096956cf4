// Start-up path from the reset handler to main: static data, the RAM vector
// table, then the image's hardware configuration (interrupts off, pins,
// clocks) exactly once, and main as the only thread of control.
#include <stdint.h>

#include "hw/psoc4/clocks.h"
#include "hw/psoc4/memory_map.h"
#include "hw/psoc4/registers.h"
#include "mmio.h"
#include "wiring.h"
#if defined(BOARD_LINK_GPIO)
#include "clock_trim.h"
#endif

extern "C" {
int main();
void Reset_Handler();
[[noreturn]] void Unhandled_Exception();
[[noreturn]] void board_start();
void board_set_vector(uint32_t exception, void (*handler)());

// Linker-script symbols (see psoc4.ld.in): the names are the linker
// script's, reserved ones as the toolchain's own start-up files use.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern const uint32_t __data_load[];
extern uint32_t __data_start[];
extern uint32_t __data_end[];
extern uint32_t __bss_start[];
extern uint32_t __bss_end[];
extern uint32_t __StackTop[];
// NOLINTEND(bugprone-reserved-identifier)
}

namespace {

using namespace psoc4;

// 16 system exceptions and 32 interrupts; the core reads them from the start
// of SRAM once VECS_IN_RAM is set. Filled before it is set; afterwards only
// a board service that takes an interrupt writes its own entry
// (board_set_vector), before it enables that line.
[[gnu::section(".ram_vectors"), gnu::used]] volatile uint32_t ramVectors[kVectorCount];
static_assert(sizeof ramVectors == kVectorTableSize);

constexpr uint32_t kStackPointerSlot = 0;
constexpr uint32_t kResetSlot = 1;

uint32_t address(void (*function)()) { return reinterpret_cast<uint32_t>(function); }

// Interrupts stay disabled for the whole run; the pins take their levels
// before their routing and drive modes, so no pin drives a stale level. Each
// register is read, only the board's own pins' fields change, and it is
// written back: the pins the board does not use keep their reset state, and
// the debug pins P3[2]/P3[3] stay on the debug port, so a debugger can still
// attach to the running image.
void update(uint32_t at, uint32_t mask, uint32_t bits) { reg(at) = (reg(at) & ~mask) | bits; }

void configureHardware() {
  __asm volatile("cpsid i" ::: "memory");
  for (const wiring::PortImage& p : wiring::kPortImages) {
    if (p.drMask == 0) continue;
    update(gpioPort(p.port) + kGpioDr, p.drMask, p.dr);
    update(hsiomPortSel(p.port), p.hsiomMask, p.hsiom);
    update(gpioPort(p.port) + kGpioPc, p.pcMask, p.pc);
  }
#if defined(BOARD_LINK_GPIO)
  // No programmable logic and no SPI master: the image sets the IMO to
  // 48 MHz itself, from the factory trims.
  clockTo48MHz();
#else
  // The flash wait state goes in before the system clock passes 24 MHz; the
  // SPI master's clock is the 48 MHz clock divided by 2.
  reg(kClkSelect) = reg(kClkSelect) | kClkSelectFlashWaitState;
  reg(kSpimClockDiv) = kSpimClockDivBy2;
#endif
}

}  // namespace

extern "C" {

void board_set_vector(uint32_t exception, void (*handler)()) {
  if (exception > kResetSlot && exception < kVectorCount) ramVectors[exception] = address(handler);
}

void Unhandled_Exception() {
  for (;;) __asm volatile("");
}

// The copy and clear loops stay loops: no call to memcpy or memset before
// static data exists.
[[gnu::optimize("no-tree-loop-distribute-patterns")]] void board_start() {
  const uint32_t* from = __data_load;
  for (uint32_t* to = __data_start; to != __data_end; ++to, ++from) *to = *from;
  for (uint32_t* to = __bss_start; to != __bss_end; ++to) *to = 0;

  // The stack pointer slot is never read from a RAM table; it keeps the
  // usual layout for anyone dumping it.
  ramVectors[kStackPointerSlot] = reinterpret_cast<uint32_t>(__StackTop);
  ramVectors[kResetSlot] = address(Reset_Handler);
  for (uint32_t i = kResetSlot + 1; i < kVectorCount; ++i) ramVectors[i] = address(Unhandled_Exception);
  reg(kCpussConfig) = reg(kCpussConfig) | kCpussConfigVecsInRam;

  configureHardware();
  main();
  // main never returns; if it did, the board stops here.
  for (;;) __asm volatile("");
}

}  // extern "C"
