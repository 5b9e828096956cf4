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

#ifdef __cplusplus
}
#endif

#endif  // BOARD_BOARD_H
