# Interrupt entries of KEYFEED: the keyboard (16h) and the printer (17h).
# The C++ side runs on KEYFEED's own stack with DS = ES = SS = KEYFEED's
# segment; it gets AX and DX (in EAX and EDX: -mregparm=3) and gives back AX, and for the keyboard's
# "is a key waiting" functions ZF through kf_no_key.
    .code16
    .section .data.keyfeed_isr, "aw"
    .globl kf_old16, kf_old17, kf_no_key
kf_old16:
    .word 0, 0
kf_old17:
    .word 0, 0
kf_no_key:
    .byte 0
kf_caller_ss:
    .word 0
kf_caller_esp:
    .long 0
kf_answer:
    .word 0

    .section .text.keyfeed_isr, "ax"
    .globl kf_isr16, kf_isr17

.macro SERVE handler
    sti
    pushal
    pushw %ds
    pushw %es
    movw %cs, %bx
    movw %bx, %ds
    movw %bx, %es
    movw %ss, kf_caller_ss
    movl %esp, kf_caller_esp
    movw %bx, %ss
    movl $kf_stack + 2048, %esp
    cld
    movzwl %dx, %edx
    movzwl %ax, %eax
    calll \handler
    movw %ax, kf_answer
    movw kf_caller_ss, %ss
    movl kf_caller_esp, %esp
    popw %es
    popw %ds
    popal
    movw %cs:kf_answer, %ax
    # ZF = 1 when no key is waiting; the caller's other flags do not matter.
    cmpb $1, %cs:kf_no_key
    lret $2
.endm

kf_isr16:
    cmpb $0x00, %ah
    je 1f
    cmpb $0x01, %ah
    je 1f
    cmpb $0x10, %ah
    je 1f
    cmpb $0x11, %ah
    je 1f
    ljmp *%cs:kf_old16
1:  SERVE kf_keyboard

kf_isr17:
    SERVE kf_printer

    .section .note.GNU-stack, "", @progbits
