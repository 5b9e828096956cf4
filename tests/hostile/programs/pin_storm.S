@ Toggles D/C, RES and the backlight as fast as the CPU can, forever, and
@ never sends a byte: every change is a waveform line and a glass change.
        .include "board.inc"
        .text
        .thumb_func
        .global reset
reset:
        ldr r0, =GPIO2
        ldr r1, =(6 << 18)
        str r1, [r0, #GPIO_PC]          @ LED strong
        ldr r2, =GPIO3
        movs r1, #0x36
        str r1, [r2, #GPIO_PC]          @ D/C, RES strong
        movs r3, #0
storm:
        adds r3, #1
        str r3, [r0, #GPIO_DR]          @ LED is bit 6: toggles every 64 turns
        str r3, [r2, #GPIO_DR]          @ D/C every turn, RES every second
        b storm
        .pool
