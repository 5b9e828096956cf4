/* D_C_Write for the vendor-IDE build of the firmware.
 *
 * The drivers change D/C right after SPIM_WriteTxData returns, and that call
 * returns as soon as the byte is in the SPI master's transmit FIFO. The
 * panel takes D/C at the eighth clock edge of each byte, 30 CPU cycles after
 * the byte starts shifting at 12 Mbit/s: a plain pin write a few cycles after
 * the call would reach the pin before that edge, and the byte would be taken
 * as a command instead of data or the other way round. So the pin component
 * is D_C_Pin, and the drivers' D_C_Write, defined here, holds a change back
 * until the master has shifted out everything queued before it. A write of
 * the level the pin already has costs no wait (textdemo writes D/C before
 * every byte). This file is C, compiled with the generated sources; the
 * drivers see D_C_Write through board/board.h with C linkage. */
#include <project.h>

/* D_C_Pin's initial state in the schematic: high. */
static uint8 dcLevel = 1u;

void D_C_Write(uint8 value)
{
    value &= 1u;
    if (value == dcLevel) {
        return;
    }
    /* The queued bytes leave the FIFO first, then the last one the shifter. */
    while ((SPIM_ReadTxStatus() & SPIM_STS_TX_FIFO_EMPTY) == 0u) {
    }
    while ((SPIM_ReadTxStatus() & SPIM_STS_SPI_IDLE) == 0u) {
    }
    D_C_Pin_Write(value);
    dcLevel = value;
}
