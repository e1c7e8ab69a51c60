/* A .COM program: one flat binary loaded at offset 100h of its segment. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.com_entry))
        KEEP(*(.text.com_start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    }
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    __image_end = .;
    /* Bytes of stack the start-up code asks to find above the image. */
    PROVIDE(__stack_reserve = 4096);
    __memory_needed = __bss_end + __stack_reserve;
    ASSERT(__memory_needed <= 0xFFFE, "the program, its .bss and its stack exceed 64 KiB")
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu.hash) }
}
