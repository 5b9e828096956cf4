@ Wakes the panel, opens a memory write and sends noise pixels forever: the
@ link never pauses, every byte is a trace row and a waveform, and the glass
@ changes all the time with pictures that do not compress.
        .include "board.inc"
        .text
        .thumb_func
        .global reset
reset:
        board_up
        dc 0
        movs r2, #0x11                  @ sleep out
        spi_send r2
        ldr r4, =SYST_CSR               @ 130 ms: the controller wakes in 120
        ldr r5, =(48000 * 130 - 1)
        str r5, [r4, #4]
        str r5, [r4, #8]
        movs r5, #5
        str r5, [r4, #0]
1:      ldr r5, [r4, #0]
        lsrs r5, r5, #17                @ COUNTFLAG (bit 16) into carry
        bcc 1b
        movs r2, #0x29                  @ display on
        spi_send r2
        movs r2, #0x2C                  @ memory write
        spi_send r2
        spi_idle
        dc 1
        ldr r4, =1103515245
        ldr r5, =12345
        movs r2, #1
flood:
        muls r2, r4                     @ r2 = r2 * a + c: a noise source
        adds r2, r2, r5
        lsrs r6, r2, #16
        spi_send r6
        b flood
        .pool
