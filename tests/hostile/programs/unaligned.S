@ A word load from an odd address: a HardFault on the Cortex-M0.
        .include "board.inc"
        .text
        .thumb_func
        .global reset
reset:
        ldr r1, =0x20000101
        ldr r0, [r1]
        b .
        .pool
