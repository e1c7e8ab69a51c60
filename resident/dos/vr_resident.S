# The part of VR.COM that stays in memory: the interrupt 16h handler. It
# answers functions 80h to 87h from the macro table and hands every other
# function, flags and registers untouched, to the handler it replaced.
# The table code runs on a stack of its own with DS = ES = SS = this
# segment; the caller's 256-byte buffer at ES:DI is copied in (83h to 85h)
# and back out (85h only: no other function has a buffer to fill).
    .code16
    .section .text.vr_resident, "ax"
    .globl vr_marker, vr_old_vector, vr_isr, vr_go_resident, vr_stack_size
    .set vr_stack_size, 256          # the size of vr_stack in vr_resident.cpp

    .section .data.vr_resident, "aw"
# Compared byte for byte by VR /U to recognise an installed copy.
vr_marker:
    .ascii "VR-KIT1"
    .byte 0
vr_old_vector:
    .word 0, 0
caller_ss:
    .word 0
caller_esp:
    .long 0
request_ax:
    .word 0
request_cx:
    .word 0
request_es:
    .word 0
request_di:
    .word 0
answer_ax:
    .word 0

    .section .text.vr_resident, "ax"

vr_isr:
    cmpb $0x80, %ah
    jb chain
    cmpb $0x87, %ah
    jbe serve
chain:
    ljmp *%cs:vr_old_vector

serve:
    pushal
    pushw %ds
    pushw %es
    movw %cs, %bx
    movw %bx, %ds
    movw %ax, request_ax
    movw %cx, request_cx
    movw %es, request_es
    movw %di, request_di
    movw %ss, caller_ss
    movl %esp, caller_esp
    movw %bx, %ss
    movl $vr_stack + vr_stack_size, %esp
    cld
    cmpb $0x83, %ah
    jb 1f
    cmpb $0x85, %ah
    ja 1f
    movw %bx, %es
    movw $vr_buffer, %di
    movw request_di, %si
    movw request_es, %ds
    movw $256, %cx
    rep movsb
    movw %bx, %ds
1:  movw %bx, %es
    movzwl request_ax, %eax
    movzwl request_cx, %edx
    calll vr_answer
    movw %ax, answer_ax
    cmpb $0x85, request_ax + 1
    jne 2f
    movw request_es, %es
    movw request_di, %di
    movw $vr_buffer, %si
    movw $256, %cx
    rep movsb
2:  movw caller_ss, %ss
    movl caller_esp, %esp
    popw %es
    popw %ds
    popal
    movw %cs:answer_ax, %ax
    iret

# vr_go_resident(size, paragraphs), called once by the installer: moves to
# the resident stack (the table may cover the installer's code and its
# stack), starts the table, takes the vector and stays resident with only
# `paragraphs` paragraphs from the PSP on. Never returns.
# The arguments come in EAX and EDX (-mregparm=3).
vr_go_resident:
    movl $vr_stack + vr_stack_size, %esp
    pushl %edx
    calll vr_finish_install
    popl %edx
    movw $0x3100, %ax
    int $0x21

    .section .note.GNU-stack, "", @progbits
