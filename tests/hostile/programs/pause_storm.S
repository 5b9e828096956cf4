@ One byte, then 20 ms of silence (a pause the recorder photographs),
@ forever: a screenshot every 20 ms of emulated time.
        .include "board.inc"
        .text
        .thumb_func
        .global reset
reset:
        board_up
        ldr r4, =SYST_CSR
        ldr r5, =(48000 * 20 - 1)
        str r5, [r4, #4]                @ reload: 20 ms at 48 MHz
        movs r5, #5
        str r5, [r4, #0]                @ enable on the CPU clock
        movs r2, #0x00                  @ NOP command
again:
        spi_send r2
        spi_idle
        str r2, [r4, #8]                @ restart the count
        ldr r5, [r4, #0]                @ clear COUNTFLAG
wait:
        ldr r5, [r4, #0]
        lsrs r5, r5, #17                @ COUNTFLAG (bit 16) into carry
        bcc wait
        b again
        .pool
