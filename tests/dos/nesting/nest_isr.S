# NESTTEST's interrupt entries: a hook of interrupt 16h above VR.COM that
# turns interrupts on and chains, as a careless later resident would, and a
# timer handler that calls the resident through that hook on every tick.
    .code16
    .section .data.nest, "aw"
    .globl nest_old16, nest_old08, nest_ticks, nest_signatures
nest_old16:
    .word 0, 0
nest_old08:
    .word 0, 0
nest_ticks:
    .word 0
nest_signatures:
    .word 0

    .section .text.nest, "ax"
    .globl nest_isr16, nest_isr08
nest_isr16:
    sti
    ljmp *%cs:nest_old16

# Function 87h through the whole chain, then the timer handler it replaced.
nest_isr08:
    pushw %ax
    incw %cs:nest_ticks
    movw $0x87ff, %ax
    int $0x16
    cmpw $0x5652, %ax
    jne 1f
    incw %cs:nest_signatures
1:  popw %ax
    ljmp *%cs:nest_old08

    .section .note.GNU-stack, "", @progbits
