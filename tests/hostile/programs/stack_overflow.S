@ Unbounded recursion: every call pushes a frame until SP leaves RAM.
        .include "board.inc"
        .text
        .thumb_func
        .global reset
reset:
        ldr r0, =0x20001000
        mov sp, r0
        .thumb_func
deeper:
        push {r4-r7, lr}
        bl deeper
        .pool
