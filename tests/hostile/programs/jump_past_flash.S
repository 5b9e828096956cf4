@ BX to 0x00008001: a jump past the end of flash.
        .include "board.inc"
        .text
        .thumb_func
        .global reset
reset:
        ldr r0, =0x00008001
        bx r0
        .pool
