# STACKHOG's timer handler: takes 256 bytes of whatever stack it finds
# (128 words of a pattern, pushed so that they are really written), gives
# them back and hands on to the handler it replaced, on every tick.
    .code16
    .section .data.stackhog, "aw"
    .globl hog_old08, hog_ticks, hog_isr08
hog_old08:
    .word 0, 0
hog_ticks:
    .word 0

    .section .text.stackhog, "ax"
hog_isr08:
    pushw %ax
    pushw %cx
    movw $0x5aa5, %ax
    movw $128, %cx
1:  pushw %ax
    loop 1b
    addw $256, %sp
    incw %cs:hog_ticks
    popw %cx
    popw %ax
    ljmp *%cs:hog_old08

    .section .note.GNU-stack, "", @progbits
