# ZFTSR's handler of interrupt 16h: functions 00h and 10h go to the
# handler below, and their answer comes back with ZF set or clear, as
# chosen with function F0h (CL = 1: set, 0: clear). ZF means nothing after
# those functions, so a program above must not look at it. Its handler of
# interrupt 1Bh (Ctrl-Break) counts the breaks that reach it; function F1h
# answers the count in AX.
    .code16
    .section .data.zftsr, "aw"
    .globl zf_old16, zf_isr16, zf_old1b, zf_isr1b
zf_old16:
    .word 0, 0
zf_old1b:
    .word 0, 0
zf_breaks:
    .word 0
zf_set:
    .byte 1

    .section .text.zftsr, "ax"
zf_isr16:
    cmpb $0xf0, %ah
    je 3f
    cmpb $0xf1, %ah
    je 4f
    cmpb $0x00, %ah
    je 1f
    cmpb $0x10, %ah
    je 1f
    ljmp *%cs:zf_old16
1:  pushfw
    lcall *%cs:zf_old16
    pushw %bp
    movw %sp, %bp
    andw $~0x40, 6(%bp)             # the caller's flags: below BP, IP, CS
    cmpb $0, %cs:zf_set
    je 2f
    orw $0x40, 6(%bp)
2:  popw %bp
    iret
3:  movb %cl, %cs:zf_set
    iret
4:  movw %cs:zf_breaks, %ax
    iret

zf_isr1b:
    incw %cs:zf_breaks
    ljmp *%cs:zf_old1b

    .section .note.GNU-stack, "", @progbits
