/* Entry of the application: the flash vector table and the reset handler.
 *
 * The bootloader enters the application after a software reset by jumping
 * to the start address in the metadata, with its own stack still loaded, so
 * the reset handler sets the stack pointer itself before any C++ runs. The
 * Cortex-M0 has no VTOR: this flash table is only ever read as the image's
 * entry (initial stack pointer, reset); exceptions use the bootloader's table
 * until the start-up code switches the core to the RAM table it builds. */
        .syntax unified
        .cpu cortex-m0
        .thumb

        .section .vectors, "a", %progbits
        .align 2
        .global __flash_vectors
__flash_vectors:
        .word   __StackTop
        .word   Reset_Handler
        .word   Unhandled_Exception         /* NMI */
        .word   Unhandled_Exception         /* HardFault */
        .size   __flash_vectors, . - __flash_vectors

        .section .text.Reset_Handler, "ax", %progbits
        .align 1
        .global Reset_Handler
        .type   Reset_Handler, %function
        .thumb_func
Reset_Handler:
        ldr     r0, =__StackTop
        mov     sp, r0
        bl      board_start                 /* never returns */
        .ltorg
        .size   Reset_Handler, . - Reset_Handler
