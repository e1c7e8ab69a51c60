# KEYTEST's timer hook (interrupt 1Ch): counts ticks, puts the scheduled
# keys into the BIOS keyboard buffer when their tick has come (as the
# keyboard interrupt stores a typed key), and with kt_peek set looks for a
# key through interrupt 16h function 01h on every tick, as a pop-up
# resident looks for its hot key. A scheduled key FFFFh is a Ctrl-Break
# as the BIOS makes one: bit 7 of 40:71h, interrupt 1Bh, then the key
# 0000h. On every tick it also counts the times it finds the speaker newly
# switched on (port 61h, bits 0 and 1).
    .code16
    .section .data.keytest, "aw"
    .globl kt_old1c, kt_ticks, kt_peek, kt_keys, kt_when, kt_count, kt_next, kt_isr1c
    .globl kt_beeps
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
kt_beeps:
    .word 0
kt_speaker:
    .byte 0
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
    inb $0x61, %al
    andb $3, %al
    cmpb $3, %al
    jne 5f
    cmpb $3, kt_speaker
    je 5f
    incw kt_beeps
5:  movb %al, kt_speaker
    movw $0x40, %ax
    movw %ax, %es
1:  movw kt_next, %si
    cmpw kt_count, %si
    jae 3f
    shlw $1, %si
    movw kt_when(%si), %ax
    cmpw kt_ticks, %ax
    ja 3f
    cmpw $0xffff, kt_keys(%si)
    jne 6f
    orb $0x80, %es:0x71
    int $0x1b
    movw $0, kt_keys(%si)           # the break is made; its key 0000h goes in
6:  movw %es:0x1c, %bx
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
