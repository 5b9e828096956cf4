@ BX to 0x10000001: a jump to an address where nothing is mapped.
        .include "board.inc"
        .text
        .thumb_func
        .global reset
reset:
        ldr r0, =0x10000001
        bx r0
        .pool
