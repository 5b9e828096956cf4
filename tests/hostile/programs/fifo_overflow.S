@ Writes six bytes into the four-byte FIFO without looking at its status.
        .include "board.inc"
        .text
        .thumb_func
        .global reset
reset:
        board_up
        movs r2, #0
        str r2, [r0, #SPIM_TX]
        str r2, [r0, #SPIM_TX]
        str r2, [r0, #SPIM_TX]
        str r2, [r0, #SPIM_TX]
        str r2, [r0, #SPIM_TX]
        str r2, [r0, #SPIM_TX]
        b .
        .pool
