@ BX to 0x20000101: a jump into RAM, which holds the poison pattern.
        .include "board.inc"
        .text
        .thumb_func
        .global reset
reset:
        ldr r0, =0x20000101
        bx r0
        .pool
