// A seconds counter kept by the SysTick interrupt while main sleeps in WFI:
// SysTick steps to zero every 10 ms (480,000 cycles of the 48 MHz system
// clock), its handler counts the ticks and the seconds, and main, woken by
// every tick, draws the seconds with the graphics driver when they change.
// The ticks that come while a line of text is on its way interrupt the
// driver between bytes: exceptions, their timing and the sleep between
// ticks, end to end on the emulated board.
#include <stdint.h>

#include "board/board.h"
#include "drivers/ili9341/ILI9341.h"
#include "fonts/SystemFont5x7.h"
#include "hw/armv6m/system.h"
#include "hw/psoc4/memory_map.h"
#include "hw/psoc4/registers.h"

namespace {

constexpr uint32_t kTickCycles = 480'000;  // 10 ms at 48 MHz
constexpr uint32_t kTicksPerSecond = 100;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kBlack = 0x0000;

volatile uint32_t ticks;
volatile uint32_t seconds;
char text[] = "SECONDS 0";  // the digit at kDigit changes
constexpr unsigned kDigit = 8;

volatile uint32_t& word(uint32_t address) { return *reinterpret_cast<volatile uint32_t*>(address); }

}  // namespace

extern "C" void SysTick_Handler() {
  const uint32_t t = ticks + 1;
  if (t == kTicksPerSecond) {
    ticks = 0;
    seconds = seconds + 1;
  } else {
    ticks = t;
  }
}

int main() {
  SPIM_Start();
  LED_Write(1);
  RES_Write(1);
  ILI9341_initR(320, 240, 3);
  ILI9341_fillScreen(kBlack);
  ILI9341_selectFont(System5x7);

  // The start-up's RAM table sends every exception to its loop forever;
  // SysTick's entry becomes this handler before the timer asks for it.
  word(psoc4::kRamVectorTable + 4 * armv6m::kExcSysTick) = reinterpret_cast<uint32_t>(&SysTick_Handler);
  word(psoc4::kSysTickRvr) = kTickCycles - 1;
  word(psoc4::kSysTickCvr) = 0;
  word(psoc4::kSysTickCsr) = psoc4::kSysTickCsrEnable | psoc4::kSysTickCsrTickInt | psoc4::kSysTickCsrClkSource;
  __asm volatile("cpsie i" ::: "memory");

  uint32_t shown = ~0u;
  for (;;) {
    const uint32_t s = seconds;
    if (s != shown) {
      shown = s;
      text[kDigit] = static_cast<char>('0' + s % 10);
      ILI9341_putS(10, 10, text, kWhite);
    }
    __asm volatile("wfi" ::: "memory");
  }
}
