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
