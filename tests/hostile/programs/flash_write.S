@ A store into flash, which the CPU can only read.
        .include "board.inc"
        .text
        .thumb_func
        .global reset
reset:
        ldr r1, =0x00001000
        movs r0, #0x55
        str r0, [r1]
        b .
        .pool
