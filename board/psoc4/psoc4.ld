/* Memory layout of a bootloadable application on the PSoC 4 board.
 *
 *   flash 0x0000-0x0EFF   resident bootloader (rows 0-29), not ours
 *   flash 0x0F00-0x7FBF   this application: vectors, code, constants, .data image
 *   flash 0x7FC0-0x7FFF   metadata block (.cymeta)
 *   SRAM  0x2000_0000     RAM vector table (48 words), then .data, .bss,
 *                         free space, and the stack at the top of SRAM
 *
 * The RAM vector table must sit at the start of SRAM (that is where
 * VECS_IN_RAM points the core), so a stack at the bottom would overflow into
 * the vectors rather than into a fault. The stack therefore starts at the
 * top of SRAM, as the start-up contract says, with a reserve checked here and
 * the worst-case depth checked by the size report.
 *
 * Every region overflow fails the link; so do a heap, static constructors
 * and an unwinding table, none of which this firmware may have. */

__stack_reserve = DEFINED(__stack_reserve) ? __stack_reserve : 512;

MEMORY
{
  FLASH    (rx)  : ORIGIN = 0x00000F00, LENGTH = 0x00007FC0 - 0x00000F00
  METADATA (r)   : ORIGIN = 0x00007FC0, LENGTH = 64
  RAM      (rwx) : ORIGIN = 0x20000000, LENGTH = 4K
}

ENTRY(Reset_Handler)

SECTIONS
{
  .vectors :
  {
    __app_start = .;
    KEEP(*(.vectors))
  } > FLASH

  .text :
  {
    __text_start = .;
    *(.text.Reset_Handler)
    *(.text .text.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    . = ALIGN(4);
    __text_end = .;
  } > FLASH

  .rodata :
  {
    __rodata_start = .;
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __rodata_end = .;
  } > FLASH

  .init_array : { KEEP(*(.preinit_array .init_array .init_array.* .ctors .ctors.*)) } > FLASH
  .fini_array : { KEEP(*(.fini_array .fini_array.* .dtors .dtors.*)) } > FLASH

  .ram_vectors (NOLOAD) :
  {
    __ram_vectors_start = .;
    KEEP(*(.ram_vectors))
    __ram_vectors_end = .;
  } > RAM

  .data :
  {
    . = ALIGN(4);
    __data_start = .;
    *(.data .data.*)
    . = ALIGN(4);
    __data_end = .;
  } > RAM AT > FLASH
  __data_load = LOADADDR(.data);

  .bss (NOLOAD) :
  {
    . = ALIGN(4);
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > RAM

  __StackTop = ORIGIN(RAM) + LENGTH(RAM);
  __stack_limit = __StackTop - __stack_reserve;
  .stack __stack_limit (NOLOAD) :
  {
    . += __stack_reserve;
  } > RAM

  __app_end = LOADADDR(.data) + SIZEOF(.data);
  __app_length = ALIGN(__app_end - __app_start, 128);
  __flash_region_start = ORIGIN(FLASH);
  __flash_region_end = ORIGIN(FLASH) + LENGTH(FLASH);
  __ram_region_start = ORIGIN(RAM);
  __ram_region_end = ORIGIN(RAM) + LENGTH(RAM);

  .cymeta :
  {
    KEEP(*(.cymeta))
  } > METADATA

  /* Addresses the demo programs mark as the start or the end of their cycle
   * (BOARD_DEMO_CYCLE_START/END in board.h): kept for the emulator, never loaded. */
  .demo_cycle_start 0 (INFO) : { KEEP(*(.demo_cycle_start)) }
  .demo_cycle_end 0 (INFO) : { KEEP(*(.demo_cycle_end)) }

  /* No exception unwinding in this firmware. */
  /DISCARD/ : { *(.ARM.exidx* .ARM.extab* .gnu.linkonce.armexidx.*) }
}

ASSERT(ADDR(.vectors) == 0x0F00, "the application's vector table must start at 0x0F00, right behind the bootloader")
ASSERT(SIZEOF(.vectors) >= 8, "the flash vector table needs the initial stack pointer and the reset handler")
ASSERT(ADDR(.ram_vectors) == 0x20000000, "the RAM vector table must start SRAM")
ASSERT(SIZEOF(.ram_vectors) == 0xC0, "the RAM vector table holds 48 entries")
ASSERT(ADDR(.cymeta) == 0x7FC0 && SIZEOF(.cymeta) == 64, "the metadata block fills the last 64 bytes of flash")
ASSERT(__app_end <= 0x7FC0, "the application overlaps the metadata block")
ASSERT(__bss_end <= __stack_limit, "static data leaves less than the stack reserve")
ASSERT(__stack_reserve >= 256, "the stack reserve is below 256 bytes")
ASSERT(SIZEOF(.init_array) == 0 && SIZEOF(.fini_array) == 0, "static constructors or destructors are not allowed in the firmware")
ASSERT(!DEFINED(malloc) && !DEFINED(_malloc_r) && !DEFINED(free) && !DEFINED(_free_r) && !DEFINED(_sbrk) && !DEFINED(_sbrk_r), "the firmware has no heap: something links malloc/free")
