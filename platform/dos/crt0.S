# Start-up code of every .COM program of the kit: tiny model, CS = DS = ES =
# SS = the PSP's segment, the image loaded at offset 100h. The C++ code is
# 32-bit-operand code (gcc -m16), so the upper halves of the registers it
# addresses memory through must be zero before the first call.
    .code16
    .section .text.com_entry, "ax"
    .globl _start
_start:
    jmp start_up

    .section .text.com_start, "ax"
start_up:
    cld
    # The CPU first, with 8086 code only (no operand or address size
    # prefixes, no 80186 or 286 instructions, short jumps): on anything below
    # a 386 the C++ code, 386 code throughout, would crash or hang. An 8086
    # or 80186 keeps bits 12 to 15 of FLAGS set, a 286 in real mode keeps
    # them clear; only a 386 or later lets a program change them. The tests
    # disassemble everything up to cpu_checked as 8086 code.
    pushfw                  # the flags as DOS gave them, for later
    pushfw
    popw %ax
    movw %ax, %cx
    andw $0x0fff, %ax       # try bits 12 to 15 clear
    pushw %ax
    popfw
    pushfw
    popw %ax
    andw $0xf000, %ax
    cmpw $0xf000, %ax
    je cpu_too_old          # they stayed set: 8086 or 80186
    orw $0xf000, %cx        # try them set
    pushw %cx
    popfw
    pushfw
    popw %ax
    popfw                   # the flags as DOS gave them again
    testw $0xf000, %ax
    jnz cpu_checked         # one stayed set: 386 or later
    # The program ends before it has changed anything.
cpu_too_old:
    movw $needs_386, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4c01, %ax
    int $0x21
cpu_checked:
    # DOS gives a .COM program the largest free block, which may hold less
    # than 64 KiB: the word at PSP offset 2 is the segment just past it.
    # The stack is moved inside the block, and a block too small for the
    # image, its .bss and __stack_reserve bytes of stack ends the program
    # with status 1 before anything else is touched.
    movw 2, %ax
    movw %cs, %bx
    subw %bx, %ax
    cmpw $0x1000, %ax
    jae 2f
    shlw $4, %ax
    cmpw %sp, %ax
    jae 1f
    cli
    movw %ax, %sp
    sti
1:  cmpw $__memory_needed, %ax
    jae 2f
    movw $no_memory, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4c01, %ax
    int $0x21
2:  movzwl %sp, %esp
    xorl %ebp, %ebp
    # .bss is not part of the file: clear it.
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    # Constructors of static objects, in link order.
    movw $__init_array_start, %si
1:  cmpw $__init_array_end, %si
    jae 2f
    pushw %si
    calll *(%si)
    popw %si
    addw $4, %si
    jmp 1b
2:  calll dos_main
    # The status is the low byte of what dos_main returns.
    movb $0x4c, %ah
    int $0x21

# Kept with the start-up code, at the front of the image, where DOS has
# surely loaded it.
no_memory:
    .ascii "Not enough memory.\r\n$"
needs_386:
    .ascii "This program needs an 80386 or later.\r\n$"
    .section .note.GNU-stack, "", @progbits
