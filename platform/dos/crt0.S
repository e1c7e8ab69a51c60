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
    movzwl %sp, %esp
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
    .section .note.GNU-stack, "", @progbits
