@ BX to 0x00000F40: a jump to an even address: ARM state, which the Cortex-M0 lacks.
        .include "board.inc"
        .text
        .thumb_func
        .global reset
reset:
        ldr r0, =0x00000F40
        bx r0
        .pool
