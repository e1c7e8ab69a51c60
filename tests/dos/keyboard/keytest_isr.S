# KEYTEST's timer hook (interrupt 1Ch): counts ticks, puts the scheduled
# keys into the BIOS keyboard buffer when their tick has come (as the
# keyboard interrupt stores a typed key), and with kt_peek set looks for a
# key through interrupt 16h function 01h on every tick, as a pop-up
# resident looks for its hot key.
    .code16
    .section .data.keytest, "aw"
    .globl kt_old1c, kt_ticks, kt_peek, kt_keys, kt_when, kt_count, kt_next, kt_isr1c
kt_old1c:
    .word 0, 0
kt_ticks:
    .word 0
kt_peek:
    .word 0
kt_count:
    .word 0
kt_next:
    .word 0
    .set max_keys, 256
kt_keys:
    .space 2 * max_keys
kt_when:
    .space 2 * max_keys

    .section .text.keytest, "ax"
kt_isr1c:
    pushw %ax
    pushw %bx
    pushw %si
    pushw %ds
    pushw %es
    pushw %cs
    popw %ds
    incw kt_ticks
    movw $0x40, %ax
    movw %ax, %es
1:  movw kt_next, %si
    cmpw kt_count, %si
    jae 3f
    shlw $1, %si
    movw kt_when(%si), %ax
    cmpw kt_ticks, %ax
    ja 3f
    movw %es:0x1c, %bx
    movw %bx, %ax
    addw $2, %ax
    cmpw %es:0x82, %ax
    jb 2f
    movw %es:0x80, %ax
2:  cmpw %es:0x1a, %ax
    je 3f                           # the buffer is full: next tick
    pushw %ax
    movw kt_keys(%si), %ax
    movw %ax, %es:(%bx)
    popw %ax
    movw %ax, %es:0x1c
    incw kt_next
    jmp 1b
3:  cmpw $0, kt_peek
    je 4f
    movb $0x01, %ah
    int $0x16
4:  popw %es
    popw %ds
    popw %si
    popw %bx
    popw %ax
    ljmp *%cs:kt_old1c

    .section .note.GNU-stack, "", @progbits
