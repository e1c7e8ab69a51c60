/* VR.COM: the resident part first (handler, table and player code, the
   runtime it calls, its data; its stack begins in the PSP), then __resident_end, where the table starts
   once installed, then the transient part, which the table may cover. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .resident_text : {
        KEEP(*(.text.com_entry))
        /* The resident stack, which goes on down over the jump above. */
        KEEP(*vr_resident.S.o(.stack.vr_resident))
        KEEP(*vr_resident.S.o(.text .text.*))
        *vr_resident.cpp.o(.text .text.*)
        /* Everything of the table but init, which only the installer calls. */
        *table.cpp.o(.text .text._ZNK* .text._ZN13ResidentTable[!4]*)
        *player.cpp.o(.text .text.*)
        *char_scan.cpp.o(.text .text.*)
        /* Only the routines the resident part calls: the installer's others
           go with it. */
        *runtime.cpp.o(.text.memcpy .text.memmove)
    }
    .resident_data : {
        KEEP(*vr_resident.S.o(.data.vr_resident))
        *vr_resident.cpp.o(.rodata .rodata.* .data .data.* .bss .bss.* COMMON)
        *table.cpp.o(.rodata .rodata.* .data .data.* .bss .bss.* COMMON)
        *player.cpp.o(.rodata .rodata.* .data .data.* .bss .bss.* COMMON)
        *char_scan.cpp.o(.rodata .rodata.* .data .data.* .bss .bss.* COMMON)
        *runtime.cpp.o(.rodata .rodata.*)
        /* The table's words need no more than this. */
        . = ALIGN(2);
        __resident_end = .;
    }
    .text : {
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
    /* The resident part, its stack included, besides the PSP and the table. */
    ASSERT(__resident_end - 0x100 <= 4096, "the resident part of VR.COM exceeds 4,096 bytes")
    vr_stack_size = vr_stack_top - vr_stack;
    /* Bytes of stack the start-up code asks to find above the image. */
    PROVIDE(__stack_reserve = 4096);
    __memory_needed = __bss_end + __stack_reserve;
    ASSERT(__memory_needed <= 0xFFFE, "the program, its .bss and its stack exceed 64 KiB")
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
