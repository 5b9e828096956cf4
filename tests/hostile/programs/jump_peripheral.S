@ BX to 0x400F0001: a jump into the SPI master's registers.
        .include "board.inc"
        .text
        .thumb_func
        .global reset
reset:
        ldr r0, =0x400F0001
        bx r0
        .pool
