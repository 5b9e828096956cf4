// Board services: the only seam between the firmware and the hardware.
//
// The drivers and the demo programs call these and nothing else of the
// platform. Which implementation answers is chosen at link time:
//   board/psoc4/  the real PSoC 4 board (register level)
//   board/host/   link events for host runs and tests (virtual time)
// so any test or tool can link the unchanged drivers against a board of its own.
#ifndef BOARD_BOARD_H
#define BOARD_BOARD_H

#include <stdint.h>

typedef uint8_t uint8;
typedef uint16_t uint16;
typedef uint32_t uint32;

#ifdef __cplusplus
extern "C" {
#endif

// Enables the SPI master; after this it takes bytes.
void SPIM_Start(void);
// Waits (without limit) while the transmit FIFO is full, queues the byte and
// returns at once. The byte reaches the panel under the D/C and chip-select
// levels in force now, even if the caller changes them right after this returns.
void SPIM_WriteTxData(uint8 txData);
// Output pins: each takes bit 0 of value and changes only its own line.
void D_C_Write(uint8 value);  // panel data (1) / command (0)
void CS_Write(uint8 value);   // panel chip select, 0 selects
void RES_Write(uint8 value);  // panel reset, 0 holds the panel in reset
void LED_Write(uint8 value);  // backlight, 1 is on
// Busy-waits about that many milliseconds.
void CyDelay(uint32 milliseconds);

// Writes a text to the debugger's console (Arm semihosting, SYS_WRITE0):
// the board emulator prints it with its emulated time and keeps it in
// console.txt. format takes the board's small printf (board/format.h: %d %u
// %x %c %s %p with flags, width and precision; no floating point). Only in
// a debug build of the board (DB_BOARD_LOG, see board/psoc4/CMakeLists.txt):
// on a board with no debugger attached the BKPT it executes would fault.
// Elsewhere it is nothing, and a release image holds no byte of it nor of
// its texts.
#if defined(DB_BOARD_LOG)
void board_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
#else
static inline void board_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
static inline void board_log(const char* format, ...) { (void)format; }
#endif

// ---- Serial console (SCB1 as a UART: TX on P0.5, RX on P0.4) -----------------
// 115,200 baud nominal (48 MHz / 26 / 16 = 115,385, 0.16 % fast), 8 data
// bits, no parity, one stop bit: a byte takes 416 CPU cycles a bit, 4,160 a
// byte (86.7 us). Works on a board with nothing attached: bytes leave on
// the pin whether anyone listens or not. board_uart_start configures the
// block, its clock divider and its two pins only (read-modify-write of
// their port registers; no other pin changes).
void board_uart_start(void);
// Queues length bytes, waiting while the 8-entry transmit FIFO is full; it
// returns once the last one is queued (not sent).
void board_uart_write(const char* data, uint32 length);
// The board's small printf (board/format.h) onto the serial port.
void board_uart_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The oldest received byte (0..255), or -1 when none is waiting. Received
// bytes wait in a buffer of 64 that the receive interrupt fills as each
// arrives (and that wakes board_wait_for_interrupt) once interrupts are on
// (board_tick_start, board_buttons_start); before that, in the 8-entry FIFO.
int board_uart_read(void);

// ---- Timer tick (TCPWM counter 0, interrupt on its terminal count) ------------
// The counter runs from a 1 MHz peripheral clock (48 MHz / 48), so hz is 16
// to 1,000,000 (the period is 1,000,000 / hz microseconds, rounded down).
// Enables interrupts (CPSIE): from then on the tick handler counts.
void board_tick_start(uint32 hz);
// Ticks since board_tick_start (wraps after 2^32).
uint32 board_ticks(void);
// Sleeps (WFI) until the next interrupt: a tick, a button edge.
void board_wait_for_interrupt(void);

// ---- Buttons (to ground: pressed reads low) ------------------------------------
// Button 0 (A) on P1.0, button 1 (B) on P1.1, each with the pin's resistive
// pull-up, a falling-edge interrupt on port 1 latching every press.
// board_buttons_start configures those two pins only.
#define BOARD_BUTTON_COUNT 2
void board_buttons_start(void);
// 1 while the button is held down.
uint8 board_button_down(uint8 button);
// 1 if the button was pressed since the last call for it (the press is
// then taken), else 0.
uint8 board_button_pressed(uint8 button);

#ifdef __cplusplus
}
#endif

// BOARD_DEMO_CYCLE_START() and BOARD_DEMO_CYCLE_END() mark where a demo
// program's endless cycle starts (first statement of the loop) or ends (last
// statement), for the tools that run the image: the board emulator counts
// demo cycles by them. On the ARM target they cost no flash byte and no
// instruction: each records its address in a non-loaded section
// (.demo_cycle_start, .demo_cycle_end) that the emulator reads from the ELF
// file; a copy the compiler makes adds one more address. Elsewhere they are
// nothing. A program uses one of the two: the compiler counts an inline asm
// as a few bytes of code, and the place where that changes no branch of the
// image is not the same in every program.
#if defined(__arm__) && defined(__GNUC__)
#define BOARD_DEMO_CYCLE_MARK_(section) \
  __asm__ volatile("1:\n\t.pushsection " section ",\"\",%%progbits\n\t.word 1b\n\t.popsection" ::)
#else
#define BOARD_DEMO_CYCLE_MARK_(section) ((void)0)
#endif
#define BOARD_DEMO_CYCLE_START() BOARD_DEMO_CYCLE_MARK_(".demo_cycle_start")
#define BOARD_DEMO_CYCLE_END() BOARD_DEMO_CYCLE_MARK_(".demo_cycle_end")

#endif  // BOARD_BOARD_H
