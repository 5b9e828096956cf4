@ Changes D/C while a byte is still queued: the panel would take it as the
@ wrong kind (a framing fault of the board layer).
        .include "board.inc"
        .text
        .thumb_func
        .global reset
reset:
        board_up
        dc 0
        movs r2, #0x2A
        spi_send r2
        dc 1                            @ too early: 0x2A has not left yet
        b .
        .pool
