@ A branch to itself: nothing can ever leave it.
        .include "board.inc"
        .text
        .thumb_func
        .global reset
reset:
        movs r0, #1
        b .
