# Interrupt entries of KEYFEED: the keyboard (16h), the printer (17h), and
# DOS (21h), where the program's settings of vectors 1Bh and 23h are logged
# in order.
# The C++ side runs on KEYFEED's own stack with DS = ES = SS = KEYFEED's
# segment; it gets AX and DX (in EAX and EDX: -mregparm=3) and gives back AX, and for the keyboard's
# "is a key waiting" functions ZF through kf_no_key.
    .code16
    .section .data.keyfeed_isr, "aw"
    .globl kf_old16, kf_old17, kf_old21, kf_no_key, kf_break_log, kf_break_count
kf_old16:
    .word 0, 0
kf_old17:
    .word 0, 0
kf_old21:
    .word 0, 0
kf_no_key:
    .byte 0
    .set kf_break_log_size, 8
kf_break_log:
    .fill kf_break_log_size, 1, 0
kf_break_count:
    .word 0
kf_caller_ss:
    .word 0
kf_caller_esp:
    .long 0
kf_answer:
    .word 0

    .section .text.keyfeed_isr, "ax"
    .globl kf_isr16, kf_isr17, kf_isr21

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

# Function 25h for vector 1Bh or 23h: AL goes into the log; then on to DOS.
kf_isr21:
    cmpb $0x25, %ah
    jne 2f
    cmpb $0x1b, %al
    je 1f
    cmpb $0x23, %al
    jne 2f
1:  pushw %bx
    movw %cs:kf_break_count, %bx
    cmpw $kf_break_log_size, %bx
    jae 3f
    movb %al, %cs:kf_break_log(%bx)
    incw %cs:kf_break_count
3:  popw %bx
2:  ljmp *%cs:kf_old21

    .section .note.GNU-stack, "", @progbits
