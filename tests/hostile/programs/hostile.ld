/* The hostile programs: a two-word vector table at the start of the
   application area (behind the 3840-byte bootloader), code right after it.
   No metadata block: the emulator starts them from the reset vector. */
ENTRY(reset)
MEMORY {
  flash (rx) : ORIGIN = 0x0F00, LENGTH = 0x70C0
  ram (rwx)  : ORIGIN = 0x20000000, LENGTH = 4K
}
SECTIONS {
  .vectors : { LONG(0x20001000) LONG(reset) } > flash
  .text : { *(.text*) *(.rodata*) } > flash
}
